; The 387 instructions beyond the basic set: FINCSTP and FDECSTP rotating
; the stack, FBLD, FXTRACT, FPREM1 and FYL2XP1. Results at DS:8000h + n (see
; the test). Ends with HLT.
        org 100h
RES     equ 8000h
        fninit
        ; the stack top moves without touching the tags: 3 2 -> fincstp -> 3
        fld qword [three]               ; register 7
        fld qword [two]                 ; register 6
        fincstp                         ; ST(0) = register 7
        fstp qword [RES+0]              ; 3.0, top 0
        fdecstp                         ; ST(0) = register 7 (empty now)
        fdecstp                         ; ST(0) = register 6, still valid
        fstp qword [RES+8]              ; 2.0
        fnstsw [RES+16]                 ; top 7
        ; the rotation the plotting programs use: fld1 / fldz / fincstp / fstp
        fninit
        fld1
        fldz
        fincstp
        fstp qword [RES+18]             ; 1.0
        ; FBLD of -987654321012345, back to binary and to BCD
        fninit
        fbld [bcd]
        fst qword [RES+26]
        fbstp [RES+34]                  ; the same ten bytes
        ; FXTRACT: 10 = 1.25 * 2^3, -0.375 = -1.5 * 2^-2, 0 -> -inf and 0
        fld qword [ten]
        fxtract
        fstp qword [RES+44]             ; significand 1.25
        fstp qword [RES+52]             ; exponent 3
        fld qword [m375]
        fxtract
        fstp qword [RES+60]             ; -1.5
        fstp qword [RES+68]             ; -2
        fldz
        fxtract
        fstp qword [RES+76]             ; 0
        fstp qword [RES+84]             ; -inf
        ; FPREM1 rounds the quotient to the nearest (ties to even); FPREM truncates
        fld qword [two]
        fld qword [seven]
        fprem1                          ; 7 - 4 * 2 = -1, q = 4: C0
        fnstsw [RES+92]
        fstp qword [RES+94]
        fld qword [five]
        fprem1                          ; 5 - 2 * 2 = 1, q = 2: C3
        fnstsw [RES+102]
        fstp qword [RES+104]
        fld qword [seven]
        fprem                           ; 7 - 3 * 2 = 1, q = 3: C3, C1
        fnstsw [RES+112]
        fstp qword [RES+114]
        fstp st0
        ; FYL2XP1: ST(1) * log2(ST(0) + 1), pop
        fld qword [two]
        fld1
        fyl2xp1                         ; 2 * log2(2) = 2
        fstp qword [RES+122]
        fld1
        fld qword [tiny]
        fyl2xp1                         ; log2(1 + 1e-10), without cancellation
        fstp qword [RES+130]
        fnstsw [RES+138]                ; top 0 again
        hlt

two     dq 2.0
three   dq 3.0
five    dq 5.0
seven   dq 7.0
ten     dq 10.0
m375    dq -0.375
tiny    dq 1.0e-10
bcd     db 45h, 23h, 01h, 21h, 43h, 65h, 87h, 09h, 00h, 80h
