; Types keys for the programs that run after it: moves the BIOS type-ahead
; buffer into a block of 16 KB (8191 keys) that outlives this program (owner 8), then
; pushes every little-endian key word of KEYS.BIN with INT 16h AH=05h.
        org 100h
        mov sp, 3FEh
        mov ah, 4Ah
        mov bx, 40h
        int 21h
        mov ah, 48h
        mov bx, 400h
        int 21h
        jc .fail
        push ax
        dec ax
        mov es, ax
        mov word [es:1], 8
        pop ax
        mov cl, 4
        shl ax, cl
        sub ax, 400h
        mov bx, 40h
        mov es, bx
        cli
        mov [es:80h], ax
        mov [es:1Ah], ax
        mov [es:1Ch], ax
        add ax, 4000h
        mov [es:82h], ax
        sti
        mov ax, 3D00h
        mov dx, file_name
        int 21h
        jc .fail
        mov bx, ax
.next:  mov ah, 3Fh
        mov cx, 2
        mov dx, key
        int 21h
        jc .close
        cmp ax, 2
        jne .close
        mov cx, [key]
        mov ah, 05h
        int 16h
        jmp .next
.close: mov ah, 3Eh
        int 21h
        mov ax, 4C00h
        int 21h
.fail:  mov ax, 4C01h
        int 21h
file_name db "KEYS.BIN", 0
key     dw 0
