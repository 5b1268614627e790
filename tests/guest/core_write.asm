; Started from the host command line: writes "started" to OUT.TXT in the
; current directory (the program's own, mounted as C:) and ends with code 0.
        org 100h
        mov ah, 3Ch             ; create
        xor cx, cx
        mov dx, name
        int 21h
        jc fail
        mov bx, ax
        mov ah, 40h             ; write
        mov cx, text_end - text
        mov dx, text
        int 21h
        mov ah, 3Eh             ; close
        int 21h
        mov ax, 4C00h
        int 21h
fail:   mov ax, 4C01h
        int 21h
name    db "OUT.TXT", 0
text    db "started"
text_end:
