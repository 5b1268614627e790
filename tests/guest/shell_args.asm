; Writes ARGS.TXT: the program's full path from its environment, a zero
; byte, and PSP:005Ch-00FFh (the two FCBs and the command tail). Ends with return
; code 3 so that IF ERRORLEVEL can see it ran.
        org 100h
        mov es, [2Ch]
        xor di, di
.find:  cmp byte [es:di], 0
        je .end
.str:   inc di
        cmp byte [es:di], 0
        jne .str
        inc di
        jmp .find
.end:   add di, 3
        mov si, di
        mov di, out_buf
.copy:  mov al, [es:si]
        mov [di], al
        inc si
        inc di
        test al, al
        jnz .copy
        push ds
        pop es
        mov si, 5Ch
        mov cx, 100h - 5Ch
        rep movsb
        mov ah, 3Ch
        xor cx, cx
        mov dx, file_name
        int 21h
        mov bx, ax
        mov cx, di
        sub cx, out_buf
        mov dx, out_buf
        mov ah, 40h
        int 21h
        mov ah, 3Eh
        int 21h
        mov ax, 4C03h
        int 21h
file_name db "ARGS.TXT", 0
out_buf:
