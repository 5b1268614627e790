; Memory control blocks: allocate, free, merge, and a corrupted chain that
; answers errors 7 and 9 instead of being walked without end.
        org 100h
%include "dos_lib.inc"
start:
        mov di, results
        mov bx, 1000h
        DOSCALL 4Ah                 ; 0: shrink own block
        mov bx, 100h
        mov ah, 48h
        int 21h
        mov [a], ax
        SAVE                        ; 1
        mov bx, 100h
        mov ah, 48h
        int 21h
        mov [b], ax
        SAVE                        ; 2
        mov ax, [b]
        sub ax, [a]
        SAVE                        ; 3: 101h apart
        mov es, [a]
        DOSCALL 49h                 ; 4
        mov es, [b]
        DOSCALL 49h                 ; 5
        mov bx, 200h
        mov ah, 48h
        int 21h
        mov [c], ax
        SAVE                        ; 6: merged: the same place as a
        mov ax, [c]
        sub ax, [a]
        SAVE                        ; 7: 0
        ; Corrupt the type byte of c's header.
        mov ax, [c]
        dec ax
        mov es, ax
        mov byte [es:0], 'X'
        mov bx, 10h
        DOSCALL 48h                 ; 8: error 7
        mov es, [c]
        DOSCALL 49h                 ; 9: error 9
        mov bx, 10h
        DOSCALL 4Ah                 ; 10: error 7
        mov ax, 1234h
        mov es, ax
        DOSCALL 49h                 ; 11: error 9 (no block there)
        mov ax, [c]
        dec ax
        mov es, ax
        mov byte [es:0], 'M'
        ; A last block whose size runs past the top of memory.
        mov ax, [c]
        dec ax
        mov es, ax
        mov bx, [es:3]
        mov [saved], bx
        mov word [es:3], 0F000h
        mov bx, 10h
        DOSCALL 48h                 ; 12: error 7
        mov ax, [c]
        dec ax
        mov es, ax
        mov bx, [saved]
        mov [es:3], bx
        mov es, [c]
        DOSCALL 49h                 ; 13: ok
        ; A free block followed by a free block of size FFFFh: merging them
        ; would give the first block its own size again, for ever.
        mov ax, [c]
        dec ax
        mov es, ax
        mov bl, [es:0]
        mov [saved_type], bl
        mov bx, [es:3]
        mov [saved], bx
        mov byte [es:0], 'M'
        mov word [es:1], 0
        mov word [es:3], 10h
        add ax, 11h
        mov es, ax
        mov byte [es:0], 'M'
        mov word [es:1], 0
        mov word [es:3], 0FFFFh
        mov bx, 10h
        DOSCALL 48h                 ; 14: error 7
        mov ax, [c]
        dec ax
        mov es, ax
        mov bl, [saved_type]
        mov [es:0], bl
        mov bx, [saved]
        mov [es:3], bx
        push ds
        pop es
        mov dx, f_out
        FINISH 0
a       dw 0
b       dw 0
c       dw 0
saved   dw 0
saved_type db 0
f_out   db 'C:\MEMORY.BIN', 0
results:
