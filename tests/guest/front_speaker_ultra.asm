; Counter 2 with count 1 (far above audible, used as silence) for one
; second, then count 1193 (1000 Hz) for 100 ms: the tone has to start at once.
        org 100h
        cli
        mov al, 0B6h
        out 43h, al
        mov al, 1
        out 42h, al
        mov al, 0
        out 42h, al
        in al, 61h
        or al, 3
        out 61h, al
        mov bx, 1000
        call delay
        mov ax, 1193
        out 42h, al
        mov al, ah
        out 42h, al
        mov bx, 100
        call delay
        hlt
%include "front_delay.inc"
