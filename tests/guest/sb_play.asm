; Plays one DMA transfer on the Sound Blaster the way a DOS program does:
; resets the DSP, hooks and unmasks the card's interrupt line, programs the
; DMA channel, writes the mixer registers and sends the DSP commands of its
; parameter block, then waits for the interrupts. The handler acknowledges
; each interrupt by what mixer register 82h reports (base+0Eh for 8-bit,
; base+0Fh for 16-bit), stamps it on port 80h for the host, sends the
; per-interrupt commands (a restart, say) and, at the chosen count, the
; stop commands instead. The host fills the parameter block at 103h before
; the run and reads the results at 180h afterwards. The CPU runs 2000
; instructions per emulated millisecond (front_delay.inc). With hold_at set,
; the program holds the transfer once the channel's count has come down to
; it: it masks the channel (hold_mask) or sends hold_stop, waits hold_ms,
; and unmasks it or sends hold_go.
        org 100h
        jmp near start

; Parameters (103h).
irq_line    db 7
dma_rec     db 1, 48h, 2        ; channel, mode register value, page
            dw 0, 0             ; address, count (items - 1)
mixer_list  times 9 db 0        ; count of pairs, then register, value
setup       times 24 db 0       ; DSP commands: count, then the bytes
per_irq     times 8 db 0        ; sent while fewer than stop_after came
stop_after  db 0
at_stop     times 8 db 0        ; sent by the stop_after-th interrupt
want        db 1                ; interrupts to wait for
tail_ms     dw 20               ; then it plays on this long
timeout_ms  dw 3000
hold_at     dw 0
hold_mask   db 0
hold_ms     dw 10
hold_stop   times 4 db 0
hold_go     times 4 db 0

        times 80h-($-$$) db 0
; Results (180h).
reset_answer db 0
irq_count    db 0
irq_status   times 32 db 0      ; mixer register 82h at each interrupt

        times 100h-($-$$) db 0
start:  cli
        call sb_reset
        mov [reset_answer], al
        mov si, mixer_list
        lodsb
        xor ch, ch
        mov cl, al
        jcxz .mixed
.mix:   lodsw                   ; AL register, AH value
        xchg al, ah
        call mix_write
        loop .mix
.mixed: mov al, [irq_line]
        mov bx, sb_irq
        call hook_irq
        mov si, dma_rec
        call dma_program
        sti
        mov si, setup
        call sb_send
        mov bp, [timeout_ms]
        cmp word [hold_at], 0
        je .wait
.near:  mov bl, [dma_rec]       ; wait for the count to come down
        call dma_count
        cmp ax, [hold_at]
        jbe .hold
        mov bx, 1
        call delay
        dec bp
        jnz .near
        jmp .tail
.hold:  mov al, [dma_rec]
        and al, 3
        cmp byte [hold_mask], 0
        je .pause
        or al, 4
        out 0Ah, al
        mov bx, [hold_ms]
        call delay
        and al, 3
        out 0Ah, al
        jmp .wait
.pause: mov si, hold_stop
        call sb_send
        mov bx, [hold_ms]
        call delay
        mov si, hold_go
        call sb_send
.wait:  mov al, [irq_count]
        cmp al, [want]
        jae .tail
        mov bx, 1
        call delay
        dec bp
        jnz .wait
.tail:  mov bx, [tail_ms]
        or bx, bx
        jz .end
        call delay
.end:   cli
        hlt

sb_irq: push ax
        push bx
        push dx
        push si
        push ds
        push cs
        pop ds
        out 80h, al
        mov ah, 82h
        call mix_read
        mov bl, [irq_count]
        xor bh, bh
        cmp bl, 32
        jae .ack
        mov [irq_status+bx], al
.ack:   mov dx, [sb_port]
        add dx, 0Eh
        test al, 2
        jz .ack8
        inc dx                  ; base+0Fh: the 16-bit interrupt
.ack8:  in al, dx
.acked: inc byte [irq_count]
        mov al, [irq_count]
        cmp al, [stop_after]
        ja .eoi
        mov si, per_irq
        jb .send
        mov si, at_stop
.send:  call sb_send
.eoi:   mov al, [irq_line]
        call irq_eoi
        pop ds
        pop si
        pop dx
        pop bx
        pop ax
        iret

%include "sb_lib.inc"
%include "front_delay.inc"
