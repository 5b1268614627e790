; The PS/2 pointing-device hooks of INT 15h AH=C2h: packets pushed to the
; program's handler from IRQ 12 (status, X and Y data bytes), the interrupted
; code's stack and registers kept, enable and disable. Phase word R(0).
%include "bios_lib.inc"
%include "mouse_phase.inc"

start:
        push cs
        pop ds
        xor ax, ax                  ; position (0, 99)
        int 33h
        mov ax, 0C201h
        int 15h
        CHECK_CF 1, 0
        CHECK 2, bx, 00AAh
        push cs
        pop es
        mov ax, 0C207h
        mov bx, ps2handler
        int 15h
        CHECK_CF 3, 0
        mov ax, 0C200h
        mov bh, 2                   ; not a valid state
        int 15h
        CHECK_CF 4, 1
        mov ax, 0C200h
        mov bh, 1
        int 15h
        CHECK_CF 5, 0
        CHECK 6, ah, 0
        sti

        mov [saved_sp], sp
        mov bp, 0BABAh
        mov si, 5151h
        PHASE 1                     ; 300 pixels right in one step
        WAIT_FOR [packets], 1
        CHECK 7, sp, [saved_sp]
        CHECK 8, bp, 0BABAh
        CHECK 9, si, 5151h
        CHECK 10, word [table], 48h     ; X overflow, no sign
        CHECK 11, word [table + 2], 2Ch ; 300 mod 256
        CHECK 12, word [table + 4], 0
        CHECK 13, word [table + 6], 0

        ; phase 2: left down, then (-10, -20) in the same millisecond; each
        ; packet carries the position at the time of the interrupt
        PHASE 2
        WAIT_FOR [packets], 3
        CHECK 14, word [table + 8], 19h     ; left, X negative
        CHECK 15, word [table + 10], 0F6h   ; -10
        CHECK 16, word [table + 12], 10     ; up is positive
        CHECK 17, word [table + 16], 09h
        CHECK 18, word [table + 18], 0
        CHECK 19, word [table + 20], 0
        CHECK 20, sp, [saved_sp]

        mov ax, 0C200h              ; disabled: no more packets
        mov bh, 0
        int 15h
        CHECK_CF 21, 0
        PHASE 3
.poll3:
        mov ax, 3
        int 33h
        cmp cx, 290
        je .poll3
        hlt
        hlt
        CHECK 22, word [packets], 3

        xor bx, bx                  ; no handler: enabling does nothing
        mov es, bx
        mov ax, 0C207h
        int 15h
        mov ax, 0C200h
        mov bh, 1
        int 15h
        CHECK_CF 23, 0
        jmp done

ps2handler:
        push bp
        mov bp, sp
        push si
        mov si, [cs:packets]
        cmp si, 8
        jae .full
        shl si, 3
        mov ax, [bp + 12]
        mov [cs:table + si], ax     ; status
        mov ax, [bp + 10]
        mov [cs:table + si + 2], ax ; X
        mov ax, [bp + 8]
        mov [cs:table + si + 4], ax ; Y
        mov ax, [bp + 6]
        mov [cs:table + si + 6], ax ; always 0
        inc word [cs:packets]
.full:
        pop si
        pop bp
        xor ax, ax
        mov bx, ax
        retf

saved_sp dw 0
packets dw 0
table   times 32 dw 0FFFFh
%include "bios_lib_end.inc"
