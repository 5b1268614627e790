; Sends the interrupt controller a command it does not know, which ends the
; emulation with a fatal error.
        org 100h
        mov al, 0Ch
        out 20h, al
        mov ax, 4C00h
        int 21h
