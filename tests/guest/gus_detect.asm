; Finds the Gravis Ultrasound as DOS programs do: the base port from the
; ULTRASND variable of the environment (240h when started without DOS),
; a reset, bytes poked into DRAM and peeked back, and the sample memory
; probed bank by bank; then a look at the registers a reset sets.
;   R(0) 1 when found, R(1) KB of sample memory, R(2) base port
; Started by DOS it writes the check counts and R(0)-R(2) to GUS.BIN.
%include "bios_lib.inc"
%include "gus_lib.inc"

start:
        push cs
        pop ds
        mov ax, [2Ch]           ; environment of the PSP; 0 without DOS
        or ax, ax
        jz .search_done
        mov es, ax
        xor di, di
.entry: cmp byte [es:di], 0
        je .search_done
        mov si, var_name
        mov cx, var_length
        push di
        repe cmpsb
        jne .skip
        add sp, 2
        call parse_hex
        mov [gus_base], ax
        jmp .search_done
.skip:  pop di
        xor al, al
        mov cx, 8000h
        repne scasb
        jmp .entry
.search_done:
        mov ax, [gus_base]
        mov [R(2)], ax
        call gus_detect
        jc .report
        mov word [R(0)], 1
        call gus_memory
        mov [R(1)], ax
        ; the reset stopped every voice and set the timer command to 55h
        mov al, 80h
        call gus_get8
        and al, 3
        CHECK 1, al, 3
        GUS_PORT 0Ah
        in al, dx
        CHECK 2, al, 55h
        GUS_PORT 6
        in al, dx
        CHECK 3, al, 0
        ; voice select and register select read back
        GUS_PORT 102h
        mov al, 5
        out dx, al
        in al, dx
        CHECK 4, al, 5
        mov al, 89h
        call gus_get8
        GUS_PORT 103h
        in al, dx
        CHECK 5, al, 89h
.report:
        cmp word [2Ch], 0
        je done
        mov ax, [checks]
        mov [report], ax
        mov ax, [first_fail]
        mov [report + 2], ax
        mov si, R(0)
        mov di, report + 4
        push ds
        pop es
        mov cx, 3
        rep movsw
        mov ah, 3Ch
        xor cx, cx
        mov dx, file_name
        int 21h
        jc .exit
        mov bx, ax
        mov ah, 40h
        mov cx, 10
        mov dx, report
        int 21h
        mov ah, 3Eh
        int 21h
.exit:  mov ax, 4C00h
        int 21h

; parse_hex: AX := the hex number at ES:DI (up to the first other character)
parse_hex:
        xor ax, ax
.digit: mov bl, [es:di]
        sub bl, '0'
        cmp bl, 9
        jbe .add
        sub bl, 'A' - '0'
        cmp bl, 5
        ja .end
        add bl, 10
.add:   shl ax, 4
        or al, bl
        inc di
        jmp .digit
.end:   ret

%include "bios_lib_end.inc"

var_name    db "ULTRASND="
var_length  equ $ - var_name
file_name   db "GUS.BIN", 0
report      times 10 db 0           ; checks, first failure, R(0)-R(2)
