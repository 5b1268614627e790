; Plays 1000 Hz on the PC speaker for one second: counter 2 in mode 3 with
; count 1193 (1193182 / 1193 Hz), then port 61h bits 0-1 on, then off again
; for 5 ms.
        org 100h
        cli
        mov al, 0B6h            ; counter 2, low then high byte, mode 3
        out 43h, al
        mov ax, 1193
        out 42h, al
        mov al, ah
        out 42h, al
        in al, 61h
        or al, 3                ; timer-2 gate and speaker data
        out 61h, al
        mov bx, 1000
        call delay
        in al, 61h
        and al, 0FCh
        out 61h, al
        mov bx, 5               ; a little silence at the end
        call delay
        hlt
%include "front_delay.inc"
