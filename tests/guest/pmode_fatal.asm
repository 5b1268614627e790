; An unsupported protected-mode case: RETF with an immediate to an outer
; privilege level (from a call gate's ring-0 procedure back to ring 3). The
; emulation ends with a fatal error; the program never reports.
%include "pmode_lib.inc"

SEL_GATE    equ 48h

pm_main:
        TO_RING3 ring3
ring3:
        mov ax, SEL_DATA3
        mov ds, ax
        push dword 1
        call SEL_GATE:0
        FAIL 1
        int VEC_TO_RING0

gate_proc:
        retf 4

        align 8
gdt:
        GDT_STANDARD
        GATE SEL_CODE32, OFS(gate_proc), 0ECh, 1    ; 48h
gdt_end:
