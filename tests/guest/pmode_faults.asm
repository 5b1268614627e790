; Protection faults of far transfers, interrupt entry, IRET, task switches
; and stack loads, as a table of cases: each case's instruction must fault,
; and the handler must see the exception vector, the error code and the
; CS:EIP of the faulting instruction (for faults in a new task: the new
; task's CS:EIP). Cases at ring 0, at ring 3 and in virtual-8086 mode; a
; fault entering #GP makes a double fault. A few returns the processor
; allows (to conforming code) are checked to go through.
%include "pmode_lib.inc"

SEL_CONF3       equ 48h     ; conforming code, DPL 3
SEL_CONF0       equ 50h     ; conforming code, DPL 0
SEL_CODE1       equ 58h     ; code, DPL 1
SEL_NP_DATA     equ 60h     ; data, not present
SEL_NP_CODE     equ 68h     ; code, not present
SEL_TSSX        equ 70h     ; 386 TSS, DPL 0 (the faulting tasks)
SEL_TSS_SHORT   equ 78h     ; 386 TSS of 10h bytes over tss0
SEL_GATE_BADCS  equ 80h     ; call gate, DPL 3, to a selector outside the GDT
SEL_GATE_R1     equ 88h     ; call gate, DPL 3, to ring-1 code
SEL_GATE_DPL0   equ 90h     ; call gate, DPL 0, to ring-0 code

V86_VM          equ 20002h

; IDT entry: vector, selector, offset (a number), access byte
%macro IDT_GATE 4
        mov dword [idt + (%1) * 8], ((%2) << 16) | ((%3) & 0FFFFh)
        mov dword [idt + (%1) * 8 + 4], ((%3) & 0FFFF0000h) | ((%4) << 8)
%endmacro

; The fault the handler recorded: four checks from id on.
%macro FAULT_SEEN 5
        EXPECT %1, dword [exc_vector], %2
        EXPECT %1 + 1, dword [exc_error], %3
        EXPECT %1 + 2, dword [exc_eip], %4
        EXPECT %1 + 3, dword [exc_cs], %5
%endmacro

; CASE id, vector, error code, CS seen, instruction: the instruction faults
; and the handler sees its address.
%macro CASE 5+
        RESUME %%resume
%%fault:
        %5
        FAIL %1
%%resume:
        FAULT_SEEN %1, %2, %3, %%fault, %4
%endmacro

; TASK_CASE id, vector, error code, CS seen: a JMP to SEL_TSSX faults in the
; new task, whose first instruction is bad_task_eip; its handler jumps back.
%macro TASK_CASE 4
        RESUME 0
        jmp SEL_TSSX:0
        FAULT_SEEN %1, %2, %3, bad_task_eip, %4
%endmacro

; CASE_IN_TASK id, vector, error code, CS seen, instruction: the
; instruction's fault is entered through a task gate in the new task, whose
; first instruction is bad_task_eip; the handler returns to the main task at
; the next case.
%macro CASE_IN_TASK 5+
        RESUME %%resume
.df_fault:
        %5
        FAIL %1
%%resume:
        FAULT_SEEN %1, %2, %3, bad_task_eip, %4
%endmacro

; The image of the faulting task: its CS and SS.
%macro SETUP_TSSX 2
        mov dword [tssx + 20h], bad_task_eip
        mov dword [tssx + 24h], 2
        mov dword [tssx + 38h], taskx_stack_top
        mov dword [tssx + 48h], SEL_DATA32
        mov dword [tssx + 4Ch], %1
        mov dword [tssx + 50h], %2
        mov dword [tssx + 54h], SEL_DATA32
        mov dword [tssx + 58h], SEL_DATA32
        mov dword [tssx + 5Ch], SEL_DATA32
%endmacro

pm_main:
        mov ecx, 10
        mov eax, record_10
        mov dl, 8Eh
        call set_gate
        mov ecx, 12
        mov eax, record_12
        call set_gate
        mov ecx, 8
        mov eax, record_8
        call set_gate

        ; ---- ring 0 ----
        CASE 100, 13, SEL_DATA32, SEL_CODE32, jmp SEL_DATA32:0
        CASE 104, 13, SEL_DATA32, SEL_CODE32, call SEL_DATA32:0
        CASE 108, 13, SEL_CODE32, SEL_CODE32, jmp (SEL_CODE32 | 3):0         ; RPL > CPL
        CASE 112, 13, SEL_CODE32, SEL_CODE32, call (SEL_CODE32 | 3):0
        CASE 116, 13, SEL_CONF3, SEL_CODE32, call SEL_CONF3:0               ; conforming, DPL > CPL
        CASE 120, 13, SEL_CONF3, SEL_CODE32, jmp SEL_CONF3:0
        CASE 124, 13, 0, SEL_CODE32, jmp 0:0                                ; null selector
        CASE 128, 11, SEL_NP_CODE, SEL_CODE32, jmp SEL_NP_CODE:0
        CASE 132, 13, SEL_GATE_BADCS + 1000h, SEL_CODE32, call SEL_GATE_BADCS:0
        CASE 136, 13, SEL_TSSX, SEL_CODE32, jmp (SEL_TSSX | 3):0            ; TSS DPL < RPL
        CASE 140, 13, SEL_TSSX, SEL_CODE32, call (SEL_TSSX | 3):0
        CASE 144, 13, SEL_TSS0, SEL_CODE32, jmp SEL_TSS0:0                  ; busy: LTR marked it
        CASE 148, 13, SEL_TSS0, SEL_CODE32, call SEL_TSS0:0
        CASE 152, 10, SEL_TSS_SHORT, SEL_CODE32, jmp SEL_TSS_SHORT:0        ; TSS too short

        ; INT through an IDT entry that is no gate, a gate to a data segment,
        ; a gate to ring-3 code, and past the IDT limit
        IDT_GATE 31h, SEL_CODE32, 0, 92h
        IDT_GATE 32h, SEL_DATA32, OFS(unexpected), 8Eh
        IDT_GATE 33h, SEL_CODE3, OFS(unexpected), 8Eh
        IDT_GATE 34h, 0, OFS(unexpected), 8Eh
        IDT_GATE 35h, SEL_NP_CODE, OFS(unexpected), 8Eh
        CASE 200, 13, 31h * 8 + 2, SEL_CODE32, int 31h
        CASE 204, 13, SEL_DATA32, SEL_CODE32, int 32h
        CASE 208, 13, SEL_CODE3 & 0FFFCh, SEL_CODE32, int 33h
        CASE 212, 13, 0, SEL_CODE32, int 34h
        CASE 216, 11, SEL_NP_CODE, SEL_CODE32, int 35h
        mov eax, [idt_ptr + 2]
        mov [short_idt_ptr + 2], eax
        lidt [short_idt_ptr]
        CASE 220, 13, 0FFh * 8 + 2, SEL_CODE32, int 0FFh
        lidt [idt_ptr]

        ; IRET and RETF at the same level to what is no code of this level
        mov ebp, esp
        pushfd
        push dword SEL_DATA32
        push dword unexpected
        CASE 300, 13, SEL_DATA32, SEL_CODE32, iretd
        lea ecx, [ebp - 12]
        EXPECT 304, esp, ecx                                           ; nothing popped
        mov esp, ebp
        pushfd
        push dword SEL_CODE3 & 0FFFCh
        push dword unexpected
        CASE 308, 13, SEL_CODE3 & 0FFFCh, SEL_CODE32, iretd
        mov esp, ebp
        push dword SEL_DATA32
        push dword stack0_top
        pushfd
        push dword SEL_CODE32 | 3                                           ; outer level, DPL 0
        push dword unexpected
        CASE 312, 13, SEL_CODE32, SEL_CODE32, iretd
        mov esp, ebp
        push dword SEL_DATA32
        push dword unexpected
        CASE 316, 13, SEL_DATA32, SEL_CODE32, retf
        lea ecx, [ebp - 8]
        EXPECT 320, esp, ecx
        mov esp, ebp
        push dword SEL_CODE3 & 0FFFCh
        push dword unexpected
        CASE 324, 13, SEL_CODE3 & 0FFFCh, SEL_CODE32, retf
        mov esp, ebp
        push dword SEL_CONF3                                                ; conforming, DPL > RPL
        push dword unexpected
        CASE 328, 13, SEL_CONF3, SEL_CODE32, retf
        mov esp, ebp
        push dword 0
        push dword unexpected
        CASE 332, 13, 0, SEL_CODE32, retf

        ; IRETD to conforming code of DPL 0 at ring 3 goes through
        mov dword [ring0_cont], .conf_back
        push dword SEL_DATA3
        push dword stack3_top
        pushfd
        push dword SEL_CONF0 | 3
        push dword .conf_ring3
        iretd
.conf_ring3:
        mov ax, SEL_DATA3
        mov ds, ax
        mov ax, cs
        EXPECT 340, ax, SEL_CONF0 | 3
        ; and so do IRETD and RETF at ring 3 to it
        pushfd
        push dword SEL_CONF0 | 3
        push dword .conf_iret
        iretd
        FAIL 341
.conf_iret:
        mov ax, cs
        EXPECT 342, ax, SEL_CONF0 | 3
        push dword SEL_CONF0 | 3
        push dword .conf_retf
        retf
        FAIL 343
.conf_retf:
        EXPECT 344, esp, stack3_top
        int VEC_TO_RING0
.conf_back:

        ; SS loads
        mov ax, SEL_NP_DATA
        CASE 400, 12, SEL_NP_DATA, SEL_CODE32, mov ss, ax
        mov ax, 3
        CASE 404, 13, 0, SEL_CODE32, mov ss, ax
        mov ax, SEL_CODE32
        CASE 408, 13, SEL_CODE32, SEL_CODE32, mov ss, ax
        mov ax, 7F8h                                                        ; outside the GDT
        CASE 412, 13, 7F8h, SEL_CODE32, mov ss, ax
        mov ax, ss
        EXPECT 416, ax, SEL_DATA32

        ; ---- faults in the new task of a task switch ----
        mov ecx, 10
        mov eax, task_fault_10
        call set_gate
        mov ecx, 11
        mov eax, task_fault_11
        call set_gate
        mov ecx, 12
        mov eax, task_fault_12
        call set_gate
        SETUP_TSSX SEL_CODE3 & 0FFFCh, SEL_DATA32                           ; CS RPL != DPL
        TASK_CASE 500, 10, SEL_CODE3 & 0FFFCh, SEL_CODE3 & 0FFFCh
        SETUP_TSSX SEL_DATA32, SEL_DATA32                                   ; CS no code segment
        TASK_CASE 504, 10, SEL_DATA32, SEL_DATA32
        SETUP_TSSX SEL_NP_CODE, SEL_DATA32                                  ; CS not present
        TASK_CASE 508, 11, SEL_NP_CODE, SEL_NP_CODE
        SETUP_TSSX SEL_CODE32, SEL_NP_DATA                                  ; SS not present
        TASK_CASE 512, 12, SEL_NP_DATA, SEL_CODE32
        SETUP_TSSX SEL_CODE32, SEL_CODE32                                   ; SS no data segment
        TASK_CASE 516, 10, SEL_CODE32, SEL_CODE32
        str ax
        EXPECT 520, ax, SEL_TSS0
        movzx eax, byte [gdt + SEL_TSSX + 5]
        EXPECT 521, eax, 89h                                                ; left by the JMP back
        ; #GP through a task gate to a task whose CS faults: a double fault,
        ; entered in the new task; its handler returns through the back link
        mov ecx, 8
        mov eax, task_fault_8
        call set_gate
        mov dword [idt + 13 * 8], SEL_TSSX << 16
        mov dword [idt + 13 * 8 + 4], 8500h
        SETUP_TSSX SEL_CODE3 & 0FFFCh, SEL_DATA32
        CASE_IN_TASK 530, 8, 0, SEL_CODE3 & 0FFFCh, jmp SEL_DATA32:0
        str ax
        EXPECT 534, ax, SEL_TSS0
        EXPECT 535, dword [main_eip], pm_main.df_fault                     ; the main task's image
        mov ecx, 13
        mov eax, record_13
        call set_gate
        mov ecx, 8
        mov eax, record_8
        call set_gate
        mov ecx, 10
        mov eax, record_10
        call set_gate
        mov ecx, 11
        mov eax, record_11
        call set_gate
        mov ecx, 12
        mov eax, record_12
        call set_gate

        ; ---- ring 3 ----
        mov dword [ring0_cont], .ring3_back
        TO_RING3 ring3
.ring3_back:
        EXPECT 699, dword [ring3_done], 1

        ; an inner stack beyond the TSS limit: a TSS of 10h bytes holds
        ; the ring-0 stack but not the ring-1 one
        and byte [gdt + SEL_TSS0 + 5], 0FDh
        mov ax, SEL_TSS_SHORT
        ltr ax
        mov dword [ring0_cont], .short_back
        TO_RING3 ring3_short
.short_back:
        and byte [gdt + SEL_TSS_SHORT + 5], 0FDh
        mov ax, SEL_TSS0
        ltr ax

        ; ---- virtual-8086 mode, IOPL 3 ----
        IDT_GATE 62h, SEL_CONF0, OFS(unexpected), 0EEh
        IDT_GATE 63h, SEL_CODE3, OFS(unexpected), 0EEh
        IDT_GATE 64h, SEL_CODE1, OFS(unexpected), 0EEh
        IDT_GATE 65h, SEL_CODE32, OFS(v86_gate16), 0E6h                     ; 286 interrupt gate
        mov dword [ring0_cont], .v86_back
        movzx eax, word [rm_segment]
        push eax
        push eax
        push eax
        push eax
        push eax
        push dword v86_stack_top
        push dword V86_VM | 3000h
        push eax
        push dword v86_cases
        iretd
.v86_back:
        EXPECT 800, dword [v86_done], 1
        ; the 286 gate's frame of words on the ring-0 stack
        EXPECT 801, dword [frame16_esp], tss_stack_top - 18
        movzx eax, word [rm_segment]
        EXPECT 802, word [frame16 + 0], v86_int65.next
        EXPECT 803, word [frame16 + 2], ax
        movzx ecx, word [frame16 + 4]
        and ecx, 3300h
        EXPECT 804, ecx, 3000h                                              ; IOPL 3, IF and TF clear
        EXPECT 805, word [frame16 + 6], v86_stack_top
        EXPECT 806, word [frame16 + 8], ax
        EXPECT 807, word [frame16 + 10], ax
        EXPECT 808, word [frame16 + 12], ax
        EXPECT 809, word [frame16 + 14], ax
        EXPECT 810, word [frame16 + 16], ax
        EXPECT 811, dword [frame16_ds], 0

        ; ---- a fault entering #GP is a double fault ----
        mov eax, [idt + 13 * 8]
        mov edx, [idt + 13 * 8 + 4]
        mov dword [idt + 13 * 8 + 4], 0
        CASE 900, 8, 0, SEL_CODE32, jmp SEL_DATA32:0
        mov [idt + 13 * 8], eax
        mov [idt + 13 * 8 + 4], edx
        CASE 904, 13, SEL_DATA32, SEL_CODE32, jmp SEL_DATA32:0
        jmp pm_exit

; ---- ring 3 ----
ring3:
        mov ax, SEL_DATA3
        mov ds, ax
        CASE 600, 13, SEL_CODE32, SEL_CODE3, jmp SEL_CODE32:0               ; to ring-0 code
        CASE 604, 13, SEL_CODE32, SEL_CODE3, call SEL_CODE32:0
        CASE 608, 13, SEL_TSSX, SEL_CODE3, jmp SEL_TSSX:0                   ; TSS DPL < CPL
        CASE 612, 13, SEL_TSSX, SEL_CODE3, call SEL_TSSX:0
        CASE 616, 13, SEL_GATE_DPL0, SEL_CODE3, call SEL_GATE_DPL0:0        ; gate DPL < CPL
        pushfd
        push dword SEL_CODE32
        push dword unexpected
        CASE 620, 13, SEL_CODE32, SEL_CODE3, iretd                          ; to an inner level
        add esp, 12
        ; the ring-1 stack of a call gate to ring 1
        mov dword [tss0 + 12], stack1_top
        mov dword [tss0 + 16], 7F9h                                         ; outside the GDT
        CASE 624, 10, 7F8h, SEL_CODE3, call SEL_GATE_R1:0
        mov dword [tss0 + 16], SEL_NP_DATA | 1
        CASE 628, 12, SEL_NP_DATA, SEL_CODE3, call SEL_GATE_R1:0
        mov dword [tss0 + 16], 0
        CASE 632, 10, 0, SEL_CODE3, call SEL_GATE_R1:0
        mov dword [tss0 + 16], SEL_CODE1 | 1
        CASE 636, 10, SEL_CODE1, SEL_CODE3, call SEL_GATE_R1:0
        EXPECT 640, esp, stack3_top
        mov ax, ss
        EXPECT 641, ax, SEL_DATA3
        mov dword [ring3_done], 1
        int VEC_TO_RING0

ring3_short:
        mov ax, SEL_DATA3
        mov ds, ax
        CASE 700, 10, SEL_TSS_SHORT, SEL_CODE3, call SEL_GATE_R1:0
        int VEC_TO_RING0

; ---- virtual-8086 mode ----
        bits 16
v86_cases:
        movzx eax, word [rm_segment]
        CASE 750, 13, SEL_CONF0, eax, int 62h                               ; conforming code
        CASE 754, 13, SEL_CODE3 & 0FFFCh, eax, int 63h                      ; ring-3 code
        CASE 758, 13, SEL_CODE1, eax, int 64h                               ; ring-1 code
        mov dword [v86_done], 1
v86_int65:
        int 65h                         ; through a 286 gate: to v86_gate16
.next:
        FAIL 799
        int VEC_TO_RING0
        bits 32

; The 286 gate's handler: note the frame and DS (null), go on at ring 0.
v86_gate16:
        mov [ss:frame16_ds], ds
        mov ax, SEL_DATA32
        mov ds, ax
        mov [frame16_esp], esp
        mov eax, [esp]
        mov [frame16], eax
        mov eax, [esp + 4]
        mov [frame16 + 4], eax
        mov eax, [esp + 8]
        mov [frame16 + 8], eax
        mov eax, [esp + 12]
        mov [frame16 + 12], eax
        mov ax, [esp + 16]
        mov [frame16 + 16], ax
        jmp to_ring0

record_8:
        push dword 8
        jmp record_common
record_10:
        push dword 10
        jmp record_common
record_12:
        push dword 12
        jmp record_common

; Faults entered in the new task: note them, go back to the main task.
task_fault_10:
        push dword 10
        jmp task_fault
task_fault_11:
        push dword 11
        jmp task_fault
task_fault_12:
        push dword 12
        jmp task_fault
task_fault_8:
        push dword 8
task_fault:
        mov ax, SEL_DATA32
        mov ds, ax
        pop dword [exc_vector]
        pop dword [exc_error]
        pop dword [exc_eip]
        pop dword [exc_cs]
        mov eax, [resume]
        test eax, eax
        jz .jump_back
        ; a nested task: back through the back link, the main task going on
        ; at [resume]
        mov ebx, [tss0 + 20h]
        mov [main_eip], ebx
        mov [tss0 + 20h], eax
        pushfd
        or dword [esp], 4000h
        popfd
        iretd
.jump_back:
        jmp SEL_TSS0:0

bad_task_eip:
        FAIL 599
        jmp pm_exit

        align 4
ring3_done      dd 0
main_eip        dd 0
v86_done        dd 0
frame16_esp     dd 0
frame16_ds      dd 0
frame16:        times 18 db 0
short_idt_ptr   dw 0FFh * 8 - 1
                dd 0

        align 8
tssx:   times 68h db 0
        times 256 db 0
taskx_stack_top:
        times 256 db 0
stack1_top:
        times 256 db 0
v86_stack_top:

        align 8
gdt:
        GDT_STANDARD
        DESC 0, 0FFFFFh, 0FEh, 0Ch              ; 48h conforming, DPL 3
        DESC 0, 0FFFFFh, 9Eh, 0Ch               ; 50h conforming, DPL 0
        DESC 0, 0FFFFFh, 0BAh, 0Ch              ; 58h code, DPL 1
        DESC 0, 0FFFFFh, 12h, 0Ch               ; 60h data, not present
        DESC 0, 0FFFFFh, 1Ah, 0Ch               ; 68h code, not present
        DESC OFS(tssx), 67h, 89h, 0             ; 70h
        DESC OFS(tss0), 0Fh, 89h, 0             ; 78h
        GATE SEL_GATE_BADCS + 1000h, 0, 0ECh, 0 ; 80h
        GATE SEL_CODE1 | 1, OFS(unexpected), 0ECh, 0 ; 88h
        GATE SEL_CODE32, OFS(unexpected), 8Ch, 0 ; 90h
gdt_end:
