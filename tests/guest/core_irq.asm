; Interrupt controller round trip through the emulation loop: remaps the
; master controller to vectors 50h-57h, unmasks line 0, counts three line-0
; interrupts (each acknowledged with a non-specific EOI), stores what it saw
; and ends the host-side run through the stop callback at C800:0010.
        org 100h
        cli
        mov al, 11h             ; ICW1: ICW4 follows
        out 20h, al
        mov al, 50h             ; ICW2: vectors 50h-57h
        out 21h, al
        mov al, 04h             ; ICW3
        out 21h, al
        mov al, 01h             ; ICW4: no auto-EOI
        out 21h, al
        mov al, 0FEh            ; OCW1: only line 0 unmasked
        out 21h, al
        in al, 21h
        mov [mask], al
        xor ax, ax
        mov es, ax
        mov word [es:50h*4], irq0
        mov [es:50h*4+2], cs
        sti
spin:   cmp byte [count], 3
        jb spin
        cli
        mov al, 0Bh             ; OCW3: read the in-service register
        out 20h, al
        in al, 20h
        mov [isr], al
        call far [stop]
        hlt

irq0:   push ax
        inc byte [cs:count]
        mov al, 0Bh
        out 20h, al
        in al, 20h              ; line 0 is in service inside the handler
        or [cs:isr_inside], al
        mov al, 20h             ; non-specific EOI
        out 20h, al
        pop ax
        iret

        times 80h-($-$$) db 0   ; the results live at 180h
count       db 0
mask        db 0
isr         db 0FFh
isr_inside  db 0
stop        dw 0010h, 0C800h
