; Direct DAC output paced by the timer, as early games play samples: the
; timer's counter 0 interrupts at 8 kHz (count 149) and each interrupt
; writes the next sample of a 16-step sine with DSP command 10h. After 4000
; samples the timer line is masked again and the program halts 20 ms later.
; Each interrupt is stamped on port 80h for the host.
; The CPU runs 2000 instructions per emulated millisecond (front_delay.inc).
        org 100h
        cli
        xor ax, ax
        mov es, ax
        mov word [es:08h*4], tick
        mov [es:08h*4+2], cs
        call sb_reset
        mov al, 0D1h            ; speaker on
        call sb_write
        mov al, 34h             ; counter 0, low then high byte, mode 2
        out 43h, al
        mov al, 149
        out 40h, al
        xor al, al
        out 40h, al
        mov al, 0FEh            ; only the timer line
        out 21h, al
        sti
.wait:  cmp word [count], 4000
        jb .wait
        cli
        mov al, 0FFh
        out 21h, al
        mov bx, 20
        call delay
        hlt

tick:   push ax
        push bx
        push ds
        push cs
        pop ds
        out 80h, al             ; the host's probe stamps the moment
        mov al, 10h
        call sb_write
        mov bx, [count]
        and bx, 15
        mov al, [sine+bx]
        call sb_write
        inc word [count]
        mov al, 20h
        out 20h, al
        pop ds
        pop bx
        pop ax
        iret

count   dw 0
sine    db 128, 165, 196, 217, 224, 217, 196, 165, 128, 91, 60, 39, 32, 39, 60, 91

%include "sb_lib.inc"
%include "front_delay.inc"
