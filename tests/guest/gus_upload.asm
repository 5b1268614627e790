; Uploads two 4 KB blocks into the Gravis Ultrasound's DRAM by DMA on
; channel 3 as a driver does: the DRAM address in register 42h, the 8237
; programmed and unmasked, then register 41h started with the terminal-count
; interrupt (IRQ 5) and sign inversion on. The first block is 8-bit data
; (every byte inverted) at 10000h, the second 16-bit data (high bytes
; inverted) at 20000h. Each interrupt reads the status port and register
; 41h, as the acknowledgement.
;   R(0) IRQ status seen, R(1) register 41h read in the interrupt,
;   R(2) register 41h read again, R(3) 8237 status low nibble,
;   R(4), R(5) wrong bytes in the first and second block, R(6) interrupts
%include "bios_lib.inc"
%include "gus_lib.inc"

start:
        push cs
        pop ds
        cli
        call gus_detect
        mov ax, 2000h           ; the block: bytes 0, 7, 14, ... at 20000h
        mov es, ax
        xor di, di
        mov cx, 4096
        xor al, al
.fill:  stosb
        add al, 7
        loop .fill
        mov ax, irq5
        call gus_hook_irq5
        sti
        mov bx, 1000h           ; DRAM 10000h
        mov ah, 0A1h            ; enable, terminal-count interrupt, invert
        call upload
        mov al, 41h
        call gus_get8
        mov [R(2)], al
        in al, 08h
        and al, 0Fh
        mov [R(3)], al
        mov bx, 2000h           ; DRAM 20000h
        mov ah, 0E1h            ; the same with 16-bit data
        call upload
        cli
        ; compare both blocks with the source
        xor bx, bx
.check: imul ax, bx, 7          ; the plain byte in AL
        mov ah, al
        xor ah, 80h             ; first block: inverted
        mov cl, 1
        call gus_peek
        cmp al, ah
        je .first_ok
        inc word [R(4)]
.first_ok:
        imul ax, bx, 7
        mov ah, al
        test bl, 1
        jz .even
        xor ah, 80h
.even:  mov cl, 2
        call gus_peek
        cmp al, ah
        je .second_ok
        inc word [R(5)]
.second_ok:
        inc bx
        cmp bx, 4096
        jb .check
        CHECK 1, word [R(6)], 2
        jmp done

; upload: the block at 20000h to DRAM BX x 16 with register 41h := AH
upload:
        mov byte [irq_seen], 0
        push ax
        mov al, 42h
        call gus_set16
        mov al, 07h             ; mask channel 3
        out 0Ah, al
        xor al, al
        out 0Ch, al
        mov al, 4Bh             ; single, memory to device, channel 3
        out 0Bh, al
        xor al, al              ; address 0000h in page 2
        out 06h, al
        out 06h, al
        mov al, 2
        out 82h, al
        mov al, 0FFh            ; 4096 bytes
        out 07h, al
        mov al, 0Fh
        out 07h, al
        mov al, 03h             ; unmask channel 3
        out 0Ah, al
        pop ax
        mov al, 41h
        call gus_set8
        mov cx, 0FFFFh
.wait:  cmp byte [irq_seen], 0
        jne .seen
        loop .wait
.seen:  ret

irq5:   push ax
        push dx
        GUS_PORT 6
        in al, dx
        mov [cs:R(0)], al
        mov al, 41h
        call gus_get8
        mov [cs:R(1)], al
        inc word [cs:R(6)]
        mov byte [cs:irq_seen], 1
        mov al, 20h
        out 20h, al
        pop dx
        pop ax
        iret

%include "bios_lib_end.inc"

irq_seen db 0
