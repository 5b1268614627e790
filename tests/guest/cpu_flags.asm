; Flags of every deferred-flag type and width, and of the decimal adjusts. The test pokes a table of
; cases at CASES (count at COUNT): each case is op*3+width (word), the FLAGS
; to start from (word), A, B and C (dwords); the program runs the operation
; on EAX = A, EDX = B, CL = C and stores EAX and the FLAGS it left (dword,
; word, word) at RESULT. Ends with HLT.
        org 100h
CASES   equ 4000h
COUNT   equ 3FFEh
RESULT     equ 0C000h
        cld
        mov si, CASES
        mov di, RESULT
        mov bp, [COUNT]
next:   test bp, bp
        jz done
        mov bx, [si]
        shl bx, 1
        mov eax, [si+4]
        mov edx, [si+8]
        mov ecx, [si+12]
        push word [si+2]
        popf
        call [optable+bx]
        pushf
        pop bx
        mov [di], eax
        mov [di+4], bx
        add si, 16
        add di, 8
        dec bp
        jmp next
done:   hlt

op0:   add al, dl
        ret
op1:   add ax, dx
        ret
op2:   add eax, edx
        ret
op3:   or al, dl
        ret
op4:   or ax, dx
        ret
op5:   or eax, edx
        ret
op6:   adc al, dl
        ret
op7:   adc ax, dx
        ret
op8:   adc eax, edx
        ret
op9:   sbb al, dl
        ret
op10:   sbb ax, dx
        ret
op11:   sbb eax, edx
        ret
op12:   and al, dl
        ret
op13:   and ax, dx
        ret
op14:   and eax, edx
        ret
op15:   sub al, dl
        ret
op16:   sub ax, dx
        ret
op17:   sub eax, edx
        ret
op18:   xor al, dl
        ret
op19:   xor ax, dx
        ret
op20:   xor eax, edx
        ret
op21:   cmp al, dl
        ret
op22:   cmp ax, dx
        ret
op23:   cmp eax, edx
        ret
op24:   test al, dl
        ret
op25:   test ax, dx
        ret
op26:   test eax, edx
        ret
op27:   inc al
        ret
op28:   inc ax
        ret
op29:   inc eax
        ret
op30:   dec al
        ret
op31:   dec ax
        ret
op32:   dec eax
        ret
op33:   neg al
        ret
op34:   neg ax
        ret
op35:   neg eax
        ret
op36:   rol al, cl
        ret
op37:   rol ax, cl
        ret
op38:   rol eax, cl
        ret
op39:   ror al, cl
        ret
op40:   ror ax, cl
        ret
op41:   ror eax, cl
        ret
op42:   rcl al, cl
        ret
op43:   rcl ax, cl
        ret
op44:   rcl eax, cl
        ret
op45:   rcr al, cl
        ret
op46:   rcr ax, cl
        ret
op47:   rcr eax, cl
        ret
op48:   shl al, cl
        ret
op49:   shl ax, cl
        ret
op50:   shl eax, cl
        ret
op51:   shr al, cl
        ret
op52:   shr ax, cl
        ret
op53:   shr eax, cl
        ret
op54:   sar al, cl
        ret
op55:   sar ax, cl
        ret
op56:   sar eax, cl
        ret
op57:   shld ax, dx, cl
        ret
op58:   shld eax, edx, cl
        ret
op59:   shrd ax, dx, cl
        ret
op60:   shrd eax, edx, cl
        ret
op61:   daa
        ret
op62:   das
        ret
op63:   aaa
        ret
op64:   aas
        ret
optable: dw op0, op1, op2, op3, op4, op5, op6, op7, op8, op9, op10, op11, op12, op13, op14, op15, op16, op17, op18, op19, op20, op21, op22, op23, op24, op25, op26, op27, op28, op29, op30, op31, op32, op33, op34, op35, op36, op37, op38, op39, op40, op41, op42, op43, op44, op45, op46, op47, op48, op49, op50, op51, op52, op53, op54, op55, op56, done, op57, op58, done, op59, op60
        dw op61, op61, op61, op62, op62, op62, op63, op63, op63, op64, op64, op64
