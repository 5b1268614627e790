; An MPU-401 driver in UART mode, as DOS games use it: reset (FFh) with the
; acknowledgement FEh, UART mode (3Fh), then a stream of MIDI bytes written
; to the data port: running status, real-time bytes inside messages, one-byte
; messages and a system-exclusive message. Results:
;   R(0) status before the reset (bit 6 clear: ready)
;   R(1) the reset's answer (FEh), R(2) the status after it was read
;   R(3) the answer to 3Fh (FEh), R(4) the status at the end
;   R(5) 1 when the MPU was found (the reset was answered)
%include "mpu_lib.inc"

start:
        push cs
        pop ds
        call mpu_status
        xor ah, ah
        mov [R(0)], ax
        mov ah, 0FFh            ; reset
        call mpu_command
        call mpu_get
        jc .absent
        xor ah, ah
        mov [R(1)], ax
        CHECK 1, al, 0FEh
        call mpu_status
        xor ah, ah
        mov [R(2)], ax
        CHECK 2, al, 0BFh
        mov word [R(5)], 1

        mov ah, 3Fh             ; UART mode
        call mpu_command
        call mpu_get
        xor ah, ah
        mov [R(3)], ax
        CHECK 3, al, 0FEh

        mov si, stream
        mov cx, stream_end - stream
.send:  lodsb
        mov ah, al
        call mpu_put
        CHECK_CF 4, 0
        loop .send

        call mpu_status
        xor ah, ah
        mov [R(4)], ax
        CHECK 5, al, 0BFh
        jmp finish
.absent:
        CHECK 6, word [R(0)], 0FFh   ; no port answers: it reads FFh
        jmp finish

stream:
        db 90h, 3Ch, 40h, 3Eh, 40h          ; two notes on, running status
        db 80h, 3Ch, 0F8h, 00h              ; a clock inside a note off
        db 0FEh, 3Eh, 00h                   ; active sensing keeps the running status
        db 0C0h, 05h                        ; program change
        db 0F6h, 07h                        ; tune request; the 07h has no status
        db 0F0h, 43h, 10h, 4Ch, 00h, 00h, 7Eh, 0F8h, 00h, 0F7h  ; XG system on, a clock inside
        db 0FAh, 0F9h, 0FCh                 ; start, an undefined real-time byte, stop
        db 0B0h, 07h, 64h                   ; volume
stream_end:

result_name db "MPUUART.BIN", 0
