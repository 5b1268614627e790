; x87 stack, status word, tags, comparisons with FNSTSW AX / SAHF, the memory
; formats and the environment and state images. Results are words, dwords
; and qwords at DS:8000h + n (see the test). Ends with HLT.
        org 100h
RES     equ 8000h
        ; reset state: status word and control word
        fninit
        fnstsw ax
        mov [RES+0], ax
        fnstcw [RES+2]
        ; FLD1, FLD1, FADDP: 2.0, top back at 0, the popped register empty
        fld1
        fld1
        faddp st1, st0
        fnstsw ax
        mov [RES+4], ax
        fnstenv [RES+6]                 ; 14 bytes: cw, sw, tags
        fstp qword [RES+20]
        ; three pushes from reset: top 5
        fninit
        fldz
        fld1
        fldpi
        fnstsw ax
        mov [RES+28], ax
        fstsw [RES+30]
        ; FCOM with an empty ST(1): C3, C2 and C0 (top 7)
        fninit
        fld1
        fcom st1
        fnstsw ax
        mov [RES+32], ax
        ; comparisons through SAHF: below, equal, above -> CF, ZF, neither
        fninit
        fld qword [one]
        fcom qword [two]
        fnstsw ax
        sahf
        pushf
        pop word [RES+34]
        fcom qword [one]
        fnstsw ax
        sahf
        pushf
        pop word [RES+36]
        fcomp qword [half]              ; pops
        fnstsw ax
        sahf
        pushf
        pop word [RES+38]
        fnstsw ax
        mov [RES+40], ax                ; top back at 0
        ; FCOMPP, FUCOMPP: two pops each
        fld1
        fld qword [three]
        fcompp                          ; 3 vs 1: all clear, top 0
        fnstsw ax
        mov [RES+42], ax
        fld qword [three]
        fld1
        fucompp                         ; 1 vs 3: C0, top 0
        fnstsw ax
        mov [RES+44], ax
        ; FTST: -2 < 0 -> C0; FXAM of empty, +0, -3
        fld qword [mtwo]
        ftst
        fnstsw ax
        mov [RES+46], ax
        fstp st0
        fninit
        fxam
        fnstsw ax
        mov [RES+48], ax
        fldz
        fxam
        fnstsw ax
        mov [RES+50], ax
        fld qword [mthree]
        fxam
        fnstsw ax
        mov [RES+52], ax
        ; load/store of every format: m16int, m32int, m64int, m32real, m64real, m80real
        fninit
        fild word [i16]
        fistp word [RES+54]
        fild dword [i32]
        fistp dword [RES+56]
        fild qword [i64]
        fistp qword [RES+60]
        fld dword [r32]
        fst dword [RES+68]
        fstp qword [RES+72]
        fld qword [r64]
        fstp dword [RES+80]
        fld tword [r80]
        fstp qword [RES+84]
        fld1
        fstp tword [RES+92]             ; 00 .. 80 FF 3F
        fldz
        fstp tword [RES+102]            ; exponent 3C00h, bit 63 set
        fld tword [RES+102]
        fstp qword [RES+112]            ; reads back as 0.0
        ; FBSTP of -1234.0 and of 987654321098765432
        fld qword [m1234]
        fbstp [RES+120]
        fild qword [bigint]
        fbstp [RES+130]
        ; FSAVE with top 5, FNINIT, FRSTOR: same top and registers
        fninit
        fld qword [one]
        fld qword [two]
        fld qword [three]
        fsave [RES+140]                 ; 94 bytes
        fninit
        frstor [RES+140]
        fnstsw ax
        mov [RES+234], ax
        fstp qword [RES+236]            ; 3
        fstp qword [RES+244]            ; 2
        fstp qword [RES+252]            ; 1
        fnstsw ax
        mov [RES+260], ax               ; top back at 0
        ; FLDCW: control word kept, and FXCH / FLD ST(i) / FST ST(i)
        fldcw [cw_up]
        fnstcw [RES+262]
        fninit
        fld qword [one]
        fld qword [two]
        fxch st1                        ; 1 2
        fld st1                         ; 2 1 2
        fxch st1                        ; 1 2 2
        fst st2                         ; 1 2 1
        fstp qword [RES+264]            ; 1
        fstp qword [RES+272]            ; 2
        fstp qword [RES+280]            ; 1
        ; FFREE then compare against it: unordered
        fld1
        fld1
        ffree st1
        fcom st1
        fnstsw ax
        mov [RES+288], ax
        ; nine pushes wrap onto the first register, nine pops read an empty
        ; one: neither is detected, no status bits are set
        fninit
        fld1
        mov cx, 7
.push:  fldz
        loop .push
        fld qword [three]               ; ninth push: overwrites the 1.0
        fnstsw ax
        mov [RES+290], ax
        fstp qword [RES+292]            ; 3
        mov cx, 7
.pop:   fstp st0
        loop .pop
        fstp qword [RES+300]            ; ninth pop: the empty register's old value
        fnstsw ax
        mov [RES+308], ax
        hlt

one     dq 1.0
two     dq 2.0
three   dq 3.0
half    dq 0.5
mtwo    dq -2.0
mthree  dq -3.0
m1234   dq -1234.0
i16     dw -12345
i32     dd -123456789
i64     dq -1234567890123456789
r32     dd 1.25
r64     dq 3.0e39
r80     dt -1.5e-300
bigint  dq 987654321098765432
cw_up   dw 0B7Fh
