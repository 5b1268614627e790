; The Hercules attribute program: in the BIOS's mode 7, row 0 holds one
; group of four cells ('A', 'g', a full block, a space) for each attribute of
; the list below, the rest of the screen is as the mode set cleared it. The
; host takes the picture with blinking off (as the BIOS leaves 3B8h), with
; blinking on in a frame that hides the blinking characters and in one that
; shows them, and with a cursor on lines 11-12 of the first reverse-video
; cell programmed through the 6845.
%include "vbios_lib.inc"
%include "vmach_lib.inc"

main:
        push word 0B000h
        pop es
        xor di, di
        mov si, attrs
.attr:  mov ah, [si]
        mov bx, chars
.chr:   mov al, [bx]
        stosw
        inc bx
        cmp bx, chars_end
        jb .chr
        inc si
        cmp si, attrs_end
        jb .attr
        SHOT 1                  ; blinking off
        OUTB 3B8h, 28h          ; text, video on, blinking on
        SHOT 2                  ; blinking characters hidden
        SHOT 3                  ; and shown
        mov dx, 3B4h
        mov si, cursor_regs
        mov cx, (cursor_regs_end - cursor_regs) / 2
.reg:   lodsb
        out dx, al
        inc dx
        lodsb
        out dx, al
        dec dx
        loop .reg
        SHOT 4                  ; the cursor
        jmp finish

attrs:  db 07h, 0Fh, 70h, 01h, 09h, 00h, 1Fh, 87h, 0F0h, 08h, 80h, 88h, 78h, 0F8h, 8Fh, 10h, 11h, 71h, 0F9h
attrs_end:
chars:  db 'A', 'g', 0DBh, ' '
chars_end:
; Index/value pairs: cursor lines 11-12 at cell 8 (attribute 70h, 'A').
cursor_regs: db 0Ah, 0Bh, 0Bh, 0Ch, 0Eh, 00h, 0Fh, 08h
cursor_regs_end:

%include "vmach_lib_end.inc"
PROGRAM_DATA
