; The CGA picture program: modes 4, 5 and 6 with palettes and intensity
; through the colour select register 3D9h, 40- and 80-column text with
; blinking turned off in the mode control register 3D8h, and the 6845
; programmed directly (start address one row down, a block cursor).
%include "vbios_lib.inc"
%include "vmach_lib.inc"

main:
        push word 0B800h
        pop es
        mov ax, 0004h
        int 10h
        mov cx, 200
        mov si, 80
        mov bp, 2
        mov al, 0
        call fillgfx
        SHOT 1                  ; palette 1 with intensity (the BIOS's 30h)
        OUTB 3D9h, 01h
        SHOT 2                  ; palette 0, blue background
        mov ax, 0005h
        int 10h
        mov cx, 200
        mov al, 11h
        call fillgfx
        OUTB 3D9h, 14h
        SHOT 3                  ; black and white palette, intensity, red background
        mov ax, 0006h
        int 10h
        mov cx, 200
        mov al, 22h
        call fillgfx
        OUTB 3D9h, 0Eh
        SHOT 4                  ; yellow on black
        mov ax, 0001h
        int 10h
        mov cx, 8192
        call filltext
        OUTB 3D8h, 08h
        SHOT 5                  ; 40 columns, blinking off
        mov ax, 0003h
        int 10h
        mov cx, 8192
        call filltext
        OUTB 3D8h, 09h
        SHOT 6                  ; 80 columns, blinking off
        mov dx, 3D4h
        mov si, regs
        mov cx, regs_end - regs
        call set_regs
        SHOT 7
        jmp finish

; set_regs: index/value pairs from SI (CX bytes) to the 6845 at DX.
set_regs:
        pusha
.pair:  lodsb
        out dx, al
        inc dx
        lodsb
        out dx, al
        dec dx
        sub cx, 2
        ja .pair
        popa
        ret

; Start address 80 (row 1), cursor at 80 + 2 * 80 + 5 as a block (lines 0-7).
regs:   db 0Ch, 0, 0Dh, 80, 0Eh, 0, 0Fh, 245, 0Ah, 00h, 0Bh, 07h
regs_end:

%include "vmach_lib_end.inc"
PROGRAM_DATA
