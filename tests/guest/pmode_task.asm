; Hardware task switches: JMP to a TSS whose image has NT set and back
; through its back link with IRETD; CALL to a TSS (NT and back link set by
; the call) and IRETD back. Registers, busy bits and saved images.
%include "pmode_lib.inc"

SEL_TSS1    equ 48h
SEL_TSS2    equ 50h

; fill a TSS: base label, EIP, EFLAGS, stack top
%macro SETUP_TSS 4
        mov dword [%1 + 00h], SEL_TSS0          ; back link
        mov dword [%1 + 1Ch], 0                 ; CR3
        mov dword [%1 + 20h], %2
        mov dword [%1 + 24h], %3
        mov dword [%1 + 28h], 0A0A0A0Ah         ; EAX
        mov dword [%1 + 2Ch], 0C0C0C0Ch         ; ECX
        mov dword [%1 + 30h], 0D0D0D0Dh         ; EDX
        mov dword [%1 + 34h], 0B0B0B0Bh         ; EBX
        mov dword [%1 + 38h], %4                ; ESP
        mov dword [%1 + 3Ch], 0                 ; EBP
        mov dword [%1 + 40h], 51515151h         ; ESI
        mov dword [%1 + 44h], 0D1D1D1D1h        ; EDI
        mov dword [%1 + 48h], SEL_DATA32        ; ES
        mov dword [%1 + 4Ch], SEL_CODE32        ; CS
        mov dword [%1 + 50h], SEL_DATA32        ; SS
        mov dword [%1 + 54h], SEL_DATA32        ; DS
        mov dword [%1 + 58h], SEL_DATA32        ; FS
        mov dword [%1 + 5Ch], SEL_DATA32        ; GS
        mov dword [%1 + 60h], 0                 ; LDT
%endmacro

; type of a GDT entry (low nibble of the access byte)
%macro DESC_TYPE 2
        movzx %1, byte [gdt + (%2) + 5]
        and %1, 0Fh
%endmacro

pm_main:
        SETUP_TSS tss1, task1, 4002h, task1_stack_top
        SETUP_TSS tss2, task2, 0002h, task2_stack_top

        ; --- JMP to task 1, back through NT ---
        mov eax, 11111111h
        mov ecx, 22222222h
        mov esi, 33333333h
        mov ebp, 44444444h
        jmp SEL_TSS1:0
.back1:
        EXPECT 20, eax, 11111111h
        EXPECT 21, ecx, 22222222h
        EXPECT 22, esi, 33333333h
        EXPECT 23, ebp, 44444444h
        EXPECT 24, esp, stack0_top
        str ax
        EXPECT 25, ax, SEL_TSS0
        pushfd
        pop eax
        and eax, 4000h
        EXPECT 26, eax, 0
        EXPECT 27, dword [task1_ran], 1
        ; task 1's image: EIP after its IRETD, NT clear (it was left by IRET)
        EXPECT 28, dword [tss1 + 20h], task1_after_iret
        mov eax, [tss1 + 24h]
        and eax, 4000h
        EXPECT 29, eax, 0
        EXPECT 30, dword [tss1 + 28h], 0A0A0A0Ah
        DESC_TYPE eax, SEL_TSS1
        EXPECT 31, eax, 9                       ; no longer busy

        ; --- CALL task 2, back with IRETD ---
        mov eax, 55555555h
        mov edi, 66666666h
        call SEL_TSS2:0
.back2:
        EXPECT 40, eax, 55555555h
        EXPECT 41, edi, 66666666h
        str ax
        EXPECT 42, ax, SEL_TSS0
        EXPECT 43, dword [task2_ran], 1
        EXPECT 44, dword [tss2 + 0], SEL_TSS0   ; back link written by CALL
        jmp pm_exit

task1:
        mov dword [task1_ran], 1
        EXPECT 1, eax, 0A0A0A0Ah
        EXPECT 2, ebx, 0B0B0B0Bh
        EXPECT 3, ecx, 0C0C0C0Ch
        EXPECT 4, edx, 0D0D0D0Dh
        EXPECT 5, esi, 51515151h
        EXPECT 6, edi, 0D1D1D1D1h
        EXPECT 7, esp, task1_stack_top
        str ax
        EXPECT 8, ax, SEL_TSS1
        pushfd
        pop eax
        and eax, 4000h
        EXPECT 9, eax, 4000h                    ; NT from the image
        ; the main task's state went into its TSS
        EXPECT 10, dword [tss0 + 20h], pm_main.back1
        EXPECT 11, dword [tss0 + 28h], 11111111h
        EXPECT 12, dword [tss0 + 40h], 33333333h
        EXPECT 13, dword [tss0 + 4Ch], SEL_CODE32
        ; busy bits: JMP left the main task, entered task 1
        DESC_TYPE eax, SEL_TSS0
        EXPECT 14, eax, 9
        DESC_TYPE eax, SEL_TSS1
        EXPECT 15, eax, 11
        mov eax, 0A0A0A0Ah
        iretd
task1_after_iret:
        FAIL 16
        jmp pm_exit

task2:
        mov dword [task2_ran], 1
        pushfd
        pop eax
        and eax, 4000h
        EXPECT 35, eax, 4000h                   ; NT set by the CALL
        DESC_TYPE eax, SEL_TSS2
        EXPECT 36, eax, 11
        EXPECT 37, dword [tss0 + 20h], pm_main.back2
        iretd
        FAIL 38
        jmp pm_exit

        align 4
task1_ran       dd 0
task2_ran       dd 0

        align 8
tss1:   times 68h db 0
tss2:   times 68h db 0
        times 512 db 0
task1_stack_top:
        times 512 db 0
task2_stack_top:

        align 8
gdt:
        GDT_STANDARD
        DESC OFS(tss1), 67h, 89h, 0            ; 48h
        DESC OFS(tss2), 67h, 89h, 0            ; 50h
gdt_end:
