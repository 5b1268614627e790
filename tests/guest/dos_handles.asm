; Enlarges its handle table to 100 entries, opens a file into handle 50,
; and ends with code 0, or 1 when the table could not be had.
        org 100h
        mov ah, 4Ah
        mov bx, 100h
        int 21h
        mov ah, 67h
        mov bx, 100
        int 21h
        jc .fail
        mov ax, 0FFh
        push ds
        les di, [34h]
        mov cx, 45
        mov al, 0
        add di, 5
        rep stosb                   ; handles 5-49 "in use" (console)
        pop ds
        mov ax, 3D00h
        mov dx, name
        int 21h
        jc .fail
        cmp ax, 50
        jne .fail
        mov ax, 4C00h
        int 21h
.fail:  mov ax, 4C01h
        int 21h
name    db 'C:\HANDLES.COM', 0
