; Segment loads in protected mode: selectors past the table limit, null
; selectors with any RPL, not-present segments, SS rules, 32-bit and 16-bit
; stack arithmetic, LDT lookups.
%include "pmode_lib.inc"

SEL_ABSENT  equ 48h     ; data segment, not present
SEL_LDT     equ 50h     ; LDT with two entries
SEL_LDATA   equ 04h     ; LDT entry 0: data at the program's offset 100h

pm_main:
        ; 1: a selector beyond the GDT limit is not present (#NP, index)
        mov ax, SEL_DATA32
        mov ds, ax
        RESUME .after1
        mov ax, 1F8h
        mov ds, ax
.after1:
        EXPECT 1, dword [exc_vector], 11
        EXPECT 2, dword [exc_error], 1F8h
        mov ax, ds
        EXPECT 3, ax, SEL_DATA32

        ; 4: an entry cut in half by the limit is outside the table
        mov word [gdt_ptr], SEL_DATA3 - 3 + 3   ; limit 3Bh: entry 38h cut
        lgdt [gdt_ptr]
        RESUME .after4
        mov ax, SEL_CODE3                       ; 30h-37h: inside
        mov es, ax
.after4:
        EXPECT 4, dword [exc_vector], 0FFh
        RESUME .after5
        mov ax, SEL_DATA3
        mov es, ax
.after5:
        EXPECT 5, dword [exc_vector], 11
        EXPECT 6, dword [exc_error], SEL_DATA3 - 3
        mov word [gdt_ptr], gdt_end - gdt - 1
        lgdt [gdt_ptr]

        ; 7: null selectors 0-3 load into DS, ES, FS and GS without a fault
        mov dword [exc_count], 0
        xor ebx, ebx
.nulls:
        mov ax, SEL_DATA32
        mov ds, ax
        mov es, bx
        mov fs, bx
        mov gs, bx
        push ebx
        mov ds, bx
        mov ax, SEL_DATA32
        mov ds, ax
        pop ebx
        mov ax, es
        EXPECT 7, ax, bx
        mov ax, fs
        EXPECT 8, ax, bx
        mov ax, gs
        EXPECT 9, ax, bx
        inc ebx
        cmp ebx, 4
        jb .nulls
        EXPECT 10, dword [exc_count], 0

        ; 11: a not-present data segment raises #NP with the index (RPL off)
        RESUME .after11
        mov ax, SEL_ABSENT + 3
        mov fs, ax
.after11:
        EXPECT 11, dword [exc_vector], 11
        EXPECT 12, dword [exc_error], SEL_ABSENT

        ; 13: SS with a code segment raises #GP with the index
        RESUME .after13
        mov ax, SEL_CODE32
        mov ss, ax
.after13:
        EXPECT 13, dword [exc_vector], 13
        EXPECT 14, dword [exc_error], SEL_CODE32
        mov ax, ss
        EXPECT 15, ax, SEL_DATA32

        ; 16: SS with B set: pushes use ESP
        mov ebp, esp
        mov esp, 10000h
        push dword 12345678h
        mov ebx, esp
        mov esp, ebp
        EXPECT 16, ebx, 0FFFCh
        EXPECT 17, dword [0FFFCh], 12345678h
        ; 18: SS without B: pushes use SP, the upper half of ESP stays
        mov ax, SEL_DATA16
        mov ss, ax
        mov esp, 10000h
        push dword 9ABCDEF0h
        mov ebx, esp
        mov ax, SEL_DATA32
        mov ss, ax
        mov esp, ebp
        EXPECT 18, ebx, 1FFFCh
        EXPECT 19, dword [0FFFCh], 9ABCDEF0h

        ; 20: LDT lookups
        mov eax, [load_base]
        add eax, 100h
        mov [ldt_table + 2], ax
        shr eax, 16
        mov [ldt_table + 4], al
        mov [ldt_table + 7], ah
        mov ax, SEL_LDT
        lldt ax
        sldt bx
        EXPECT 20, bx, SEL_LDT
        mov ax, SEL_LDATA
        mov es, ax
        EXPECT 21, byte [es:0], 0FAh          ; the program's first byte (CLI)
        RESUME .after22
        mov ax, 0Ch                           ; LDT entry 1: beyond its limit
        mov es, ax
.after22:
        EXPECT 22, dword [exc_vector], 11
        EXPECT 23, dword [exc_error], 0Ch
        jmp pm_exit

        align 8
gdt:
        GDT_STANDARD
        DESC 0, 0FFFFh, 12h, 0                ; 48h: not present
        DESC OFS(ldt_table), 7, 82h, 0             ; 50h: LDT, one entry
gdt_end:

ldt_table:
        DESC 0, 0FFFFh, 92h, 0
        DESC 0, 0FFFFh, 92h, 0
