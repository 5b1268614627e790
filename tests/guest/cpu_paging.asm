; Paging on with an identity map of the first 4 MB and linear 400000h mapped
; to physical 30000h; after the table entry moves to 31000h, INVLPG makes the
; new mapping take effect. A read of 800000h, whose directory entry is
; missing, takes a page fault; the handler maps it through the same table
; (so to 31000h) and the read completes. Runs in 16-bit protected mode with a flat data
; segment, then goes back to real mode. Results at physical 18000h
; (1000:8000h); ends with HLT.
        org 100h
PD      equ 20000h
PT0     equ 21000h
PT1     equ 22000h
        cli
        ; page directory and tables, written in real mode through ES
        mov ax, PD >> 4
        mov es, ax
        xor di, di
        mov cx, 3 * 1024        ; clear PD, PT0, PT1 (3 pages of dwords)
        xor eax, eax
.clear: mov [es:di], eax
        add di, 4
        jnz .same
        mov ax, es
        add ax, 1000h
        mov es, ax
        xor eax, eax
.same:  loop .clear
        mov ax, PD >> 4
        mov es, ax
        mov dword [es:0], PT0 | 3
        mov dword [es:4], PT1 | 3
        mov ax, PT0 >> 4
        mov es, ax
        xor di, di
        mov eax, 3
        mov cx, 1024
.ident: mov [es:di], eax
        add eax, 1000h
        add di, 4
        loop .ident
        mov ax, PT1 >> 4
        mov es, ax
        mov dword [es:0], 30000h | 3
        ; protected mode with paging
        lgdt [gdtr]
        lidt [idtr]
        mov eax, PD
        mov cr3, eax
        mov eax, cr0
        or eax, 80000001h
        mov cr0, eax
        jmp 08h:pm16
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
        mov eax, cr0
        and eax, 7FFFFFFEh
        mov cr0, eax
        jmp 1000h:rm
rm:     lidt [rmidt]
        mov ax, 1000h
        mov ds, ax
        mov es, ax
        mov word [800Ch], 0600Dh
        hlt

; page-fault handler (286 interrupt gate): map 800000h, drop the error code
pf:     mov dword [dword PD + 8], PT1 | 3
        inc word [dword 18014h]
        add sp, 2
        iret

%include "cpu_pf_tables.inc"
