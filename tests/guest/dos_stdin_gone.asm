; A line read with INT 21h AH=0Ah while the program's own INT 16h handler
; closes standard input and answers no key: the read must end (the line
; empty) instead of asking the closed handle for ever. Ends with return
; code 80h + the count of the line.
        org 100h
start:
        mov ax, 3516h
        int 21h
        mov [old16], bx
        mov [old16+2], es
        mov ax, 2516h
        mov dx, int16
        int 21h
        mov ah, 0Ah
        mov dx, line
        int 21h
        push ds
        lds dx, [old16]
        mov ax, 2516h
        int 21h
        pop ds
        mov al, [line+1]
        or al, 80h
        mov ah, 4Ch
        int 21h

int16:  push bx
        mov ah, 3Eh                 ; close standard input
        xor bx, bx
        int 21h
        pop bx
        xor ax, ax                  ; and no key
        iret

old16   dd 0
line    db 10, 0
        times 10 db 0
