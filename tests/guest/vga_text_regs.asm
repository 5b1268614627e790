; Text modes reprogrammed through the adapter's ports after a BIOS mode set,
; as programs do for double-scanned, narrow or tall cells and for a virtual
; screen wider than the display. Each step halts for a screenshot (SHOT n).
; The screen holds the pattern of vmach_lib.inc: cell i shows character i
; in attribute 7 * i; blinking is off and the cursor hidden.
%include "vbios_lib.inc"
%include "vmach_lib.inc"

main:
        mov ax, 0001h
        call textmode
        ; 40 columns of double-scanned 8-line cells, 8 dots wide at half
        ; the dot clock.
        CRT 09h, 87h
        SEQ 01h, 09h
        CRT 13h, 14h
        SHOT 1
        ; 9-dot cells at half the dot clock.
        SEQ 01h, 08h
        SHOT 2
        ; Back to 8 dots; 14-line cells double-scanned and not, then 16-line
        ; cells double-scanned.
        SEQ 01h, 09h
        CRT 09h, 8Dh
        SHOT 3
        CRT 09h, 0Dh
        SHOT 4
        CRT 09h, 8Fh
        SHOT 5
        ; The mode's own 16-line cells on a virtual screen of 64 columns,
        ; the display started at row 1, column 3.
        CRT 09h, 0Fh
        CRT 13h, 20h
        CRT 0Ch, 0
        CRT 0Dh, 67
        SHOT 6
        ; 80 columns at the full dot clock, 8-line cells double-scanned.
        mov ax, 0003h
        call textmode
        CRT 09h, 87h
        SHOT 7
        ; 9-dot cells at the full dot clock, line graphics on (as the mode
        ; set leaves attribute 10h), then off.
        SEQ 01h, 00h
        CRT 09h, 0Fh
        SHOT 8
        mov dx, 3DAh
        in al, dx
        mov dx, 3C0h
        mov al, 30h             ; mode control, the display kept on
        out dx, al
        xor al, al
        out dx, al
        SHOT 9
        jmp finish

; textmode: BIOS mode AX with blinking off, the cursor hidden and the
; pattern in the first 4000 cells.
textmode:
        int 10h
        mov ax, 1003h
        xor bl, bl
        int 10h
        mov ah, 01h
        mov cx, 2000h
        int 10h
        push word 0B800h
        pop es
        mov cx, 4000
        call filltext
        ret

%include "vmach_lib_end.inc"
PROGRAM_DATA
