; Appends the BIOS tick count (the dword at 0040:006Ch) to TICKS.BIN, so
; that a test sees how much emulated time passed between two of its runs.
        org 100h
        mov ax, 3D01h
        mov dx, name
        int 21h
        jnc .open
        mov ah, 3Ch
        xor cx, cx
        mov dx, name
        int 21h
        jc .fail
.open:  mov bx, ax
        mov ax, 4202h
        xor cx, cx
        xor dx, dx
        int 21h
        push ds
        mov ax, 40h
        mov ds, ax
        mov ah, 40h
        mov cx, 4
        mov dx, 6Ch
        int 21h
        pop ds
        jc .fail
        mov ah, 3Eh
        int 21h
        mov ax, 4C00h
        int 21h
.fail:  mov ax, 4C01h
        int 21h
name    db "TICKS.BIN", 0
