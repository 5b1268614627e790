; A boot sector for the BOOT tests. It records the state it started in, then
; in each of two passes reads the signature sector (cylinder 0, head 0,
; sector 2) of A: and of B: and writes a result sector to A: at head 1,
; sector 1 + pass, with AH=03h; it halts after each pass. The result sector:
;   00h "BOOTPROB", 08h pass, 0Ah DL, CS, IP, SS, SP, DS, ES and FLAGS at
;   entry, 1Ah AX and carry of both reads, 22h the first 16 bytes of the
;   signature of A:, 32h those of B:.
        org 7C00h
        bits 16

RESULT  equ 8000h
SIG_A   equ 8400h
SIG_B   equ 8600h

start:
        mov [cs:entry_sp], sp
        mov [cs:entry_ss], ss
        mov [cs:entry_ds], ds
        mov [cs:entry_es], es
        mov [cs:entry_dl], dl
        pushf
        pop word [cs:entry_flags]
        call .here
.here:  pop word [cs:entry_ip]
        sub word [cs:entry_ip], .here - start
        mov [cs:entry_cs], cs
        xor ax, ax
        mov ds, ax
        mov es, ax

pass:
        mov di, RESULT
        mov cx, 256
        xor ax, ax
        rep stosw
        mov si, tag
        mov di, RESULT
        mov cx, 8
        rep movsb
        mov ax, [pass_number]
        stosw
        mov al, [entry_dl]
        xor ah, ah
        stosw
        mov si, entry_cs
        mov cx, 7
        rep movsw

        mov bx, SIG_A
        mov dl, 0
        call read_signature
        mov bx, SIG_B
        mov dl, 1
        call read_signature
        mov si, SIG_A
        mov cx, 16
        rep movsb
        mov si, SIG_B
        mov cx, 16
        rep movsb

        mov ax, 0301h
        mov cx, [pass_number]
        add cx, 1                   ; cylinder 0, sector 1 + pass
        mov dh, 1
        mov dl, 0
        mov bx, RESULT
        int 13h
        inc word [pass_number]
        hlt
        cmp word [pass_number], 2
        jb pass
.stop:  hlt
        jmp .stop

; Reads cylinder 0, head 0, sector 2 of drive DL into ES:BX and appends AX
; and the carry flag at DI.
read_signature:
        mov ax, 0201h
        mov cx, 0002h
        mov dh, 0
        int 13h
        stosw
        mov ax, 0
        adc ax, 0
        stosw
        ret

tag         db "BOOTPROB"
pass_number dw 0
entry_dl    db 0
            db 0
entry_cs    dw 0
entry_ip    dw 0
entry_ss    dw 0
entry_sp    dw 0
entry_ds    dw 0
entry_es    dw 0
entry_flags dw 0

        times 510 - ($ - $$) db 0
        dw 0AA55h
