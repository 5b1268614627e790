; Copies standard input to standard output until a read gives nothing, then
; writes a last line through AH=09h: a filter for redirection tests.
        org 100h
next:   mov ah, 3Fh
        xor bx, bx
        mov cx, 128
        mov dx, buffer
        int 21h
        jc done
        test ax, ax
        jz done
        mov cx, ax
        mov ah, 40h
        mov bx, 1
        mov dx, buffer
        int 21h
        jmp next
done:   mov dx, last
        mov ah, 09h
        int 21h
        mov ax, 4C00h
        int 21h
last    db "[end]", 13, 10, "$"
buffer:
