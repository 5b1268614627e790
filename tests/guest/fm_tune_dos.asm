; The FM tune as a DOS program: detects the chip, plays the tune and writes
; the three detection words (status after the reset, after timer 1, status
; bits 1-2) to FM.BIN.
        org 100h
%include "dos_lib.inc"
%define FM_UNIT 4                ; 40 ms a part

        call fm_detect
        mov di, results
        mov [di], ax
        mov [di + 2], bx
        mov [di + 4], cx
        add di, 6
        push di
        call fm_play
        pop di
        mov dx, name
        FINISH 0

%include "fm_tune.inc"
%include "front_delay.inc"

name    db "FM.BIN", 0
results times 8 db 0
