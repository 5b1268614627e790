; Writes MEDIA.BIN: the media byte of drives A: to E: from INT 21h AH=1Ch
; (00h for a drive that does not answer).
        org 100h
        mov di, bytes
        mov dl, 1
.next:  push dx
        push ds
        mov ah, 1Ch
        int 21h
        mov ah, 0
        cmp al, 0FFh
        je .none
        mov ah, [bx]
.none:  pop ds
        mov [di], ah
        inc di
        pop dx
        inc dl
        cmp dl, 6
        jne .next
        mov ah, 3Ch
        xor cx, cx
        mov dx, file_name
        int 21h
        mov bx, ax
        mov ah, 40h
        mov cx, 5
        mov dx, bytes
        int 21h
        mov ah, 3Eh
        int 21h
        mov ax, 4C00h
        int 21h
file_name db "MEDIA.BIN", 0
bytes   times 5 db 0
