; The A20 gate: with it off, FFFF:0010h is linear 0 (the 1 MB wrap); after
; port 92h turns it on the two addresses are distinct. Results at 1000:8000h.
        org 100h
RES     equ 8000h
        xor ax, ax
        mov fs, ax
        mov ax, 0FFFFh
        mov gs, ax
        mov word [fs:0], 1111h
        mov word [gs:10h], 2222h     ; wraps onto 0000:0000
        mov ax, [fs:0]
        mov [RES+0], ax              ; 2222h
        in al, 92h
        or al, 2
        out 92h, al
        mov word [gs:10h], 3333h     ; now at 100000h
        mov ax, [fs:0]
        mov [RES+2], ax              ; 2222h
        mov ax, [gs:10h]
        mov [RES+4], ax              ; 3333h
        hlt
