; Hardware task switches: JMP to a TSS whose image has NT set and back
; through its back link with IRETD; CALL to a TSS (NT and back link set by
; the call) and IRETD back; INT n through a task gate; an exception through
; a task gate, with its error code on the new task's stack. Registers, busy
; bits (LTR sets the main task's, read with LAR) and saved images.
%include "pmode_lib.inc"

SEL_TSS1    equ 48h
SEL_TSS2    equ 50h
SEL_TSS3    equ 58h
SEL_TSS4    equ 60h
SEL_TSS5    equ 68h
SEL_TGATE5  equ 70h     ; task gate to SEL_TSS5

; IDT entry as a task gate to a TSS
%macro TASK_GATE 2
        mov dword [idt + (%1) * 8], (%2) << 16
        mov dword [idt + (%1) * 8 + 4], 8500h
%endmacro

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
        ; LTR made the main task busy
        mov ax, SEL_TSS0
        lar eax, ax
        and eax, 0F00h
        EXPECT 70, eax, 0B00h
        DESC_TYPE eax, SEL_TSS0
        EXPECT 71, eax, 11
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
        DESC_TYPE eax, SEL_TSS2
        EXPECT 45, eax, 9                       ; left by IRET
        DESC_TYPE eax, SEL_TSS0
        EXPECT 46, eax, 11

        ; --- INT 70h through a task gate ---
        SETUP_TSS tss3, task3, 0002h, task3_stack_top
        TASK_GATE 70h, SEL_TSS3
        mov ebx, 77777777h
        int 70h
.back3:
        EXPECT 50, ebx, 77777777h
        EXPECT 51, dword [task3_ran], 1
        str ax
        EXPECT 52, ax, SEL_TSS0

        ; --- #GP through a task gate: the error code goes to the new task ---
        SETUP_TSS tss4, task4, 0002h, task4_stack_top
        TASK_GATE 13, SEL_TSS4
        mov ebx, 88888888h
        mov ax, SEL_CODE32
.fault:
        mov ss, ax                              ; #GP(08h)
.back4:
        EXPECT 60, ebx, 88888888h
        EXPECT 61, dword [task4_error], SEL_CODE32
        EXPECT 62, dword [task4_eip], pm_main.fault
        mov ax, ss
        EXPECT 63, ax, SEL_DATA32
        EXPECT 64, esp, stack0_top

        ; --- CALL through a task gate in the GDT, IRETD back ---
        SETUP_TSS tss5, task5, 0002h, task5_stack_top
        mov dword [tss5 + 00h], 0
        mov esi, 99999999h
        call SEL_TGATE5:0
        EXPECT 80, esi, 99999999h
        EXPECT 81, dword [task5_ran], 1
        DESC_TYPE eax, SEL_TSS5
        EXPECT 82, eax, 9
        ; --- JMP through it; the task jumps back ---
        SETUP_TSS tss5, task5_jmp, 0002h, task5_stack_top
        jmp SEL_TGATE5:0
        EXPECT 85, dword [task5_jumped], 1
        str ax
        EXPECT 86, ax, SEL_TSS0
        DESC_TYPE eax, SEL_TSS5
        EXPECT 87, eax, 9
        jmp pm_exit

task5:
        mov dword [task5_ran], 1
        pushfd
        pop eax
        and eax, 4000h
        EXPECT 83, eax, 4000h                   ; nested
        EXPECT 84, dword [tss5 + 0], SEL_TSS0
        iretd
        FAIL 88
        jmp pm_exit

task5_jmp:
        mov dword [task5_jumped], 1
        DESC_TYPE eax, SEL_TSS0
        EXPECT 89, eax, 9
        jmp SEL_TSS0:0
        FAIL 90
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
        DESC_TYPE eax, SEL_TSS0
        EXPECT 34, eax, 11                      ; the caller stays busy
        EXPECT 37, dword [tss0 + 20h], pm_main.back2
        iretd
        FAIL 38
        jmp pm_exit

task3:
        mov dword [task3_ran], 1
        pushfd
        pop eax
        and eax, 4000h
        EXPECT 55, eax, 4000h                   ; NT: entered by an interrupt
        EXPECT 56, dword [tss3 + 0], SEL_TSS0
        EXPECT 57, dword [tss0 + 20h], pm_main.back3
        iretd
        FAIL 58
        jmp pm_exit

task4:
        pop eax                                 ; the error code
        mov [task4_error], eax
        EXPECT 65, esp, task4_stack_top
        mov eax, [tss0 + 20h]                   ; EIP of the faulting MOV SS
        mov [task4_eip], eax
        mov dword [tss0 + 20h], pm_main.back4   ; continue after it
        iretd
        FAIL 66
        jmp pm_exit

        align 4
task3_ran       dd 0
task4_error     dd 0
task4_eip       dd 0
task1_ran       dd 0
task2_ran       dd 0
task5_ran       dd 0
task5_jumped    dd 0

        align 8
tss1:   times 68h db 0
tss2:   times 68h db 0
        times 512 db 0
task1_stack_top:
        times 512 db 0
task2_stack_top:
tss3:   times 68h db 0
tss4:   times 68h db 0
        times 512 db 0
task3_stack_top:
        times 512 db 0
task4_stack_top:
tss5:   times 68h db 0
        times 512 db 0
task5_stack_top:

        align 8
gdt:
        GDT_STANDARD
        DESC OFS(tss1), 67h, 89h, 0            ; 48h
        DESC OFS(tss2), 67h, 89h, 0            ; 50h
        DESC OFS(tss3), 67h, 89h, 0            ; 58h
        DESC OFS(tss4), 67h, 89h, 0            ; 60h
        DESC OFS(tss5), 67h, 89h, 0            ; 68h
        GATE SEL_TSS5, 0, 85h, 0               ; 70h
gdt_end:
