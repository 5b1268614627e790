; Colour 6 after the BIOS mode sets of the VGA: mode 3 with every cell a
; full block in attribute 06h, then modes 10h and 12h with every pixel in
; colour 6 (map mask 06h). Each mode is shown once; palette entry 6 reads
; back through INT 10h AX=1007h as 14h (brown) in all three.
%include "vbios_lib.inc"
%include "vmach_lib.inc"

main:
        mov ax, 0003h
        int 10h
        push word 0B800h
        pop es
        xor di, di
        mov ax, 06DBh
        mov cx, 80 * 25
        rep stosw
        call entry6
        EXPECT 1, bh, 14h
        SHOT 1
        mov ax, 0010h
        int 10h
        call fill6
        call entry6
        EXPECT 2, bh, 14h
        SHOT 2
        mov ax, 0012h
        int 10h
        call fill6
        call entry6
        EXPECT 3, bh, 14h
        SHOT 3
        jmp finish

; entry6: BH = attribute palette entry 6.
entry6:
        mov ax, 1007h
        mov bx, 0006h
        int 10h
        ret

; fill6: every pixel of the 16-colour screen (64 KB of each plane) in colour 6.
fill6:
        OUTB 3C4h, 02h
        OUTB 3C5h, 06h
        push word 0A000h
        pop es
        xor di, di
        mov al, 0FFh
        mov cx, 0FFFFh
        rep stosb
        stosb
        OUTB 3C5h, 0Fh
        ret

%include "vmach_lib_end.inc"
PROGRAM_DATA
