; A boot sector that keeps retrying a read the disk refuses, as boot code
; does with a disk it cannot read: 10,000 reads of sector 0 of A: (sectors
; count from 1, so each fails with the carry flag set). Then it writes a
; result sector to A: at head 1, sector 1 and halts for good:
;   00h "RETRYEND", 08h the number of reads that failed.
        org 7C00h
        bits 16

RESULT  equ 8000h
TRIES   equ 10000

start:
        xor ax, ax
        mov ds, ax
        mov es, ax
        mov bp, TRIES
.again: mov ax, 0201h
        xor cx, cx                  ; cylinder 0, sector 0
        xor dx, dx                  ; head 0, drive A:
        mov bx, RESULT
        int 13h
        adc word [failures], 0
        dec bp
        jnz .again

        mov di, RESULT
        mov cx, 256
        xor ax, ax
        rep stosw
        mov si, tag
        mov di, RESULT
        mov cx, 8
        rep movsb
        mov ax, [failures]
        stosw
        mov ax, 0301h
        mov cx, 0001h
        mov dx, 0100h               ; head 1, drive A:
        mov bx, RESULT
        int 13h
.stop:  hlt
        jmp .stop

tag         db "RETRYEND"
failures    dw 0

        times 510 - ($ - $$) db 0
        dw 0AA55h
