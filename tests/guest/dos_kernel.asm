; DOS kernel walk-through on drive C: (a temporary host directory): version,
; list of lists, date, files, seeks, truncation, duplicate handles, rename,
; delete, directories, searches, true names, drive Z:, memory blocks, handle
; tables, country information, EXEC of a COM and an EXE child, and the
; refusals. Every step records AX and the carry flag; RESULTS.BIN gets them.
        org 100h
%include "dos_lib.inc"
start:
        mov di, results
        mov ah, 4Ah                 ; 0: shrink own block to 64 KB
        mov bx, 1000h
        int 21h
        mov ax, 0
        SAVE
        DOSCALL 30h, 0              ; 1: 0005
        mov ax, bx
        SAVE                        ; 2: BH=FF
        push es
        mov ah, 52h
        int 21h
        mov ax, [es:bx-2]
        pop es
        SAVE                        ; 3: 0060
        mov cx, 2024
        mov dx, 0101h
        DOSCALL 2Bh                 ; 4: AL=0
        DOSCALL 2Ah                 ; 5: AL=1 (Monday)
        mov ax, cx
        SAVE                        ; 6: 07E8
        ; ---- create, write, reopen, seek, truncate ----
        mov dx, f_test
        xor cx, cx
        DOSCALL 3Ch                 ; 7: handle 5
        mov bx, 5
        mov cx, 11
        mov dx, hello
        DOSCALL 40h                 ; 8: 11
        DOSCALL 3Eh                 ; 9
        mov dx, f_test
        DOSCALL 3Dh, 2              ; 10: 5
        mov bx, 5
        mov cx, 0FFFFh
        mov dx, -5
        DOSCALL 42h, 2              ; 11: 6
        mov cx, 5
        mov dx, buf
        DOSCALL 3Fh                 ; 12: 5
        mov ax, [buf]
        SAVE                        ; 13: 'wo'
        xor cx, cx
        mov dx, 5
        DOSCALL 42h, 0              ; 14: 5
        xor cx, cx
        DOSCALL 40h                 ; 15: 0 (truncated at 5)
        mov cx, 0FFFFh
        mov dx, -2
        DOSCALL 42h, 1              ; 16: 3
        DOSCALL 45h                 ; 17: 6
        mov bx, 6
        mov cx, 2
        mov dx, buf
        DOSCALL 3Fh                 ; 18: 2
        mov ax, [buf]
        SAVE                        ; 19: 'lo'
        DOSCALL 3Eh                 ; 20 (6)
        mov bx, 5
        DOSCALL 3Eh                 ; 21
        DOSCALL 3Eh                 ; 22: error 6
        ; ---- rename, delete, directories ----
        mov dx, f_test
        push di
        mov di, f_exist
        mov ah, 56h
        int 21h
        pop di
        SAVE                        ; 23: error 5
        mov dx, f_test
        push di
        mov di, f_ztarget
        mov ah, 56h
        int 21h
        pop di
        SAVE                        ; 24: error 11h
        mov dx, f_test
        push di
        mov di, f_new
        mov ah, 56h
        int 21h
        pop di
        SAVE                        ; 25: ok
        mov dx, f_del
        DOSCALL 41h                 ; 26: ok
        mov dx, f_del
        DOSCALL 41h                 ; 27: error 2
        mov dx, d_sub
        DOSCALL 39h                 ; 28: ok (exists)
        mov dx, f_exist
        DOSCALL 39h                 ; 29: error 5
        mov dx, f_wild
        DOSCALL 3Ch                 ; 30: refused
        ; ---- searches ----
        mov dx, s_txt
        xor cx, cx
        DOSCALL 4Eh                 ; 31: 0
        DOSCALL 4Fh                 ; 32: FFFF
        DOSCALL 4Fh                 ; 33: error 18
        mov dx, s_noext
        mov cx, 10h
        DOSCALL 4Eh                 ; 34: 0
        mov ax, [80h + 1Eh]
        SAVE                        ; 35: 'SU'
        mov al, [80h + 15h]
        xor ah, ah
        SAVE                        ; 36: 10h
        mov dx, s_all
        mov cx, 08h
        DOSCALL 4Eh                 ; 37: 0
        mov ax, [80h + 1Eh]
        SAVE                        ; 38: 'NO'
        ; ---- true name, current directory ----
        mov si, t_climb
        push di
        mov di, buf
        mov ah, 60h
        int 21h
        pop di
        SAVE                        ; 39: ok
        mov ax, [buf]
        SAVE                        ; 40: 'C:'
        mov ax, [buf+2]
        SAVE                        ; 41: '\X'
        mov al, [buf+4]
        xor ah, ah
        SAVE                        ; 42: 0
        mov dx, d_sub
        DOSCALL 3Bh                 ; 43: ok
        mov si, buf
        xor dl, dl
        DOSCALL 47h                 ; 44: 0100h
        mov ax, [buf]
        SAVE                        ; 45: 'SU'
        mov dx, d_root
        DOSCALL 3Bh                 ; 46: ok
        ; ---- drive Z: ----
        mov dx, z_file
        DOSCALL 3Dh, 2              ; 47: 5
        mov bx, 5
        mov cx, 16
        mov dx, buf
        DOSCALL 3Fh                 ; 48: 5
        mov cx, 1
        DOSCALL 40h                 ; 49: error 5
        xor cx, cx
        mov dx, -2
        mov cx, 0FFFFh
        DOSCALL 42h, 2              ; 50: 3
        DOSCALL 3Eh                 ; 51
        ; ---- memory ----
        mov bx, 100h
        mov ah, 48h
        int 21h
        mov [block], ax
        SAVE                        ; 52: segment
        mov es, [block]
        mov bx, 200h
        DOSCALL 4Ah                 ; 53: ok
        DOSCALL 49h                 ; 54: ok
        mov ax, 1234h
        mov es, ax
        DOSCALL 49h                 ; 55: error 9
        push ds
        pop es
        mov bx, 0FFFFh
        DOSCALL 48h                 ; 56: error 8
        mov ax, bx
        SAVE                        ; 57: largest
        ; ---- handle table ----
        mov bx, 30
        DOSCALL 67h                 ; 58: ok
        mov bx, 300
        DOSCALL 67h                 ; 59: ok (capped)
        mov ax, [32h]
        SAVE                        ; 60: 255
        mov bx, 20
        DOSCALL 67h                 ; 61: ok
        ; ---- country information, odd requests ----
        mov cx, 40
        push di
        mov di, buf
        mov al, 0EEh
        rep stosb
        pop di
        push di
        mov di, buf
        mov cx, 8
        mov ax, 6501h
        int 21h
        pop di
        SAVE                        ; 62: ok
        mov ax, cx
        SAVE                        ; 63: 8
        mov ax, [buf+8]
        SAVE                        ; 64: EEEE
        push di
        mov di, buf
        mov cx, 5
        mov ax, 6502h
        int 21h
        pop di
        mov ax, [buf+3]
        SAVE                        ; 65: non-zero segment
        mov dl, 'a'
        DOSCALL 65h, 20h            ; 66: ok
        mov al, dl
        xor ah, ah
        SAVE                        ; 67: 'A'
        DOSCALL 65h, 0              ; 68: error 1
        DOSCALL 33h, 7              ; 69: AL=FF
        DOSCALL 1Fh                 ; 70: AL=FF
        DOSCALL 32h                 ; 71: AL=FF
        mov al, 2
        int 26h
        pop bx                      ; the flags word left on the stack
        SAVE                        ; 72: 0300 carry
        mov dl, 5
        DOSCALL 0Eh                 ; 73: AL=26
        DOSCALL 19h                 ; 74: AL=2
        DOSCALL 69h, 1              ; 75: error 1
        mov si, e_missing
        mov bx, 2
        xor cx, cx
        mov dx, 1
        DOSCALL 6Ch, 0              ; 76: error 2 (open only)
        mov si, e_missing
        mov bx, 2
        xor cx, cx
        mov dx, 10h
        DOSCALL 6Ch, 0              ; 77: handle, created
        mov ax, cx
        SAVE                        ; 78: 2
        mov bx, 5
        DOSCALL 3Eh                 ; 79
        mov si, e_missing
        mov bx, 2
        xor cx, cx
        mov dx, 0
        DOSCALL 6Ch, 0              ; 80: error 5 (exists, action fail)
        mov dx, 3
        DOSCALL 6Ch, 0              ; 81: error 1 (unknown action)
        mov dx, f_con
        xor cx, cx
        DOSCALL 3Ch                 ; 82: a console handle of its own: 5
        mov bx, [di-4]
        mov ah, 3Eh                 ; closed again: the standard handles stay
        int 21h
        ; ---- EXEC ----
        mov dx, f_shared
        xor cx, cx
        DOSCALL 3Ch                 ; 83: 5
        mov bx, 5
        DOSCALL 45h                 ; 84: 6
        mov dx, p_child
        mov bx, execblk
        mov word [execblk+2], 80h
        mov [execblk+4], cs
        DOSCALL 4Bh, 0              ; 85: ok
        DOSCALL 4Dh                 ; 86: 002A
        mov bx, 5
        mov cx, 1
        mov dx, chr_c
        DOSCALL 40h                 ; 87: 1
        mov bx, 6
        mov dx, chr_d
        DOSCALL 40h                 ; 88: 1
        DOSCALL 3Eh                 ; 89
        mov bx, 5
        DOSCALL 3Eh                 ; 90
        mov dx, p_exe
        mov bx, execblk
        DOSCALL 4Bh, 0              ; 91: ok
        DOSCALL 4Dh                 ; 92: 0007
        mov dx, p_child
        mov bx, execblk
        DOSCALL 4Bh, 2              ; 93: error 1
        mov dx, p_missing
        DOSCALL 4Bh, 0              ; 94: error 2
        mov dx, f_con
        mov bx, execblk
        DOSCALL 4Bh, 0              ; 95: error 2 (a device)
        mov dx, f_results
        FINISH 0

block   dw 0
execblk dw 0, 80h, 0, 5Ch, 0, 6Ch, 0, 0, 0, 0, 0
hello   db 'hello world'
chr_c   db 'C'
chr_d   db 'D'
f_test  db 'C:\TEST.TXT', 0
f_exist db 'EXIST.TXT', 0
f_ztarget db 'Z:\X.TXT', 0
f_new   db 'C:\NEW.TXT', 0
f_del   db 'DEL.TXT', 0
f_wild  db 'C:\A*.TXT', 0
f_con   db 'con', 0
f_shared db 'C:\SHARED.TXT', 0
f_results db 'C:\RESULTS.BIN', 0
d_sub   db 'SUB', 0
d_root  db '\', 0
s_txt   db 'C:\*.TXT', 0
s_noext db 'C:\*.', 0
s_all   db 'C:\*.*', 0
t_climb db '..\..\..\X', 0
z_file  db 'Z:\ZFILE.TXT', 0
e_missing db 'C:\EXT.TXT', 0
p_child db 'C:\CHILD.COM', 0
p_exe   db 'C:\CHILD.EXE', 0
p_missing db 'C:\NONE.COM', 0
buf     times 96 db 0
results:
