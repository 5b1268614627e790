; The XMS driver as programs use it: detection through INT 2Fh, the far
; entry, version, free memory, blocks allocated, locked, moved, unlocked and
; freed, the A20 gate, 32-bit allocation, overlapping and hostile moves,
; handle exhaustion and freeing a locked block. Results go to XMS.BIN as
; words, numbered in the comments.
        org 100h
        jmp start
%include "memx_lib.inc"

%macro XMS 1
        mov ah, %1
        call far [xms]
%endmacro
; The function for the handle in [h1].
%macro XMSH 1
        mov dx, [h1]
        XMS %1
%endmacro

; AX, then BL.
%macro RESULT 0
        PUT ax
        movzx ax, bl
        PUT ax
%endmacro

; Move: length, source handle, source offset, destination handle,
; destination offset (immediates, registers other than EAX, or memory).
%macro XMOVE 5
        mov eax, %1
        mov [mv], eax
        mov ax, %2
        mov [mv+4], ax
        mov eax, %3
        mov [mv+6], eax
        mov ax, %4
        mov [mv+10], ax
        mov eax, %5
        mov [mv+12], eax
        mov si, mv
        XMS 0Bh
%endmacro

start:
        mov word [rec], results
        ; Far pointers to the buffers for handle-0 sides.
        mov ax, ds
        shl eax, 16
        mov ax, BUF1
        mov [p1], eax
        mov ax, BUF2
        mov [p2], eax
        mov ax, BUF3
        mov [p3], eax

        mov ax, 4300h
        int 2Fh
        PUT ax                      ; 0: AL = 80h
        mov ax, 4310h
        int 2Fh
        mov [xms], bx
        mov [xms+2], es
        mov ax, [es:bx]
        PUT ax                      ; 1: EBh 03h
        XMS 00h
        PUT ax                      ; 2: 0300h
        PUT bx                      ; 3: 0301h
        PUT dx                      ; 4: 0
        XMS 08h
        mov [free_kb], dx
        PUT ax                      ; 5: largest
        PUT dx                      ; 6: total
        movzx ax, bl
        PUT ax                      ; 7: 0
        mov ah, 88h
        int 15h
        PUT ax                      ; 8: no extended memory for INT 15h

        ; A 1 KB block: one page, locked twice, unlocked three times.
        mov dx, 1
        XMS 09h
        mov [h1], dx
        RESULT                      ; 9, 10: 1, 0
        PUT dx                      ; 11: handle (not 0)
        XMS 08h
        mov ax, [free_kb]
        sub ax, dx
        PUT ax                      ; 12: 4 KB taken
        XMSH 0Eh
        PUT ax                      ; 13: 1
        PUT bx                      ; 14: BH 0 locks, BL 48 free handles
        PUT dx                      ; 15: 1 KB
        XMSH 0Ch
        PUT ax                      ; 16: 1
        mov [lin], bx
        mov [lin+2], dx
        XMSH 0Ch
        XMSH 0Eh
        movzx ax, bh
        PUT ax                      ; 17: 2 locks
        mov ax, [lin+2]
        PUT ax                      ; 18: address above 1 MB + 64 KB (high word)
        ; Data in and out: BUF1 -> block -> BUF2.
        mov di, BUF1
        mov cx, 1024
        mov al, 5
        call fill
        XMOVE 1024, 0, [p1], [h1], 0
        RESULT                      ; 19, 20: 1, 0
        XMOVE 1024, [h1], 0, 0, [p2]
        RESULT                      ; 21, 22
        mov si, BUF1
        mov di, BUF2
        mov cx, 1024
        call same
        PUT ax                      ; 23: 1
        XMSH 0Dh
        RESULT                      ; 24, 25: 1, 0
        XMSH 0Dh
        RESULT                      ; 26, 27: 1, 0
        XMSH 0Dh
        RESULT                      ; 28, 29: 0, AAh
        ; A move of length 0 succeeds.
        XMOVE 0, [h1], 0, 0, [p2]
        RESULT                      ; 30, 31: 1, 0
        XMSH 0Ah
        RESULT                      ; 32, 33: 1, 0
        XMSH 0Ah
        RESULT                      ; 34, 35: 0, A2h
        xor dx, dx
        XMS 0Ah
        RESULT                      ; 36, 37: 0, A2h (handle 0)

        ; The A20 gate: FFFF:0010 is 0000:0000 while it is off.
        XMS 07h
        RESULT                      ; 38, 39: 0, 0
        XMS 03h
        RESULT                      ; 40, 41: 1, 0
        XMS 07h
        RESULT                      ; 42, 43: 1, 0
        call wraps
        PUT ax                      ; 44: 0 (distinct)
        XMS 06h
        RESULT                      ; 45, 46: 1, 0
        XMS 07h
        PUT ax                      ; 47: 0
        call wraps
        PUT ax                      ; 48: 1 (wraps)

        ; 32-bit functions: EDX above 64K is taken whole.
        mov ah, 88h
        call far [xms]
        PUT ax                      ; 49: largest, low word
        shr eax, 16
        PUT ax                      ; 50: high word 0
        PUT dx                      ; 51: total
        movzx ax, bl
        PUT ax                      ; 52: 0
        PUT cx                      ; 53: highest address FFFFh (16 MB - 1)
        shr ecx, 16
        PUT cx                      ; 54: 00FFh
        mov edx, 10004h             ; 64 MB + 4 KB: more than there is
        XMS 89h
        RESULT                      ; 55, 56: 0, A0h
        mov edx, 2000h              ; 8 MB
        XMS 89h
        mov [h1], dx
        RESULT                      ; 57, 58: 1, 0
        XMSH 0Eh
        PUT dx                      ; 59: 8192
        ; Reallocation: 8 MB down to 4 KB, up to 8 KB; locked: ABh.
        mov bx, 4
        XMSH 0Fh
        RESULT                      ; 60, 61: 1, 0
        mov bx, 8
        XMSH 0Fh
        RESULT                      ; 62, 63: 1, 0
        XMSH 0Eh
        PUT dx                      ; 64: 8
        XMSH 0Ch
        mov bx, 12
        XMSH 0Fh
        RESULT                      ; 65, 66: 0, ABh
        XMSH 0Dh

        ; Overlapping moves inside the 8 KB block: a pattern of 4096 bytes
        ; moved up by 2 and down by 4 keeps its order (memmove).
        mov di, BUF1
        mov cx, 4096
        mov al, 0
        call fill
        XMOVE 4096, 0, [p1], [h1], 0
        XMOVE 4000, [h1], 0, [h1], 2
        RESULT                      ; 67, 68: 1, 0
        XMOVE 4002, [h1], 0, 0, [p2]
        mov si, BUF1
        mov di, BUF2 + 2
        mov cx, 4000
        call same
        PUT ax                      ; 69: 1
        mov al, [BUF2]
        mov ah, [BUF2 + 1]
        PUT ax                      ; 70: 0100h (the first two bytes stay)
        XMOVE 3000, [h1], 4, [h1], 0
        XMOVE 3000, [h1], 0, 0, [p2]
        mov si, BUF1 + 2
        mov di, BUF2
        mov cx, 3000
        call same
        PUT ax                      ; 71: 1
        ; The same in conventional memory (handle 0 on both sides).
        mov eax, [p1]
        add eax, 2
        mov [p1x], eax
        mov di, BUF1
        mov cx, 4096
        mov al, 0
        call fill
        XMOVE 1000, 0, [p1], 0, [p1x]
        mov di, BUF3
        mov cx, 1000
        mov al, 0
        call fill
        mov si, BUF1 + 2
        mov di, BUF3
        mov cx, 1000
        call same
        PUT ax                      ; 72: 1

        ; Hostile moves answer errors and copy nothing: the block keeps a
        ; pattern, and BUF2 stays as it is.
        mov di, BUF1
        mov cx, 4096
        mov al, 77h
        call fill
        XMOVE 4096, 0, [p1], [h1], 0
        XMOVE 4096, 0, [p1], [h1], 4096
        mov di, BUF2
        mov cx, 4096
        mov al, 0
        rep stosb
        XMOVE 2, 0, [p2], 60, 0
        RESULT                      ; 73, 74: 0, A5h
        XMOVE 2, 0, [p2], [h1], 8192
        RESULT                      ; 75, 76: 0, A6h (offset at the end)
        XMOVE 2, 0, [p2], [h1], 0FFFFFFFFh
        RESULT                      ; 77, 78: 0, A6h
        XMOVE 4, 0, [p2], [h1], 8190
        RESULT                      ; 79, 80: 0, A7h (runs past the end)
        XMOVE 0FFFFFFFEh, 0, [p2], [h1], 2
        RESULT                      ; 81, 82: 0, A7h (wraps 32 bits)
        XMOVE 3, 0, [p2], [h1], 0
        RESULT                      ; 83, 84: 0, A7h (odd)
        XMOVE 2, 9999h, 0, [h1], 0
        RESULT                      ; 85, 86: 0, A3h
        XMOVE 2, [h1], 8192, 0, [p2]
        RESULT                      ; 87, 88: 0, A4h
        XMOVE 8194, [h1], 0, 0, [p2]
        RESULT                      ; 89, 90: 0, A7h
        XMOVE 200000h, 0, [p2], 0, [p3]
        RESULT                      ; 91, 92: 0, A7h (beyond FFFF:FFFF)
        XMOVE 40h, 0, 0FFFFFFF0h, 0, [p3]
        RESULT                      ; 93, 94: 0, A7h (past FFFF:FFFF)
        XMOVE 2, 0, 0FFFFFFF0h, 0, [p3]
        RESULT                      ; 95, 96: 1, 0 (FFFF:FFF0 is still real-mode memory)
        XMOVE 4096, [h1], 0, 0, [p3]
        mov si, BUF1
        mov di, BUF3
        mov cx, 4096
        call same
        push ax
        XMOVE 4096, [h1], 4096, 0, [p3]
        mov si, BUF1
        mov di, BUF3
        mov cx, 4096
        call same
        pop bx
        and ax, bx
        PUT ax                      ; 97: 1 (the block's pattern is intact)
        mov di, BUF2
        mov cx, 4096
        xor al, al
        repe scasb
        mov ax, 0
        jne .dirty
        inc ax
.dirty: PUT ax                      ; 98: 1 (BUF2 untouched)
        XMSH 0Ah

        ; Handle exhaustion: 49 handles of 0 KB, none of them 0.
        xor bp, bp
        mov di, handles
.take:  xor dx, dx
        XMS 09h
        or ax, ax
        jz .full
        mov [di], dx
        add di, 2
        or dx, dx
        jnz .nonzero
        or bp, 8000h
.nonzero:
        inc bp
        cmp bp, 60
        jb .take
.full:  PUT bp                      ; 99: 49
        movzx ax, bl
        PUT ax                      ; 100: A1h
        mov dx, [handles]
        XMS 0Eh
        PUT ax                      ; 101: 1
        movzx ax, bl
        PUT ax                      ; 102: 0 free handles
.give:  sub di, 2
        mov dx, [di]
        XMS 0Ah
        cmp di, handles
        ja .give

        ; A locked block is freed all the same.
        mov dx, 4
        XMS 09h
        mov [h1], dx
        XMSH 0Ch
        XMSH 0Ah
        RESULT                      ; 103, 104: 1, 0
        XMSH 0Eh
        RESULT                      ; 105, 106: 0, A2h

        ; No HMA, no upper memory, unknown functions.
        XMS 01h
        RESULT                      ; 107, 108: 0, 90h
        mov dx, 1234h
        XMS 10h
        RESULT                      ; 109, 110: 0, B1h
        PUT dx                      ; 111: 0
        XMS 55h
        RESULT                      ; 112, 113: 0, 80h
        XMS 8Fh
        RESULT                      ; 114, 115: 0, 80h
        ; Everything is back.
        XMS 08h
        mov ax, [free_kb]
        sub ax, dx
        PUT ax                      ; 116: 0

        mov dx, name
        SAVE_RESULTS

; AX := 1 when FFFF:0010 shows the byte at 0000:0000.
wraps:  push ds
        xor ax, ax
        mov ds, ax
        mov bl, [0]
        mov ax, 0FFFFh
        mov es, ax
        mov byte [es:10h], 0
        mov byte [0], 5Ah
        mov ax, 0
        cmp byte [es:10h], 5Ah
        jne .no
        inc ax
.no:    mov [0], bl
        pop ds
        ret

name    db "XMS.BIN", 0
xms     dd 0
mv      times 16 db 0
p1      dd 0
p1x     dd 0
p2      dd 0
p3      dd 0
lin     dd 0
h1      dw 0
free_kb dw 0
rec     dw 0
handles times 64 dw 0
results times 256 dw 0
