; Save and restore of the driver state (15h-17h): the image wraps inside its
; segment, a restored image brings the settings back, images of junk bytes
; and buffers at the top of memory leave a working driver.
%include "bios_lib.inc"

start:
        push cs
        pop ds
        mov ax, 2000h               ; guards after the image and past its segment
        mov es, ax
        xor di, di
        mov ax, 0AAAAh
        mov cx, 400h
        cld
        rep stosw
        mov ax, 3000h
        mov es, ax
        xor di, di
        mov ax, 0AAAAh
        mov cx, 400h
        rep stosw

        xor ax, ax
        int 33h
        mov ax, 4
        mov cx, 123
        mov dx, 45
        int 33h
        mov ax, 7
        mov cx, 600
        mov dx, 10
        int 33h
        mov ax, 1Ah
        mov bx, 70
        mov cx, 30
        int 33h
        mov ax, 1000h
        mov es, ax
        mov ax, 0Ch
        mov cx, 1Fh
        mov dx, 1234h
        int 33h
        mov ax, 22h
        mov bx, 5
        int 33h
        mov ax, 1Dh
        mov bx, 2
        int 33h
        mov ax, 1Bh
        int 33h
        mov [R(0)], bx
        mov [R(1)], cx

        mov ax, 2000h
        mov es, ax
        mov ax, 16h                 ; save at 2000:FFF0
        mov dx, 0FFF0h
        int 33h
        mov ax, 3000h
        mov es, ax
        CHECK 1, word [es:0], 0AAAAh
        CHECK 2, word [es:3FEh], 0AAAAh
        mov ax, 2000h
        mov es, ax
        CHECK 3, word [es:220h - 10h - 2], 0  ; the image went on at 2000:0000
        CHECK 4, word [es:220h - 10h], 0AAAAh ; and ended there
        CHECK 44, word [es:38 - 10h], 0FFFFh  ; hidden -1 at offset 38

        mov ax, 21h                 ; everything back to the defaults
        int 33h
        mov ax, 3
        int 33h
        CHECK 5, cx, 0
        CHECK 6, dx, 99

        mov ax, 2000h
        mov es, ax
        mov ax, 17h
        mov dx, 0FFF0h
        int 33h
        mov ax, 3
        int 33h
        CHECK 7, cx, 123
        CHECK 8, dx, 45
        mov ax, 26h
        int 33h
        CHECK 9, cx, 600
        mov ax, 1Bh
        int 33h
        CHECK 10, bx, [R(0)]
        CHECK 11, cx, [R(1)]
        mov ax, 23h
        int 33h
        CHECK 12, bx, 5
        mov ax, 1Eh
        int 33h
        CHECK 13, bx, 2
        mov ax, 14h
        xor cx, cx
        xor dx, dx
        int 33h
        CHECK 14, cx, 1Fh
        CHECK 15, dx, 1234h
        mov ax, es
        CHECK 16, ax, 1000h

        ; junk images: every byte FFh, then every byte 7Fh
        mov ax, 2000h
        mov es, ax
        mov di, 4000h
        mov ax, 0FFFFh
        mov cx, 110h
        rep stosw
        mov ax, 7F7Fh
        mov cx, 110h
        rep stosw
        mov ax, 17h
        mov dx, 4000h
        int 33h
        mov ax, 3
        int 33h
        CHECK 17, cx, 0             ; not a number: 0
        CHECK 18, bx, 7             ; only the three buttons
        mov ax, 1Bh
        int 33h
        CHECK 19, bx, 49            ; factor 1.0 instead
        mov ax, 1                   ; shown, moved, hidden on any page
        int 33h
        mov ax, 4
        mov cx, 100
        mov dx, 100
        int 33h
        mov ax, 2
        int 33h
        mov ax, 17h
        mov dx, 4220h
        int 33h
        mov ax, 0Bh
        int 33h
        mov ax, 1
        int 33h
        mov ax, 2
        int 33h

        mov ax, 9000h               ; below video memory, wrapping
        mov es, ax
        mov ax, 16h
        mov dx, 0FFFFh
        int 33h
        mov ax, 0F000h              ; an image read from the ROM
        mov es, ax
        mov ax, 17h
        mov dx, 0FFF0h
        int 33h
        mov ax, 1
        int 33h
        mov ax, 2
        int 33h
        xor ax, ax
        int 33h
        mov ax, 3
        int 33h
        CHECK 20, dx, 99
        jmp done
%include "bios_lib_end.inc"
