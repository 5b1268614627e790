; Drives the speaker directly through port 61h bit 1 with the timer gate
; off: 1000 half periods of 1000 instructions (0.5 ms at 2000 cycles per
; tick), a 1000 Hz square wave for half a second.
        org 100h
        cli
        in al, 61h
        and al, 0FCh
        mov dx, 1000
.half:  xor al, 2               ; 1
        out 61h, al             ; 2
        mov cx, 995             ; 3
.spin:  loop .spin              ; 995
        dec dx                  ; 999
        jnz .half               ; 1000
        and al, 0FCh
        out 61h, al
        hlt
