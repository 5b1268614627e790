; A shutdown: with the IDT entries of #GP and of the double fault no gates,
; a #GP (a far JMP to a data segment) cannot be entered, nor can the double
; fault that follows. The emulation ends with a fatal error; the program
; never reports.
%include "pmode_lib.inc"

pm_main:
        mov dword [idt + 13 * 8 + 4], 0
        mov dword [idt + 8 * 8 + 4], 0
        jmp SEL_DATA32:0
        FAIL 1
        jmp pm_exit

        align 8
gdt:
        GDT_STANDARD
gdt_end:
