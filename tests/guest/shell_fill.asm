; Opens FILL.TXT until DOS refuses, then stays resident with the files open,
; so that a few runs use up the system's open-file slots.
        org 100h
.open:  mov ax, 3D00h
        mov dx, file_name
        int 21h
        jnc .open
        mov ax, 3100h
        mov dx, 20h
        int 21h
file_name db "FILL.TXT", 0
