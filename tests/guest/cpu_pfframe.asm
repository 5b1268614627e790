; Page faults seen by the guest's handler: the frame's IP is the faulting
; instruction's first prefix (in the middle of a slice), the error code 2 and
; CR2 the address. The handler logs each fault, then does what the case asks:
; make the table entry present (FIXADDR / FIXVAL) and move the frame's IP on
; by SKIP. Four cases: a read and a write whose entries it fixes, a read it
; skips without fixing, and an ADD to memory it fixes and skips (the skipped
; instruction must not write). Runs in 16-bit protected mode with paging,
; then goes back to real mode. Log at physical 18100h (IP, error code,
; CR2 per fault, 8 bytes each), the fault count at 18000h, results from
; 18004h; the word at 102h points at the table of the expected IPs, whose
; count stands at 104h. Ends with HLT.
        org 100h
%include "cpu_pf_setup.inc"
RES     equ 18000h
LOG     equ 18100h
FIXADDR equ 18200h
FIXVAL  equ 18204h
SKIP    equ 18208h
        jmp short main
        dw expect, EXPECT_COUNT
main:   cli
        pf_build_tables                 ; 400000h-7FFFFFh: every entry missing
        pf_enter_paging
pm16:   mov ax, 10h
        mov ds, ax
        mov es, ax
        mov word [dword RES], 0
        mov dword [dword 30000h], 0CAFEBABEh
        mov dword [dword 33000h], 1
        ; 1: a read; the handler fixes the entry and returns to the instruction
        mov dword [dword FIXADDR], PT1 + 0
        mov dword [dword FIXVAL], 30000h | 3
        mov word [dword SKIP], 0
        xor eax, eax
        inc eax
        inc eax
fa:     mov eax, [dword 400000h]
        mov [dword RES+4], eax          ; CAFEBABEh
        ; 2: a write behind a segment override
        mov dword [dword FIXADDR], PT1 + 4
        mov dword [dword FIXVAL], 32000h | 3
fb:     mov dword [es:dword 401008h], 55AA55AAh
        mov eax, [dword 32008h]
        mov [dword RES+8], eax          ; 55AA55AAh
        ; 3: the handler skips the read and leaves the entry missing
        mov dword [dword FIXADDR], 0
        mov word [dword SKIP], fc_end - fc
        mov ebx, 12345678h
fc:     mov ebx, [dword 402000h]
fc_end: mov [dword RES+12], ebx         ; 12345678h
        ; 4: the handler fixes the entry and skips the ADD: memory keeps 1
        mov dword [dword FIXADDR], PT1 + 12
        mov dword [dword FIXVAL], 33000h | 3
        mov word [dword SKIP], fd_end - fd
fd:     add [dword 403000h], ebx
fd_end: mov eax, [dword 403000h]        ; mapped now
        mov [dword RES+16], eax         ; 1
        mov word [dword RES+20], 0600Dh
        ; back to real mode
        pf_leave_paging
        hlt

; page-fault handler (286 interrupt gate): log IP, error code and CR2, fix
; the entry the case names, move the frame's IP on by SKIP
pf:     push bp
        mov bp, sp
        push eax
        push ebx
        movzx ebx, word [dword RES]
        inc word [dword RES]
        mov ax, [bp+4]                  ; frame IP
        mov [dword LOG + ebx * 8], ax
        mov ax, [bp+2]                  ; error code
        mov [dword LOG + ebx * 8 + 2], ax
        mov eax, cr2
        mov [dword LOG + ebx * 8 + 4], eax
        mov ebx, [dword FIXADDR]
        test ebx, ebx
        jz .nofix
        mov eax, [dword FIXVAL]
        mov [ebx], eax
.nofix: mov ax, [dword SKIP]
        add [bp+4], ax
        pop ebx
        pop eax
        pop bp
        add sp, 2                       ; the error code
        iret

expect  dw fa, fb, fc, fd
EXPECT_COUNT equ ($ - expect) / 2

%include "cpu_pf_tables.inc"
