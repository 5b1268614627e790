; Console device: line input with keys stuffed by the test, character input,
; input status, the device information word, and ANSI sequences on the text
; screen. Results go to C:\CONSOLE.BIN; the screen is checked by the test.
        org 100h
%include "dos_lib.inc"
start:
        mov di, results
        mov byte [line], 10
        mov dx, line
        DOSCALL 0Ah                 ; 0
        mov ax, [line+1]            ; count, first character
        SAVE                        ; 1: 'a' 02
        mov ax, [line+3]
        SAVE                        ; 2: 0D 'b'
        mov byte [line], 1
        mov dx, line
        DOSCALL 0Ah                 ; 3
        mov ax, [line+1]
        SAVE                        ; 4: 0D 00 (the x refused)
        DOSCALL 01h                 ; 5: AL='y'
        DOSCALL 08h                 ; 6: AL=0D
        DOSCALL 0Bh                 ; 7: AL=0 (no key waiting)
        mov bx, 0
        DOSCALL 44h, 0              ; 8
        mov ax, dx
        SAVE                        ; 9: 80D3
        mov dx, ansi1
        mov ah, 09h
        int 21h
        call cursor
        SAVE                        ; 10: 184F (clamped)
        mov dx, ansi2
        mov ah, 09h
        int 21h
        call cursor
        SAVE                        ; 11: 0900+2 (ESC[K left the cursor)
        mov dx, ansi3
        mov ah, 09h
        int 21h
        call cursor
        SAVE                        ; 12: 0000 (5 rows up from row 2)
        mov dx, f_out
        FINISH 0

cursor: mov ah, 03h
        mov bh, 0
        int 10h
        mov ax, dx
        ret

line    times 16 db 0
ansi1   db 27, '[2J', 27, '[3;5HA', 27, '[1;31mB', 27, '[0m', 27, '[99;99H$'
ansi2   db 27, '[10;1HXXXXX', 27, '[10;3H', 27, '[K', 'Y', 27, '[12;1H', 27, '[?7hZ'
        db 27, '[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15mW', 27, '[m', 27, '[10;3H$'
ansi3   db 27, '[3;1H', 27, '[5A$'
f_out   db 'C:\CONSOLE.BIN', 0
results:
