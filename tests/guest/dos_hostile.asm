; Thousands of INT 21h requests with random registers and a scratch segment
; of random bytes for every pointer. The kernel must answer them all; at the
; end the program writes C:\SURVIVED.TXT and exits with code 0.
        org 100h
start:
        mov ah, 4Ah                 ; keep 64 KB, allocate a 64 KB scratch segment
        mov bx, 1000h
        int 21h
        mov ah, 48h
        mov bx, 1000h
        int 21h
        jc done
        mov [scratch], ax
        mov es, ax
        xor di, di
        mov cx, 8000h
.fill:  call random
        call namebyte
        stosb
        loop .fill
        mov cx, 4000h
.fill2: call random
        stosb
        mov al, ah
        stosb
        loop .fill2
        mov word [count], 8000
.loop:  call random
        xor dx, dx
        mov bx, functions_end - functions
        div bx
        mov bx, dx
        mov al, [functions + bx]
        mov [func], al
        call random
        mov [r_ax], ax
        call random
        mov [r_bx], ax
        call random
        mov [r_cx], ax
        call random
        mov [r_dx], ax
        call random
        mov [r_si], ax
        call random
        mov di, ax
        mov si, [r_si]
        mov dx, [r_dx]
        mov cx, [r_cx]
        mov bx, [r_bx]
        mov ax, [r_ax]
        mov ah, [func]
        push ds
        mov es, [scratch]
        mov ds, [cs:scratch]
        int 21h
        pop ds
        push ds
        pop es
        inc word [done_count]
        dec word [count]
        jnz .loop
done:   push ds
        pop es
        mov ah, 3Ch
        xor cx, cx
        mov dx, name
        int 21h
        mov bx, ax
        mov ah, 40h
        mov cx, 4
        mov dx, ok
        int 21h
        mov ah, 3Eh
        int 21h
        mov ax, 4C00h
        int 21h

; Turns a random AL into a byte of a plausible path name (letters, dots,
; backslashes, ends, wildcards) most of the time.
namebyte:
        push bx
        mov bl, al
        and bl, 3Fh
        cmp bl, 26
        jae .n1
        add bl, 'A'
        mov al, bl
        jmp .nd
.n1:    cmp bl, 34
        jae .n2
        mov al, '.'
        jmp .nd
.n2:    cmp bl, 44
        jae .n3
        mov al, '\'
        jmp .nd
.n3:    cmp bl, 52
        jae .n4
        mov al, 0
        jmp .nd
.n4:    cmp bl, 54
        jae .nd
        mov al, '?'
.nd:    pop bx
        ret

; xorshift on a 16-bit state
random: mov ax, [seed]
        mov dx, ax
        shl dx, 7
        xor ax, dx
        mov dx, ax
        shr dx, 9
        xor ax, dx
        mov dx, ax
        shl dx, 8
        xor ax, dx
        mov [seed], ax
        ret

; Everything except reads from the keyboard, console output, terminate,
; vector and PSP changes that would end this program's own control.
functions:
        db 03h, 04h, 05h, 0Bh, 0Dh, 0Eh, 0Fh, 10h, 11h, 12h, 13h, 14h, 15h, 16h, 17h
        db 18h, 19h, 1Bh, 1Ch, 1Dh, 1Eh, 1Fh, 20h, 21h, 22h, 23h, 24h, 27h, 28h, 29h
        db 2Ah, 2Bh, 2Ch, 2Dh, 2Eh, 2Fh, 30h, 32h, 33h, 34h, 35h, 36h, 37h, 38h, 39h
        db 3Ah, 3Bh, 3Ch, 3Dh, 3Eh, 41h, 42h, 43h, 44h, 45h, 46h, 47h, 48h, 49h
        db 4Ah, 4Dh, 4Eh, 4Fh, 51h, 52h, 54h, 56h, 57h, 58h, 59h, 5Ah, 5Bh, 5Ch
        db 5Dh, 5Eh, 5Fh, 60h, 61h, 62h, 63h, 65h, 66h, 67h, 68h, 69h, 6Ah, 6Bh, 6Ch
        db 6Dh, 70h, 71h, 80h, 0F0h, 0FFh
functions_end:
seed    dw 1234h
count   dw 0
func    db 0
scratch dw 0
r_ax    dw 0
r_bx    dw 0
r_cx    dw 0
r_dx    dw 0
r_si    dw 0
name    db 'C:\SURVIVED.TXT', 0
ok      db 'ok'
done_count dw 0
