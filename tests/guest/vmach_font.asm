; A font of its own in font block 3 (INT 10h AX=1100h), shown through the
; sequencer's character map select (AX=1103h): first for every character,
; then as map A only (attribute bit 3 set), map B staying on block 0.
; Glyph line l of character c: (7 * c + 13 * l) ^ (l << 4).
%include "vbios_lib.inc"
%include "vmach_lib.inc"

main:
        mov di, font
        xor bx, bx              ; character
.char:  xor cx, cx              ; line
.line:  mov al, bl
        mov ah, 7
        mul ah
        mov dl, al
        mov al, cl
        mov ah, 13
        mul ah
        add al, dl
        mov dl, cl
        shl dl, 4
        xor al, dl
        stosb
        inc cx
        cmp cx, 16
        jb .line
        inc bx
        cmp bx, 256
        jb .char
        mov ax, 1003h           ; blinking off
        xor bl, bl
        int 10h
        mov ax, 1100h
        mov bx, 1003h           ; 16 lines a glyph, block 3
        mov cx, 256
        xor dx, dx
        mov bp, font
        int 10h
        mov ax, 1103h
        mov bl, 0Fh             ; maps A and B: block 3
        int 10h
        push word 0B800h
        pop es
        mov cx, 2000
        call filltext
        SHOT 1
        mov ax, 1103h
        mov bl, 0Ch             ; map A block 3, map B block 0
        int 10h
        SHOT 2
        jmp finish

%include "vmach_lib_end.inc"
font:   times 4096 db 0
PROGRAM_DATA
