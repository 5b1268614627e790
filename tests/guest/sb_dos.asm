; A DOS program that finds the Sound Blaster as games do: it reads the
; BLASTER variable of its environment (A base, I interrupt, D DMA channel,
; T type), resets the DSP there, asks for the version, hooks the interrupt
; through INT 21h, plays a 90 ms single-cycle block of 8-bit samples through
; the DMA channel and waits (by the BIOS tick count, up to a second) for the
; block's interrupt. It writes SB.BIN: base (word), interrupt, DMA channel,
; type, reset answer, major, minor, interrupts seen, and a word of the
; ticks waited; a missing BLASTER variable leaves all of it zero.
        org 100h
        mov ax, [2Ch]           ; environment segment
        mov es, ax
        xor di, di
.var:   cmp byte [es:di], 0
        je .write               ; end of the environment: no BLASTER
        mov si, name
        mov cx, name_len
        push di
        repe cmpsb
        je .found
        pop di
.skip:  inc di                  ; to the next string
        cmp byte [es:di-1], 0
        jne .skip
        jmp .var

.found: pop ax                  ; ES:DI: the value
.token: mov al, [es:di]
        inc di
        or al, al
        jz .parsed
        and al, 0DFh            ; upper case
        cmp al, 'A'
        je .base
        cmp al, 'I'
        je .irq
        cmp al, 'D'
        je .dma
        cmp al, 'T'
        je .type
        jmp .token
.base:  call hex
        mov [r_base], ax
        mov [sb_port], ax
        jmp .token
.irq:   call dec
        mov [r_irq], al
        jmp .token
.dma:   call dec
        mov [r_dma], al
        jmp .token
.type:  call dec
        mov [r_type], al
        jmp .token

.parsed:
        push cs
        pop es
        call sb_reset
        mov [r_reset], al
        cmp al, 0AAh
        jne .write
        mov al, 0E1h
        call sb_write
        call sb_read
        mov [r_major], al
        call sb_read
        mov [r_minor], al

        ; The interrupt vector: lines 0-7 at 08h, 8-15 at 70h.
        mov al, [r_irq]
        add al, 8
        cmp byte [r_irq], 8
        jb .vec
        add al, 70h - 16
.vec:   mov [vector], al
        mov ah, 35h
        int 21h
        mov [old_vector], bx
        mov [old_vector+2], es
        push cs
        pop es
        mov al, [r_irq]
        mov bx, irq_handler
        call hook_irq
        sti

        ; The samples: 2000 bytes that must not cross a 64 KB page.
        mov ax, cs
        mov dx, 16
        mul dx                  ; DX:AX = linear address of CS:0
        add ax, samples
        adc dx, 0
        mov bx, ax
        add bx, 2000
        jnc .inpage
        add ax, 2000            ; the second half of the area is in the next page
        adc dx, 0
.inpage:
        mov cl, [r_dma]
        mov [dma_rec], cl
        mov [dma_rec+2], dl     ; page
        mov [dma_rec+3], ax     ; address
        mov si, dma_rec
        call dma_program
        mov si, play
        call sb_send

        push ds
        mov ax, 40h
        mov ds, ax
        mov bx, [6Ch]
        pop ds
.wait:  cmp byte [r_irqs], 0
        jne .done
        push ds
        mov ax, 40h
        mov ds, ax
        mov ax, [6Ch]
        pop ds
        sub ax, bx
        mov [r_ticks], ax
        cmp ax, 18
        jb .wait
.done:  cli
        mov al, [r_irq]         ; mask the line again, give the vector back
        call mask_irq
        push ds
        mov ah, 25h
        mov al, [vector]
        lds dx, [old_vector]
        int 21h
        pop ds
        sti

.write: mov ah, 3Ch
        xor cx, cx
        mov dx, file
        int 21h
        jc .exit
        mov bx, ax
        mov ah, 40h
        mov cx, results_len
        mov dx, results
        int 21h
        mov ah, 3Eh
        int 21h
.exit:  mov ax, 4C00h
        int 21h

; A hexadecimal number at ES:DI into AX.
hex:    xor ax, ax
.digit: mov dl, [es:di]
        cmp dl, '0'
        jb .end
        cmp dl, '9'
        jbe .num
        and dl, 0DFh
        cmp dl, 'A'
        jb .end
        cmp dl, 'F'
        ja .end
        sub dl, 'A' - 10
        jmp .add
.num:   sub dl, '0'
.add:   shl ax, 4
        or al, dl
        inc di
        jmp .digit
.end:   ret

; A decimal number at ES:DI into AL.
dec:    xor ax, ax
.digit: mov dl, [es:di]
        sub dl, '0'
        cmp dl, 9
        ja .end
        mov dh, 10
        mul dh
        add al, dl
        inc di
        jmp .digit
.end:   ret

; Masks interrupt line AL again.
mask_irq:
        mov cl, al
        mov dx, 21h
        cmp cl, 8
        jb .m
        mov dx, 0A1h
        sub cl, 8
.m:     mov ah, 1
        shl ah, cl
        in al, dx
        or al, ah
        out dx, al
        ret

irq_handler:
        push ax
        push dx
        mov dx, [cs:sb_port]
        add dx, 0Eh
        in al, dx
        inc byte [cs:r_irqs]
        mov al, [cs:r_irq]
        call irq_eoi
        pop dx
        pop ax
        iret

name        db "BLASTER="
name_len    equ $ - name
file        db "SB.BIN", 0
play        db 6, 0D1h, 40h, 0D3h, 14h, 0CFh, 07h, 0   ; 22222 Hz, 2000 bytes
dma_rec     db 1, 48h, 0
            dw 0, 1999
vector      db 0
old_vector  dd 0

results:
r_base      dw 0
r_irq       db 0
r_dma       db 0
r_type      db 0
r_reset     db 0
r_major     db 0
r_minor     db 0
r_irqs      db 0
r_ticks     dw 0
results_len equ $ - results

%include "sb_lib.inc"

samples:
%assign i 0
%rep 4000
        db 128 + ((i / 11) % 2) * 80 - 40
%assign i i + 1
%endrep
