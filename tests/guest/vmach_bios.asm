; The video BIOS services a Hercules, CGA or Tandy BIOS does not have, called
; as programs call them without looking at the adapter first: the character
; generator loads of AH=11h (8x14, 8x8 and 8x16 glyphs, a user font with
; its own height) leave the row count and character height of the BIOS data
; area as they were, and the host checks that the picture keeps its
; geometry; the VESA controller query of AX=4F00h is not answered (AL stays
; 00h, the buffer is not filled), so a program never takes the machine for
; one with a VESA adapter.
%include "vbios_lib.inc"

main:
        BDAB al, 84h
        mov [rows], al
        BDAW ax, 85h
        mov [height], ax
        mov ax, 1111h
        xor bl, bl
        int 10h
        mov ax, 1112h
        xor bl, bl
        int 10h
        mov ax, 1114h
        xor bl, bl
        int 10h
        mov ax, 1110h           ; 16 glyphs of 10 lines from ES:BP
        mov bp, glyphs
        mov cx, 16
        xor dx, dx
        mov bx, 0A00h
        int 10h
        BDAB al, 84h
        EXPECT 1, al, [rows]
        BDAW ax, 85h
        EXPECT 2, ax, [height]
        mov dword [vbe_info], 'VBE2'    ; a VBE 2.0 caller
        mov di, vbe_info
        mov ax, 4F00h
        int 10h
        EXPECT 3, ax, 4F00h
        EXPECT 4, dword [vbe_info], 'VBE2'
        EXPECT 5, byte [vbe_info + 4], 0
        jmp finish

rows:   db 0
        align 2
height: dw 0
glyphs: times 160 db 0FFh
        align 4
vbe_info: times 512 db 0

PROGRAM_DATA
