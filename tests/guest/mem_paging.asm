; Paging in protected mode: an identity map of the first 4 MB built at
; 200000h, accessed and dirty bits set by the page walk, a remapped page made
; visible with INVLPG, and a page fault on a missing table entry whose
; handler maps the page and returns, after which the access completes.
; Results as in pmode_lib.inc (EAX = first failed check, 0 when all passed).
%include "pmode_lib.inc"

PD          equ 200000h         ; page directory (physical = linear)
PT          equ 201000h         ; page table for linear 0-4 MB
MISSING     equ 300h            ; linear page left out of the table

pm_main:
        mov ax, SEL_FLAT
        mov es, ax
        mov edi, PT
        mov eax, 3                      ; present, writable
        mov ecx, 1024
.fill:  mov [es:edi], eax
        add eax, 1000h
        add edi, 4
        dec ecx
        jnz .fill
        mov dword [es:PT + MISSING * 4], 0
        mov dword [es:PD], PT | 3       ; the other entries were never touched: zero
        mov dword [es:(MISSING << 12) + 10h], 0CAFEBABEh
        mov dword [es:320000h], 11112222h
        mov ecx, 14
        mov eax, pf_handler
        mov dl, 8Eh
        call set_gate

        mov eax, PD
        mov cr3, eax
        mov eax, cr0
        or eax, 80000000h
        mov cr0, eax

        ; 1: the identity map
        mov dword [es:123456h], 87654321h
        EXPECT 1, dword [es:123456h], 87654321h
        ; 2, 3: the walk set accessed and dirty in both entries
        mov eax, [es:PD]
        and eax, 60h
        EXPECT 2, eax, 60h
        mov eax, [es:PT + 123h * 4]
        and eax, 60h
        EXPECT 3, eax, 60h
        ; 4, 5: a changed table entry shows after INVLPG
        EXPECT 4, dword [es:310000h], 0
        mov dword [es:PT + 310h * 4], 320003h
        invlpg [es:310000h]
        EXPECT 5, dword [es:310000h], 11112222h
        ; 6-10: page fault, handled, then the access completes
        mov eax, [es:(MISSING << 12) + 10h]
        EXPECT 6, eax, 0CAFEBABEh
        EXPECT 7, dword [pf_count], 1
        EXPECT 8, dword [pf_cr2], (MISSING << 12) + 10h
        EXPECT 9, dword [pf_error], 2
        mov eax, [es:PT + MISSING * 4]
        and eax, 60h
        EXPECT 10, eax, 60h
        ; 11: paging off, linear is physical again
        mov eax, cr0
        and eax, 7FFFFFFFh
        mov cr0, eax
        EXPECT 11, dword [es:310000h], 0
        EXPECT 12, dword [es:320000h], 11112222h
        jmp pm_exit

pf_handler:
        push eax
        push ds
        push es
        mov ax, SEL_DATA32
        mov ds, ax
        mov ax, SEL_FLAT
        mov es, ax
        mov eax, [esp + 12]             ; error code
        mov [pf_error], eax
        mov eax, cr2
        mov [pf_cr2], eax
        inc dword [pf_count]
        mov dword [es:PT + MISSING * 4], (MISSING << 12) | 3
        pop es
        pop ds
        pop eax
        add esp, 4                      ; drop the error code
        iretd

        align 4
pf_count    dd 0
pf_cr2      dd 0
pf_error    dd 0

        align 8
gdt:
        GDT_STANDARD
gdt_end:
