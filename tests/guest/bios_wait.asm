; INT 15h AH=83h: a one-second event wait counted down by the real-time
; clock's periodic interrupt; the timer ticks seen meanwhile go to `ticks`.
; A second request while one is active is refused; a cancel stops a wait.
%include "bios_lib.inc"

start:
        push cs
        pop ds
        push cs
        pop es
        sti
        push ds
        xor ax, ax
        mov ds, ax
        mov ax, [46Ch]
        pop ds
        mov [start_tick], ax

        mov ax, 8300h
        mov cx, 000Fh
        mov dx, 4240h           ; 1,000,000 us
        mov bx, flag
        int 15h
        CHECK_CF 1, 0
        mov ax, 8300h           ; a second wait while one runs
        mov cx, 0
        mov dx, 100
        mov bx, flag2
        int 15h
        CHECK_CF 2, 1
        CHECK 3, ah, 80h

.wait:  test byte [flag], 80h
        jnz .over
        hlt
        jmp .wait
.over:
        push ds
        xor ax, ax
        mov ds, ax
        mov ax, [46Ch]
        pop ds
        sub ax, [start_tick]
        mov [R(0)], ax

        ; a cancelled wait never sets its flag
        mov ax, 8300h
        mov cx, 0
        mov dx, 5000
        mov bx, flag2
        int 15h
        CHECK_CF 4, 0
        mov ax, 8301h
        int 15h
        CHECK_CF 5, 0
        push ds
        xor ax, ax
        mov ds, ax
        mov ax, [46Ch]
        add ax, 3
        pop ds
        mov [deadline], ax
.idle:  hlt
        push ds
        xor ax, ax
        mov ds, ax
        mov ax, [46Ch]
        pop ds
        cmp ax, [deadline]
        jb .idle
        CHECK 6, byte [flag2], 0
        jmp done

%include "bios_lib_end.inc"

flag        db 0
flag2       db 0
start_tick  dw 0
deadline    dw 0
