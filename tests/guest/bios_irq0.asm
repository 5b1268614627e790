; Counter 0 reprogrammed to about 1 kHz; an own IRQ 0 handler counts 1000
; interrupts. The host test compares with the emulated milliseconds passed.
%include "bios_lib.inc"

start:
        push cs
        pop ds
        cli
        HOOK_VECTOR 8, irq0
        mov al, 34h
        out 43h, al
        mov al, 0A9h            ; 1193: 999 us
        out 40h, al
        mov al, 04h
        out 40h, al
        sti
.wait:  hlt
        cmp word [R(1)], 1000
        jb .wait
        cli
        ; latch and read counter 0: a value within the programmed count
        mov al, 0
        out 43h, al
        in al, 40h
        mov ah, al
        in al, 40h
        xchg al, ah
        mov [R(0)], ax
        jmp done

irq0:   inc word [cs:R(1)]
        push ax
        mov al, 20h
        out 20h, al
        pop ax
        iret

%include "bios_lib_end.inc"

old_off     dw 0
old_seg     dw 0
