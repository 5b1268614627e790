; Virtual-8086 mode: IRETD from ring 0 into V86 mode, INT n there with IOPL
; 3 (through a DPL 3 gate to ring 0 with the nine-dword frame, IRETD back)
; and with IOPL 0 (#GP(0) at the INT), IRET inside V86 mode with IOPL 3, and
; INT 3 with IOPL 0 (not IOPL-sensitive: it goes through its gate), and the
; single-step trap with IOPL 0 through a DPL 0 gate (an exception: neither
; IOPL- nor DPL-checked).
%include "pmode_lib.inc"

V86_VM      equ 20002h          ; VM and the always-set bit 1

; Enter V86 mode at the label with the given IOPL and further FLAGS bits
; (the program's segment in every segment register, the V86 stack).
%macro TO_V86 2-3 0
        movzx eax, word [rm_segment]
        push eax                        ; GS
        push eax                        ; FS
        push eax                        ; DS
        push eax                        ; ES
        push eax                        ; SS
        push dword v86_stack_top        ; ESP
        push dword V86_VM | ((%2) << 12) | (%3)
        push eax                        ; CS
        push dword %1                   ; EIP
        iretd
%endmacro

pm_main:
        mov ecx, 60h
        mov eax, v86_int_handler
        mov dl, 0EEh
        call set_gate
        mov ecx, 3
        mov eax, v86_int3_handler
        mov dl, 0EEh
        call set_gate
        mov ecx, 13
        mov eax, v86_gp_handler
        mov dl, 8Eh
        call set_gate

        ; --- IOPL 3 ---
        mov dword [ring0_cont], .back1
        TO_V86 v86_iopl3, 3
.back1:
        EXPECT 30, dword [v86_done], 1
        EXPECT 31, dword [gp_count], 0

        ; --- IOPL 0: INT n faults ---
        mov dword [ring0_cont], .back2
        TO_V86 v86_iopl0, 0
.back2:
        EXPECT 40, dword [gp_count], 1
        EXPECT 41, dword [gp_error], 0
        EXPECT 42, dword [gp_eip], v86_int61
        EXPECT 43, dword [gp_flags_vm], 20000h

        ; --- IOPL 0: INT 3 is not IOPL-sensitive ---
        mov dword [gp_count], 0
        mov dword [int3_count], 0
        mov dword [ring0_cont], .back3
        TO_V86 v86_int3, 0
.back3:
        EXPECT 50, dword [gp_count], 0
        EXPECT 51, dword [int3_count], 1
        EXPECT 52, dword [int3_eip], v86_int3_next

        ; --- IOPL 0, TF set: the single-step trap is an exception ---
        mov dword [gp_count], 0
        mov ecx, 1
        mov eax, v86_trap_handler
        mov dl, 8Eh                     ; DPL 0
        call set_gate
        mov dword [ring0_cont], .back4
        TO_V86 v86_step, 0, 100h
.back4:
        EXPECT 60, dword [gp_count], 0
        EXPECT 61, dword [trap_count], 1
        EXPECT 62, dword [trap_eip], v86_step_next
        EXPECT 63, dword [trap_flags], 20100h   ; VM and TF in the frame
        jmp pm_exit

; ring 0 side of INT 60h from V86 mode: the data segments arrive as null;
; note them and the nine-dword frame, then IRETD back
v86_int_handler:
        mov [ss:seen_es], es
        mov [ss:seen_ds], ds
        mov [ss:seen_fs], fs
        mov [ss:seen_gs], gs
        push eax
        push ds
        push esi
        mov ax, SEL_DATA32
        mov ds, ax
        mov ax, ss
        mov [seen_ss], ax
        lea eax, [esp + 12]
        mov [seen_esp], eax
        xor esi, esi
.copy:
        mov eax, [esp + 12 + esi * 4]
        mov [seen_frame + esi * 4], eax
        inc esi
        cmp esi, 9
        jb .copy
        pop esi
        pop ds
        pop eax
        iretd

; #GP from V86 mode: note error code, EIP and VM, continue at ring 0
v86_gp_handler:
        mov ax, SEL_DATA32
        mov ds, ax
        inc dword [gp_count]
        mov eax, [esp]
        mov [gp_error], eax
        mov eax, [esp + 4]
        mov [gp_eip], eax
        mov eax, [esp + 12]
        and eax, 20000h
        mov [gp_flags_vm], eax
        jmp to_ring0

; INT 3 from V86 mode: note it, continue at ring 0
v86_int3_handler:
        mov ax, SEL_DATA32
        mov ds, ax
        inc dword [int3_count]
        mov eax, [esp]
        mov [int3_eip], eax
        jmp to_ring0

; single-step trap from V86 mode: note it, continue at ring 0
v86_trap_handler:
        mov ax, SEL_DATA32
        mov ds, ax
        inc dword [trap_count]
        mov eax, [esp]
        mov [trap_eip], eax
        mov eax, [esp + 8]
        and eax, 20100h
        mov [trap_flags], eax
        jmp to_ring0

        bits 16
v86_iopl3:
        mov ax, cs
        EXPECT 1, ax, [rm_segment]
        pushf
        pop ax
        and ax, 3002h
        EXPECT 2, ax, 3002h
        int 60h
.ret60:
        ; the ring-0 handler saw null data segments and the V86 frame
        EXPECT 3, word [seen_ds], 0
        EXPECT 4, word [seen_es], 0
        EXPECT 5, word [seen_fs], 0
        EXPECT 6, word [seen_gs], 0
        EXPECT 7, word [seen_ss], SEL_DATA32
        EXPECT 8, dword [seen_esp], tss_stack_top - 36
        EXPECT 9, dword [seen_frame], .ret60
        mov bx, [rm_segment]
        EXPECT 10, word [seen_frame + 4], bx
        mov eax, [seen_frame + 8]
        and eax, 23000h
        EXPECT 11, eax, 23000h
        EXPECT 12, dword [seen_frame + 12], v86_stack_top
        EXPECT 13, word [seen_frame + 16], bx
        EXPECT 14, word [seen_frame + 20], bx
        EXPECT 15, word [seen_frame + 24], bx
        EXPECT 16, word [seen_frame + 28], bx
        EXPECT 17, word [seen_frame + 32], bx
        ; and IRETD restored the V86 state
        mov ax, ds
        EXPECT 18, ax, bx
        mov ax, gs
        EXPECT 19, ax, bx
        EXPECT 20, sp, v86_stack_top
        ; IRET inside V86 mode (IOPL 3)
        pushf
        push cs
        push word .after_iret
        iret
        FAIL 21
.after_iret:
        EXPECT 22, sp, v86_stack_top
        mov dword [v86_done], 1
        int VEC_TO_RING0

v86_iopl0:
v86_int61:
        int 61h
        FAIL 44

v86_int3:
        int3
v86_int3_next:
        FAIL 53
        int VEC_TO_RING0

v86_step:
        nop
v86_step_next:
        nop
        FAIL 64
        int VEC_TO_RING0
        bits 32

        align 4
seen_es         dw 0
seen_ds         dw 0
seen_fs         dw 0
seen_gs         dw 0
seen_ss         dw 0
                dw 0
seen_esp        dd 0
seen_frame      times 9 dd 0
v86_done        dd 0
gp_count        dd 0
gp_error        dd 0
gp_eip          dd 0
gp_flags_vm     dd 0
int3_count      dd 0
int3_eip        dd 0
trap_count      dd 0
trap_eip        dd 0
trap_flags      dd 0

        align 16
        times 512 db 0
v86_stack_top:

        align 8
gdt:
        GDT_STANDARD
gdt_end:
