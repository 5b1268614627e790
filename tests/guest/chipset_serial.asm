; COM1 seen from a guest program: sets 9600 baud and reads the latch back,
; then sends a message through loopback with the receive interrupt on line 4
; (vector 0Ch); the handler stores each identification value and byte.
        org 100h
        cli
        xor ax, ax
        mov es, ax
        mov word [es:0Ch*4], com1_isr
        mov [es:0Ch*4+2], cs
        in al, 21h
        and al, 0EFh            ; unmask line 4
        out 21h, al

        mov dx, 3FBh
        mov al, 80h             ; DLAB
        out dx, al
        mov dx, 3F8h
        mov al, 0Ch             ; divisor 12: 9600 baud
        out dx, al
        inc dx
        xor al, al
        out dx, al
        mov dx, 3F8h
        in al, dx
        mov [dll], al
        mov dx, 3FBh
        mov al, 03h             ; 8N1, DLAB off
        out dx, al
        mov dx, 3FDh
        in al, dx
        mov [lsr_idle], al
        mov dx, 3FAh
        in al, dx
        mov [iir_idle], al

        mov dx, 3FCh
        mov al, 18h             ; loopback and OUT2
        out dx, al
        mov dx, 3F9h
        mov al, 01h             ; received-data interrupt
        out dx, al
        sti

        mov si, message
send:   lodsb
        test al, al
        jz sent
        mov bl, [count]
        mov dx, 3F8h
        out dx, al
        mov cx, 0FFFFh
poll:   cmp [count], bl         ; the handler takes the byte
        jne send
        loop poll
        jmp sent                ; no interrupt came
sent:   cli
        mov dx, 3FAh
        in al, dx
        mov [iir_end], al
        hlt

com1_isr:
        push ax
        push bx
        push dx
        mov dx, 3FAh
        in al, dx
        xor bh, bh
        mov bl, [cs:count]
        and bl, 0Fh
        mov [cs:iirs+bx], al
        mov dx, 3F8h
        in al, dx
        mov [cs:received+bx], al
        inc byte [cs:count]
        mov al, 20h
        out 20h, al
        pop dx
        pop bx
        pop ax
        iret

message db "Tarvik", 0

        times 100h-($-$$) db 0   ; the results live at 200h
count     db 0
dll       db 0FFh
lsr_idle  db 0FFh
iir_idle  db 0FFh
iir_end   db 0FFh
          times 3 db 0
iirs      times 16 db 0FFh
received  times 16 db 0FFh
