; Reads key words through INT 16h AH=00h until Esc (011Bh) and stores them at
; R(8) on, then through AH=10h until Esc and stores them at R(40) on (at most
; 24 each); R(1) and R(2) are their numbers, R(3) the extended shift flags
; (AH=12h) at the end.
%include "bios_lib.inc"

start:
        push cs
        pop ds
        push cs
        pop es
        sti
        mov di, R(8)
.plain: mov ah, 0
        int 16h
        stosw
        inc word [R(1)]
        cmp ax, 011Bh
        je .ext
        cmp word [R(1)], 24
        jb .plain
.ext:   mov di, R(40)
.next:  mov ah, 10h
        int 16h
        stosw
        inc word [R(2)]
        cmp ax, 011Bh
        je .end
        cmp word [R(2)], 24
        jb .next
.end:   CHECK 1, ax, 011Bh
        mov ah, 12h
        int 16h
        mov [R(3)], ax
        jmp done

%include "bios_lib_end.inc"
