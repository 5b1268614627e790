; FCB services as old programs string them together: deleting and renaming
; each file a find first/next loop hands out (the found FCB in the DTA is the
; one deleted or renamed), closing an FCB whose open failed, a random block
; write of no records that sets the file's size, and a search inside a
; search.
; Every step records a word (AX) and the carry flag; SWEEP.BIN gets them.
        org 100h
%include "dos_lib.inc"
%include "fcb_lib.inc"

start:
        mov di, results
        mov dx, dta
        mov ah, 1Ah
        int 21h

        ; ---- delete every *.BAK the search finds, one at a time ----
        xor bx, bx                      ; files deleted
        FCBCALL 11h, f_bak              ; 0: 0
.del:   mov dx, dta                     ; the found entry is an FCB
        mov ah, 13h
        int 21h
        or al, al
        jnz .deleted
        inc bx
.deleted:
        mov dx, f_bak
        mov ah, 12h
        int 21h
        or al, al
        jz .del
        PUT bx                          ; 1: 3 deleted

        ; ---- rename every R?.OLD the search finds to R?.NEW ----
        xor bx, bx
        FCBCALL 11h, f_old              ; 2: 0
.ren:   push di
        mov si, new_name                ; the new name at offset 11h
        mov di, dta + 11h
        mov cx, 11
        rep movsb
        pop di
        mov dx, dta
        mov ah, 17h
        int 21h
        or al, al
        jnz .renamed
        inc bx
.renamed:
        mov dx, f_old
        mov ah, 12h
        int 21h
        or al, al
        jz .ren
        PUT bx                          ; 3: 2 renamed

        ; ---- a failed open, then the close a careful program does ----
        FCBCALL 0Fh, f_missing          ; 4: FFh
        FCBCALL 10h, f_missing          ; 5
        mov ax, 4400h                   ; handle 0 is still the console
        xor bx, bx
        int 21h
        mov ax, dx
        and ax, 80h
        SAVE                            ; 6: 80h (a device), carry clear

        ; ---- AH=28h with no records sets the size ----
        FCBCALL 0Fh, f_cut              ; 7: 0
        mov word [f_cut + 0Eh], 1
        mov dword [f_cut + 21h], 100
        xor cx, cx
        FCBCALL 28h, f_cut              ; 8: 0
        PUT cx                          ; 9: 0 records
        PUT [f_cut + 10h]               ; 10: size 100
        mov dword [f_cut + 21h], 700
        xor cx, cx
        FCBCALL 28h, f_cut              ; 11: 0
        PUT [f_cut + 10h]               ; 12: size 700
        mov dword [f_cut + 21h], 250
        xor cx, cx
        FCBCALL 28h, f_cut              ; 13: 0
        FCBCALL 10h, f_cut              ; 14
        mov word [f_size + 0Eh], 1
        FCBCALL 23h, f_size             ; 15: 0
        PUT [f_size + 21h]              ; 16: 250

        ; ---- a search inside a search, each through its own FCB: for
        ; every *.C a look for the object file, as a make tool does ----
        xor bx, bx                      ; sources seen
        xor bp, bp                      ; object files found
        FCBCALL 11h, f_src              ; 17: 0
.src:   inc bx
        mov dx, f_obj
        mov ah, 11h
        int 21h
        or al, al
        jnz .no_obj
        inc bp
.no_obj:
        mov dx, f_src
        mov ah, 12h
        int 21h
        or al, al
        jz .src
        PUT bx                          ; 18: 3 sources
        PUT bp                          ; 19: 3 looks found MAIN.OBJ

        mov dx, out_name
        FINISH 0

f_bak       FCB 0, "????????BAK"
f_old       FCB 0, "R?      OLD"
new_name    db "????????NEW"
f_missing   FCB 0, "MISSING DAT"
f_cut       FCB 0, "CUT     DAT"
f_size      FCB 0, "CUT     DAT"
f_src       FCB 0, "????????C  "
f_obj       FCB 0, "MAIN    OBJ"
out_name    db 'C:\SWEEP.BIN', 0

dta         times 128 db 0
results:
