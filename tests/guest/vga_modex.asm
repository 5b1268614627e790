; Unchained 320x240 ("mode X") programmed straight through the adapter's
; ports, as demos do: the register set, a palette through the DAC, a plane-
; by-plane pattern, a latch copy of row 0 onto row 239 in write mode 1, and a
; wait for the vertical retrace through the input status port. Then HLT.
        bits 16
        org 100h

start:
        ; Miscellaneous output: colour ports, 25 MHz clock.
        mov dx, 3C2h
        mov al, 0E3h
        out dx, al
        ; Sequencer: synchronous reset around the clocking and memory modes.
        mov dx, 3C4h
        mov si, seq_regs
        xor bl, bl
.seq:   mov al, bl
        mov ah, [si]
        out dx, ax
        inc si
        inc bl
        cmp bl, 5
        jb .seq
        mov ax, 0300h
        out dx, ax
        ; CRTC: unprotect 00h-07h, then all 25 registers.
        mov dx, 3D4h
        mov ax, 0011h
        out dx, ax
        mov si, crtc_regs
        xor bl, bl
.crtc:  mov al, bl
        mov ah, [si]
        out dx, ax
        inc si
        inc bl
        cmp bl, 25
        jb .crtc
        ; Graphics controller.
        mov dx, 3CEh
        mov si, gfx_regs
        xor bl, bl
.gfx:   mov al, bl
        mov ah, [si]
        out dx, ax
        inc si
        inc bl
        cmp bl, 9
        jb .gfx
        ; Attribute controller: reset the flip-flop, index then data.
        mov dx, 3DAh
        in al, dx
        mov dx, 3C0h
        mov si, attr_regs
        xor bl, bl
.attr:  mov al, bl
        out dx, al
        mov al, [si]
        out dx, al
        inc si
        inc bl
        cmp bl, 21
        jb .attr
        mov al, 20h
        out dx, al
        ; DAC: entry i = (i >> 2, i & 3Fh, ~i >> 2).
        mov dx, 3C8h
        xor al, al
        out dx, al
        inc dx
        xor cx, cx
.dac:   mov al, cl
        shr al, 2
        out dx, al
        mov al, cl
        and al, 3Fh
        out dx, al
        mov al, cl
        not al
        shr al, 2
        out dx, al
        inc cl
        jnz .dac

        ; Clear all four planes.
        mov ax, 0A000h
        mov es, ax
        mov dx, 3C4h
        mov ax, 0F02h
        out dx, ax
        xor di, di
        xor ax, ax
        mov cx, 8000h
        cld
        rep stosw

        ; Pixel (x, y) = x XOR y, plane x & 3 at offset y * 80 + x / 4.
        xor bp, bp                      ; plane
.plane: mov dx, 3C4h
        mov ah, 1
        mov cx, bp
        shl ah, cl
        mov al, 02h
        out dx, ax
        xor di, di
        xor bx, bx                      ; y
.row:   xor si, si                      ; x / 4
.pixel: mov ax, si
        shl ax, 2
        add ax, bp                      ; x
        xor al, bl
        stosb
        inc si
        cmp si, 80
        jb .pixel
        inc bx
        cmp bx, 240
        jb .row
        inc bp
        cmp bp, 4
        jb .plane

        ; Write mode 1: copy row 0 onto row 239 through the latches.
        mov dx, 3C4h
        mov ax, 0F02h
        out dx, ax
        mov dx, 3CEh
        mov ax, 4105h
        out dx, ax
        push ds
        push es
        pop ds
        xor si, si
        mov di, 239 * 80
        mov cx, 80
        rep movsb
        pop ds
        mov ax, 4005h
        out dx, ax

        ; Wait for the start of a vertical retrace, then its end.
        mov dx, 3DAh
.wait1: in al, dx
        test al, 08h
        jz .wait1
.wait2: in al, dx
        test al, 08h
        jnz .wait2
        hlt

seq_regs:   db 01h, 01h, 0Fh, 00h, 06h
crtc_regs:  db 5Fh, 4Fh, 50h, 82h, 54h, 80h, 0Dh, 3Eh, 00h, 41h, 00h, 00h, 00h
            db 00h, 00h, 00h, 0EAh, 0ACh, 0DFh, 28h, 00h, 0E7h, 06h, 0E3h, 0FFh
gfx_regs:   db 00h, 00h, 00h, 00h, 00h, 40h, 05h, 0Fh, 0FFh
attr_regs:  db 00h, 01h, 02h, 03h, 04h, 05h, 06h, 07h, 08h, 09h, 0Ah, 0Bh, 0Ch, 0Dh, 0Eh, 0Fh
            db 41h, 00h, 0Fh, 00h, 00h
