; Equipment, memory size, system services, printer and clock answers.
%include "bios_lib.inc"

start:
        push cs
        pop ds
        mov ax, pattern
        mov di, src_up
        call store_linear
        mov ax, buffer_back
        mov di, dst_down
        call store_linear

        int 11h
        mov [R(0)], ax
        int 12h
        CHECK 1, ax, 640

        mov ah, 88h
        int 15h
        mov [R(1)], ax
        CHECK_CF 2, 0

        ; 86h returns at once with CF clear; unsupported functions say 86h
        stc
        mov ah, 86h
        mov cx, 0
        mov dx, 1000
        int 15h
        CHECK_CF 3, 0
        mov ah, 0EEh
        int 15h
        CHECK_CF 4, 1
        CHECK 5, ah, 86h
        mov ah, 0C3h
        int 15h
        CHECK 6, ah, 86h

        ; C0h: ES:BX is the configuration table
        push es
        mov ah, 0C0h
        int 15h
        CHECK_CF 7, 0
        CHECK 8, ah, 0
        CHECK 9, word [es:bx], 8
        CHECK 10, byte [es:bx+2], 0FCh
        CHECK 11, byte [es:bx+5], 70h
        pop es

        ; printer: print times out, status is 0, an unknown call times out
        mov ah, 0
        mov al, 'x'
        int 17h
        CHECK 12, ah, 1
        mov ah, 2
        int 17h
        CHECK 13, ah, 0
        mov ah, 77h
        int 17h
        CHECK 14, ah, 1

        ; tick count: set, read back, AL is 0
        mov ah, 1
        mov cx, 0012h
        mov dx, 3456h
        int 1Ah
        mov ah, 0
        mov al, 5
        int 1Ah
        CHECK 15, al, 0
        CHECK 16, cx, 0012h
        CHECK 17, dx, 3456h

        ; date: valid BCD
        mov ah, 4
        int 1Ah
        CHECK_CF 18, 0
        mov [R(2)], cx
        mov [R(3)], dx

        ; PCI BIOS query: none
        clc
        mov ax, 0B101h
        int 1Ah
        CHECK_CF 19, 1

        ; block move of 16 words to 1 MB and back
        mov ah, 87h
        mov cx, 8
        mov si, gdt_up
        push cs
        pop es
        int 15h
        CHECK_CF 20, 0
        CHECK 21, ax, 0
        mov di, buffer_back
        mov ah, 87h
        mov cx, 8
        mov si, gdt_down
        int 15h
        CHECK_CF 22, 0
        mov si, pattern
        mov di, buffer_back
        mov cx, 16
        repe cmpsb
        CHECK 23, cx, 0

        ; a block move of nothing still answers success
        mov ah, 87h
        mov cx, 0
        mov si, gdt_up
        int 15h
        CHECK 24, ax, 0
        CHECK_CF 25, 0

        jmp done

; [di] := the 24-bit linear address of CS:AX
store_linear:
        push dx
        push bx
        mov bx, ax
        mov ax, cs
        mov dx, 16
        mul dx
        add ax, bx
        adc dx, 0
        mov [di], ax
        mov [di+2], dl
        pop bx
        pop dx
        ret

%include "bios_lib_end.inc"

pattern     db "sixteen bytes!!!"
buffer_back times 16 db 0

; descriptor tables for AH=87h: source at +10h, destination at +18h; the
; bases inside the program are filled in at start-up.
gdt_up:     times 16 db 0
            dw 0FFFFh           ; source: the pattern
src_up      db 0, 0, 0
            db 93h, 0, 0
            dw 0FFFFh           ; destination: 1 MB
            db 0, 0, 10h
            db 93h, 0, 0
            times 16 db 0
gdt_down:   times 16 db 0
            dw 0FFFFh           ; source: 1 MB
            db 0, 0, 10h
            db 93h, 0, 0
            dw 0FFFFh           ; destination: buffer_back
dst_down    db 0, 0, 0
            db 93h, 0, 0
            times 16 db 0
