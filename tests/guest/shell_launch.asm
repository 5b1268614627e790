; Executes the program-start callback with a creator index that names no
; program (taken from Z:\MEM.COM's callback instruction), then writes
; ALIVE.TXT to show it came back.
        org 100h
        jmp short start
        times 13h - ($ - $$) db 90h
index   dd 0FFFFFFF0h
start:  mov ax, 3D00h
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
        jmp short patch
patch:  db 0FEh, 38h, 0, 0
        mov ah, 3Ch
        xor cx, cx
        mov dx, alive_name
        int 21h
        mov bx, ax
        mov ah, 3Eh
        int 21h
        mov ax, 4C00h
        int 21h
fail:  mov ax, 4C01h
        int 21h
mem_name db "Z:\MEM.COM", 0
alive_name db "ALIVE.TXT", 0
image   times 23 db 0
