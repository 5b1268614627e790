; Console input as DOS programs use it, from keys the test types: a line
; read with AH=0Ah and corrected while typed, filled to the end; ctrl-C in
; AH=0Ah, AH=08h and AH=01h with INT 23h hooked by handlers that return with
; IRET, RETF and RETF 2 (carry clear: the call starts again); ctrl-C at
; AH=07h and AH=06h, which take it as a character; an extended key whose
; scan code is 03h at AH=08h; at last a line broken by
; ctrl-C, which ends the program. The last character of the command tail
; picks the INT 23h of that last line: S a handler that sets carry and
; returns with RETF, T one that returns with RETF 2, anything else DOS's.
; Records go to C:\BREAK.BIN as they are made:
;   each line: its 14 bytes (size, count, characters, the rest 'E' as
;     filled), byte 13 replaced by the change of SP over the call (0);
;   each character: AL and the change of SP;
;   the number of handler calls;
;   "AFTER" if the last line returned (it must not).
        org 100h
start:
        mov ax, 0003h               ; a clean screen
        int 10h
        mov ah, 3Ch
        xor cx, cx
        mov dx, f_out
        int 21h
        mov [fh], ax
        mov ax, 3523h
        int 21h
        mov [old23], bx
        mov [old23+2], es
        push cs
        pop es

        mov al, 6                   ; backspaces, DEL, an arrow, a full line
        call read_line
        mov dx, h_iret
        call hook
        mov al, 10                  ; ctrl-C after a character, then "ok"
        call read_line
        mov dx, h_retf
        call hook
        mov ah, 08h
        call char_call
        mov dx, h_retf2
        call hook
        mov ah, 01h
        call char_call
        call newline
        mov ah, 07h
        call char_call
        mov ah, 06h
        mov dl, 0FFh
        call char_call
        mov ah, 08h                 ; ctrl-2: 00h, then its scan code 03h
        call char_call
        mov ah, 08h
        call char_call
        mov dx, breaks
        mov cx, 1
        call put

        mov dx, h_stc_retf
        call last_char
        cmp al, 'S'
        je .hooked
        mov dx, h_stc_retf2
        cmp al, 'T'
        je .hooked
        push ds
        lds dx, [old23]
        mov ax, 2523h
        int 21h
        pop ds
        jmp .last
.hooked:
        call hook
.last:  mov al, 10
        call read_line
        mov dx, after
        mov cx, 5
        call put
        mov ax, 4C07h
        int 21h

; AL := the last character of the command tail (0 without one).
last_char:
        xor bx, bx
        mov bl, [80h]
        xor al, al
        test bl, bl
        jz .done
        mov al, [80h + bx]
.done:  ret

; INT 23h := CS:DX.
hook:   mov ax, 2523h
        int 21h
        ret

; Reads a line of size AL and writes its record.
read_line:
        mov di, line
        mov cx, 14
        push ax
        mov al, 'E'
        rep stosb
        pop ax
        mov [line], al
        mov [sp0], sp
        mov dx, line
        mov ah, 0Ah
        int 21h
        mov ax, sp
        sub ax, [sp0]
        mov [line+13], al
        call newline
        mov dx, line
        mov cx, 14
        jmp put

; INT 21h with AH (and DL) as given; writes AL and the change of SP.
char_call:
        mov [sp0], sp
        int 21h
        mov [chr], al
        mov ax, sp
        sub ax, [sp0]
        mov [chr+1], al
        mov dx, chr
        mov cx, 2
        jmp put

newline:
        mov ah, 02h
        mov dl, 0Dh
        int 21h
        mov dl, 0Ah
        int 21h
        ret

; Writes CX bytes from DS:DX to the results file.
put:    mov ah, 40h
        mov bx, [fh]
        int 21h
        ret

h_iret: inc byte [cs:breaks]
        iret
h_retf: inc byte [cs:breaks]
        clc
        retf
h_retf2:
        inc byte [cs:breaks]
        clc
        retf 2
h_stc_retf:
        inc byte [cs:breaks]
        stc
        retf
h_stc_retf2:
        inc byte [cs:breaks]
        stc
        retf 2

f_out   db 'C:\BREAK.BIN', 0
after   db 'AFTER'
fh      dw 0
old23   dd 0
sp0     dw 0
breaks  db 0
chr     db 0, 0
line    times 16 db 0
