; A vertical retrace polling loop on the status port of the machine (3BAh
; with bit 7 on Hercules, else 3DAh or 3BAh with bit 3): waits for ten
; retrace starts, counting them and the reads that saw the display drawn
; (bit 0 clear) and blanked (bit 0 set). At the end ECX = retraces, ESI =
; reads with the display drawn, EDI = reads with it blanked.
%include "vbios_lib.inc"
%include "vmach_lib.inc"

main:
        call crtcport
        add dx, 6
        mov bl, 08h
        cmp dx, 3BAh
        jne .port
        mov ah, 12h             ; EGA/VGA information: a VGA answers, a Hercules not
        push bx
        mov bl, 10h
        int 10h
        cmp bl, 10h
        pop bx
        jne .port
        mov bl, 80h
.port:  mov cx, 10
.leave: call poll
        jnz .leave
.next:  call poll
        jz .next
        inc dword [edges]
.out:   call poll
        jnz .out
        loop .next
        mov ecx, [edges]
        mov esi, [shown]
        mov edi, [blank]
        jmp finish

; poll: reads the status, counts bit 0, ZF clear while in the retrace.
poll:   in al, dx
        test al, 1
        jz .shown
        inc dword [blank]
        jmp .test
.shown: inc dword [shown]
.test:  test al, bl
        ret

        align 4
edges:  dd 0
shown:  dd 0
blank:  dd 0

%include "vmach_lib_end.inc"
PROGRAM_DATA
