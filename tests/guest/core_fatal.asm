; Asks for a processor reset through port 92h, which the emulation cannot
; do: the run ends with a fatal error.
        org 100h
        mov al, 1
        out 92h, al
        mov ax, 4C00h
        int 21h
