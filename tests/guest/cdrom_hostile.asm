; Hostile CD-ROM requests: thousands of random request packets for every
; subunit and command through 1510h and through the driver entries, random
; INT 2Fh AH=15h functions with random registers, transfer addresses in ROM
; and at the top of memory, and directory-entry names without an end. Drives
; D: and E: are CD-ROM drives. Writes the number of rounds done to
; CDHOST.BIN.
        org 100h
        jmp start
%include "cdrom_lib.inc"

ROUNDS  equ 4000

; AX := the next pseudo-random word.
rand:
        push dx
        mov ax, [seed]
        mov dx, 25173
        mul dx
        add ax, 13849
        mov [seed], ax
        pop dx
        ret

; BX := a random offset in the scratch area 8000h-EFFFh.
scratch:
        call rand
        and ax, 6FFFh
        add ax, 8000h
        mov bx, ax
        ret

; Fills CX words at ES:DI (= DS) with random words.
noise:
        push ds
        pop es
.next:  call rand
        stosw
        loop .next
        ret

; A random packet at REQ: random bytes, a command from the list (or any),
; a subunit 0-7 and a transfer address from the list (or in the scratch area).
packet:
        mov di, REQ
        mov cx, 16
        call noise
        call rand
        and ax, 7
        mov bx, ax
        mov al, [commands+bx]
        mov [REQ+2], al
        call rand
        and al, 7
        mov [REQ+1], al
        call rand
        and ax, 7
        shl ax, 2
        mov bx, ax
        mov eax, [targets+bx]
        mov [REQ+0Eh], eax
        cmp bx, 4*4
        jb .done
        call scratch
        mov [REQ+0Eh], bx
        mov [REQ+10h], ds
.done:  ; a control block with random contents
        mov di, CB
        mov cx, 8
        call noise
        call rand
        and al, 0Fh
        mov [CB], al
        ret

start:
        mov word [rec], results
        mov cx, ROUNDS
round:  push cx
        call rand
        and ax, 7
        cmp al, 3
        je .direct
        cmp al, 4
        je .function
        cmp al, 5
        je .name
        ; 1510h for a drive letter 0-7 (D: and E: are CD-ROM drives).
        call packet
        call rand
        and ax, 7
        mov [drive], ax
        call request
        jmp .next
.direct:
        call packet
        call direct
        jmp .next
.function:
        ; Any AH=15h function with random registers; buffers in the
        ; scratch area.
        call rand
        push ax
        call rand
        mov si, ax
        call rand
        mov di, ax
        call rand
        mov dx, ax
        call rand
        and ax, 7
        mov cx, ax
        call scratch
        push ds
        pop es
        pop ax
        mov ah, 15h
        int 2Fh
        jmp .next
.name:
        ; A directory-entry name of 255 bytes without a terminator.
        push ds
        pop es
        mov di, DATA
        mov cx, 256
        mov al, 'A'
        rep stosb
        mov byte [DATA], 0FFh
        call rand
        and ax, 0107h
        mov cx, ax
        push ds
        pop es
        mov bx, DATA
        mov si, ds
        call scratch
        mov di, bx
        mov bx, DATA
        mov ax, 150Fh
        int 2Fh
.next:  push ds
        pop es
        pop cx
        inc word [done]
        dec cx
        jnz round

        mov ax, [done]
        PUT ax                      ; 0: ROUNDS
        mov dx, name
        SAVE_RESULTS

commands db 03h, 0Ch, 80h, 82h, 84h, 85h, 88h, 0FFh
; Transfer addresses: ROM, the top of real-mode memory, the end of this
; segment's scratch area, the callback area; the rest in the scratch area.
targets dd 0F0000000h, 0FFFFFFF0h, 0E000EFF0h, 0C8000000h
        dd 0, 0, 0, 0
seed    dw 1234h
done    dw 0
name    db "CDHOST.BIN", 0
rec     dw 0
results times 4 dw 0
