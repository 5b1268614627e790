; Device names with an extension and in a directory, as programs use them:
; a listing written to NUL.LST, input read from NUL.TXT, a report written to
; CON.TXT, the same in C:\SUB (which the test makes) and through C:\NOSUCH
; (which does not exist), an extended open, searches that ask whether a
; directory exists ("IF EXIST DIR\NUL"), and FCB open and create of NUL.LST
; and NUL.TXT. Every step records AX and the carry flag; DEVS.BIN gets them.
        org 100h
%include "dos_lib.inc"
%include "fcb_lib.inc"

; CREATE_WRITE name: create the name, write the 5 bytes of 'text', close;
; three records. A failed create writes nowhere (the records say so).
%macro CREATE_WRITE 1
        mov dx, %1
        xor cx, cx
        DOSCALL 3Ch
        call write_close
%endmacro

; OPEN_READ name, mode: open, read up to 10 bytes, close; three records.
%macro OPEN_READ 2
        mov dx, %1
        DOSCALL 3Dh, %2
        call read_close
%endmacro

start:
        mov di, results
        mov dx, dta
        mov ah, 1Ah
        int 21h

        CREATE_WRITE n_nul_lst          ; 0-2: created, 5 written
        OPEN_READ n_nul_txt, 2          ; 3-5: opened, AX 0: end of file at once
        CREATE_WRITE n_con_txt          ; 6-8: "CON!!" on the screen
        CREATE_WRITE n_sub_nul          ; 9-11
        OPEN_READ n_sub_lower, 0        ; 12-14: AX 0
        mov dx, n_nosuch
        xor cx, cx
        DOSCALL 3Ch                     ; 15: AX 3, carry: no such directory
        mov dx, n_nosuch
        DOSCALL 3Dh, 0                  ; 16: carry
        mov si, n_nul_dat
        mov bx, 2
        xor cx, cx
        mov dx, 12h                     ; replace, else create
        DOSCALL 6Ch                     ; 17: a handle
        call write_close                ; 18: AX 5; 19

        ; ---- searches ----
        mov dx, n_sub_nul
        mov cx, 10h
        DOSCALL 4Eh                     ; 20: found
        mov al, [dta + 15h]
        xor ah, ah
        SAVE                            ; 21: attribute 40h (device)
        PUT [dta + 1Eh]                 ; 22: "NU"
        PUT [dta + 20h]                 ; 23: "L", 0
        PUT [dta + 1Ah]                 ; 24: size 0
        DOSCALL 4Fh                     ; 25: AX 18, carry: no more
        mov dx, n_nosuch_nul
        mov cx, 10h
        DOSCALL 4Eh                     ; 26: AX 3, carry

        ; ---- FCBs ----
        FCBCALL 0Fh, f_nul_lst          ; 27: 0 opened
        FCBCALL 15h, f_nul_lst          ; 28: 0 written
        FCBCALL 10h, f_nul_lst          ; 29: 0
        FCBCALL 16h, f_nul_txt          ; 30: 0 created
        FCBCALL 15h, f_nul_txt          ; 31: 0
        FCBCALL 10h, f_nul_txt          ; 32: 0

        mov dx, f_out
        FINISH 0

; After the record of an open or create: write 5 bytes to the handle it
; answered and close it, or, when it failed, record two failures without
; touching a handle.
write_close:
        cmp word [di-2], 0
        jne .failed
        mov bx, [di-4]
        mov dx, text
        mov cx, 5
        DOSCALL 40h
        DOSCALL 3Eh
        ret
.failed:
        SAVE
        SAVE
        ret

read_close:
        cmp word [di-2], 0
        jne write_close.failed
        mov bx, [di-4]
        mov dx, buffer
        mov cx, 10
        DOSCALL 3Fh
        DOSCALL 3Eh
        ret

text        db 'CON!!'
n_nul_lst   db 'NUL.LST', 0
n_nul_txt   db 'NUL.TXT', 0
n_con_txt   db 'CON.TXT', 0
n_sub_nul   db 'C:\SUB\NUL.LST', 0
n_sub_lower db 'c:/sub/nul.x', 0
n_nosuch    db 'C:\NOSUCH\NUL.LST', 0
n_nosuch_nul db 'C:\NOSUCH\NUL', 0
n_nul_dat   db 'NUL.DAT', 0
f_out       db 'C:\DEVS.BIN', 0
f_nul_lst   FCB 3, "NUL     LST"
f_nul_txt   FCB 0, "NUL     TXT"
buffer      times 16 db 0
dta         times 128 db 0
results:
