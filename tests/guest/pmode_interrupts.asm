; Interrupts through the IDT: interrupt gate against trap gate (IF), a 286
; gate's 16-bit frame, ring 3 to ring 0 through a DPL 3 gate with the TSS
; stack and IRETD back, #GP(8n+2) through a DPL 0 gate from ring 3, and a
; two-parameter call gate from ring 3. RETF and IRETD to ring 3 load the
; null selector into the data segment registers holding ring-0 segments.
%include "pmode_lib.inc"

SEL_GATE    equ 48h     ; 386 call gate, DPL 3, two parameters

pm_main:
        mov ecx, 50h
        mov eax, int_gate_handler
        mov dl, 8Eh                     ; 386 interrupt gate, DPL 0
        call set_gate
        mov ecx, 51h
        mov eax, trap_gate_handler
        mov dl, 8Fh                     ; 386 trap gate, DPL 0
        call set_gate
        mov ecx, 52h
        mov eax, ring3_handler
        mov dl, 0EEh                    ; 386 interrupt gate, DPL 3
        call set_gate
        mov ecx, 53h
        mov eax, unexpected
        mov dl, 8Eh                     ; DPL 0: not for ring 3
        call set_gate
        mov ecx, 54h
        mov eax, gate286_handler
        mov dl, 86h                     ; 286 interrupt gate
        call set_gate
        mov ecx, 55h
        mov eax, ring0_segments_handler
        mov dl, 0EEh                    ; 386 interrupt gate, DPL 3
        call set_gate

        ; 1: an interrupt gate clears IF, a trap gate keeps it
        sti
        int 50h
        cli
        EXPECT 1, dword [seen_if], 0
        EXPECT 2, dword [seen_pushed_if], 200h
        sti
        int 51h
        cli
        EXPECT 3, dword [seen_if], 200h

        ; 4: a 286 gate pushes a frame of words
        mov ebp, esp
        int 54h
.after286:
        EXPECT 4, esp, ebp
        EXPECT 5, dword [seen_sp_drop], 6
        EXPECT 6, dword [seen_ip], .after286

        mov dword [ring0_cont], .back
        ; DS and ES hold ring-0 data, GS ring-0 code, FS ring-3 data
        mov ax, SEL_DATA3
        mov fs, ax
        mov ax, SEL_CODE32
        mov gs, ax
        TO_RING3 ring3
.back:
        EXPECT 40, dword [ring3_done], 1
        jmp pm_exit

int_gate_handler:
        pushfd
        pop eax
        and eax, 200h
        mov [seen_if], eax
        mov eax, [esp + 8]
        and eax, 200h
        mov [seen_pushed_if], eax
        iretd

trap_gate_handler:
        pushfd
        pop eax
        and eax, 200h
        mov [seen_if], eax
        iretd

gate286_handler:
        mov eax, ebp
        sub eax, esp
        mov [seen_sp_drop], eax
        movzx eax, word [esp]
        mov [seen_ip], eax
        o16 iret

; ---- ring 3 ----
ring3:
        ; 41: the RETF to ring 3 nulled DS, ES and GS, and kept FS
        mov ebx, ds
        mov ecx, es
        mov esi, fs
        mov edi, gs
        mov ax, SEL_DATA3
        mov ds, ax
        mov es, ax
        EXPECT 41, ebx, 0
        EXPECT 42, ecx, 0
        EXPECT 43, esi, SEL_DATA3
        EXPECT 44, edi, 0
        mov ax, cs
        EXPECT 10, ax, SEL_CODE3

        ; 45: so does an IRETD from a ring-0 handler that loaded ES and FS
        mov gs, ax                      ; ring-3 code: kept
        int 55h
        mov ebx, es
        mov ecx, fs
        mov esi, gs
        mov edi, ds
        mov ax, SEL_DATA3
        mov es, ax
        EXPECT 45, ebx, 0
        EXPECT 46, ecx, 0
        EXPECT 47, esi, SEL_CODE3
        EXPECT 48, edi, SEL_DATA3

        ; 11: INT through a DPL 3 gate runs at ring 0 on the TSS stack
        int 52h
.ret52:
        EXPECT 11, dword [seen_cs], SEL_CODE32
        EXPECT 12, dword [seen_ss], SEL_DATA32
        EXPECT 13, dword [seen_esp], tss_stack_top - 20
        EXPECT 14, dword [seen_frame], .ret52
        EXPECT 15, dword [seen_frame + 4], SEL_CODE3
        EXPECT 16, dword [seen_frame + 12], stack3_top
        EXPECT 17, dword [seen_frame + 16], SEL_DATA3
        ; and IRETD came back to ring 3 with the ring-3 stack
        mov ax, cs
        EXPECT 18, ax, SEL_CODE3
        mov ax, ss
        EXPECT 19, ax, SEL_DATA3
        EXPECT 20, esp, stack3_top

        ; 21: INT through a DPL 0 gate from ring 3: #GP(8n+2) at the INT
        RESUME .after53
.int53:
        int 53h
.after53:
        EXPECT 21, dword [exc_vector], 13
        EXPECT 22, dword [exc_error], 53h * 8 + 2
        EXPECT 23, dword [exc_eip], .int53
        mov ax, cs
        EXPECT 24, ax, SEL_CODE3

        ; 25: a call gate with two dword parameters
        push dword 11111111h
        push dword 22222222h
        call SEL_GATE:0
.ret_gate:
        add esp, 8
        EXPECT 25, esp, stack3_top
        EXPECT 26, dword [seen_cs], SEL_CODE32
        EXPECT 27, dword [seen_frame], .ret_gate
        EXPECT 28, dword [seen_frame + 4], SEL_CODE3
        EXPECT 29, dword [seen_frame + 8], 22222222h
        EXPECT 30, dword [seen_frame + 12], 11111111h
        EXPECT 31, dword [seen_frame + 16], stack3_top - 8
        EXPECT 32, dword [seen_frame + 20], SEL_DATA3
        EXPECT 33, dword [seen_esp], tss_stack_top - 24
        mov ax, cs
        EXPECT 34, ax, SEL_CODE3
        mov ax, ss
        EXPECT 35, ax, SEL_DATA3

        ; 36: RETF to an inner level: #GP with the selector, at the RETF
        RESUME .after_retf
        push dword SEL_CODE32
        push dword .bad_retf
.retf_insn:
        retf
.bad_retf:
        FAIL 36
.after_retf:
        EXPECT 36, dword [exc_vector], 13
        EXPECT 37, dword [exc_error], SEL_CODE32
        EXPECT 38, dword [exc_eip], .retf_insn
        add esp, 8
        EXPECT 39, esp, stack3_top

        mov dword [ring3_done], 1
        int VEC_TO_RING0

; ring 0 side of INT 52h: note where we run and the frame, then IRETD
ring3_handler:
        push ds
        push eax
        mov ax, SEL_DATA32
        mov ds, ax
        call note_frame_after_8
        pop eax
        pop ds
        iretd

; ring 0 side of INT 55h: ES and FS take ring-0 segments before the IRETD
ring0_segments_handler:
        push eax
        mov ax, SEL_DATA32
        mov es, ax
        mov ax, SEL_FLAT
        mov fs, ax
        pop eax
        iretd

; notes CS, SS, ESP (at entry) and five frame dwords; the caller pushed 8
; bytes before calling
note_frame_after_8:
        push esi
        xor eax, eax
        mov ax, cs
        mov [seen_cs], eax
        mov ax, ss
        mov [seen_ss], eax
        lea eax, [esp + 16]             ; esi, return address, eax, ds
        mov [seen_esp], eax
        xor esi, esi
.copy:
        mov eax, [esp + 16 + esi * 4]
        mov [seen_frame + esi * 4], eax
        inc esi
        cmp esi, 6
        jb .copy
        pop esi
        ret

; ring 0 side of the call gate: note the frame, then return to ring 3 with
; the parameters dropped from the inner stack
        align 32
gate_proc:
        push ds
        push eax
        mov ax, SEL_DATA32
        mov ds, ax
        call note_frame_after_8
        pop eax
        pop ds
        pop eax                         ; EIP
        pop edx                         ; CS
        add esp, 8                      ; the two parameters
        push edx
        push eax
        retf

        align 4
seen_if         dd 0
seen_pushed_if  dd 0
seen_sp_drop    dd 0
seen_ip         dd 0
seen_cs         dd 0
seen_ss         dd 0
seen_esp        dd 0
seen_frame      times 6 dd 0
ring3_done      dd 0

        align 8
gdt:
        GDT_STANDARD
        GATE SEL_CODE32, OFS(gate_proc), 0ECh, 2    ; 48h
gdt_end:
