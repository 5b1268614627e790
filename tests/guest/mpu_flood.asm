; Floods the MPU-401 in UART mode with more MIDI than a host pipe holds, as
; a player sending a dense song does: reset, UART mode, then two batches of
; 6000 note-on and note-off messages each, written to the data port
; whenever the status says the MPU takes a byte, with a pause of three
; timer ticks between them (the host test's reader may go away in it).
; Under DOS only (the pause counts BIOS ticks). Results:
;   R(0) 1 when the MPU was found (the reset was answered)
;   R(1) messages written
;   R(2) bytes the MPU did not take in time (mpu_put timed out)
%include "mpu_lib.inc"

BATCH equ 6000

start:
        push cs
        pop ds
        mov ah, 0FFh            ; reset
        call mpu_command
        call mpu_get
        jc .absent
        CHECK 1, al, 0FEh
        mov word [R(0)], 1
        mov ah, 3Fh             ; UART mode
        call mpu_command
        call mpu_get
        CHECK 2, al, 0FEh

        call batch
        push es                 ; three timer ticks
        mov ax, 40h
        mov es, ax
        mov cx, 3
.tick:  mov ax, [es:6Ch]
        sti
.same:  cmp ax, [es:6Ch]
        je .same
        loop .tick
        pop es
        call batch
        CHECK 3, word [R(2)], 0
.absent:
        jmp finish

; One batch of messages; the note goes up by one each message.
batch:
        mov cx, BATCH
.note:  mov ah, 90h
        test cl, 1
        jz .put
        mov ah, 80h
.put:   call put_counted
        mov ah, [note]
        and ah, 7Fh
        call put_counted
        mov ah, 40h
        call put_counted
        inc word [R(1)]
        inc byte [note]
        loop .note
        ret

; mpu_put, counting the bytes that timed out in R(2).
put_counted:
        call mpu_put
        jnc .out
        inc word [R(2)]
.out:   ret

note        db 0
result_name db "MPUFLOOD.BIN", 0
