; Sound Blaster detection and identification as drivers do it: the reset
; handshake, the write-status cycle, the version (E1h), the copyright text
; (E3h), the test register (E4h/E8h), the inverter (E0h), four rounds of
; the E2h identification through DMA channel 1 (each into its own byte) and
; read-back of mixer registers. The results lie at 180h.
        org 100h
        jmp near start

        times 80h-($-$$) db 0
; Results (180h).
reset_answer db 0
status       times 16 db 0      ; base+0Ch after the reset
version      dw 0
copyright    times 46 db 0
test_byte    db 0
inverted     db 0
e2_bytes     times 4 db 0
mixer_back   times 8 db 0       ; 02h, 06h, 0Eh, 80h, 81h, 22h, 82h
reset_again  db 0

        times 100h-($-$$) db 0
start:  cli
        call sb_reset
        mov [reset_answer], al
        mov dx, [sb_port]
        add dx, 0Ch
        mov di, status
        mov cx, 16
.st:    in al, dx
        stosb
        loop .st

        mov al, 0E1h
        call sb_write
        call sb_read
        mov [version+1], al
        call sb_read
        mov [version], al

        mov al, 0E3h
        call sb_write
        mov di, copyright
.text:  mov dx, [sb_port]
        add dx, 0Eh
        in al, dx
        test al, 80h
        jz .texted
        call sb_read
        stosb
        cmp di, copyright + 46
        jb .text
.texted:
        mov si, test_cmd
        call sb_send
        call sb_read
        mov [test_byte], al
        mov si, invert_cmd
        call sb_send
        call sb_read
        mov [inverted], al

        ; E2h: each answer goes by DMA into the next byte of e2_bytes.
        call sb_reset
        mov cx, 4
        mov word [e2_dma+3], e2_bytes
.e2:    mov si, e2_dma
        call dma_program
        mov si, e2_cmd
        call sb_send
        inc word [e2_dma+3]
        loop .e2

        mov di, mixer_back
        mov si, mixer_list
.mix:   lodsw                   ; AL register, AH value
        or al, al
        jz .mixed
        mov bl, ah
        mov ah, al
        mov al, bl
        call mix_write
        call mix_read
        stosb
        jmp .mix
.mixed: call sb_reset
        mov [reset_again], al
        hlt

test_cmd   db 3, 0E4h, 5Ah, 0E8h
invert_cmd db 2, 0E0h, 55h
e2_cmd     db 2, 0E2h, 00h
; Channel 1, single transfer to memory, at 1000:xxxx: page 1, linear
; address 10000h + offset (the program runs at 1000:0100h).
e2_dma     db 1, 44h, 1
           dw 0, 0
mixer_list db 02h, 22h, 06h, 0Fh, 0Eh, 22h, 80h, 04h, 81h, 22h, 22h, 0C5h, 82h, 00h, 0

%include "sb_lib.inc"
