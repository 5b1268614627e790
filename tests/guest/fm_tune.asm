; The FM tune program for the host-side tests (run at 2000 cycles per
; millisecond): R(0) status after the timer reset, R(1) after timer 1,
; R(2) status bits 1-2 (0 on an OPL3); then the tune.
%include "bios_lib.inc"
%define FM_UNIT 20               ; 200 ms a part

start:
        call fm_detect
        mov [R(0)], ax
        mov [R(1)], bx
        mov [R(2)], cx
        call fm_play
        jmp done

%include "fm_tune.inc"
%include "front_delay.inc"
%include "bios_lib_end.inc"
