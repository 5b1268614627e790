; Arithmetic flags across a guest page fault. Paging on with the first 4 MB
; mapped one to one; the directory entries for 800000h and C00000h are
; missing, and the handler maps both through the same table. A CMP right
; before each faulting load sets the flags; the handler stores the FLAGS of
; its frame, does arithmetic of its own and returns. Runs in 16-bit
; protected mode with a flat data segment, then goes back to real mode.
; Results at physical 18000h (1000:8000h):
;   +0  FLAGS after the first faulting load      +2  SETO after it
;   +3  SETNZ after it                           +4  FLAGS after the second
;   +6  SETNC after the second                   +7  SETZ after the second
;   +8  number of faults                         +16 frame FLAGS, first fault
;   +18 frame FLAGS, second fault
; Ends with HLT.
        org 100h
%include "cpu_pf_setup.inc"
        cli
        pf_build_tables
        pf_enter_paging
pm16:   mov ax, 10h
        mov ds, ax
        mov es, ax
        ; 80h - 1 = 7Fh: OF and AF set; CF, ZF, SF and PF clear
        mov al, 80h
        cmp al, 1
        mov ecx, [dword 800000h]        ; page fault, then the load
        pushf
        pop word [dword 18000h]
        seto [dword 18002h]
        setnz [dword 18003h]
        ; 7 - 7 = 0: ZF and PF set, the rest clear
        mov bl, 7
        cmp bl, 7
        mov cx, [dword 0C00000h]        ; page fault, then the load
        pushf
        pop word [dword 18004h]
        setnc [dword 18006h]
        setz [dword 18007h]
        ; back to real mode
        pf_leave_paging
        hlt

; page-fault handler (286 interrupt gate): maps the directory entry of CR2
; to the table of the first 4 MB, stores the frame's FLAGS, drops the error
; code. Frame: BP+2 error code, +4 IP, +6 CS, +8 FLAGS.
pf:     push bp
        mov bp, sp
        push eax
        push ebx
        inc word [dword 18008h]
        mov eax, cr2
        shr eax, 22                     ; 2 or 3
        mov ebx, eax
        mov dword [ebx*4 + PD], PT0 | 3
        mov ax, [bp+8]
        mov [ebx*2 + 18010h - 4], ax    ; 18010h or 18012h
        mov al, 0FFh
        add al, 0FFh                    ; the handler's own flags: CF, SF, AF
        pop ebx
        pop eax
        pop bp
        add sp, 2
        iret

%include "cpu_pf_tables.inc"
