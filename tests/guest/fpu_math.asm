; x87 arithmetic (memory and register forms), integer stores under every
; rounding mode, FRNDINT, FPREM, FSCALE and the transcendental instructions.
; Results at DS:8000h + n (see the test). Ends with HLT.
        org 100h
RES     equ 8000h
        fninit
        ; memory forms of the arithmetic group on ST(0) = 7
        fld qword [seven]
        fadd dword [two32]              ; 9
        fmul qword [two]                ; 18
        fisub word [i3]                 ; 15
        fisubr dword [i20]              ; 5
        fdiv qword [two]                ; 2.5
        fdivr qword [ten]               ; 4
        fstp qword [RES+0]
        ; register forms: D8 (ST(0) destination), DC (ST(i) destination), DE (pop)
        fld qword [ten]                 ; ST1 = 10
        fld qword [two]                 ; ST0 = 2
        fsub st0, st1                   ; D8: 2 - 10 = -8
        fst qword [RES+8]
        fld qword [two]                 ; 2 -8 10
        fsub st2, st0                   ; DC E8+i: ST2 = 10 - 2 = 8
        fdivr st2, st0                  ; DC F0+i: ST2 = 2 / 8 = 0.25
        fstp st0                        ; -8 0.25
        fdivp st1, st0                  ; DE F8+i: ST1 = 0.25 / -8, pop
        fstp qword [RES+16]             ; -0.03125
        fld qword [ten]
        fld qword [two]
        fsubrp st1, st0                 ; DE E0+i: ST1 = 2 - 10 = -8
        fstp qword [RES+24]
        ; integer stores: values x rounding modes into m32int
        mov si, values
        mov di, RES+32
        mov cx, 6
.value: mov bx, cws
        mov dx, 4
.mode:  fldcw [bx]
        fld qword [si]
        fistp dword [di]
        add di, 4
        add bx, 2
        dec dx
        jnz .mode
        add si, 8
        loop .value                     ; 6 x 4 dwords: RES+32 .. RES+127
        fldcw [cws]
        ; m16int and m64int stores, rounding to nearest
        fld qword [m25]
        fistp word [RES+128]            ; -2
        fld qword [big64]
        fistp qword [RES+130]
        ; FRNDINT under rounding modes 0 and 1 of -2.5
        fld qword [m25]
        frndint
        fstp qword [RES+138]            ; -2
        fldcw [cws+2]
        fld qword [m25]
        frndint
        fstp qword [RES+146]            ; -3
        fldcw [cws]
        ; FPREM of 7 by 2: 1, q = 3 (C3 and C1 set)
        fld qword [two]
        fld qword [seven]
        fprem
        fnstsw ax
        mov [RES+154], ax
        fstp qword [RES+156]
        fstp st0
        ; FSCALE 1.5 by 3.7 -> 12
        fld qword [s37]
        fld qword [s15]
        fscale
        fstp qword [RES+164]
        fstp st0
        ; FSQRT, FSIN, FCOS, FSINCOS, FPTAN, FPATAN, FYL2X, F2XM1, FLDPI, FLDL2E
        fld qword [two]
        fsqrt
        fstp qword [RES+172]
        fldpi
        fsin
        fstp qword [RES+180]
        fldz
        fcos
        fstp qword [RES+188]
        fld qword [s15]
        fsincos                         ; ST0 cos, ST1 sin
        fstp qword [RES+196]
        fstp qword [RES+204]
        fld qword [s15]
        fptan                           ; ST0 1.0, ST1 tan
        fstp qword [RES+212]
        fstp qword [RES+220]
        fld1
        fld1
        fpatan                          ; atan2(1, 1)
        fstp qword [RES+228]
        fld qword [three]
        fld qword [eight]
        fyl2x                           ; 3 * log2(8) = 9
        fstp qword [RES+236]
        fld qword [half]
        f2xm1
        fstp qword [RES+244]
        fldpi
        fstp qword [RES+252]
        fldl2e
        fstp qword [RES+260]
        fld qword [two]
        fchs
        fabs
        fstp qword [RES+268]            ; 2
        fnstsw ax
        mov [RES+276], ax               ; top 0 again
        hlt

seven   dq 7.0
two     dq 2.0
three   dq 3.0
eight   dq 8.0
ten     dq 10.0
half    dq 0.5
two32   dd 2.0
i3      dw 3
i20     dd 20
m25     dq -2.5
s15     dq 1.5
s37     dq 3.7
big64   dq 1.0e18
cws     dw 037Fh, 077Fh, 0B7Fh, 0F7Fh   ; nearest, down, up, toward zero
values  dq 2.5, 3.5, -2.5, 1.75, -1.25, 0.5
