; A hand-built MZ executable with two relocations and a relocation count
; that runs one entry past the end of the file. It writes EXE.BIN with the
; relocated segments relative to its code segment, and exits with code 7.
        bits 16
        org 0
header:
        db 'MZ'
        dw file_size % 512          ; bytes in the last page
        dw (file_size + 511) / 512  ; pages
        dw 3                        ; relocations: the third lies past the end
        dw 2                        ; header paragraphs
        dw 100h                     ; minimum extra paragraphs
        dw 0FFFFh                   ; maximum extra paragraphs
        dw (stack_para - image) / 16  ; SS
        dw 100h                     ; SP
        dw 0                        ; checksum
        dw start - image            ; IP
        dw 0                        ; CS
        dw reloc_table              ; relocation table (file offset)
        dw 0
        times 32 - ($ - $$) db 0

image:
start:
fix1:   mov ax, (data - image) / 16     ; relocated: load segment + data paragraph
        mov ds, ax
        mov bx, cs
        sub ax, bx
        mov [result0 - data], ax        ; data paragraph
        mov ax, [farptr - data + 2]     ; relocated far pointer segment
        sub ax, bx
        mov [result1 - data], ax        ; 0
        mov ax, ss
        sub ax, bx
        mov [result2 - data], ax        ; stack paragraph
        mov ax, bx
        mov dx, es
        sub ax, dx
        mov [result3 - data], ax        ; 10h: the image follows the PSP
        mov [result4 - data], sp        ; 100h
        mov ah, 3Ch
        xor cx, cx
        mov dx, outname - data
        int 21h
        mov bx, ax
        mov ah, 40h
        mov cx, 10
        mov dx, result0 - data
        int 21h
        mov ah, 3Eh
        int 21h
        mov ax, 4C07h
        int 21h

        align 16
data:
farptr  dw 1234h, 0                     ; segment word relocated
result0 dw 0
result1 dw 0
result2 dw 0
result3 dw 0
result4 dw 0
outname db 'C:\EXE.BIN', 0
        align 16
stack_para:
reloc_table:
        dw fix1 - image + 1, 0
        dw farptr - image + 2, 0
file_size equ $ - $$
