; Writes the text screen (B800:0000, 80 x 25 cells of character and
; attribute) to the file named in the command tail, SCREEN.BIN by default.
        org 100h
        mov si, 81h
        mov di, name
.skip:  lodsb
        cmp al, ' '
        je .skip
.copy:  cmp al, 0Dh
        je .done
        cmp al, ' '
        je .done
        stosb
        lodsb
        jmp .copy
.done:  cmp di, name
        jne .named
        mov si, default_name
.dflt:  lodsb
        stosb
        test al, al
        jnz .dflt
.named: mov byte [di], 0
        mov ah, 3Ch
        xor cx, cx
        mov dx, name
        int 21h
        jc .fail
        mov bx, ax
        push ds
        mov ax, 0B800h
        mov ds, ax
        xor dx, dx
        mov cx, 4000
        mov ah, 40h
        int 21h
        pop ds
        mov ah, 3Eh
        int 21h
        mov ax, 4C00h
        int 21h
.fail:  mov ax, 4C01h
        int 21h
default_name db "SCREEN.BIN", 0
name:   times 80 db 0
