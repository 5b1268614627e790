; Single-stepping: POPF sets TF, each stepped instruction is followed by
; INT 1 (logged with its return IP), INT 60h is not followed by an extra
; INT 1, and the POPF that clears TF still traps once. The word at 102h
; points at the expected IPs, their count at 104h; the log count at COUNT.
        org 100h
LOG     equ 8000h
COUNT   equ 7FFEh
        jmp short main
        dw expect, expect_count
main:   xor ax, ax
        mov es, ax
        mov word [es:1*4], int1
        mov [es:1*4+2], cs
        mov word [es:60h*4], int60
        mov [es:60h*4+2], cs
        push ds
        pop es
        mov word [COUNT], 0
        mov di, LOG
        pushf
        pop ax
        or ah, 1
        push ax
        popf
t1:     nop
t2:     nop
t3:     int 60h
t4:     pushf
t5:     pop ax
t6:     and ah, 0FEh
t7:     push ax
t8:     popf
t9:     mov [8100h], bx         ; BX: TF as PUSHF saw it at t4
        hlt

int1:   push bp
        mov bp, sp
        push ax
        mov ax, [bp+2]
        mov [di], ax
        add di, 2
        inc word [COUNT]
        mov bx, [bp-2]
        pop ax
        pop bp
        iret
int60:  inc word [8102h]
        iret

expect: dw t2, t3, t5, t6, t7, t8, t9
expect_count equ ($ - expect) / 2
