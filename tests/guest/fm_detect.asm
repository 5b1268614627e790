; FM chip detection as sound drivers do it, at three address ports: 388h,
; the card's base 220h and base+8. For each port five result words:
;   status after resetting the timers and the IRQ flag (OPL2 06h, OPL3 00h)
;   status after starting timer 1 with FFh (80 us) and waiting about 300 us
;   status after the next reset
;   the number of status reads after a new start until one shows timer 1
;     expired (status AND E0h = C0h), 0 when 200 reads never do
;   the status after that
; The test runs the CPU at 100 cycles per microsecond, so the 200 reads take
; far less than 80 us and only the read counting can expire the timer.
%include "bios_lib.inc"

start:
        mov si, 388h
        mov di, R(0)
        call detect
        mov si, 220h
        mov di, R(5)
        call detect
        mov si, 228h
        mov di, R(10)
        call detect
        jmp done

; Writes AH to register AL of the chip whose address port is SI.
wreg:
        mov dx, si
        out dx, al
        inc dx
        mov al, ah
        out dx, al
        ret

; AX = the status byte.
status:
        mov dx, si
        in al, dx
        xor ah, ah
        ret

reset_timers:
        mov ax, 6004h           ; mask both timers
        call wreg
        mov ax, 8004h           ; reset the IRQ flag
        jmp wreg

start_timer1:
        mov ax, 0FF02h          ; timer 1: 256 - FFh = 1 x 80 us
        call wreg
        mov ax, 2104h           ; start timer 1, mask timer 2
        jmp wreg

detect:
        call reset_timers
        call status
        mov [di], ax
        call start_timer1
        mov cx, 30000           ; about 300 us at 100 cycles per microsecond
.wait:  loop .wait
        call status
        mov [di + 2], ax
        call reset_timers
        call status
        mov [di + 4], ax
        call start_timer1
        xor bx, bx
.poll:  inc bx
        call status
        and al, 0E0h
        cmp al, 0C0h
        je .seen
        cmp bx, 200
        jb .poll
        xor bx, bx
.seen:  mov [di + 6], bx
        call status
        mov [di + 8], ax
        call reset_timers
        ret
%include "bios_lib_end.inc"
