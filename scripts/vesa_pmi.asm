; The VESA 2.0 protected-mode interface of the video BIOS ROM (142 bytes):
; a table of the offsets of its three routines, then their 32-bit code.
; Assembled once (nasm -f bin scripts/vesa_pmi.asm -o vesa_pmi.bin); the
; bytes are in video/int10_vesa.cpp.
        bits 32
        org 0
        dw set_window, set_display_start, set_palette
        dw 0                            ; no port or memory list

set_window:                             ; DL = bank
        push edx
        push eax
        mov al, 6Ah
        mov ah, dl
        mov dx, 3D4h
        out dx, ax
        pop eax
        pop edx
        ret

        times 19h - ($ - $$) db 90h
set_display_start:                      ; CX = start bits 0-15, DL = bits 16-20
        push edx
        push eax
        mov dx, 3DAh
.busy:  in al, dx
        test al, 1
        jnz .busy
        mov dx, 3D4h
        mov al, 0Dh
        mov ah, cl
        out dx, ax
        mov al, 0Ch
        mov ah, ch
        out dx, ax
        pop eax
        pop edx
        push edx
        push eax
        mov al, 69h
        mov ah, dl
        mov dx, 3D4h
        out dx, ax
        test bl, 80h
        jz .done
        mov dx, 3DAh
.retrace:
        in al, dx
        test al, 8
        jz .retrace
.done:  pop eax
        pop edx
        ret

        times 57h - ($ - $$) db 90h
set_palette:                            ; DL = first, ECX = count, ES:EDI = table
        push edx                        ; EAX, ECX and EDI are not kept
        mov ah, dl
        test bl, 80h
        jz .load
        mov dx, 3DAh
.in_retrace:
        in al, dx
        test al, 8
        jnz .in_retrace
.no_retrace:
        in al, dx
        test al, 8
        jz .no_retrace
.load:  mov al, ah
        mov dx, 3C8h
        out dx, al
        inc dx
        jecxz .end
.entry: mov al, [es:edi + 2]
        out dx, al
        mov al, [es:edi + 1]
        out dx, al
        mov al, [es:edi]
        out dx, al
        add edi, 4
        loop .entry
.end:   pop edx
        ret

        times 142 - ($ - $$) db 90h
