; The A20 gate through port 92h: with the gate off FFFF:0010 is 0000:0000
; (the 1 MB wrap); with it on the two are distinct, and port 92h reads back
; bit 1. Ends with HLT; SI = first failed check (0 = all passed), BX = checks.
        org 100h
%macro CHECK 3
        cmp %2, %3
        je %%ok
        test si, si
        jnz %%ok
        mov si, %1
%%ok:   inc bx
%endmacro

        xor si, si
        xor bx, bx
        mov cx, 0FFFFh
        mov es, cx                      ; ES:0010h is linear 100000h
        xor cx, cx
        mov fs, cx                      ; FS:0000h is linear 0
        mov byte [fs:0], 11h
        mov byte [es:10h], 22h          ; gate off: lands at 0
        CHECK 1, byte [fs:0], 22h
        in al, 92h
        CHECK 2, al, 0
        mov al, 2
        out 92h, al                     ; gate on
        in al, 92h
        CHECK 3, al, 2
        mov byte [es:10h], 33h
        CHECK 4, byte [fs:0], 22h       ; low memory unchanged
        CHECK 5, byte [es:10h], 33h
        mov word [es:0Fh], 4455h        ; a word across 0FFFFFh (ROM) / 100000h
        CHECK 6, byte [fs:0], 22h
        xor al, al
        out 92h, al                     ; gate off again
        CHECK 7, byte [es:10h], 22h     ; the wrap is back
        hlt
