; An MPU-401 driver in intelligent mode: the interrupt handler on INT 0Ah
; (line 2, which reaches the processor as line 9 through INT 71h) takes the
; reset's acknowledgement, then serves the play requests of track 0 from a
; script of timing bytes and messages until the MPU reports the end of all
; tracks. Results:
;   R(0) interrupts taken for the reset, R(1) the byte read in that one (FEh)
;   R(2)-R(7) answers to ACh (FEh, 15h), ADh (FEh, 01h), AFh (FEh, tempo 100)
;   R(8) track requests served (F0h), R(9) 1 when the end (FCh) was reported
;   R(10) the ticks the playback took (BIOS timer at 0040:006Ch)
;   R(11) the answer to the stop command (FEh)
%include "mpu_lib.inc"

start:
        push cs
        pop ds
        mov bx, isr
        call irq2_hook

        mov ah, 0FFh            ; reset: the acknowledgement comes by interrupt
        call mpu_command
        mov cx, 0FFFFh
.ack:   cmp word [irqs], 0
        jne .acked
        loop .ack
.acked: mov ax, [irqs]
        mov [R(0)], ax
        CHECK 1, ax, 1
        mov al, [first]
        xor ah, ah
        mov [R(1)], ax
        CHECK 2, al, 0FEh

        mov si, queries         ; version, revision, tempo: answered in the queue
        mov di, R(2)
.query: lodsb
        test al, al
        jz .queried
        mov ah, al
        call mpu_command
        call mpu_get
        xor ah, ah
        mov [di], ax
        call mpu_get
        mov [di+2], ax
        add di, 4
        jmp .query
.queried:
        CHECK 3, word [R(3)], 15h

        mov ah, 0ECh            ; active tracks: track 0
        call mpu_command
        call mpu_get
        mov ah, 01h
        call mpu_put
        mov ah, 0B8h            ; clear the play counters
        call mpu_command
        call mpu_get
        mov byte [phase], 1
        push es
        mov ax, 40h
        mov es, ax
        mov bx, [es:6Ch]
        mov ah, 08h             ; start playing
        call mpu_command
        call mpu_get
.play:  cmp byte [ended], 0
        jne .played
        mov ax, [es:6Ch]
        sub ax, bx
        cmp ax, 36              ; two seconds at most
        ja .played
        hlt
        jmp .play
.played:
        mov ax, [es:6Ch]
        sub ax, bx
        mov [R(10)], ax
        pop es
        mov ah, 04h             ; stop
        call mpu_command
        call mpu_get
        xor ah, ah
        mov [R(11)], ax
        mov ax, [served]
        mov [R(8)], ax
        CHECK 4, ax, 5
        mov al, [ended]
        xor ah, ah
        mov [R(9)], ax
        CHECK 5, al, 1

        call irq2_unhook
        jmp finish

; The MPU's interrupt: one byte to read. Track requests are answered with
; the next timing byte and message of the script.
isr:
        push ax
        push cx
        push dx
        push si
        push ds
        push cs
        pop ds
        inc word [irqs]
        call mpu_status
        test al, MPU_DSR
        jnz .eoi
        mov dx, MPU_DATA
        in al, dx
        cmp word [irqs], 1
        jne .request
        mov [first], al
.request:
        cmp byte [phase], 1
        jne .eoi
        cmp al, 0FCh            ; all tracks ended
        jne .track
        mov byte [ended], 1
        jmp .eoi
.track: cmp al, 0F0h
        jne .eoi
        inc word [served]
        mov si, [script_pos]
        lodsb
        xor ch, ch
        mov cl, al
.put:   lodsb
        mov ah, al
        call mpu_put
        loop .put
        mov [script_pos], si
.eoi:   mov al, 20h
        out 20h, al
        pop ds
        pop si
        pop dx
        pop cx
        pop ax
        iret

; Each entry: its length, the timing byte, the message.
script:
        db 4, 00h, 90h, 3Ch, 40h        ; at once: note on
        db 3, 0Ah, 3Eh, 40h             ; 10 ticks later, running status
        db 4, 0Ah, 80h, 3Ch, 00h        ; note off
        db 3, 00h, 3Eh, 00h             ; at once, running status
        db 2, 05h, 0FCh                 ; end of track
queries db 0ACh, 0ADh, 0AFh, 0

script_pos  dw script
irqs        dw 0
served      dw 0
first       db 0
phase       db 0
ended       db 0
result_name db "MPUINT.BIN", 0
