; The 40-column screen of 16x16-pixel cells (8x8 glyphs, 8 dots at half the
; dot clock, double-scanned) reached the ways programs reach it: the BIOS
; mode 01h and its three registers (CRTC 09h = 87h, sequencer 01h = 09h,
; CRTC 13h = 14h) written byte by byte or as words, in another order, across
; frames and across the adapter's timing recalculation; after other modes,
; the font services, blink and overscan services, writes to the CGA mode
; port, a whole CRTC table, the clock select and the attribute mode; and
; from mode 03h by the registers alone. Every step starts from mode 03h,
; then blinking is turned off, the cursor hidden and the screen filled with
; the pattern of vmach_lib.inc; the step halts for a screenshot (SHOT n).
; After the 8x8 font service the BIOS text services are checked to write at
; the 40-column offsets.
%include "vbios_lib.inc"
%include "vmach_lib.inc"

; CRTB / SEQB index, value: index and data written byte by byte, the
; sequencer without a synchronous reset.
%macro CRTB 2
        mov dx, 3D4h
        mov al, %1
        out dx, al
        inc dx
        mov al, %2
        out dx, al
%endmacro
%macro SEQB 2
        mov dx, 3C4h
        mov al, %1
        out dx, al
        inc dx
        mov al, %2
        out dx, al
%endmacro

; BIOS ax: INT 10h with AX.
%macro BIOS 1
        mov ax, %1
        int 10h
%endmacro

main:
        mov si, steps
.step:  cmp word [si], 0
        je .done
        push si
        BIOS 0003h
        call word [si]
        mov ax, 1003h           ; blinking off
        xor bl, bl
        int 10h
        mov ah, 01h             ; the cursor hidden
        mov cx, 2000h
        int 10h
        push word 0B800h
        pop es
        mov cx, 4000
        call filltext
        push ds
        pop es
        pop si
        mov bx, [si + 2]
        test bx, bx
        jz .shot
        push si
        call bx
        pop si
.shot:  mov dx, [si + 4]
        hlt
        add si, 6
        jmp .step
.done:  jmp finish

; The program's three writes, as words (the sequencer inside a reset).
words:  CRT 09h, 87h
        SEQ 01h, 09h
        CRT 13h, 14h
        ret

; waitframe: until the next vertical retrace has begun.
waitframe:
        mov dx, 3DAh
.out:   in al, dx
        test al, 08h
        jnz .out
.in:    in al, dx
        test al, 08h
        jz .in
        ret

bytewise:
        BIOS 0001h
        SEQB 01h, 09h
        CRTB 13h, 14h
        CRTB 09h, 87h
        ret

framewise:
        BIOS 0001h
        call waitframe
        CRTB 09h, 87h
        call waitframe
        SEQB 01h, 09h
        call waitframe
        CRTB 13h, 14h
        ret

; CRTC 09h before the recalculation the mode set scheduled, the other two
; after it (five frames of the old mode are more than its 50 ms).
recalc:
        BIOS 0001h
        CRTB 09h, 87h
        mov cx, 5
.wait:  call waitframe
        loop .wait
        SEQB 01h, 09h
        CRTB 13h, 14h
        ret

keep:   BIOS 0081h
        jmp words

mode0:  BIOS 0000h
        jmp words

from13: BIOS 0013h
        BIOS 0001h
        jmp words

fromvesa:
        mov ax, 4F02h
        mov bx, 0101h
        int 10h
        BIOS 0001h
        jmp words

; The 8x8 font with recalculation (50 rows), then the BIOS text services:
; the teletype, AH=09h and AH=13h write at 40-column offsets.
font8:  BIOS 0001h
        mov ax, 1112h
        xor bl, bl
        int 10h
        call words
        BDAW ax, 4Ah
        EXPECT 1, ax, 40
        BDAB al, 84h
        EXPECT 2, al, 49
        BDAW ax, 85h
        EXPECT 3, ax, 8
        mov ah, 02h
        xor bh, bh
        mov dx, 0205h
        int 10h
        mov ax, 0E51h
        xor bx, bx
        int 10h
        mov ah, 02h
        mov dx, 0300h
        int 10h
        mov ax, 0952h
        mov bx, 0007h
        mov cx, 1
        int 10h
        mov ax, 1300h
        mov cx, 2
        mov dx, 0401h
        mov bp, text
        int 10h
        push word 0B800h
        pop es
        EXPECT 4, byte [es:(2 * 40 + 5) * 2], 'Q'
        EXPECT 5, byte [es:(3 * 40) * 2], 'R'
        EXPECT 6, byte [es:(4 * 40 + 1) * 2], 'S'
        EXPECT 7, byte [es:(4 * 40 + 2) * 2], 'T'
        push ds
        pop es
        ret
text:   db 'ST'

font14: BIOS 0001h
        mov ax, 1111h
        xor bl, bl
        int 10h
        jmp words

font16: BIOS 0001h
        mov ax, 1114h
        xor bl, bl
        int 10h
        jmp words

; A font of the program's (the ROM's 8x8 glyphs) through AX=1110h.
userfont:
        BIOS 0001h
        mov ax, 1130h
        mov bh, 3
        int 10h                 ; ES:BP = the 8x8 font
        mov ax, 1110h
        mov bx, 0800h
        mov cx, 256
        xor dx, dx
        int 10h
        push ds
        pop es
        jmp words

; The same glyphs copied into plane 2 by the program itself, the sequencer
; and graphics registers set for it and put back.
planefont:
        BIOS 0001h
        mov ax, 1130h
        mov bh, 3
        int 10h
        push ds
        push es
        pop ds
        mov si, bp
        push word 0A000h
        pop es
        SEQB 02h, 04h
        SEQB 04h, 07h
        mov dx, 3CEh
        mov ax, 0204h
        out dx, ax
        mov ax, 0005h
        out dx, ax
        mov ax, 0406h
        out dx, ax
        xor di, di
        mov bx, 256
.glyph: mov cx, 8
        rep movsb
        add di, 24
        dec bx
        jnz .glyph
        pop ds
        SEQB 02h, 03h
        SEQB 04h, 03h
        mov dx, 3CEh
        mov ax, 0004h
        out dx, ax
        mov ax, 1005h
        out dx, ax
        mov ax, 0E06h
        out dx, ax
        push ds
        pop es
        jmp words

; The 8x8 font pointer only (INT 43h, 25 rows): the glyphs stay.
fontvector:
        BIOS 0001h
        mov ax, 1123h
        mov bl, 2
        int 10h
        jmp words

services:
        BIOS 0001h
        call words
        mov ax, 1003h
        mov bl, 1
        int 10h
        mov ax, 1001h
        mov bh, 1
        int 10h
        ret

; After the fill: the CGA mode port (40 or 80 columns, blink on or off),
; which the VGA does not have.
cgaport:
        OUTB 3D8h, 08h
        OUTB 3D8h, 09h
        OUTB 3D8h, 29h
        OUTB 3D9h, 00h
        ret

; A whole 40x25 CRTC table (with 8x8 double-scanned cells) written with
; the protection off, and the sequencer.
table:  CRTB 11h, 0Eh
        mov dx, 3D4h
        mov si, crtc40
        xor al, al
.reg:   mov ah, [si]
        out dx, ax
        inc si
        inc al
        cmp al, 19h
        jb .reg
        SEQ 01h, 09h
        ret

biostable:
        BIOS 0001h
        jmp table

clock28:
        BIOS 0001h
        call words
        OUTB 3C2h, 67h
        ret

attrmode:
        BIOS 0001h
        call words
        mov dx, 3DAh
        in al, dx
        OUTB 3C0h, 30h
        OUTB 3C0h, 00h
        ret

strings:
        BIOS 0001h
        mov dx, 3D4h
        mov si, crtcwords
        mov cx, 2
        rep outsw
        mov dx, 3C4h
        mov cx, 3
        rep outsw
        ret

        align 2
; Steps: routine, routine after the fill (or 0), screenshot number.
steps:  dw bytewise, 0, 1
        dw framewise, 0, 2
        dw recalc, 0, 3
        dw keep, 0, 4
        dw mode0, 0, 5
        dw from13, 0, 6
        dw fromvesa, 0, 7
        dw font8, 0, 8
        dw font14, 0, 9
        dw font16, 0, 10
        dw userfont, 0, 11
        dw planefont, 0, 12
        dw fontvector, 0, 13
        dw services, cgaport, 14
        dw biostable, 0, 15
        dw table, 0, 16
        dw clock28, 0, 17
        dw attrmode, 0, 18
        dw strings, 0, 19
        dw 0

crtc40: db 2Dh, 27h, 28h, 90h, 2Bh, 0A0h, 0BFh, 1Fh, 00h, 87h, 06h, 07h, 00h, 00h, 00h, 00h
        db 9Ch, 8Eh, 8Fh, 14h, 1Fh, 96h, 0B9h, 0A3h, 0FFh
crtcwords:
        dw 8709h, 1413h
seqwords:
        dw 0100h, 0901h, 0300h

%include "vmach_lib_end.inc"
PROGRAM_DATA
