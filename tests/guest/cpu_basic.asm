; Common real-mode instructions: moves, arithmetic, loops, calls, the stack,
; string moves and 32-bit arithmetic. Results go to DS:8000h onwards; ends
; with HLT.
        org 100h
RES     equ 8000h
start:
        mov ax, 1234h
        mov bx, ax
        add bx, 1111h           ; 2345h
        mov [RES], bx
        mov cx, 10
        xor dx, dx
.sum:   add dx, cx              ; 10+9+...+1 = 55
        loop .sum
        mov [RES+2], dx
        call square             ; ax = 7*7
        mov [RES+4], ax
        push word 0BEEFh
        pop si
        mov [RES+6], si
        ; REP MOVSB copies a text
        mov si, text
        mov di, RES+16
        mov cx, textlen
        cld
        rep movsb
        ; 32-bit arithmetic in 16-bit code
        mov eax, 12345678h
        add eax, 11111111h
        mov [RES+12], eax       ; 23456789h
        hlt

square: mov ax, 7
        mul ax
        ret
text    db "tarvik"
textlen equ $ - text
