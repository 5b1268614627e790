; Child program started by dos_kernel: checks its start registers, writes
; through two inherited handles that share one file, records its parent and
; the program name from its environment in CHILD.BIN, and exits with 42.
        org 100h
%include "dos_lib.inc"
start:
        ; AX=BX=CX=DX=BP=DI=0, SI=100h, DS=ES=CS at entry.
        or ax, bx
        or ax, cx
        or ax, dx
        or ax, bp
        or ax, di
        mov [regs], ax
        mov [regsi], si
        mov ax, cs
        mov bx, ds
        sub ax, bx
        mov [segdiff], ax
        mov di, results
        mov ax, [regs]
        SAVE                        ; 0: 0
        mov ax, [regsi]
        SAVE                        ; 1: 0100h
        mov ax, [segdiff]
        SAVE                        ; 2: 0
        mov ax, [2Ch]               ; environment segment
        or ax, ax
        SAVE                        ; 3: non-zero
        mov ax, [16h]               ; parent PSP
        SAVE                        ; 4: the launcher's PSP
        ; Handles 5 and 6 share the parent's SHARED.TXT.
        mov ah, 40h
        mov bx, 6
        mov cx, 1
        mov dx, chr_a
        int 21h
        SAVE                        ; 5: 1
        mov ah, 40h
        mov bx, 5
        mov cx, 1
        mov dx, chr_b
        int 21h
        SAVE                        ; 6: 1
        ; Program name behind the environment's variables and the word 1.
        push ds
        mov ds, [2Ch]
        xor si, si
.scan:  cmp word [si], 0
        je .found
        inc si
        jmp .scan
.found: add si, 4
        push di
        mov di, name
        push es
        push cs
        pop es
.copy:  lodsb
        stosb
        or al, al
        jnz .copy
        pop es
        pop di
        pop ds
        mov si, name
        mov cx, 16
.app:   lodsb
        mov [di], al
        inc di
        loop .app
        mov dx, outname
        mov cx, di
        sub cx, results
        push cx
        mov ah, 3Ch
        xor cx, cx
        int 21h
        mov bx, ax
        pop cx
        mov dx, results
        mov ah, 40h
        int 21h
        mov ah, 3Eh
        int 21h
        mov ax, 4C2Ah
        int 21h

regs    dw 0
regsi   dw 0
segdiff dw 0
chr_a   db 'A'
chr_b   db 'B'
outname db 'C:\CHILD.BIN', 0
name    times 80 db 0
results:
