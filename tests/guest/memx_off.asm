; With XMS and EMS switched off: INT 2Fh AX=4300h unanswered, no EMMXXXX0
; device or name, INT 4Bh still there, INT 15h AH=88h reporting extended
; memory. Results go to OFF.BIN as words.
        org 100h
        jmp start
%include "memx_lib.inc"

start:
        mov word [rec], results
        mov ax, 4300h
        int 2Fh
        PUT ax                      ; 0: 4300h (AL stays 0)
        mov ax, 3D00h
        mov dx, emm_name
        int 21h
        sbb ax, ax
        PUT ax                      ; 1: FFFFh (no such device)
        call emm_named
        PUT ax                      ; 2: 0
        mov ax, 8102h
        int 4Bh
        sbb bx, bx
        PUT bx                      ; 3: FFFFh (carry)
        PUT ax                      ; 4: 1
        mov ah, 88h
        int 15h
        PUT ax                      ; 5: 15360 KB with 16 MB
        mov dx, name
        SAVE_RESULTS

name    db "OFF.BIN", 0
rec     dw 0
results times 16 dw 0
