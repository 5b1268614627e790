; Three CGA modes of one size, 320x200 doubled both ways, one after the
; other: 40-column text, 320x200 graphics, the text again. The host checks
; at each screenshot request that the picture has the shape of its own mode,
; whatever mode came before it.
%include "vbios_lib.inc"
%include "vmach_lib.inc"

main:
        mov ax, 0001h
        int 10h
        SHOT 1
        mov ax, 0004h
        int 10h
        SHOT 2
        mov ax, 0001h
        int 10h
        SHOT 3
        jmp finish

PROGRAM_DATA
