; A timer handler that calls DOS while the program's own DOS call is still
; at work on the console, as a resident program that does not look at the
; InDOS byte would. The timer runs at about 12 kHz; each of its interrupts
; reads 4 KB of X.TXT (a file of 'X's) from its start, so the kernel's copy
; buffer is full of 'X's afterwards. The first character of the command tail
; chooses the program's call:
;   4  AH=40h to handle 1: 24 lines of text onto the cleared screen
;   9  AH=09h: the same lines, ended by '$'
;   R  AH=3Fh from handle 0 (80 bytes at most), the timer handler typing
;      "hello" and Enter meanwhile, a key every 8 interrupts
; REENTER.BIN gets the number of timer interrupts served inside the call
; (word), the count AH=3Fh answered (word) and the line it read (80 bytes).
; The test looks at the screen for the lines and the echo.
        org 100h
        mov ax, 0003h
        int 10h
        mov ax, 3D00h
        mov dx, x_name
        int 21h
        jc fail
        mov [x_handle], ax
        ; The lines, L00: to L23:, each with the alphabet.
        mov di, text
        xor bx, bx
        cld
.line:  mov al, 'L'
        stosb
        mov ax, bx
        mov cl, 10
        div cl
        add ax, '00'
        stosw
        mov al, ':'
        stosb
        mov al, 'A'
.abc:   stosb
        inc al
        cmp al, 'Z'
        jbe .abc
        mov ax, 0A0Dh
        stosw
        inc bx
        cmp bx, 24
        jb .line
        mov byte [di], '$'
        ; The timer: handler and rate.
        mov ax, 3508h
        int 21h
        mov [old8], bx
        mov [old8 + 2], es
        mov ax, 2508h
        mov dx, timer
        int 21h
        cli
        mov al, 34h
        out 43h, al
        mov al, 100
        out 40h, al
        xor al, al
        out 40h, al
        ; The call, with interrupts off around it: only the interrupts
        ; served inside it are counted.
        mov dx, text
        mov ax, [hits]
        mov [before], ax
        cmp byte [82h], '9'
        je .string
        cmp byte [82h], 'R'
        je .read
        mov ah, 40h
        mov bx, 1
        mov cx, 24 * 32
        int 21h
        jmp .done
.string:
        mov ah, 09h
        int 21h
        jmp .done
.read:  mov byte [typing], 1
        mov ah, 3Fh
        xor bx, bx
        mov cx, 80
        mov dx, line
        int 21h
        mov [count], ax
.done:  cli
        mov ax, [hits]
        sub ax, [before]
        mov [during], ax
        ; The timer back at 18.2 Hz with its handler.
        mov al, 36h
        out 43h, al
        xor al, al
        out 40h, al
        out 40h, al
        push ds
        lds dx, [old8]
        mov ax, 2508h
        int 21h
        pop ds
        sti
        mov ah, 3Eh
        mov bx, [x_handle]
        int 21h
        mov ah, 3Ch
        xor cx, cx
        mov dx, out_name
        int 21h
        jc fail
        mov bx, ax
        mov ah, 40h
        mov cx, 84
        mov dx, during
        int 21h
        mov ah, 3Eh
        int 21h
        mov ax, 4C00h
        int 21h
fail:   mov ax, 4C01h
        int 21h

timer:  push ax
        push bx
        push cx
        push dx
        push ds
        push cs
        pop ds
        inc word [hits]
        mov ax, 4200h
        mov bx, [x_handle]
        xor cx, cx
        xor dx, dx
        int 21h
        mov ah, 3Fh
        mov bx, [x_handle]
        mov cx, 4096
        mov dx, x_data
        int 21h
        cmp byte [typing], 0
        je .eoi
        test word [hits], 7
        jnz .eoi
        mov bx, [typed]
        mov cx, [keys + bx]
        jcxz .eoi
        mov ah, 05h
        int 16h
        add word [typed], 2
.eoi:   mov al, 20h
        out 20h, al
        pop ds
        pop dx
        pop cx
        pop bx
        pop ax
        iret

x_name   db "X.TXT", 0
out_name db "REENTER.BIN", 0
keys     dw 2368h, 1265h, 266Ch, 266Ch, 186Fh, 1C0Dh, 0
typed    dw 0
typing   db 0
x_handle dw 0
old8     dd 0
hits     dw 0
before   dw 0
during   dw 0
count    dw 0
line     times 80 db 0
text     times 24 * 32 + 1 db 0
x_data   times 4096 db 0
