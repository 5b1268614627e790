; Dumps its PSP and start-up state into PSP.BIN: the 256 PSP bytes, the DTA
; (AH=2Fh), the time of day (AH=2Ch), the true name of a 79- and an
; 80-character path, and redirects standard output into OUT.TXT with a
; forced duplicate.
        org 100h
start:
        mov si, 0
        mov di, dump
        mov cx, 128
        rep movsw                   ; the PSP as the program found it
        mov ah, 2Fh
        int 21h
        mov [dump+256], bx
        mov [dump+258], es
        push ds
        pop es
        mov ah, 2Ch
        int 21h
        mov [dump+260], cx
        mov [dump+262], dx
        mov ah, 60h
        mov si, long79
        mov di, dump+264
        int 21h
        sbb ax, ax
        mov [dump+264+84], ax       ; 0: accepted
        mov ah, 60h
        mov si, long80
        mov di, dump+352
        int 21h
        mov [dump+352], ax          ; error code, carry in the next word
        sbb ax, ax
        mov [dump+354], ax
        ; Standard output into a file.
        mov ah, 3Ch
        xor cx, cx
        mov dx, outname
        int 21h
        mov bx, ax
        mov ah, 46h
        mov cx, 1
        int 21h
        mov ah, 40h
        mov bx, 1
        mov cx, 10
        mov dx, text
        int 21h
        mov ah, 3Ch
        xor cx, cx
        mov dx, pspname
        int 21h
        mov bx, ax
        mov ah, 40h
        mov cx, 356
        mov dx, dump
        int 21h
        mov ah, 3Eh
        int 21h
        mov ax, 4C00h
        int 21h

text    db 'redirected'
outname db 'C:\OUT.TXT', 0
pspname db 'C:\PSP.BIN', 0
long79  db 'C:\', 'AAAAAAAA\BBBBBBBB\CCCCCCCC\DDDDDDDD\EEEEEEEE\FFFFFFFF\GGGGGGGG\HHHHHHHH\IIIIII', 0
long80  db 'C:\', 'AAAAAAAA\BBBBBBBB\CCCCCCCC\DDDDDDDD\EEEEEEEE\FFFFFFFF\GGGGGGGG\HHHHHHHH\IIIIIII', 0
dump    times 360 db 0
