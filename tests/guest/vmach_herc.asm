; The Hercules picture program: mode 7 text with the 8x14 glyphs, then
; 720x348 graphics programmed through the ports as Hercules programs do
; (configuration switch, mode control, 6845), each of the two pages with its
; own pattern, shown one after the other.
%include "vbios_lib.inc"
%include "vmach_lib.inc"

main:
        push word 0B000h
        pop es
        mov cx, 2000
        call filltext
        SHOT 1
        OUTB 3BFh, 03h          ; allow graphics and the second page
        OUTB 3B8h, 02h          ; graphics, video off while programming
        mov dx, 3B4h
        mov si, gfx_regs
        mov cx, 12
        call crtc6845
        mov cx, 348
        mov si, 90
        mov bp, 4
        mov al, 0
        call fillgfx
        push word 0B800h
        pop es
        mov al, 55h
        call fillgfx
        OUTB 3B8h, 0Ah          ; graphics, video on, first page
        SHOT 2
        OUTB 3B8h, 8Ah          ; the second page
        SHOT 3
        jmp finish

; 45 characters of 16 pixels, 87 rows of 4 lines: 720x348.
gfx_regs: db 35h, 2Dh, 2Eh, 07h, 5Bh, 02h, 57h, 57h, 02h, 03h, 00h, 00h

%include "vmach_lib_end.inc"
PROGRAM_DATA
