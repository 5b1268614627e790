; Tandy sound chip at port C0h, driven as a game does: tone 0 with divider
; 128 (80h, 08h) at full volume (90h) for 300 ms, then every attenuation
; step 91h-9Fh for 50 ms each, then full volume again with a stray data byte
; after the attenuation latch (which must leave the divider alone) for
; 100 ms, then silence. Timed by instruction counts (front_delay.inc).
%include "bios_lib.inc"

start:
        cli
        mov al, 80h             ; latch tone 0, divider bits 0-3 = 0
        out 0C0h, al
        mov al, 08h             ; divider bits 4-9 = 8: divider 128
        out 0C0h, al
        mov al, 90h             ; tone 0 attenuation 0
        out 0C0h, al
        mov bx, 300
        call delay
        mov dl, 91h
.step:  mov al, dl
        out 0C0h, al
        mov bx, 50
        call delay
        inc dl
        cmp dl, 0A0h
        jb .step
        mov al, 90h
        out 0C0h, al
        mov al, 01h             ; data byte while the attenuation is latched
        out 0C0h, al
        mov bx, 100
        call delay
        mov al, 9Fh
        out 0C0h, al
        mov bx, 10
        call delay
        CHECK 1, dl, 0A0h
        jmp done

%include "front_delay.inc"
%include "bios_lib_end.inc"
