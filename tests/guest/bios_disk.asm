; INT 13h on the images the test attached: A: a 1.44 MB image whose sectors
; hold their LBA in word 0 and the LBA xor 5A5Ah in word 128, B: a 360 KB
; image that the host lets us only read. Reads, writes, geometry, the range
; checks, the status of the last request, the one-time read failure after
; AH=17h, buffers that wrap in their segment and drives without images.
%include "bios_lib.inc"

%define BUF 4000h

; DISKCALL function, drive, cylinder, head, sector, count: INT 13h on ES:BX.
%macro DISKCALL 6
        mov ah, %1
        mov al, %6
        mov dl, %2
        mov ch, (%3) & 0FFh
        mov cl, ((%3) >> 2) & 0C0h | (%5)
        mov dh, %4
        int 13h
%endmacro

start:
        push cs
        pop ds
        push cs
        pop es

        ; geometry of the 1.44 MB image
        mov ah, 08h
        mov dl, 0
        int 13h
        CHECK_CF 1, 0
        CHECK 2, ax, 0
        CHECK 3, bl, 4
        CHECK 4, ch, 4Fh
        CHECK 5, cl, 12h
        CHECK 6, dh, 1
        CHECK 7, dl, 0

        ; sector 1 of track 0, then two sectors from sector 18 of head 0:
        ; the second is sector 1 of head 1 (LBA 17 and 18)
        mov bx, BUF
        DISKCALL 02h, 0, 0, 0, 1, 1
        CHECK_CF 8, 0
        CHECK 9, ah, 0
        CHECK 10, word [BUF], 0
        DISKCALL 02h, 0, 0, 0, 18, 2
        CHECK_CF 11, 0
        CHECK 12, al, 2
        CHECK 13, word [BUF], 17
        CHECK 14, word [BUF + 512], 18
        CHECK 15, word [BUF + 512 + 256], 18 ^ 5A5Ah
        DISKCALL 02h, 0, 1, 1, 18, 1
        CHECK 16, word [BUF], 71
        DISKCALL 02h, 0, 79, 1, 18, 1
        CHECK_CF 17, 0
        CHECK 18, word [BUF], 2879

        ; outside the disk: sector 0, head 2, cylinder 80, cylinder 256 (CL
        ; bits 6-7), and a read running past the last sector
        DISKCALL 02h, 0, 0, 0, 0, 1
        CHECK_CF 19, 1
        CHECK 20, ah, 04h
        mov ah, 01h
        mov dl, 0
        int 13h
        CHECK_CF 21, 1
        CHECK 22, ah, 04h
        DISKCALL 02h, 0, 0, 2, 1, 1
        CHECK 23, ah, 04h
        DISKCALL 02h, 0, 80, 0, 1, 1
        CHECK 24, ah, 04h
        DISKCALL 02h, 0, 256, 0, 1, 1
        CHECK 25, ah, 04h
        mov word [BUF + 512], 0EEEEh
        DISKCALL 02h, 0, 79, 1, 18, 2
        CHECK_CF 26, 1
        CHECK 27, ah, 04h
        CHECK 28, word [BUF], 2879
        CHECK 29, word [BUF + 512], 0EEEEh

        ; reset clears the status
        mov ah, 00h
        mov dl, 0
        int 13h
        CHECK_CF 30, 0
        mov ah, 01h
        int 13h
        CHECK_CF 31, 0
        CHECK 32, ah, 0

        ; AH=17h: the next read fails once
        mov ah, 17h
        int 13h
        CHECK_CF 33, 0
        DISKCALL 02h, 0, 0, 0, 1, 1
        CHECK_CF 34, 1
        CHECK 35, ah, 04h
        DISKCALL 02h, 0, 0, 0, 1, 1
        CHECK_CF 36, 0

        ; a buffer at offset FF00h wraps to offset 0 after 256 bytes
        push es
        mov ax, 3000h
        mov es, ax
        mov word [es:0000h], 0
        mov bx, 0FF00h
        DISKCALL 02h, 0, 0, 0, 3, 1
        CHECK_CF 37, 0
        CHECK 38, word [es:0FF00h], 2
        CHECK 39, word [es:0000h], 2 ^ 5A5Ah
        pop es

        ; writes: one sector at cylinder 2 (LBA 72), read back; sector 0 and
        ; past the end are refused; of a write of the last two sectors only
        ; the last one of the disk is written
        mov di, BUF
        mov cx, 256
        mov ax, 5257h               ; "WR"
        rep stosw
        mov bx, BUF
        DISKCALL 03h, 0, 2, 0, 1, 1
        CHECK_CF 40, 0
        CHECK 41, ah, 0
        mov word [BUF], 0
        DISKCALL 02h, 0, 2, 0, 1, 1
        CHECK 42, word [BUF], 5257h
        CHECK 43, word [BUF + 510], 5257h
        DISKCALL 03h, 0, 0, 0, 0, 1
        CHECK_CF 44, 1
        CHECK 45, ah, 04h
        mov bx, BUF
        DISKCALL 03h, 0, 79, 1, 18, 2
        CHECK_CF 46, 1
        CHECK 47, ah, 04h
        DISKCALL 03h, 0, 80, 0, 1, 1
        CHECK 48, ah, 04h

        ; B: is write-protected: reads work, writes answer 03h
        mov ah, 08h
        mov dl, 1
        int 13h
        CHECK_CF 49, 0
        CHECK 50, bl, 1
        CHECK 51, ch, 27h
        CHECK 52, cl, 9
        CHECK 53, dh, 1
        mov bx, BUF
        DISKCALL 02h, 1, 39, 1, 9, 1
        CHECK_CF 54, 0
        CHECK 55, word [BUF], 719
        DISKCALL 03h, 1, 0, 0, 1, 1
        CHECK_CF 56, 1
        CHECK 57, ah, 03h
        mov ah, 01h
        mov dl, 1
        int 13h
        CHECK 58, ah, 03h

        ; no image in 80h, no such drive 82h
        mov ah, 00h
        mov dl, 80h
        int 13h
        CHECK_CF 59, 1
        mov ah, 01h
        mov dl, 80h
        int 13h
        CHECK 60, ah, 01h
        DISKCALL 02h, 80h, 0, 0, 1, 1
        CHECK_CF 61, 1
        CHECK 62, ah, 0FFh
        mov ah, 08h
        mov dl, 80h
        int 13h
        CHECK_CF 63, 1
        CHECK 64, ah, 07h
        DISKCALL 03h, 82h, 0, 0, 1, 1
        CHECK_CF 65, 1
        CHECK 66, ah, 0FFh

        ; verify, recalibrate, and a function that is not there
        mov ah, 04h
        mov dl, 0
        int 13h
        CHECK_CF 67, 0
        CHECK 68, ax, 0
        mov ah, 11h
        int 13h
        CHECK_CF 69, 0
        mov ah, 15h
        mov dl, 0
        int 13h
        CHECK_CF 70, 1
        CHECK 71, ah, 0FFh
        jmp done

%include "bios_lib_end.inc"
