; 16-bit protected-mode code: far calls between 16- and 32-bit segments with
; word frames, RETF imm16 at the same level, a 286 trap gate with its 16-bit
; IRET, a conforming segment, RETF to a 16-bit ring-3 segment and a 286 call
; gate with two word parameters back to ring 0.
%include "pmode_lib.inc"

SEL_CODE16_3 equ 4Bh    ; ring 3, 16-bit code
SEL_DATA16_3 equ 53h    ; ring 3, 16-bit data / stack
SEL_GATE16   equ 5Bh    ; 286 call gate, DPL 3, two word parameters
SEL_CONF     equ 60h    ; conforming 32-bit code, DPL 0

pm_main:
        mov ecx, 55h
        mov eax, trap16_handler
        mov dl, 87h                     ; 286 trap gate to SEL_CODE32 ...
        call set_gate
        mov word [idt + 55h * 8 + 2], SEL_CODE16   ; ... in the 16-bit segment
        jmp SEL_CODE16:main16

        bits 16
main16:
        mov ax, SEL_DATA16
        mov ss, ax
        mov esp, stack0_top
        mov ax, cs
        EXPECT 1, ax, SEL_CODE16

        ; 2: far call from 16-bit code into 32-bit code, RETF 4 back
        push word 0AAAAh
        push word 0BBBBh
        call SEL_CODE32:far32_proc
.ret32:
        EXPECT 2, esp, stack0_top
        EXPECT 3, word [seen_frame], .ret32
        EXPECT 4, word [seen_frame + 2], SEL_CODE16
        EXPECT 5, word [seen_frame + 4], 0BBBBh
        EXPECT 6, word [seen_frame + 6], 0AAAAh

        ; 7: a 286 trap gate: a frame of words, IF kept, 16-bit IRET
        sti
        int 55h
.ret55:
        cli
        EXPECT 7, esp, stack0_top
        EXPECT 8, word [seen_frame], .ret55
        EXPECT 9, word [seen_frame + 2], SEL_CODE16
        EXPECT 10, word [seen_if], 200h

        ; 11: a conforming segment runs at the caller's privilege level
        call SEL_CONF:conf_proc
        EXPECT 11, word [seen_cs], SEL_CONF
        EXPECT 12, esp, stack0_top

        ; 13: RETF to a 16-bit ring-3 segment
        mov dword [ring0_cont], back32
        push word SEL_DATA16_3
        push word stack3_top
        push word SEL_CODE16_3
        push word ring3_16
        retf

ring3_16:
        mov ax, SEL_DATA16_3
        mov ds, ax
        mov ax, cs
        EXPECT 13, ax, SEL_CODE16_3
        EXPECT 14, esp, stack3_top
        ; 15: the 286 call gate with two word parameters
        push word 1111h
        push word 2222h
        call SEL_GATE16:0
.ret_gate:
        add sp, 4
        EXPECT 15, esp, stack3_top
        EXPECT 16, word [seen_frame], .ret_gate
        EXPECT 17, word [seen_frame + 2], SEL_CODE16_3
        EXPECT 18, word [seen_frame + 4], 2222h
        EXPECT 19, word [seen_frame + 6], 1111h
        EXPECT 20, word [seen_frame + 8], stack3_top - 4
        EXPECT 21, word [seen_frame + 10], SEL_DATA16_3
        EXPECT 22, dword [seen_esp], tss_stack_top - 12
        EXPECT 23, word [seen_cs], SEL_CODE16
        mov ax, cs
        EXPECT 24, ax, SEL_CODE16_3
        mov dword [ring3_done], 1
        int VEC_TO_RING0

; ring 0 side of the 286 call gate (16-bit code on the 32-bit TSS stack)
gate16_proc:
        push ds
        push ax
        mov ax, SEL_DATA32
        mov ds, ax
        mov [seen_cs], cs
        lea eax, [esp + 4]
        mov [seen_esp], eax
        mov ax, [esp + 4]
        mov [seen_frame], ax
        mov ax, [esp + 6]
        mov [seen_frame + 2], ax
        mov ax, [esp + 8]
        mov [seen_frame + 4], ax
        mov ax, [esp + 10]
        mov [seen_frame + 6], ax
        mov ax, [esp + 12]
        mov [seen_frame + 8], ax
        mov ax, [esp + 14]
        mov [seen_frame + 10], ax
        pop ax
        pop ds
        pop ax                          ; IP
        pop dx                          ; CS
        add sp, 4                       ; the two parameters
        push dx
        push ax
        retf

trap16_handler:
        pushf
        pop ax
        and ax, 200h
        mov [seen_if], ax
        mov ax, [esp]
        mov [seen_frame], ax
        mov ax, [esp + 2]
        mov [seen_frame + 2], ax
        iret

        bits 32
far32_proc:
        movzx eax, word [esp]
        mov [seen_frame], ax
        mov ax, [esp + 2]
        mov [seen_frame + 2], ax
        mov ax, [esp + 4]
        mov [seen_frame + 4], ax
        mov ax, [esp + 6]
        mov [seen_frame + 6], ax
        o16 retf 4

conf_proc:
        mov [seen_cs], cs
        o16 retf

back32:
        EXPECT 30, dword [ring3_done], 1
        jmp pm_exit

        align 4
seen_frame      times 6 dw 0
seen_cs         dw 0
seen_if         dw 0
seen_esp        dd 0
ring3_done      dd 0

        align 8
gdt:
        GDT_STANDARD
        DESC 0, 0FFFFh, 0FAh, 0                     ; 48h
        DESC 0, 0FFFFh, 0F2h, 0                     ; 50h
        GATE SEL_CODE16, OFS(gate16_proc), 0E4h, 2  ; 58h
        DESC 0, 0FFFFFh, 9Eh, 0Ch                   ; 60h
gdt_end:
