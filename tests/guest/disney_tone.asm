; Plays 1000 Hz on the Disney Sound Source for half a second, as a player
; does: counter 0 of the timer paces an own IRQ 0 handler at about 7000 Hz
; (1193182 / 170), which strobes the next of seven sine samples into the
; FIFO unless the status port says the FIFO is half full.
;   R(1) interrupts taken, R(2) samples strobed, R(3) samples skipped
%include "bios_lib.inc"

start:
        push cs
        pop ds
        cli
        HOOK_VECTOR 8, irq0
        mov al, 34h             ; counter 0, low then high byte, mode 2
        out 43h, al
        mov al, 170
        out 40h, al
        xor al, al
        out 40h, al
        sti
.wait:  hlt
        cmp word [R(1)], 3500
        jb .wait
        cli
        mov al, 34h             ; back to 18.2 Hz
        out 43h, al
        xor al, al
        out 40h, al
        out 40h, al
        mov ax, [old_off]
        mov [es:8*4], ax
        mov ax, [old_seg]
        mov [es:8*4+2], ax
        mov dx, 37Ah            ; the control port keeps the last value
        in al, dx
        CHECK 1, al, 04h
        jmp done

irq0:   push ax
        push dx
        push si
        inc word [cs:R(1)]
        mov dx, 379h
        in al, dx
        test al, 40h            ; FIFO half full: try again next time
        jnz .full
        mov si, [cs:index]
        mov al, [cs:sine + si]
        mov dx, 378h
        out dx, al
        mov dx, 37Ah
        mov al, 0Ch             ; strobe (bit 3) with the printer's init bit
        out dx, al
        mov al, 04h
        out dx, al
        inc si
        cmp si, 7
        jb .next
        xor si, si
.next:  mov [cs:index], si
        inc word [cs:R(2)]
        jmp .eoi
.full:  inc word [cs:R(3)]
.eoi:   mov al, 20h
        out 20h, al
        pop si
        pop dx
        pop ax
        iret

%include "bios_lib_end.inc"

; 128 + 100 sin(2 pi k / 7)
sine    db 128, 206, 225, 171, 85, 31, 50
index   dw 0
old_off dw 0
old_seg dw 0
