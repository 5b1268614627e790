; Reads key words through INT 16h AH=00h until Esc (011Bh) and stores them
; at R(8) on (at most 32); R(1) is their number, R(0) the peeked word,
; R(2) the words stuffed until the buffer was full, R(3) the shift flags. Before that, AH=01h
; peeks at the first key without taking it, and AH=05h stuffs one key.
%include "bios_lib.inc"

start:
        push cs
        pop ds
        push cs
        pop es
        sti
        ; wait until the first key has arrived, then peek at it
.first: mov ah, 1
        int 16h
        jz .first
        mov [R(0)], ax
        mov di, R(8)
.next:  mov ah, 0
        int 16h
        stosw
        inc word [R(1)]
        cmp ax, 011Bh
        je .stuff
        cmp word [R(1)], 32
        jb .next
.stuff:
        ; AH=05h: the stuffed word comes back from AH=00h
        mov ah, 5
        mov cx, 1234h
        int 16h
        CHECK 1, al, 0
        mov ah, 0
        int 16h
        CHECK 2, ax, 1234h
        ; a full buffer refuses the sixteenth word with AL=1
        mov si, 0
.fill:  mov ah, 5
        mov cx, 2E63h
        int 16h
        inc si
        cmp al, 0
        je .fill
        mov [R(2)], si
        CHECK 3, al, 1
        ; empty it again; AH=01h then reports no key
.drain: mov ah, 1
        int 16h
        jz .empty
        mov ah, 0
        int 16h
        jmp .drain
.empty: mov ah, 2
        int 16h
        mov [R(3)], al
        jmp done

%include "bios_lib_end.inc"

