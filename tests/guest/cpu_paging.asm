; Paging on with an identity map of the first 4 MB and linear 400000h mapped
; to physical 30000h; after the table entry moves to 31000h, INVLPG makes the
; new mapping take effect. A read of 800000h, whose directory entry is
; missing, takes a page fault; the handler maps it through the same table
; (so to 31000h) and the read completes. Runs in 16-bit protected mode with a flat data
; segment, then goes back to real mode. Results at physical 18000h
; (1000:8000h); ends with HLT.
        org 100h
%include "cpu_pf_setup.inc"
        cli
        pf_build_tables
        mov ax, PT1 >> 4
        mov es, ax
        mov dword [es:0], 30000h | 3
        ; protected mode with paging
        pf_enter_paging
pm16:   mov ax, 10h
        mov ds, ax
        mov es, ax
        mov dword [dword 400000h], 0CAFEBABEh   ; lands at physical 30000h
        mov eax, [dword 30000h]                 ; identity read
        mov [dword 18000h], eax
        ; move the mapping to 31000h; INVLPG drops the old translation
        mov dword [dword PT1], 31000h | 3
        invlpg [dword 400000h]
        mov dword [dword 400000h], 11111111h    ; lands at physical 31000h
        mov eax, [dword 30000h]
        mov [dword 18004h], eax                 ; still CAFEBABEh
        mov eax, [dword 31000h]
        mov [dword 18008h], eax                 ; 11111111h
        mov eax, [dword 800000h]                ; page fault, then 11111111h
        mov [dword 18010h], eax
        ; back to real mode
        pf_leave_paging
        mov word [800Ch], 0600Dh
        hlt

; page-fault handler (286 interrupt gate): map 800000h, drop the error code
pf:     mov dword [dword PD + 8], PT1 | 3
        inc word [dword 18014h]
        add sp, 2
        iret

%include "cpu_pf_tables.inc"
