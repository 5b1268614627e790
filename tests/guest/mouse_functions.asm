; INT 33h functions without host input: reset and status, position after a
; mode set, position and ranges with hostile values, sensitivity, pages,
; language, version, driver disable/enable and the functions that do nothing.
%include "bios_lib.inc"

start:
        push cs
        pop ds
        mov ax, 0013h
        int 10h

        xor ax, ax                  ; reset
        int 33h
        CHECK 1, ax, 0FFFFh
        CHECK 2, bx, 3
        mov ax, 3
        int 33h
        CHECK 3, bx, 0
        CHECK 4, cx, 0
        CHECK 5, dx, 99
        mov ax, 21h
        int 33h
        CHECK 6, ax, 0FFFFh
        CHECK 7, bx, 3
        mov ax, 11h
        int 33h
        CHECK 8, ax, 0FFFFh
        CHECK 9, bx, 3

        mov ax, 24h                 ; version 8.05, PS/2
        int 33h
        CHECK 10, bx, 0805h
        CHECK 11, cx, 0400h
        mov ax, 15h
        int 33h
        CHECK 12, bx, 220h
        mov ax, 26h
        int 33h
        CHECK 13, bx, 0
        CHECK 14, cx, 639
        CHECK 15, dx, 199

        ; set position: at most the maximum, compared without sign
        mov ax, 4
        mov cx, 700
        mov dx, 300
        int 33h
        mov ax, 3
        int 33h
        CHECK 16, cx, 639
        CHECK 17, dx, 199
        mov ax, 4
        mov cx, -5
        mov dx, 20
        int 33h
        mov ax, 3
        int 33h
        CHECK 18, cx, 639
        CHECK 19, dx, 20

        ; ranges: the smaller value becomes the minimum (signed)
        mov ax, 7
        mov cx, 600
        mov dx, 100
        int 33h
        mov ax, 26h
        int 33h
        CHECK 20, cx, 600
        mov ax, 4                   ; no lower clamp
        mov cx, 50
        mov dx, 0
        int 33h
        mov ax, 3
        int 33h
        CHECK 21, cx, 50
        mov ax, 8
        mov cx, 7FFFh
        mov dx, 8000h
        int 33h
        mov ax, 26h
        int 33h
        CHECK 22, dx, 7FFFh
        mov ax, 4
        mov cx, 0
        mov dx, 0FFFFh              ; 65535 > 32767 unsigned: the maximum
        int 33h
        mov ax, 3
        int 33h
        CHECK 23, dx, 7FFFh

        ; sensitivity: 50 and the default 1.0 both read back as 49
        mov ax, 1Bh
        int 33h
        CHECK 24, bx, 49
        CHECK 25, cx, 49
        CHECK 26, dx, 64
        mov ax, 1Ah
        mov bx, 50
        mov cx, 50
        int 33h
        mov ax, 1Bh
        int 33h
        CHECK 27, bx, 49
        CHECK 28, cx, 49
        mov ax, 1Ah
        mov bx, 0                   ; zero: unchanged
        mov cx, 100
        int 33h
        mov ax, 1Ah
        mov bx, 0FFFFh
        mov cx, 1
        int 33h
        mov ax, 1Bh
        int 33h
        mov [R(0)], bx
        mov [R(1)], cx

        ; press / release information of a button that does not exist
        mov ax, 5
        mov bx, 3
        mov cx, 1234h
        int 33h
        CHECK 29, ax, 0
        CHECK 30, bx, 3
        CHECK 31, cx, 1234h
        mov ax, 6
        mov bx, 0FFFFh
        int 33h
        CHECK 32, ax, 0
        CHECK 33, bx, 0FFFFh
        mov ax, 5
        mov bx, 0
        int 33h
        CHECK 34, bx, 0             ; never pressed

        ; pages, language
        mov ax, 1Dh
        mov bx, 3
        int 33h
        mov bx, 0
        mov ax, 1Eh
        int 33h
        CHECK 35, bx, 3
        mov ax, 22h
        mov bx, 4
        int 33h
        mov bx, 0
        mov ax, 23h
        int 33h
        CHECK 36, bx, 4

        ; disable and enable
        mov ax, 1Fh
        int 33h
        CHECK 37, bx, 0
        mov ax, es
        CHECK 38, ax, 0
        push cs
        pop es
        mov ax, 26h
        int 33h
        CHECK 39, bx, 0FFFFh
        mov ax, 20h
        int 33h
        mov ax, 26h
        int 33h
        CHECK 40, bx, 0

        ; functions that do nothing leave every register alone
        mov si, nothing
.next:
        lodsw
        test ax, ax
        jz .done
        push si
        mov bx, 1111h
        mov cx, 2222h
        mov dx, 3333h
        mov si, 4444h
        mov di, 5555h
        mov bp, 6666h
        push ax
        int 33h
        pop di
        CHECK 41, ax, di
        CHECK 42, bx, 1111h
        CHECK 43, cx, 2222h
        CHECK 44, dx, 3333h
        CHECK 45, si, 4444h
        CHECK 46, bp, 6666h
        pop si
        jmp .next
.done:

        ; a mode set brings the ranges and the position back by its mode
        mov ax, 7
        mov cx, 10
        mov dx, 20
        int 33h
        mov ax, 12h
        int 10h
        mov ax, 3
        int 33h
        CHECK 47, cx, 0
        CHECK 48, dx, 239
        mov ax, 26h
        int 33h
        CHECK 49, cx, 639
        CHECK 50, dx, 479
        mov ax, 10h
        int 10h
        mov ax, 26h
        int 33h
        CHECK 51, dx, 349
        xor ax, ax                  ; and takes vector 33h back
        mov es, ax
        mov word [es:33h * 4 + 2], 1234h
        mov ax, 3
        int 10h
        xor ax, ax
        mov es, ax
        CHECK 52, word [es:33h * 4 + 2], 0C801h
        mov ax, 26h
        int 33h
        CHECK 53, dx, 199
        ; 13h: zero asks for the default (the host test reads it)
        mov ax, 13h
        mov bx, 0
        int 33h
        mov ax, 0Ah
        mov bx, 1
        mov cx, 0FFFFh
        mov dx, 0
        int 33h
        jmp done

nothing dw 0Dh, 0Eh, 12h, 18h, 19h, 1Ch, 25h, 27h, 80h, 1234h, 0FFFEh, 0FFFFh, 0
%include "bios_lib_end.inc"
