; Exceptions raised by the normal core. Handlers for vectors 0, 5 and 6 log
; the faulting IP and the vector to LOG and resume at the address in BX,
; keeping AX.
; The expected IPs and vectors stand in the table EXPECT; the count of log
; entries is at COUNT; the word at 102h points at EXPECT, whose entry count
; stands at 104h. Ends with HLT.
        org 100h
LOG     equ 8000h
COUNT   equ 7FFEh
        jmp short main
        dw EXPECT, EXPECT_COUNT
main:   xor ax, ax
        mov es, ax
        mov word [es:0*4], h0
        mov [es:0*4+2], cs
        mov word [es:5*4], h5
        mov [es:5*4+2], cs
        mov word [es:6*4], h6
        mov [es:6*4+2], cs
        push cs
        pop es
        mov di, LOG
        mov word [COUNT], 0

        mov bx, back1              ; DIV by zero
        mov ax, 1
        xor cl, cl
f1:     div cl
back1:     mov bx, back2              ; DIV CH with a quotient too large
        mov ax, 1000h
        mov ch, 2
f2:     div ch
back2:     mov [8100h], ax         ; AX unchanged: 1000h
        mov bx, back3              ; IDIV of the most negative dividend by -1
        mov edx, 80000000h
        xor eax, eax
        mov ecx, -1
f3:     idiv ecx
back3:     mov bx, back4
f4:     db 8Ch, 0F0h            ; MOV AX, Sreg 6
back4:     mov bx, back5
f5:     db 8Eh, 0C8h            ; MOV CS, AX
back5:     mov bx, back6
f6:     db 0FEh, 0D0h           ; FE /2
back6:     mov bx, back7
f7:     db 0FFh, 0F8h           ; FF /7
back7:     mov bx, back8
f8:     db 0Fh, 0BAh, 0C0h, 1   ; 0F BA /0
back8:     mov bx, back9
f9:     db 0Fh, 00h, 0F0h       ; 0F 00 /6
back9:     mov bx, back10
f10:    db 0FEh, 38h, 0FFh, 0FFh  ; callback opcode with an unregistered number
back10:    mov bx, back11
        mov ax, 10
f11:    bound ax, [bounds]      ; 10 is outside 0..5
back11:    mov bx, back12
f12:    db 2Eh, 0Fh, 31h        ; RDTSC behind a prefix
back12:    mov bx, back13
f13:    db 0F1h
back13:    mov bx, back14
f14:    db 8Eh, 0F8h            ; MOV Sreg 7, AX
back14:    mov bx, back15
f15:    lea ax, [bx+si]         ; valid
        db 8Dh, 0C0h            ; LEA with a register operand
back15: mov bx, back16
f16:    db 66h, 0Fh, 0D0h, 0C0h ; beyond the 32-bit two-byte opcodes
back16: mov bx, back17
f17:    db 0Fh, 0C7h, 0C8h      ; CMPXCHG8B group, not implemented
back17: mov bx, back18
        mov ax, 0025h
f18:    db 0D4h, 0              ; AAM 0: divide error
back18: mov [8102h], ax         ; AX unchanged: 0025h
        mov bx, back19
        mov [8104h], sp
f19:    db 8Fh, 0C8h            ; POP r/m with reg field 1
back19: mov [8106h], sp         ; nothing popped
        mov bx, back20
f20:    db 0C6h, 0C8h, 12h      ; MOV r/m8, imm8 with reg field 1
back20: mov bx, back21
f21:    db 66h, 0C7h, 06h, 08h, 81h, 78h, 56h, 34h, 12h   ; MOV dword [8108h], imm32: valid
        db 0C7h, 3Eh, 0Ch, 81h, 34h, 12h  ; MOV word [810Ch], imm16 with reg field 7
back21: hlt

h0:     push ax
        mov al, 0
        jmp log
h5:     push ax
        mov al, 5
        jmp log
h6:     push ax
        mov al, 6
log:    push bp                 ; AX is kept for the program
        mov bp, sp
        mov si, [bp+4]
        mov [di], si
        mov [di+2], al
        add di, 4
        inc word [COUNT]
        mov [bp+4], bx
        pop bp
        pop ax
        iret

bounds  dw 0, 5
EXPECT  dw f1, 0, f2, 0, f3, 0, f4, 6, f5, 6, f6, 6, f7, 6, f8, 6, f9, 6, f10, 6
        dw f11, 5, f12, 6, f13, 6, f14, 6, f15 + 2, 6, f16, 6, f17, 6
        dw f18, 0, f19, 6, f20, 6, f21 + 9, 6
EXPECT_COUNT equ ($ - EXPECT) / 4

