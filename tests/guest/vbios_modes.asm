; Every BIOS mode of the VGA tables through INT 10h AH=00h, then the BIOS
; data area fields, AH=0Fh and read-backs of the adapter's registers. Before
; each mode set the S3 start, offset and doubling bits are left set, as a
; VESA program would leave them; the mode set must clear them.
%include "vbios_lib.inc"

; mode, columns, rows - 1, char height, CRTC port, misc output,
; graphics 05h, sequencer 04h, CRTC 17h, attribute 10h, CRTC 13h
struc entry
.mode:  resb 1
.cols:  resb 1
.rows:  resb 1
.char:  resb 1
.crtc:  resw 1
.misc:  resb 1
.gfx5:  resb 1
.seq4:  resb 1
.cr17:  resb 1
.at10:  resb 1
.cr13:  resb 1
endstruc

%macro MODE 11
        db %1, %2, %3, %4
        dw %5
        db %6, %7, %8, %9, %10, %11
%endmacro

table:
        MODE 00h, 40, 24, 16, 3D4h, 03h, 10h, 07h, 0A3h, 0Ch, 20
        MODE 01h, 40, 24, 16, 3D4h, 03h, 10h, 07h, 0A3h, 0Ch, 20
        MODE 02h, 80, 24, 16, 3D4h, 03h, 10h, 07h, 0A3h, 0Ch, 40
        MODE 03h, 80, 24, 16, 3D4h, 03h, 10h, 07h, 0A3h, 0Ch, 40
        MODE 04h, 40, 24, 8, 3D4h, 03h, 20h, 02h, 0A2h, 01h, 20
        MODE 05h, 40, 24, 8, 3D4h, 03h, 20h, 02h, 0A2h, 01h, 20
        MODE 06h, 80, 24, 8, 3D4h, 03h, 00h, 02h, 0A2h, 01h, 20
        MODE 07h, 80, 24, 16, 3B4h, 02h, 10h, 07h, 0A3h, 0Ch, 40
        MODE 0Dh, 40, 24, 8, 3D4h, 03h, 00h, 02h, 0E3h, 01h, 20
        MODE 0Eh, 80, 24, 8, 3D4h, 03h, 00h, 02h, 0E3h, 01h, 40
        MODE 0Fh, 80, 24, 14, 3D4h, 03h, 00h, 02h, 0E3h, 01h, 40
        MODE 10h, 80, 24, 14, 3D4h, 03h, 00h, 02h, 0E3h, 01h, 40
        MODE 11h, 80, 24, 16, 3D4h, 03h, 00h, 02h, 0E3h, 01h, 40
        MODE 12h, 80, 24, 16, 3D4h, 03h, 00h, 02h, 0E3h, 01h, 40
        MODE 13h, 40, 24, 8, 3D4h, 03h, 40h, 0Eh, 0A3h, 41h, 40
table_end:

main:
        mov si, table
.mode:
        ; VESA leftovers in S3 51h, 69h and 43h.
        call crtcport
        mov ax, 5133h
        call wrindexed
        mov ax, 691Fh
        call wrindexed
        mov ax, 4304h
        call wrindexed

        mov ah, 0
        mov al, [si + entry.mode]
        int 10h

        movzx edi, byte [si + entry.mode]
        shl edi, 8                      ; check ids: mode * 256 + n
        BDAB al, 49h
        EXPECT edi + 1, al, [si + entry.mode]
        BDAW ax, 4Ah
        movzx cx, byte [si + entry.cols]
        EXPECT edi + 2, ax, cx
        BDAB al, 84h
        EXPECT edi + 3, al, [si + entry.rows]
        BDAW ax, 85h
        movzx cx, byte [si + entry.char]
        EXPECT edi + 4, ax, cx
        BDAW ax, 63h
        EXPECT edi + 5, ax, [si + entry.crtc]
        BDAB al, 62h
        EXPECT edi + 6, al, 0
        BDAB al, 87h
        EXPECT edi + 7, al, 60h

        mov ah, 0Fh
        int 10h
        EXPECT edi + 8, al, [si + entry.mode]
        EXPECT edi + 9, ah, [si + entry.cols]
        EXPECT edi + 10, bh, 0

        mov dx, 3CCh
        in al, dx
        EXPECT edi + 11, al, [si + entry.misc]
        mov dx, 3CEh
        mov ah, 05h
        call rdindexed
        EXPECT edi + 12, al, [si + entry.gfx5]
        mov dx, 3C4h
        mov ah, 04h
        call rdindexed
        EXPECT edi + 13, al, [si + entry.seq4]
        call crtcport
        mov ah, 17h
        call rdindexed
        EXPECT edi + 14, al, [si + entry.cr17]
        mov ah, 13h
        call rdindexed
        EXPECT edi + 15, al, [si + entry.cr13]
        mov ah, 51h
        call rdindexed
        EXPECT edi + 16, al, 0
        mov ah, 69h
        call rdindexed
        EXPECT edi + 17, al, 0
        mov ah, 43h
        call rdindexed
        EXPECT edi + 18, al, 0
        mov ah, 10h
        call rdattr
        EXPECT edi + 19, al, [si + entry.at10]

        add si, entry_size
        cmp si, table_end
        jb .mode

        ; Mode 7 has its status port at 3BAh; 3DAh has no handler there.
        mov ax, 0007h
        int 10h
        mov dx, 3DAh
        in al, dx
        EXPECT 1, al, 0FFh
        ; Bit 7 keeps video memory.
        mov ax, 0003h
        int 10h
        push es
        push word 0B800h
        pop es
        mov word [es:0], 1E41h
        pop es
        mov ax, 0083h
        int 10h
        push es
        push word 0B800h
        pop es
        mov ax, [es:0]
        pop es
        EXPECT 2, ax, 1E41h
        BDAB al, 87h
        EXPECT 3, al, 0E0h
        ; A mode that is not in the tables changes nothing.
        mov ax, 0014h
        int 10h
        BDAB al, 49h
        EXPECT 4, al, 03h
        jmp finish

PROGRAM_DATA
