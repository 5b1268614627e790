; FCB file services on drive C: (and D:, a second host directory): open,
; sequential and random reads and writes, block transfers with partial
; records, record size 0, file size, set random record, create, close,
; read-only files, the same file through two FCBs and through two drives,
; name checks, records beyond 4 GB, a DTA too close to its segment's end,
; searches with normal and extended FCBs, and delete and rename with '?'.
; Every step records a word (AX) and the carry flag; FCB.BIN gets them.
        org 100h
%include "dos_lib.inc"
%include "fcb_lib.inc"

start:
        mov di, results
        mov dx, dta
        mov ah, 1Ah
        int 21h

        ; ---- sequential reads of a 200-byte file ----
        FCBCALL 0Fh, f_seq              ; 0: opened
        PUT [f_seq + 0Eh]               ; 1: record size 128
        PUT [f_seq + 10h]               ; 2: size 200
        PUT [f_seq]                     ; 3: drive byte 3 (C:)
        mov byte [f_seq + 20h], 0
        FCBCALL 14h, f_seq              ; 4: 0
        PUT [dta + 126]                 ; 5: file bytes 126, 127
        FCBCALL 14h, f_seq              ; 6: 3 (partial)
        PUT [dta + 70]                  ; 7: bytes 198, 199
        PUT [dta + 72]                  ; 8: 0 (the rest is zero)
        PUT [dta + 126]                 ; 9: 0
        FCBCALL 14h, f_seq              ; 10: 1 (end of file)
        PUT [f_seq + 0Ch]               ; 11: block 0
        mov al, [f_seq + 20h]
        xor ah, ah
        SAVE                            ; 12: record 2
        ; block read from record 0: one full, one partial record
        mov dword [f_seq + 21h], 0
        mov cx, 3
        FCBCALL 27h, f_seq              ; 13: 3
        PUT cx                          ; 14: 2 records
        PUT [f_seq + 21h]               ; 15: random 2
        ; record size 0 reads as 128: record 1 is the partial one
        mov word [f_seq + 0Eh], 0
        mov dword [f_seq + 21h], 1
        FCBCALL 21h, f_seq              ; 16: 3
        PUT [f_seq + 0Eh]               ; 17: 128
        mov al, [f_seq + 20h]
        xor ah, ah
        SAVE                            ; 18: record 1 (where random put it)
        FCBCALL 10h, f_seq              ; 19: closed
        PUT [f_seq + 1Bh]               ; 20: handle byte FFh (low byte)

        ; ---- create and write: sequential, random, block ----
        FCBCALL 16h, f_new              ; 21: created
        mov word [f_new + 0Eh], 10
        mov byte [f_new + 20h], 0
        mov al, 'a'
        call fill_dta
        FCBCALL 15h, f_new              ; 22: 0 (record 0)
        mov al, 'b'
        call fill_dta
        FCBCALL 15h, f_new              ; 23: 0 (record 1)
        mov al, 'c'
        call fill_dta
        FCBCALL 15h, f_new              ; 24: 0 (record 2)
        FCBCALL 24h, f_new              ; 25: (AL not set; ignored)
        PUT [f_new + 21h]               ; 26: random 3
        mov dword [f_new + 21h], 5
        mov al, 'f'
        call fill_dta
        FCBCALL 22h, f_new              ; 27: 0 (record 5)
        PUT [f_new + 10h]               ; 28: size 60
        mov al, [f_new + 20h]
        xor ah, ah
        SAVE                            ; 29: record 5
        mov dword [f_new + 21h], 6
        mov al, 'g'
        call fill_dta
        mov al, 'h'
        mov cx, 10
        push di
        mov di, dta + 10
        rep stosb
        pop di
        mov cx, 2
        FCBCALL 28h, f_new              ; 30: 0
        PUT cx                          ; 31: 2 records
        PUT [f_new + 21h]               ; 32: random 8
        PUT [f_new + 10h]               ; 33: size 80
        ; a record beyond 4 GB is refused, the file stays as it is (the
        ; DTA at offset 0, so that 65535 bytes fit in its segment)
        xor dx, dx
        mov ah, 1Ah
        int 21h
        mov word [f_new + 0Eh], 0FFFFh
        mov dword [f_new + 21h], 10001h
        FCBCALL 22h, f_new              ; 34: 1
        FCBCALL 21h, f_new              ; 35: 1
        ; a DTA too close to the end of its segment
        mov word [f_new + 0Eh], 128
        mov dx, 0FFF0h
        mov ah, 1Ah
        int 21h
        FCBCALL 15h, f_new              ; 36: 2
        mov dx, dta
        mov ah, 1Ah
        int 21h
        FCBCALL 10h, f_new              ; 37: closed
        ; file size with record size 7: 80 bytes are 12 records
        mov word [f_size + 0Eh], 7
        FCBCALL 23h, f_size             ; 38: 0
        PUT [f_size + 21h]              ; 39: 12
        FCBCALL 23h, f_none             ; 40: FFh

        ; ---- a read-only file opens; writes fail ----
        FCBCALL 0Fh, f_ro               ; 41: 0
        FCBCALL 15h, f_ro               ; 42: 1
        FCBCALL 14h, f_ro               ; 43: 3 (4 bytes)
        FCBCALL 10h, f_ro               ; 44: closed

        ; ---- the same name on two drives, the same file twice ----
        FCBCALL 0Fh, f_same_c           ; 45: 0
        FCBCALL 0Fh, f_same_d           ; 46: 0
        FCBCALL 14h, f_same_d           ; 47: 3
        PUT [dta]                       ; 48: "DD"
        FCBCALL 14h, f_same_c           ; 49: 3
        PUT [dta]                       ; 50: "CC"
        FCBCALL 0Fh, f_twice1           ; 51: 0
        FCBCALL 0Fh, f_twice2           ; 52: 0
        mov al, [f_twice1 + 1Bh]
        mov ah, [f_twice2 + 1Bh]
        SAVE                            ; 53: two different handles
        FCBCALL 10h, f_twice1           ; 54: closed
        mov byte [f_twice2 + 20h], 0
        FCBCALL 14h, f_twice2           ; 55: 0: still open through the other
        FCBCALL 10h, f_twice2           ; 56
        FCBCALL 10h, f_same_c           ; 57
        FCBCALL 10h, f_same_d           ; 58

        ; ---- names that are not FCB names; a device ----
        FCBCALL 0Fh, f_wild             ; 59: FFh
        FCBCALL 0Fh, f_slash            ; 60: FFh
        FCBCALL 0Fh, f_drive            ; 61: FFh
        FCBCALL 16h, f_blank            ; 62: FFh
        FCBCALL 0Fh, f_con              ; 63: 0
        FCBCALL 10h, f_con              ; 64

        ; ---- searches ----
        FCBCALL 11h, f_seq_find         ; 65: 0
        PUT [dta]                       ; 66: drive byte 3, 'S'
        PUT [dta + 1Dh]                 ; 67: size 200
        mov al, [dta + 0Ch]
        xor ah, ah
        SAVE                            ; 68: attributes 20h
        FCBCALL 12h, f_seq_find         ; 69: FFh (no more)
        ; every entry with an extended FCB that asks for directories too
        xor bx, bx                      ; entries
        xor bp, bp                      ; directories among them
        FCBCALL 11h, x_all              ; 70: 0
.next:  cmp byte [dta], 0FFh
        jne .done
        inc bx
        test byte [dta + 6], 10h
        jz .file
        inc bp
.file:  mov dx, x_all
        mov ah, 12h
        int 21h
        or al, al
        jz .next
.done:  PUT bx                          ; 71: entries
        PUT bp                          ; 72: directories
        FCBCALL 11h, x_sub              ; 73: 0
        PUT [dta]                       ; 74: FFh and 0
        mov al, [dta + 7]
        mov ah, [dta + 7 + 0Ch]
        SAVE                            ; 75: drive 3, attributes 10h
        FCBCALL 11h, f_sub              ; 76: FFh: a normal FCB finds no directory

        ; ---- delete and rename with wildcards ----
        FCBCALL 13h, f_del_a            ; 77: 0 (A1.TXT, A2.TXT)
        FCBCALL 13h, f_del_z            ; 78: FFh (nothing matches)
        FCBCALL 17h, f_ren_b            ; 79: 0 (B1.TXT -> C1.BAK, B22.TXT -> C22.BAK)
        FCBCALL 17h, f_ren_doc          ; 80: 0 (KEEP.DOC -> KEEP.TXT)
        FCBCALL 17h, f_ren_none         ; 81: FFh

        mov dx, out_name
        FINISH 0

; Fills the first 10 bytes of the DTA with AL.
fill_dta:
        push di
        push cx
        mov di, dta
        mov cx, 10
        rep stosb
        pop cx
        pop di
        ret

f_seq       FCB 3, "SEQ     DAT"
f_new       FCB 0, "NEW     DAT"
f_size      FCB 3, "NEW     DAT"
f_none      FCB 3, "NONE    DAT"
f_ro        FCB 3, "RO      DAT"
f_same_c    FCB 3, "SAME    DAT"
f_same_d    FCB 4, "SAME    DAT"
f_twice1    FCB 0, "SEQ     DAT"
f_twice2    FCB 3, "seq     dat"
f_wild      FCB 3, "SE?     DAT"
f_slash     FCB 3, "SUB\SEQ DAT"
f_drive     FCB 30, "SEQ     DAT"
f_blank     FCB 3, "        DAT"
f_con       FCB 3, "CON     XYZ"
f_seq_find  FCB 0, "SEQ     DAT"
x_all       db 0FFh, 0, 0, 0, 0, 0, 10h
            FCB 3, "???????????"
x_sub       db 0FFh, 0, 0, 0, 0, 0, 10h
            FCB 0, "SUBDIR     "
f_sub       FCB 0, "SUBDIR     "
f_del_a     FCB 0, "A?      TXT"
f_del_z     FCB 0, "Z?      TXT"
; Rename FCBs: the new name at offset 11h.
%macro RENAME 2
        db 0, %1
        times 4 db 0
        db 0, %2
        times 9 db 0
%endmacro
f_ren_b     RENAME "B???    TXT", "C???    BAK"
f_ren_doc   RENAME "????????DOC", "????????TXT"
f_ren_none  RENAME "NOPE    TXT", "????????TX?"
out_name    db 'C:\FCB.BIN', 0

dta         times 256 db 0
results:
