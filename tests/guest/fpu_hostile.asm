; Hostile x87 values: NaN, infinities and out-of-range values stored as
; integers and BCD, 80-bit images with extreme exponents, division by zero,
; FPREM/FRNDINT/FSCALE of huge values, garbage environments and state images.
; Results at DS:8000h + n (see the test). Ends with HLT.
        org 100h
RES     equ 8000h
        fninit
        ; build NaN, +inf, -inf from divisions by zero
        fldz
        fldz
        fdivp st1, st0                  ; NaN
        fst qword [nan]
        fstp st0
        fld1
        fldz
        fdivp st1, st0                  ; +inf
        fst qword [pinf]
        fchs
        fstp qword [minf]
        fld qword [nan]
        fstp qword [hostile]
        fld qword [pinf]
        fstp qword [hostile+8]
        ; integer stores of each hostile value: m16, m32, m64 (14 bytes each)
        mov si, hostile
        mov di, RES+0
        mov cx, 8
.int:   fld qword [si]
        fist word [di]
        fist dword [di+2]
        fistp qword [di+6]
        add si, 8
        add di, 14
        loop .int                       ; RES+0 .. RES+111
        ; BCD stores of the same values
        mov si, hostile
        mov di, RES+112
        mov cx, 8
.bcd:   fld qword [si]
        fbstp [di]
        add si, 8
        add di, 10
        loop .bcd                       ; RES+112 .. RES+191
        ; 80-bit images with extreme exponents, read back as m64
        mov si, ext
        mov di, RES+192
        mov cx, 6
.ext:   fld tword [si]
        fstp qword [di]
        add si, 10
        add di, 8
        loop .ext                       ; RES+192 .. RES+239
        ; 80-bit stores of +inf and NaN
        fld qword [pinf]
        fstp tword [RES+240]
        fld qword [nan]
        fstp tword [RES+250]
        ; NaN compares unordered; FXAM of NaN and infinity
        fld1
        fcom qword [nan]
        fnstsw ax
        mov [RES+260], ax
        fstp st0
        fld qword [nan]
        fxam
        fnstsw ax
        mov [RES+262], ax
        fstp st0
        fld qword [minf]
        fxam
        fnstsw ax
        mov [RES+264], ax
        fstp st0
        ; FPREM of 1e300 by 3 and of 1 by 0; FRNDINT and FSCALE of huge values
        fld qword [three]
        fld qword [e300]
        fprem
        fstp qword [RES+266]
        fstp st0
        fldz
        fld1
        fprem
        fstp qword [RES+274]            ; NaN
        fstp st0
        fld qword [e300]
        frndint
        fstp qword [RES+282]            ; unchanged
        fld qword [nan]
        frndint
        fstp qword [RES+290]            ; NaN
        fld qword [e300]
        fld1
        fscale                          ; 2^1e300 -> inf
        fstp qword [RES+298]
        fstp st0
        fld qword [nan]
        fld1
        fscale
        fstp qword [RES+306]            ; NaN
        fstp st0
        ; single-precision store of 1e300: infinity
        fld qword [e300]
        fstp dword [RES+314]
        ; garbage environment: every tag and top bit set, then pushes and pops
        fldenv [garbage]
        fnstsw ax
        mov [RES+318], ax
        fld1
        fld1
        faddp st1, st0
        fstp qword [RES+320]            ; 2
        ; garbage state image (bytes of this program), then every register out
        frstor [0100h]
        mov di, RES+328
        mov cx, 8
.st:    fstp qword [di]
        add di, 8
        loop .st                        ; RES+328 .. RES+391
        fninit
        fnstsw ax
        mov [RES+392], ax
        hlt

three   dq 3.0
e300    dq 1.0e300
nan     dq 0.0
pinf    dq 0.0
minf    dq 0.0
hostile dq 0.0, 0.0, 1.0e10, -1.0e10, 40000.0, 1.0e19, -99999999999999.0, 9.9e18
        ; the first two are overwritten with NaN and +inf above
ext     dw 0, 0, 0, 8000h, 7FFFh        ; +inf
        dw 0, 0, 0, 0C000h, 0FFFFh      ; NaN
        dw 0, 0, 0, 8000h, 7FFEh        ; 2^16383: beyond a double
        dw 0, 0, 0, 8000h, 0001h        ; 2^-16382: below a double
        dw 1, 0, 0, 0, 0000h            ; denormal
        dw 0FFFFh, 0FFFFh, 0FFFFh, 0FFFFh, 3FFFh   ; 1.999...: low bits dropped
garbage dw 0FFFFh, 0FFFFh, 0FFFFh, 0FFFFh, 0FFFFh, 0FFFFh, 0FFFFh
