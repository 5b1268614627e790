; Handle and internal-function requests a DOS program makes: AH=64h and
; AH=53h (the drive parameter block of a 1.44 MB BPB, written to DPB.BIN),
; closing handle 1 so that the next create takes it (output to the file),
; and AH=67h refusing a table too small for the handles still open. Every
; step records AX and the carry flag; RESULTS.BIN gets them.
        org 100h
%include "dos_lib.inc"
start:
        mov di, results
        mov ah, 4Ah
        mov bx, 1000h
        int 21h
        DOSCALL 64h, 0              ; 0: look-ahead flag, nothing to answer
        mov si, bpb
        mov bp, dpb
        DOSCALL 53h                 ; 1: translate the BPB
        mov dx, f_dpb
        xor cx, cx
        mov ah, 3Ch
        int 21h
        mov bx, ax
        mov dx, dpb
        mov cx, 33
        mov ah, 40h
        int 21h
        mov ah, 3Eh
        int 21h
        ; ---- handle 1 ----
        mov bx, 1
        DOSCALL 3Eh                 ; 2: closed
        mov dx, f_out
        xor cx, cx
        DOSCALL 3Ch                 ; 3: handle 1
        mov dx, msg
        mov ah, 09h                 ; standard output: the file
        int 21h
        mov bx, 1
        DOSCALL 3Eh                 ; 4
        mov dx, f_con
        DOSCALL 3Dh, 1              ; 5: the console back on handle 1
        ; ---- handle count ----
        mov dx, f_a
        xor cx, cx
        DOSCALL 3Ch                 ; 6: 5
        mov dx, f_b
        DOSCALL 3Ch                 ; 7: 6
        mov dx, f_c
        DOSCALL 3Ch                 ; 8: 7
        mov bx, 7
        DOSCALL 67h                 ; 9: error 4, handle 7 is open
        mov bx, 7
        mov dx, chr_x
        mov cx, 1
        DOSCALL 40h                 ; 10: handle 7 still writes: 1
        mov bx, 8
        DOSCALL 67h                 ; 11: fits
        mov bx, 30
        DOSCALL 67h                 ; 12: a larger table
        mov dx, f_d
        xor cx, cx
        DOSCALL 3Ch                 ; 13: 8
        mov bx, 7
        DOSCALL 67h                 ; 14: error 4, handles 7 and 8 are open
        mov bx, 8
        DOSCALL 3Eh                 ; 15
        mov bx, 7
        DOSCALL 3Eh                 ; 16
        mov bx, 7
        DOSCALL 67h                 ; 17: fits again
        mov bx, 20
        DOSCALL 67h                 ; 18: room for the results file
        mov dx, f_results
        FINISH 0

bpb     dw 512
        db 1
        dw 1
        db 2
        dw 224, 2880
        db 0F0h
        dw 9, 18, 2
        dd 0, 0
dpb     times 33 db 0AAh
msg     db 'to the file$'
chr_x   db 'x'
f_dpb   db 'C:\DPB.BIN', 0
f_out   db 'C:\OUT.TXT', 0
f_con   db 'CON', 0
f_a     db 'C:\A.TXT', 0
f_b     db 'C:\B.TXT', 0
f_c     db 'C:\C.TXT', 0
f_d     db 'C:\D.TXT', 0
f_results db 'C:\RESULTS.BIN', 0
results:
