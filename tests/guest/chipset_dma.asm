; DMA channels programmed by a guest program, as a driver does before a
; device transfer: channel 1 (8-bit) points at the message, channel 5
; (16-bit) at the word buffer; both are unmasked, and the current address
; and count of channel 1 and the page register are read back. The program
; runs at 1000:0100h, so the buffers lie in the page at 10000h.
        org 100h
        cli
        mov al, 05h             ; mask channel 1
        out 0Ah, al
        mov al, 49h             ; single, increment, read from memory, channel 1
        out 0Bh, al
        out 0Ch, al             ; clear the flip-flop
        mov ax, message
        out 02h, al
        mov al, ah
        out 02h, al
        mov al, message_len - 1
        out 03h, al
        xor al, al
        out 03h, al
        mov al, 01h
        out 83h, al             ; page 1: 10000h
        mov al, 01h             ; unmask channel 1
        out 0Ah, al

        mov al, 05h             ; mask channel 5
        out 0D4h, al
        mov al, 55h             ; auto-initialize, write to memory, channel 5
        out 0D6h, al
        out 0D8h, al
        mov ax, words
        shr ax, 1               ; word address inside the 128 KB page at 0
        add ax, 8000h           ; 10000h / 2
        out 0C4h, al
        mov al, ah
        out 0C4h, al
        mov al, 3               ; four words
        out 0C6h, al
        xor al, al
        out 0C6h, al
        xor al, al
        out 8Bh, al
        mov al, 01h             ; unmask channel 5
        out 0D4h, al

        out 0Ch, al
        in al, 02h
        mov [readback], al
        in al, 02h
        mov [readback+1], al
        in al, 03h
        mov [readback+2], al
        in al, 03h
        mov [readback+3], al
        in al, 83h
        mov [readback+4], al
        in al, 08h
        mov [readback+5], al
        hlt

message db "DMA to the device"
message_len equ $ - message

        times 100h-($-$$) db 0   ; results at 200h, word buffer at 210h
readback  times 16 db 0FFh
words     times 8 db 0
