; Looks up a directory entry on D: (INT 2Fh AX=150Fh) 10,000 times, as a
; program polling its CD does. On a host directory mounted as a CD-ROM
; drive every lookup fails. Writes LOOKUP.BIN: the number of lookups that
; came back with the carry flag set, and the last AX.
        org 100h
        bits 16

%include "dos_lib.inc"

TRIES   equ 10000

start:
        mov bp, TRIES
.again: push ds
        pop es
        mov cx, 0003h               ; D:, no copy flag
        mov bx, isoname
        mov si, ds
        mov di, entry
        mov ax, 150Fh
        int 2Fh
        adc word [failed], 0
        mov [last], ax
        dec bp
        jnz .again

        mov di, results
        mov ax, [failed]
        stosw
        mov ax, [last]
        stosw
        mov dx, outname
        FINISH 0

isoname db "\README.TXT;1", 0
outname db "LOOKUP.BIN", 0
failed  dw 0
last    dw 0
entry   times 256 db 0
results:
