; EXEC modes 1 (load only) and 3 (overlay), AH=55h child PSPs, and the other
; ways to end: INT 20h, AH=00h and INT 27h. Results go to C:\EXEC.BIN.
        org 100h
%include "dos_lib.inc"
start:
        mov di, results
        mov bx, 1000h
        DOSCALL 4Ah                 ; 0
        ; Overlay: CHILD.EXE at an allocated block, relocated by its segment.
        mov bx, 100h
        mov ah, 48h
        int 21h
        mov [ovl], ax
        SAVE                        ; 1
        mov ax, [ovl]
        mov [ovlblk], ax
        mov [ovlblk+2], ax
        mov dx, p_exe
        mov bx, ovlblk
        DOSCALL 4Bh, 3              ; 2: ok
        push ds
        mov ds, [ovl]
        mov ax, [1]                 ; relocated immediate of the first MOV
        pop ds
        sub ax, [ovl]
        SAVE                        ; 3: 5 (the data paragraph)
        ; Load only: CHILD.COM, then back to this program.
        mov ah, 62h
        int 21h
        mov [self], bx
        mov dx, p_com
        mov bx, loadblk
        mov word [loadblk+2], 80h
        mov [loadblk+4], cs
        DOSCALL 4Bh, 1              ; 4: ok
        mov ah, 62h
        int 21h
        mov ax, bx
        sub ax, [self]
        SAVE                        ; 5: the child's PSP is current (not 0)
        mov [child], bx
        mov ax, [loadblk+12h]       ; CS:IP offset
        SAVE                        ; 6: 100h
        mov ax, [loadblk+0Eh]       ; SS:SP offset
        SAVE                        ; 7: FFFEh
        mov ax, [loadblk+14h]
        sub ax, [child]
        SAVE                        ; 8: 0 (CS = PSP)
        mov bx, [self]
        mov ah, 50h
        int 21h
        mov es, [child]
        mov es, [es:2Ch]
        DOSCALL 49h                 ; 9: the child's environment freed
        mov es, [child]
        DOSCALL 49h                 ; 10: and its block
        push ds
        pop es
        ; AH=55h: a child PSP made by hand.
        mov bx, 20h
        mov ah, 48h
        int 21h
        mov [hand], ax
        mov dx, ax
        mov si, 1234h
        mov ah, 55h
        int 21h
        mov ah, 62h
        int 21h
        mov ax, bx
        sub ax, [hand]
        SAVE                        ; 11: 0 (current)
        push ds
        mov ds, [hand]
        mov ax, [16h]
        mov bx, [2]
        pop ds
        sub ax, [self]
        SAVE                        ; 12: 0 (parent)
        mov ax, bx
        SAVE                        ; 13: 1234h (the size word as given)
        mov bx, [self]
        mov ah, 50h
        int 21h
        ; Other ends.
        mov dx, p_int20
        mov bx, loadblk
        DOSCALL 4Bh, 0              ; 14
        DOSCALL 4Dh                 ; 15: 0000
        mov dx, p_ah00
        mov bx, loadblk
        DOSCALL 4Bh, 0              ; 16
        DOSCALL 4Dh                 ; 17: 0000
        mov dx, p_int27
        mov bx, loadblk
        DOSCALL 4Bh, 0              ; 18
        DOSCALL 4Dh                 ; 19: 0009 (INT 27h leaves mode 0)
        mov dx, f_out
        FINISH 0

ovl     dw 0
self    dw 0
child   dw 0
hand    dw 0
ovlblk  dw 0, 0
loadblk dw 0, 80h, 0, 5Ch, 0, 6Ch, 0, 0, 0, 0, 0
p_exe   db 'C:\CHILD.EXE', 0
p_com   db 'C:\CHILD.COM', 0
p_int20 db 'C:\INT20.COM', 0
p_ah00  db 'C:\AH00.COM', 0
p_int27 db 'C:\INT27.COM', 0
f_out   db 'C:\EXEC.BIN', 0
results:
