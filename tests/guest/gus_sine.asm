; One voice of the Gravis Ultrasound looping a 256-byte sine, set up as a
; player does: 14 active voices (44100 Hz), the sine poked into DRAM 0-255
; with its first byte repeated at 256 for the interpolation, start 0, end
; 256, 8-bit looping, volume E00h, pan fully left, no ramp. It plays for
; R(1) milliseconds with the frequency control R(0), then stops.
; Timed by instruction counts (front_delay.inc).
%include "bios_lib.inc"
%include "gus_lib.inc"

start:
        push cs
        pop ds
        cli
        call gus_open
        xor bx, bx
        xor cl, cl
        mov si, sine
.poke:  lodsb
        call gus_poke
        inc bx
        cmp bx, 256
        jb .poke
        mov al, [sine]
        call gus_poke
        GUS_PORT 102h           ; voice 0
        xor al, al
        out dx, al
        mov ax, 0300h           ; stopped while it is set up
        call gus_set8
        mov bx, [R(0)]
        mov al, 01h
        call gus_set16
        xor bx, bx
        mov al, 02h             ; start 0
        call gus_set16
        mov al, 03h
        call gus_set16
        mov al, 0Ah             ; current position 0
        call gus_set16
        mov al, 0Bh
        call gus_set16
        mov bx, 0002h           ; end 256 (position x 512 = 20000h)
        mov al, 04h
        call gus_set16
        xor bx, bx
        mov al, 05h
        call gus_set16
        mov bx, 0E000h
        mov al, 09h
        call gus_set16
        mov ax, 000Ch           ; pan 0: left only
        call gus_set8
        mov ax, 030Dh           ; no ramp
        call gus_set8
        mov ax, 0800h           ; go: 8-bit, looping, forward
        call gus_set8
        mov bx, [R(1)]
        call delay
        mov ax, 0300h
        call gus_set8
        mov al, 80h
        call gus_get8
        and al, 3
        CHECK 1, al, 3
        mov al, 8Ah             ; the position stayed inside the loop
        call gus_get16
        cmp ax, 3
        setb al
        CHECK 2, al, 1
        xor bx, bx
        mov al, 09h
        call gus_set16
        mov bx, 5
        call delay
        jmp done

%include "front_delay.inc"
%include "bios_lib_end.inc"

; 127 sin(2 pi i / 256)
sine:
        db 0, 3, 6, 9, 12, 16, 19, 22, 25, 28, 31, 34, 37, 40, 43, 46
        db 49, 51, 54, 57, 60, 63, 65, 68, 71, 73, 76, 78, 81, 83, 85, 88
        db 90, 92, 94, 96, 98, 100, 102, 104, 106, 107, 109, 111, 112, 113, 115, 116
        db 117, 118, 120, 121, 122, 122, 123, 124, 125, 125, 126, 126, 126, 127, 127, 127
        db 127, 127, 127, 127, 126, 126, 126, 125, 125, 124, 123, 122, 122, 121, 120, 118
        db 117, 116, 115, 113, 112, 111, 109, 107, 106, 104, 102, 100, 98, 96, 94, 92
        db 90, 88, 85, 83, 81, 78, 76, 73, 71, 68, 65, 63, 60, 57, 54, 51
        db 49, 46, 43, 40, 37, 34, 31, 28, 25, 22, 19, 16, 12, 9, 6, 3
        db 0, -3, -6, -9, -12, -16, -19, -22, -25, -28, -31, -34, -37, -40, -43, -46
        db -49, -51, -54, -57, -60, -63, -65, -68, -71, -73, -76, -78, -81, -83, -85, -88
        db -90, -92, -94, -96, -98, -100, -102, -104, -106, -107, -109, -111, -112, -113, -115, -116
        db -117, -118, -120, -121, -122, -122, -123, -124, -125, -125, -126, -126, -126, -127, -127, -127
        db -127, -127, -127, -127, -126, -126, -126, -125, -125, -124, -123, -122, -122, -121, -120, -118
        db -117, -116, -115, -113, -112, -111, -109, -107, -106, -104, -102, -100, -98, -96, -94, -92
        db -90, -88, -85, -83, -81, -78, -76, -73, -71, -68, -65, -63, -60, -57, -54, -51
        db -49, -46, -43, -40, -37, -34, -31, -28, -25, -22, -19, -16, -12, -9, -6, -3
