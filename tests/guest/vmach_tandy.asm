; The Tandy picture program: modes 8, 9 and 0Ah with palettes through the
; video array (3DAh index, 3DEh data), and the page register 3DFh: the page
; the CPU writes at B8000h and the page the CRT shows.
%include "vbios_lib.inc"
%include "vmach_lib.inc"

main:
        push word 0B800h
        pop es
        mov ax, 0008h
        int 10h
        mov cx, 200
        mov si, 80
        mov bp, 2
        mov al, 0
        call fillgfx
        mov si, pal8
        call setpal
        SHOT 1
        mov ax, 0009h
        int 10h
        mov cx, 200
        mov si, 160
        mov bp, 4
        mov al, 44h
        call fillgfx
        SHOT 2
        OUTB 3DFh, 10h          ; the CPU at page 2, the CRT still at page 0
        mov cx, 200
        mov si, 160
        mov al, 77h
        call fillgfx
        SHOT 3
        OUTB 3DFh, 12h          ; the CRT at page 2 too
        SHOT 4
        OUTB 3DFh, 00h
        mov ax, 000Ah
        int 10h
        mov cx, 200
        mov si, 160
        mov bp, 4
        mov al, 99h
        call fillgfx
        mov si, pal10
        call setpal
        SHOT 5
        jmp finish

pal8:   db 3, 8, 13, 2, 7, 12, 1, 6, 11, 0, 5, 10, 15, 4, 9, 14
pal10:  db 0, 12, 10, 15, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 13, 14

%include "vmach_lib_end.inc"
PROGRAM_DATA
