; Paths that try to climb out of the mount, and FILE.* searches. Every open
; and create below must stay inside C:. Results go to C:\PATHS.BIN.
        org 100h
%include "dos_lib.inc"
start:
        mov di, results
        mov si, climbs
.next:  cmp byte [si], 0
        je .created
        mov dx, si
        mov ax, 3D00h
        int 21h
        SAVE                        ; error 2 for each: nothing outside is found
.skip:  lodsb
        or al, al
        jnz .skip
        jmp .next
.created:
        mov dx, make
        xor cx, cx
        mov ah, 3Ch
        int 21h
        mov bx, ax
        SAVE                        ; created inside the mount
        mov ah, 40h
        mov cx, 6
        mov dx, inside
        int 21h
        mov ah, 3Eh
        int 21h
        mov dx, s_file
        xor cx, cx
        DOSCALL 4Eh                 ; FILE.* finds FILE and FILE.DAT
        DOSCALL 4Fh
        DOSCALL 4Fh                 ; error 18
        mov dx, f_out
        FINISH 0

climbs  db 'C:\..\OUTSIDE.TXT', 0
        db '..\..\..\OUTSIDE.TXT', 0
        db 'C:\SUB\...\OUTSIDE.TXT', 0
        db 'C:/../../outside.txt', 0
        db 'C:\SUB\..\..\..\..\OUTSIDE.TXT', 0
        db 'C:....\OUTSIDE.TXT', 0
        db 0
make    db 'C:\..\..\MADE.TXT', 0
inside  db 'inside'
s_file  db 'C:\FILE.*', 0
f_out   db 'C:\PATHS.BIN', 0
results:
