; Starts MEM's host side from a process whose environment never ends (64 KB
; without a zero byte, memory block size FFFFh) and whose command tail has
; the length byte FFh and no carriage return; then writes ALIVE.TXT.
        org 100h
        jmp short start
        times 13h - ($ - $$) db 90h
index   dd 0
start:  mov sp, 8000h
        mov ax, 3D00h
        mov dx, mem_name
        int 21h
        jc fail
        mov bx, ax
        mov ah, 3Fh
        mov cx, 23
        mov dx, image
        int 21h
        mov ah, 3Eh
        int 21h
        mov ax, [image + 0Ch]
        mov [patch + 2], ax
        mov ax, [image + 13h]
        mov [index], ax
        mov ax, [image + 15h]
        mov [index + 2], ax
        ; the environment: 64 KB of 'A' one segment above this one
        mov ax, cs
        add ax, 1000h
        mov es, ax
        xor di, di
        mov cx, 0FFFFh
        mov al, 'A'
        rep stosb
        mov word [0FFF3h], 0FFFFh   ; size word of the block header at ES-1
        push word [2Ch]
        mov [2Ch], es
        mov byte [80h], 0FFh
        push ds
        pop es
        mov di, 81h
        mov cx, 7Fh
        mov al, 'B'
        rep stosb
        jmp short patch
patch:  db 0FEh, 38h, 0, 0
        pop word [2Ch]
%include "shell_alive.inc"
