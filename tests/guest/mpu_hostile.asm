; Hostile traffic for the MPU-401 in intelligent mode: pseudo-random bytes to
; the command and data ports, with an interrupt handler on INT 0Ah that
; answers every interrupt with random bytes, and pauses so that the tick
; clock runs in between. The program must simply come to its end: R(0)
; counts the interrupts taken, R(1) the bytes written.
%include "mpu_lib.inc"

ROUNDS equ 6000

start:
        push cs
        pop ds
        mov bx, isr
        call irq2_hook

        mov cx, ROUNDS
.round: call random
        mov bl, ah              ; what to do
        call random
        mov al, ah              ; the byte (the high bits are the random ones)
        inc word [R(1)]
        test bl, 3
        jz .command
        mov dx, MPU_DATA
        out dx, al
        jmp .next
.command:
        test bl, 0Ch            ; mostly the commands drivers use
        jz .any
        mov si, ax
        shr si, 12
        mov al, [commands+si]
.any:   mov dx, MPU_STATUS
        out dx, al
.next:  test bl, 70h
        jnz .read
        push cx                 ; let the clock run for a while
        mov cx, 3000
.pause: loop .pause
        pop cx
.read:  test bl, 80h
        jz .loop
        mov dx, MPU_DATA
        in al, dx
.loop:  loop .round

        call irq2_unhook
        mov dx, MPU_STATUS
        mov al, 04h             ; stop
        out dx, al
        CHECK 1, word [R(1)], ROUNDS
        jmp finish

; AX := the next pseudo-random word.
random:
        mov ax, [seed]
        push dx
        mov dx, 25173
        mul dx
        pop dx
        add ax, 13849
        mov [seed], ax
        ret

isr:
        push ax
        push bx
        push cx
        push dx
        push ds
        push cs
        pop ds
        inc word [R(0)]
        mov dx, MPU_DATA
        in al, dx
        call random
        mov cl, ah
        shr cl, 6
        xor ch, ch
        jcxz .eoi
.answer:
        call random
        mov al, ah
        out dx, al
        loop .answer
.eoi:   mov al, 20h
        out 20h, al
        pop ds
        pop dx
        pop cx
        pop bx
        pop ax
        iret

commands  db 08h, 08h, 08h, 0B8h, 0B8h, 0ECh, 0ECh, 04h, 0FFh, 3Fh, 0E0h, 0D0h, 0DFh, 8Fh, 95h, 0E7h
seed        dw 1234h
result_name db "MPUHOST.BIN", 0
