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
%include "shell_alive.inc"
