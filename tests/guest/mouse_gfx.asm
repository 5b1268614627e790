; The graphics cursor: mode 13h (X divided by 2, default arrow, clipping at
; the edges, a user cursor from masks that wrap in their segment, a hot spot
; far away) and mode 12h through the planes, with the graphics-controller
; registers put back.
%include "bios_lib.inc"

; PIXEL n, x, y, colour (mode 13h, ES = A000h)
%macro PIXEL 4
        CHECK %1, byte [es:(%3) * 320 + (%2)], %4
%endmacro

%macro AT 2
        mov ax, 4
        mov cx, %1
        mov dx, %2
        int 33h
%endmacro

start:
        push cs
        pop ds
        mov ax, 13h
        int 10h
        mov ax, 0A000h
        mov es, ax
        xor di, di
        mov al, 5
        mov cx, 64000
        cld
        rep stosb
        xor ax, ax
        int 33h
        mov ax, 1                   ; shown at (0, 99)
        int 33h
        PIXEL 1, 0, 99, 0
        PIXEL 2, 1, 100, 0Fh
        AT 200, 50                  ; drawn from column 100
        PIXEL 3, 0, 99, 5
        PIXEL 4, 1, 100, 5
        PIXEL 5, 99, 50, 5
        PIXEL 6, 100, 50, 0
        PIXEL 7, 101, 50, 0
        PIXEL 8, 102, 50, 5
        PIXEL 9, 100, 51, 0
        PIXEL 10, 101, 51, 0Fh
        PIXEL 11, 102, 51, 0
        PIXEL 12, 101, 62, 0        ; row 12: screen 30FFh, cursor 0600h
        PIXEL 13, 102, 62, 5
        PIXEL 14, 105, 62, 0Fh
        mov ax, 2
        int 33h
        PIXEL 15, 100, 50, 5
        PIXEL 16, 101, 51, 5
        PIXEL 17, 105, 62, 5

        mov ax, 1                   ; bottom-right corner: one pixel left
        int 33h
        AT 639, 199
        PIXEL 18, 319, 199, 0
        PIXEL 19, 0, 0, 5
        PIXEL 20, 318, 199, 5

        ; a user cursor: masks at 2000:FFF0, wrapping to 2000:0000
        mov ax, 2000h
        mov es, ax
        xor ax, ax
        mov di, 0FFF0h
        mov cx, 8
        rep stosw                   ; screen mask rows 0-7: 0000h
        xor di, di
        mov cx, 8
        rep stosw                   ; rows 8-15
        mov ax, 0FFFFh
        mov cx, 16
        rep stosw                   ; cursor mask: every pixel
        mov ax, 3000h               ; what a mask read past the segment would find
        mov es, ax
        xor di, di
        mov ax, 0AAAAh
        mov cx, 32
        rep stosw
        mov ax, 2000h
        mov es, ax
        mov ax, 9
        mov bx, -3
        mov cx, 2
        mov dx, 0FFF0h
        int 33h
        mov ax, 0A000h
        mov es, ax
        AT 100, 100                 ; box at (53, 98)
        PIXEL 21, 319, 199, 5
        PIXEL 22, 53, 98, 0Fh
        PIXEL 23, 68, 113, 0Fh
        PIXEL 24, 60, 105, 0Fh
        PIXEL 25, 52, 98, 5
        PIXEL 26, 69, 98, 5
        PIXEL 27, 53, 97, 5
        PIXEL 28, 53, 114, 5
        AT 0, 0                     ; box at (3, -2): two rows above the screen
        PIXEL 29, 53, 98, 5
        PIXEL 30, 3, 0, 0Fh
        PIXEL 31, 18, 13, 0Fh
        PIXEL 32, 2, 0, 5
        PIXEL 33, 3, 14, 5
        mov ax, 2000h               ; hot spot (10, 0): ten columns left of it
        mov es, ax
        mov ax, 9
        mov bx, 10
        mov cx, 0
        mov dx, 0FFF0h
        int 33h
        mov ax, 0A000h
        mov es, ax
        PIXEL 39, 18, 13, 5
        PIXEL 40, 0, 0, 0Fh
        PIXEL 41, 5, 15, 0Fh
        PIXEL 42, 6, 0, 5
        mov ax, 2000h               ; a hot spot far away: nothing drawn
        mov es, ax
        mov ax, 9
        mov bx, 8000h
        mov cx, 7FFFh
        mov dx, 0FFF0h
        int 33h
        mov ax, 0A000h
        mov es, ax
        AT 300, 150
        call count_changed
        CHECK 34, cx, 0
        mov ax, 2
        int 33h

        ; mode 12h: planes, divisor 1, registers put back
        mov ax, 12h
        int 10h
        mov dx, 3CEh                ; logical function OR
        mov ax, 1003h
        out dx, ax
        xor ax, ax
        int 33h
        mov ax, 1
        int 33h
        AT 320, 240
        mov dx, 3CEh
        in al, dx
        CHECK 43, al, 3             ; the index as the program left it
        mov al, 3
        out dx, al
        inc dx
        in al, dx
        CHECK 35, al, 10h
        mov ax, 0D00h
        mov bh, 0
        mov cx, 321
        mov dx, 241
        int 10h
        CHECK 36, al, 0Fh
        mov ax, 0D00h
        mov cx, 320
        mov dx, 240
        int 10h
        CHECK 37, al, 0
        mov dx, 3CEh
        mov ax, 0003h
        out dx, ax
        mov ax, 2
        int 33h
        mov ax, 0D00h
        mov bh, 0
        mov cx, 321
        mov dx, 241
        int 10h
        CHECK 38, al, 0
        jmp done

; CX := pixels of the mode 13h screen that are not colour 5
count_changed:
        xor si, si
        xor cx, cx
.loop:
        cmp byte [es:si], 5
        je .same
        inc cx
.same:
        inc si
        cmp si, 64000
        jb .loop
        ret
%include "bios_lib_end.inc"
