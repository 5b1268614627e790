; Stack and control transfers: INT through the guest's vector, a host
; callback behind INT 61h (set up by the test), far CALL through memory, RET
; imm16 on a 16-bit stack, PUSHA/POPA, ENTER/LEAVE, SP wrap, LOCK behind a
; segment override, and ROL keeping the flags of the instruction before it.
; Results at DS:8000h; ends with HLT.
        org 100h
RES     equ 8000h
        xor ax, ax
        mov es, ax
        mov word [es:60h*4], int60
        mov [es:60h*4+2], cs
        push ds
        pop es
        int 60h
        mov [RES+0], ax         ; AAAAh
        call far [farptr]
        mov [RES+2], ax         ; 4321h
        ; host callback: sets CF in the frame and AX = 5A5Ah
        clc
        int 61h
        mov [RES+4], ax
        sbb bx, bx
        mov [RES+6], bx         ; FFFFh: CF came back set
        ; RET 20h with SP = FFF0h: the addition stays inside SP
        mov [RES+8], esp
        mov dword [saved_esp], esp
        mov sp, 0FFF0h
        mov word [0FFF0h], after_ret
        ret 20h
after_ret:
        mov [RES+12], esp       ; 00000012h
        mov esp, [saved_esp]
        ; PUSHA / POPA round trip, SP pushed as before PUSHA
        mov ax, 1
        mov cx, 2
        mov dx, 3
        mov bx, 4
        mov bp, 6
        mov si, 7
        mov di, 8
        mov [RES+16], sp
        pusha
        mov bp, sp
        mov ax, [bp+6]          ; the pushed SP
        mov [RES+18], ax
        xor ax, ax
        xor cx, cx
        xor dx, dx
        xor bx, bx
        xor si, si
        xor di, di
        popa
        mov [RES+20], ax
        mov [RES+22], cx
        mov [RES+24], dx
        mov [RES+26], bx
        mov [RES+28], si
        mov [RES+30], di
        mov [RES+32], sp
        ; ENTER 8, 3 on a 16-bit stack
        mov bp, sp
        enter 8, 3
        mov [RES+34], sp        ; old SP - 2 - 2*2 - 2 - 8
        mov [RES+36], bp        ; old SP - 2
        leave
        mov [RES+38], sp        ; back where it was
        ; a push with SP = 0 writes at FFFEh and leaves the upper half of ESP
        mov dword [saved_esp], esp
        mov esp, 12340000h
        push word 7777h
        mov [RES+40], esp       ; 1234FFFEh
        mov ax, [0FFFEh]
        mov [RES+44], ax        ; 7777h
        mov esp, [saved_esp]
        ; LOCK after a segment override keeps the override
        mov ax, 2000h
        mov es, ax
        xor bx, bx
        mov word [es:bx], 41h
        mov word [bx], 0
        db 26h, 0F0h, 0FFh, 07h ; lock inc word [es:bx]
        mov ax, [es:bx]
        mov [RES+46], ax        ; 42h
        mov ax, [bx]
        mov [RES+48], ax        ; 0
        push ds
        pop es
        ; ROL resolves the flags of the ADD before it: PF clear afterwards
        mov al, 3
        add al, 0
        pushf
        popf                    ; FLAGS holds PF set
        mov al, 1
        add al, 0               ; PF clear, not yet in FLAGS
        mov bl, 81h
        rol bl, 1
        pushf
        pop ax
        mov [RES+50], ax
        hlt

int60:  mov ax, 0AAAAh
        iret
farfn:  mov ax, 4321h
        retf
farptr: dw farfn, 1000h
saved_esp dd 0
