; The Gravis Ultrasound's timers as a player uses them: 14 active voices
; (the timers run with the card's output), an IRQ 5 handler, and timer 1 at
; 125 x 80 us = 10 ms (R(0) = 1) or timer 2 at 50 x 320 us = 16 ms
; (R(0) = 2), started through the timer command and data ports. The handler
; counts that timer's interrupts and acknowledges each by clearing and
; setting its enable bit in register 45h; after 20 the timer is stopped.
;   R(1) interrupts, R(2) IRQ status and R(3) timer status at the first
%include "bios_lib.inc"
%include "gus_lib.inc"

start:
        push cs
        pop ds
        cli
        call gus_open
        mov ax, irq5
        call gus_hook_irq5
        mov ax, 8346h           ; timer 1: 256 - 131 = 125 counts
        mov byte [enable], 04h
        mov byte [run], 01h
        cmp word [R(0)], 1
        je .load
        mov ax, 0CE47h          ; timer 2: 256 - 206 = 50 counts
        mov byte [enable], 08h
        mov byte [run], 02h
.load:  call gus_set8
        mov ah, [enable]
        mov al, 45h
        call gus_set8
        GUS_PORT 8
        mov al, 04h
        out dx, al
        inc dx
        mov al, [run]
        out dx, al
        sti
.wait:  hlt
        cmp word [R(1)], 20
        jb .wait
        cli
        GUS_PORT 9              ; both timers stop
        xor al, al
        out dx, al
        mov ax, 0045h
        call gus_set8
        CHECK 1, word [R(1)], 20
        jmp done

irq5:   push ax
        push dx
        GUS_PORT 6
        in al, dx
        test al, [cs:enable]    ; the status bits match the enable bits
        jz .eoi
        cmp word [cs:R(1)], 0
        jne .count
        mov [cs:R(2)], al
        GUS_PORT 8
        in al, dx
        mov [cs:R(3)], al
.count: inc word [cs:R(1)]
        mov ax, 0045h
        call gus_set8
        mov ah, [cs:enable]
        mov al, 45h
        call gus_set8
.eoi:   mov al, 20h
        out 20h, al
        pop dx
        pop ax
        iret

%include "bios_lib_end.inc"

enable  db 0
run     db 0
