; Call gates at the same privilege level (386 and 286 gates, conforming
; code from ring 3), far JMP through a call gate, RETF imm16 from a call
; gate's ring-0 procedure back to ring 3 with parameters on both stacks
; (386 and 286 gates), and the busy bit of TSS descriptors: set by LTR,
; moved by JMPs between two tasks (read with LAR).
%include "pmode_lib.inc"

SEL_CONF0       equ 48h     ; conforming code, DPL 0
SEL_TSS1        equ 50h
SEL_GATE32      equ 58h     ; 386 call gate, DPL 0, to gate_proc32
SEL_GATE16      equ 60h     ; 286 call gate, DPL 0, to gate_proc16
SEL_GATE_CONF   equ 68h     ; 386 call gate, DPL 3, to conforming code
SEL_GATE_JCONF  equ 70h     ; 386 call gate, DPL 3, to jump_conf
SEL_GATE_R0     equ 78h     ; 386 call gate, DPL 3, to ring-0 code
SEL_PARAMS32    equ 80h     ; 386 call gate, DPL 3, two dword parameters
SEL_PARAMS16    equ 88h     ; 286 call gate, DPL 3, two word parameters

; type field of a descriptor, as LAR gives it
%macro LAR_TYPE 2
        lar %1, %2
        shr %1, 8
        and %1, 0Fh
%endmacro

pm_main:
        ; ---- LTR made the main task busy; a fresh TSS is available ----
        mov ax, SEL_TSS0
        LAR_TYPE eax, ax
        EXPECT 1, eax, 0Bh
        movzx eax, byte [gdt + SEL_TSS0 + 5]
        EXPECT 2, eax, 8Bh
        mov ax, SEL_TSS1
        LAR_TYPE eax, ax
        EXPECT 3, eax, 9
        ; JMP to task 1 and JMP back: the busy bit goes with the running task
        mov dword [tss1 + 20h], task1
        mov dword [tss1 + 24h], 2
        mov dword [tss1 + 38h], task1_stack_top
        mov dword [tss1 + 48h], SEL_DATA32
        mov dword [tss1 + 4Ch], SEL_CODE32
        mov dword [tss1 + 50h], SEL_DATA32
        mov dword [tss1 + 54h], SEL_DATA32
        mov dword [tss1 + 58h], SEL_DATA32
        mov dword [tss1 + 5Ch], SEL_DATA32
        jmp SEL_TSS1:0
        mov bx, SEL_TSS0
        LAR_TYPE eax, bx
        EXPECT 8, eax, 0Bh
        mov bx, SEL_TSS1
        LAR_TYPE eax, bx
        EXPECT 9, eax, 9
        EXPECT 10, dword [task1_ran], 1

        ; ---- call gates to the same level ----
        mov ebp, esp
        call SEL_GATE32:0
.ret32:
        EXPECT 20, esp, ebp
        lea ecx, [ebp - 8]
        EXPECT 21, dword [seen_esp], ecx                ; CS:EIP as dwords
        EXPECT 22, dword [seen_frame], .ret32
        EXPECT 23, dword [seen_frame + 4], SEL_CODE32
        EXPECT 24, dword [seen_cs], SEL_CODE32
        call word SEL_GATE32:0                              ; the gate's size, not the operand's
        lea ecx, [ebp - 8]
        EXPECT 25, dword [seen_esp], ecx
        call SEL_GATE16:0
.ret16:
        EXPECT 26, esp, ebp
        lea ecx, [ebp - 4]
        EXPECT 27, dword [seen_esp], ecx                ; CS:IP as words
        EXPECT 28, word [seen_frame], .ret16
        EXPECT 29, word [seen_frame + 2], SEL_CODE32

        ; ---- far JMP through a call gate at ring 0 ----
        mov dword [jump_pending], 1
        jmp SEL_GATE32:0
.jumped:
        FAIL 30
jump_back:
        EXPECT 31, esp, ebp
        EXPECT 32, dword [seen_cs], SEL_CODE32
        EXPECT 33, dword [jumped], 1

        ; ---- ring 3 ----
        mov dword [ring0_cont], .back
        TO_RING3 ring3
.back:
        EXPECT 99, dword [ring3_done], 1
        jmp pm_exit

task1:
        mov bx, SEL_TSS0
        LAR_TYPE eax, bx
        EXPECT 4, eax, 9                                    ; left by the JMP
        mov bx, SEL_TSS1
        LAR_TYPE eax, bx
        EXPECT 5, eax, 0Bh
        str ax
        EXPECT 6, ax, SEL_TSS1
        mov dword [task1_ran], 1
        jmp SEL_TSS0:0
        FAIL 7

; NOTE_FAR_RETURN: ESP, the two dwords of a 32-bit far return frame and CS
; as the called procedure sees them.
%macro NOTE_FAR_RETURN 0
        mov [seen_esp], esp
        mov eax, [esp]
        mov [seen_frame], eax
        mov eax, [esp + 4]
        mov [seen_frame + 4], eax
        mov ax, cs
        movzx eax, ax
        mov [seen_cs], eax
%endmacro

; Same-level gate procedures: note ESP, the return frame and CS.
gate_proc32:
        cmp dword [jump_pending], 0
        jne .jump
        NOTE_FAR_RETURN
        retf
.jump:
        ; reached by the JMP: nothing pushed
        mov dword [jump_pending], 0
        mov dword [jumped], 1
        mov ax, cs
        movzx eax, ax
        mov [seen_cs], eax
        jmp jump_back

gate_proc16:
        mov [seen_esp], esp
        mov eax, [esp]
        mov [seen_frame], eax
        o16 retf

; ---- ring 3 ----
ring3:
        mov ax, SEL_DATA3
        mov ds, ax
        ; a gate to conforming ring-0 code runs it at ring 3
        call SEL_GATE_CONF:0
.ret_conf:
        EXPECT 40, dword [seen_cs], SEL_CONF0 | 3
        EXPECT 41, dword [seen_frame], .ret_conf
        EXPECT 42, dword [seen_frame + 4], SEL_CODE3
        EXPECT 43, esp, stack3_top
        ; and so does a JMP through such a gate
        jmp SEL_GATE_JCONF:0
        FAIL 44
ring3_jumped:
        EXPECT 45, dword [seen_cs], SEL_CONF0 | 3
        EXPECT 46, esp, stack3_top
        ; a JMP through a gate to ring-0 code is #GP(code selector)
        RESUME .after_r0
.jmp_r0:
        jmp SEL_GATE_R0:0
.after_r0:
        EXPECT 47, dword [exc_vector], 13
        EXPECT 48, dword [exc_error], SEL_CODE32
        EXPECT 49, dword [exc_eip], .jmp_r0
        EXPECT 50, dword [exc_cs], SEL_CODE3

        ; RETF 8 from a 386 gate's ring-0 procedure, two dword parameters
        push dword 11111111h
        push dword 22222222h
        call SEL_PARAMS32:0
.ret_params32:
        EXPECT 60, esp, stack3_top
        mov ax, ss
        EXPECT 61, ax, SEL_DATA3
        mov ax, cs
        EXPECT 62, ax, SEL_CODE3
        EXPECT 63, dword [esp - 4], 11111111h               ; the outer stack as it was
        EXPECT 64, dword [esp - 8], 22222222h
        ; what the ring-0 procedure saw on its stack
        EXPECT 66, dword [seen_esp], tss_stack_top - 24
        EXPECT 67, dword [seen_frame], .ret_params32
        EXPECT 68, dword [seen_frame + 4], SEL_CODE3
        EXPECT 69, dword [seen_frame + 8], 22222222h
        EXPECT 70, dword [seen_frame + 12], 11111111h
        EXPECT 71, dword [seen_frame + 16], stack3_top - 8
        EXPECT 72, dword [seen_frame + 20], SEL_DATA3
        EXPECT 73, dword [seen_cs], SEL_CODE32

        ; RETF 4 from a 286 gate's procedure, two word parameters
        push word 3333h
        push word 4444h
        call SEL_PARAMS16:0
.ret_params16:
        EXPECT 80, esp, stack3_top
        mov ax, ss
        EXPECT 81, ax, SEL_DATA3
        EXPECT 82, word [esp - 2], 3333h
        EXPECT 83, word [esp - 4], 4444h
        EXPECT 84, dword [seen_esp], tss_stack_top - 12
        EXPECT 85, word [seen_frame], .ret_params16
        EXPECT 86, word [seen_frame + 2], SEL_CODE3
        EXPECT 87, word [seen_frame + 4], 4444h
        EXPECT 88, word [seen_frame + 6], 3333h
        EXPECT 89, word [seen_frame + 8], stack3_top - 4
        EXPECT 90, word [seen_frame + 10], SEL_DATA3
        mov dword [ring3_done], 1
        int VEC_TO_RING0

; Conforming code called or jumped to from ring 3 (CPL stays 3).
conf_proc:
        NOTE_FAR_RETURN
        retf
jump_conf:
        mov ax, cs
        movzx eax, ax
        mov [seen_cs], eax
        jmp SEL_CODE3:ring3_jumped

; Ring-0 procedures of the gates with parameters: copy their stack, then
; return to ring 3 releasing the parameters.
params_proc32:
        mov [seen_esp], esp
        mov ecx, 0
.copy32:
        mov eax, [esp + ecx * 4]
        mov [seen_frame + ecx * 4], eax
        inc ecx
        cmp ecx, 6
        jb .copy32
        mov ax, cs
        movzx eax, ax
        mov [seen_cs], eax
        retf 8
params_proc16:
        mov [seen_esp], esp
        mov ecx, 0
.copy16:
        mov ax, [esp + ecx * 2]
        mov [seen_frame + ecx * 2], ax
        inc ecx
        cmp ecx, 6
        jb .copy16
        o16 retf 4

        align 4
task1_ran       dd 0
ring3_done      dd 0
jumped          dd 0
jump_pending    dd 0
seen_esp        dd 0
seen_cs         dd 0
seen_frame:     times 8 dd 0

        align 8
tss1:   times 68h db 0
        times 256 db 0
task1_stack_top:

        align 8
gdt:
        GDT_STANDARD
        DESC 0, 0FFFFFh, 9Eh, 0Ch                           ; 48h
        DESC OFS(tss1), 67h, 89h, 0                         ; 50h
        GATE SEL_CODE32, OFS(gate_proc32), 8Ch, 0           ; 58h
        GATE SEL_CODE32, OFS(gate_proc16), 84h, 0           ; 60h
        GATE SEL_CONF0, OFS(conf_proc), 0ECh, 0             ; 68h
        GATE SEL_CONF0, OFS(jump_conf), 0ECh, 0             ; 70h
        GATE SEL_CODE32, OFS(unexpected), 0ECh, 0           ; 78h
        GATE SEL_CODE32, OFS(params_proc32), 0ECh, 2        ; 80h
        GATE SEL_CODE32, OFS(params_proc16), 0E4h, 2        ; 88h
gdt_end:
