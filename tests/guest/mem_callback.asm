; Callback round trip: INT 60h reaches a host service that reports through
; the carry flag of the interrupt frame; then an unregistered callback number
; (FE 38 FF FF) raises exception 6 with IP at the opcode. Far-called by the
; test; ends with RETF. Results live at fixed offsets after the jump.
        org 100h
        jmp short start
        align 4
result_cf   db 0            ; 104h: 1 when INT 60h returned with CF set
result_nc   db 0            ; 105h: 1 when the second INT 60h returned with CF clear
result_ax   dw 0            ; 106h: AX from the service
ud_count    dw 0            ; 108h: exception 6 entries
ud_ip       dw 0            ; 10Ah: IP pushed by exception 6
ud_cs       dw 0            ; 10Ch: CS pushed by exception 6
ud_at       dw bad_callback ; 10Eh: where the opcode is
done        db 0            ; 110h: 1 when the program reached its end

start:  push ds
        push cs
        pop ds
        mov ax, 1234h
        stc
        cmc                     ; CF clear going in
        int 60h                 ; the service sets CF in the frame
        jnc .no_cf
        mov byte [result_cf], 1
.no_cf: mov [result_ax], ax
        stc                     ; CF set going in
        int 60h                 ; second call: the service clears CF
        jc .cf_left
        mov byte [result_nc], 1
.cf_left:
        xor ax, ax
        mov es, ax
        mov word [es:6 * 4], ud_handler
        mov [es:6 * 4 + 2], cs
bad_callback:
        db 0FEh, 38h, 0FFh, 0FFh
        mov byte [done], 1
        pop ds
        retf

ud_handler:
        push bp
        mov bp, sp
        inc word [cs:ud_count]
        mov ax, [bp + 2]
        mov [cs:ud_ip], ax
        mov ax, [bp + 4]
        mov [cs:ud_cs], ax
        add word [bp + 2], 4    ; go on after the bad opcode
        pop bp
        iret
