; The expanded-memory manager as programs use it: detection by opening
; EMMXXXX0 and by the name in the INT 67h vector's segment, status, page
; counts, allocation, four pages mapped and seen through E000h, page maps
; saved and restored, multiple-page mapping, names, moves and exchanges
; between conventional and expanded memory, random page-map images, handle
; exhaustion and deallocation. Results go to EMS.BIN as words, numbered in
; the comments.
        org 100h
        jmp start
%include "memx_lib.inc"

%macro EMS 1
        mov ah, %1
        int 67h
%endmacro
%macro EMS 2
        mov ax, (%1 << 8) | %2
        int 67h
%endmacro

; AH (the status) as a word; AX is kept.
%macro STATUS 0
        push ax
        movzx ax, ah
        PUT ax
        pop ax
%endmacro

; Maps logical page %2 of handle [h1] into physical page %1.
%macro MAP 2
        mov al, %1
        mov bx, %2
        mov dx, [h1]
        EMS 44h
%endmacro

; AX := the word at E000h:%1.
%macro PEEK 1
        push es
        mov ax, 0E000h
        mov es, ax
        mov ax, [es:%1]
        pop es
%endmacro

; Region of AH=57h: length, source type, handle, offset, segment or page,
; then the same for the destination.
%macro REGION 9
        mov dword [region], %1
        mov byte [region+4], %2
        mov ax, %3
        mov [region+5], ax
        mov word [region+7], %4
        mov ax, %5
        mov [region+9], ax
        mov byte [region+0Bh], %6
        mov ax, %7
        mov [region+0Ch], ax
        mov word [region+0Eh], %8
        mov ax, %9
        mov [region+10h], ax
        mov si, region
%endmacro

start:
        mov word [rec], results
        ; The frame's own memory before anything is mapped.
        push es
        mov ax, 0E000h
        mov es, ax
        mov word [es:0], 0BEEFh
        pop es

        ; Detection by the device.
        mov ax, 3D00h
        mov dx, emm_name
        int 21h
        mov [fh], ax
        sbb ax, ax
        PUT ax                      ; 0: 0 (opened)
        mov ax, 4400h
        mov bx, [fh]
        int 21h
        PUT dx                      ; 1: 8093h
        mov ax, 4407h
        mov bx, [fh]
        int 21h
        xor ah, ah
        PUT ax                      ; 2: FFh (ready)
        mov ah, 3Fh
        mov bx, [fh]
        mov cx, 1
        mov dx, BUF1
        int 21h
        sbb ax, ax
        PUT ax                      ; 3: FFFFh (read fails)
        mov ah, 3Eh
        mov bx, [fh]
        int 21h
        ; Detection by the vector: "EMMXXXX0" at offset 0Ah of its segment.
        call emm_named
        PUT ax                      ; 4: 1

        EMS 40h
        STATUS                      ; 5: 0
        EMS 41h
        STATUS                      ; 6: 0
        PUT bx                      ; 7: E000h
        EMS 46h
        PUT ax                      ; 8: 0040h
        EMS 42h
        STATUS                      ; 9: 0
        mov [free_pages], bx
        PUT bx                      ; 10: free pages
        PUT dx                      ; 11: total pages (1024 for 16 MB)
        EMS 4Bh
        PUT bx                      ; 12: 0 handles

        ; Allocation.
        mov bx, 0
        EMS 43h
        STATUS                      ; 13: 89h
        mov bx, 4
        EMS 43h
        STATUS                      ; 14: 0
        mov [h1], dx
        PUT dx                      ; 15: handle (not 0)
        EMS 42h
        mov ax, [free_pages]
        sub ax, bx
        PUT ax                      ; 16: 4
        mov dx, [h1]
        EMS 4Ch
        STATUS                      ; 17: 0
        PUT bx                      ; 18: 4
        EMS 4Bh
        PUT bx                      ; 19: 1

        ; Four pages mapped; each gets a mark at its first and last word.
        mov cx, 0
.mapall:
        push cx
        MAP cl, cx
        pop cx
        or [maperr], ah
        push es
        mov ax, cx
        shl ax, 10
        add ax, 0E000h
        mov es, ax
        mov ax, cx
        add ax, 1110h
        mov [es:0], ax
        add ax, 2000h
        mov [es:3FFEh], ax
        pop es
        inc cx
        cmp cx, 4
        jb .mapall
        movzx ax, byte [maperr]
        PUT ax                      ; 20: 0
        ; Logical page 3 into physical page 0, page 2 into 1.
        MAP 0, 3
        STATUS                      ; 21: 0
        MAP 1, 2
        PEEK 0
        PUT ax                      ; 22: 1113h
        PEEK 3FFEh
        PUT ax                      ; 23: 3113h
        PEEK 4000h
        PUT ax                      ; 24: 1112h
        MAP 0, 4
        STATUS                      ; 25: 8Ah
        MAP 4, 0
        STATUS                      ; 26: 8Bh
        mov al, 0
        mov bx, 0
        mov dx, 77
        EMS 44h
        STATUS                      ; 27: 83h
        ; A byte written through physical page 0 shows in physical page 3.
        MAP 0, 1
        push es
        mov ax, 0E000h
        mov es, ax
        mov byte [es:5], 0A5h
        pop es
        MAP 3, 1
        push es
        mov ax, 0EC00h
        mov es, ax
        movzx ax, byte [es:5]
        pop es
        PUT ax                      ; 28: A5h
        ; Unmapped, the frame shows its own memory again.
        MAP 0, 0FFFFh
        STATUS                      ; 29: 0
        PEEK 0
        PUT ax                      ; 30: BEEFh

        ; Save and restore the frame mapping.
        MAP 0, 0
        mov dx, [h1]
        EMS 47h
        STATUS                      ; 31: 0
        mov dx, [h1]
        EMS 47h
        STATUS                      ; 32: 8Dh
        MAP 0, 2
        PEEK 0
        PUT ax                      ; 33: 1112h
        mov dx, [h1]
        EMS 48h
        STATUS                      ; 34: 0
        PEEK 0
        PUT ax                      ; 35: 1110h
        mov dx, [h1]
        EMS 48h
        STATUS                      ; 36: 83h

        ; Page map images.
        EMS 4Eh, 03h
        PUT ax                      ; 37: 0010h
        push ds
        pop es
        mov di, image
        EMS 4Eh, 00h
        STATUS                      ; 38: 0
        MAP 0, 3
        mov si, image
        EMS 4Eh, 01h
        STATUS                      ; 39: 0
        PEEK 0
        PUT ax                      ; 40: 1110h
        EMS 4Eh, 04h
        STATUS                      ; 41: 84h
        ; Partial maps: physical pages 0 and 3 saved, changed, restored.
        mov bx, 2
        EMS 4Fh, 02h
        STATUS                      ; 42: 0
        xor ah, ah
        PUT ax                      ; 43: 14
        mov si, segs
        mov di, partial
        EMS 4Fh, 00h
        STATUS                      ; 44: 0
        mov ax, [partial]
        PUT ax                      ; 45: 2
        MAP 0, 2
        MAP 3, 2
        mov si, partial
        EMS 4Fh, 01h
        STATUS                      ; 46: 0
        PEEK 0
        PUT ax                      ; 47: 1110h
        PEEK 0C000h
        PUT ax                      ; 48: 1111h
        mov si, badsegs
        mov di, BUF1
        EMS 4Fh, 00h
        STATUS                      ; 49: 8Bh
        mov ax, [h1]
        mov [h1p], ax
        mov si, badpartial
        EMS 4Fh, 01h
        STATUS                      ; 50: 8Bh
        PEEK 0
        PUT ax                      ; 51: 1112h (the entry before the bad one is done)

        ; Several pages at once: by physical page, then by segment.
        mov si, multi
        mov cx, 4
        mov dx, [h1]
        EMS 50h, 00h
        STATUS                      ; 52: 0
        PEEK 0
        PUT ax                      ; 53: 1113h
        PEEK 0C000h
        PUT ax                      ; 54: 1110h
        mov si, multiseg
        mov cx, 2
        mov dx, [h1]
        EMS 50h, 01h
        STATUS                      ; 55: 0
        PEEK 4000h
        PUT ax                      ; 56: 1112h
        PEEK 8000h
        PUT ax                      ; 57: 1111h
        mov si, multibad
        mov cx, 1
        mov dx, [h1]
        EMS 50h, 01h
        STATUS                      ; 58: 8Bh (segment DFFFh is below the frame)
        mov si, multibad + 4
        mov cx, 1
        mov dx, [h1]
        EMS 50h, 01h
        STATUS                      ; 59: 8Bh (F000h is above it)
        mov si, multi
        mov cx, 1
        mov dx, 99
        EMS 50h, 00h
        STATUS                      ; 60: 83h
        PEEK 0
        PUT ax                      ; 61: 1113h (unchanged)

        ; Names.
        mov si, name1
        mov dx, [h1]
        EMS 53h, 01h
        STATUS                      ; 62: 0
        push ds
        pop es
        mov di, BUF1
        mov dx, [h1]
        EMS 53h, 00h
        STATUS                      ; 63: 0
        mov si, BUF1
        mov di, name1
        mov cx, 8
        call same
        PUT ax                      ; 64: 1
        mov dx, 0
        mov si, name1x
        EMS 54h, 01h
        STATUS                      ; 65: 0 (only 8 bytes are compared)
        PUT dx                      ; 66: the handle
        mov si, name2
        EMS 54h, 01h
        STATUS                      ; 67: A0h
        EMS 54h, 02h
        PUT bx                      ; 68: 100
        push ds
        pop es
        mov di, BUF1
        EMS 54h, 00h
        STATUS                      ; 69: 0
        xor ah, ah
        PUT ax                      ; 70: 1 handle
        mov ax, [BUF1]
        PUT ax                      ; 71: the handle
        mov di, BUF2
        EMS 4Dh
        PUT bx                      ; 72: 1
        mov ax, [BUF2 + 2]
        PUT ax                      ; 73: 4 pages
        mov dx, 0
        EMS 53h, 00h
        STATUS                      ; 74: 83h (handle 0 is not allocated)

        ; Moves: 5000 bytes from BUF1 to logical page 0 at 0FA0h (three
        ; 4 KB pages of the chain), seen through the frame.
        mov di, BUF1
        mov cx, 5000
        mov al, 3
        call fill
        REGION 5000, 0, 0, BUF1, ds, 1, [h1], 0FA0h, 0
        EMS 57h, 00h
        STATUS                      ; 75: 0
        MAP 0, 0
        push ds
        mov si, BUF1
        mov di, 0FA0h
        mov ax, 0E000h
        mov es, ax
        mov cx, 5000
        repe cmpsb
        pop ds
        mov ax, 0
        jne .m1
        inc ax
.m1:    PUT ax                      ; 76: 1
        ; Exchange BUF2 (filled with 40h...) with the same region.
        mov di, BUF2
        mov cx, 5000
        mov al, 40h
        call fill
        REGION 5000, 0, 0, BUF2, ds, 1, [h1], 0FA0h, 0
        EMS 57h, 01h
        STATUS                      ; 77: 0
        mov si, BUF1
        mov di, BUF2
        mov cx, 5000
        call same
        PUT ax                      ; 78: 1 (BUF2 has the old expanded data)
        PEEK 0FA0h
        PUT ax                      ; 79: 4140h
        ; Overlapping move up by 3 inside the handle: memmove.
        REGION 4000, 1, [h1], 0FA0h, 0, 1, [h1], 0FA3h, 0
        EMS 57h, 00h
        STATUS                      ; 80: 0
        REGION 4003, 1, [h1], 0FA0h, 0, 0, 0, BUF3, ds
        EMS 57h, 00h
        mov di, BUF2
        mov cx, 4000
        mov al, 40h
        call fill
        mov si, BUF2
        mov di, BUF3 + 3
        mov cx, 4000
        call same
        PUT ax                      ; 81: 1
        ; Overlapping move up by one in conventional memory.
        mov di, BUF1
        mov cx, 100
        mov al, 0
        call fill
        REGION 99, 0, 0, BUF1, ds, 0, 0, BUF1 + 1, ds
        EMS 57h, 00h
        STATUS                      ; 82: 0
        mov di, BUF2
        mov cx, 99
        mov al, 0
        call fill
        mov si, BUF1 + 1
        mov di, BUF2
        mov cx, 99
        call same
        PUT ax                      ; 83: 1
        ; Exchanges of overlapping regions are refused.
        REGION 100, 1, [h1], 0, 0, 1, [h1], 50, 0
        EMS 57h, 01h
        STATUS                      ; 84: 97h
        REGION 100, 0, 0, BUF1, ds, 0, 0, BUF1 + 10, ds
        EMS 57h, 01h
        STATUS                      ; 85: 97h
        ; Hostile regions.
        REGION 2, 1, [h1], 3FFFh, 3, 0, 0, BUF1, ds
        EMS 57h, 00h
        STATUS                      ; 86: 8Ah (past the handle's end)
        REGION 2, 1, [h1], 0, 0FFFFh, 0, 0, BUF1, ds
        EMS 57h, 00h
        STATUS                      ; 87: 8Ah
        REGION 0FFFFFFFFh, 1, [h1], 0FFFFh, 0FFFFh, 0, 0, BUF1, ds
        EMS 57h, 00h
        STATUS                      ; 88: 8Ah (no 32-bit wrap)
        REGION 10001h, 1, [h1], 0, 0, 0, 0, BUF1, ds
        EMS 57h, 00h
        STATUS                      ; 89: 8Ah (one byte more than four pages)
        REGION 100, 0, 0, 0FFFFh, 0FFFFh, 0, 0, BUF1, ds
        EMS 57h, 00h
        STATUS                      ; 90: A2h (beyond 1 MB)
        REGION 2, 1, 55, 0, 0, 0, 0, BUF1, ds
        EMS 57h, 00h
        STATUS                      ; 91: 83h
        REGION 0, 1, [h1], 0, 0, 0, 0, BUF1, ds
        EMS 57h, 00h
        STATUS                      ; 92: 0 (length 0)
        EMS 57h, 02h
        STATUS                      ; 93: 84h

        ; Random page-map images: whatever they hold, the manager stays
        ; sound and a good image maps again.
        mov word [seed], 1234h
        mov bp, 300
.random:
        mov di, BUF1
        mov cx, 64
.rbyte: call rand
        mov [di], al
        inc di
        loop .rbyte
        mov si, BUF1
        EMS 4Eh, 01h
        mov si, BUF1 + 16
        and word [si], 7
        EMS 4Fh, 01h
        dec bp
        jnz .random
        mov si, image
        EMS 4Eh, 01h
        STATUS                      ; 94: 0
        PEEK 0
        PUT ax                      ; 95: 1110h
        PEEK 0C000h
        PUT ax                      ; 96: 1111h

        ; Reallocation keeps the data of the pages that stay.
        mov bx, 8
        mov dx, [h1]
        EMS 51h
        STATUS                      ; 97: 0
        mov dx, [h1]
        EMS 4Ch
        PUT bx                      ; 98: 8
        MAP 0, 7
        STATUS                      ; 99: 0
        MAP 0, 3
        PEEK 0
        PUT ax                      ; 100: 1113h
        mov bx, 0
        mov dx, [h1]
        EMS 51h
        STATUS                      ; 101: 0
        MAP 0, 0
        STATUS                      ; 102: 8Ah

        ; Deallocation gives the pages back.
        mov dx, [h1]
        EMS 45h
        STATUS                      ; 103: 0
        mov dx, [h1]
        EMS 45h
        STATUS                      ; 104: 83h
        EMS 42h
        PUT bx                      ; 105: all free again
        EMS 4Bh
        PUT bx                      ; 106: 0

        ; Handle exhaustion: 99 handles of one page.
        xor bp, bp
.take:  mov bx, 1
        EMS 5Ah, 00h
        or ah, ah
        jnz .full
        inc bp
        cmp bp, 120
        jb .take
.full:  PUT bp                      ; 107: 99
        STATUS                      ; 108: 85h
        PUT dx                      ; 109: FFFFh
        mov dx, 1
.give:  push dx
        EMS 45h
        pop dx
        inc dx
        cmp dx, 100
        jb .give
        EMS 42h
        PUT bx                      ; 110: all free again
        mov bx, 0FFFFh
        EMS 43h
        STATUS                      ; 111: 88h
        EMS 5Ah, 01h
        STATUS                      ; 112: 84h
        push ds
        pop es
        mov di, BUF1
        EMS 58h, 00h
        STATUS                      ; 113: 0
        PUT cx                      ; 114: 4
        mov ax, [BUF1 + 12]
        PUT ax                      ; 115: EC00h
        mov ax, [BUF1 + 14]
        PUT ax                      ; 116: 3
        EMS 52h
        STATUS                      ; 117: 84h
        ; The virtual DMA services' check, and no extended memory for INT 15h.
        mov ax, 8102h
        int 4Bh
        sbb bx, bx
        PUT bx                      ; 118: FFFFh (carry)
        PUT ax                      ; 119: 1
        mov ah, 88h
        int 15h
        PUT ax                      ; 120: 0

        mov dx, name
        SAVE_RESULTS

; AL := the next pseudo-random byte.
rand:   mov ax, [seed]
        mov dx, 25173
        mul dx
        add ax, 13849
        mov [seed], ax
        mov al, ah
        ret

name    db "EMS.BIN", 0
name1   db "GAMEDATA"
name1x  db "GAMEDATAXYZ", 0
name2   db "NOSUCH", 0, 0
segs    dw 2, 0E000h, 0EC00h
badsegs dw 2, 0E800h, 0D000h
badpartial dw 2, 0                 ; two entries; physical page 0:
h1p     dw 0, 2                     ; handle (patched in), logical page 2
        dw 7, 0, 0                  ; physical page 7: refused
multi   dw 3, 0, 2, 1, 1, 2, 0, 3   ; {logical, physical}
multiseg dw 2, 0E400h, 1, 0E800h    ; {logical, segment}
multibad dw 0, 0DFFFh, 0, 0F000h
region  times 18 db 0
image   times 16 db 0
partial times 32 db 0
fh      dw 0
h1      dw 0
free_pages dw 0
maperr  db 0
seed    dw 0
rec     dw 0
results times 256 dw 0
