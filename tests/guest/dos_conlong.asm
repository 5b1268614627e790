; Console output that holds the host for minutes, one DOS call at a time:
; in the 16-colour graphics mode 12h, where every line feed scrolls the
; whole screen, 64 KB of line feeds per call, for ever. Creates STARTED.TXT
; just before the first call. The first character of the command tail
; chooses the call:
;   4  AH=40h to handle 1
;   9  AH=09h, a string of line feeds ended by '$'
;   C  AH=40h to a handle of its own opened on CON
;   F  AH=28h, a block of 511 records of 128 bytes through an FCB on CON
        org 100h
        mov ax, 0012h
        int 10h
        ; The line feeds fill the 64 KB above the program; a '$' ends them.
        mov ax, cs
        add ax, 1000h
        mov es, ax
        mov [lines], ax
        xor di, di
        mov cx, 0FFFFh
        mov al, 0Ah
        cld
        rep stosb
        mov byte [es:0FFFFh], '$'
        mov ah, 3Ch
        xor cx, cx
        mov dx, started
        int 21h
        jc fail
        mov bx, ax
        mov ah, 3Eh
        int 21h
        mov al, [82h]
        cmp al, '9'
        je by_string
        cmp al, 'C'
        je by_con
        cmp al, 'F'
        je by_fcb
        mov bx, 1
        jmp by_handle

by_con: mov ax, 3D01h
        mov dx, con_name
        int 21h
        jc fail
        mov bx, ax
by_handle:
        push ds
        mov ds, [lines]
.again: mov ah, 40h
        xor dx, dx
        mov cx, 0FFFFh
        int 21h
        jmp .again

by_string:
        mov ds, [lines]
.again: mov ah, 09h
        xor dx, dx
        int 21h
        jmp .again

by_fcb: mov ah, 0Fh
        mov dx, fcb
        int 21h
        or al, al
        jnz fail
        mov word [fcb + 0Eh], 128
        push ds
        mov ds, [lines]
        xor dx, dx
        mov ah, 1Ah
        int 21h
        pop ds
.again: mov word [fcb + 21h], 0
        mov word [fcb + 23h], 0
        mov ah, 28h
        mov cx, 511
        mov dx, fcb
        int 21h
        jmp .again

fail:   mov ax, 4C01h
        int 21h

started  db "STARTED.TXT", 0
con_name db "CON", 0
lines    dw 0
fcb      db 0, "CON        "
         times 25 db 0
