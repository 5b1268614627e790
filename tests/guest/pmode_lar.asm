; LAR, LSL, VERR, VERW and ARPL against a table of descriptors, at ring 0
; and at ring 3.
%include "pmode_lib.inc"

; row: selector, expected ZF bits (1 LAR, 2 LSL, 4 VERR, 8 VERW), LAR value,
; LSL value
%macro ROW 4
        dw %1
        dw %2
        dd %3
        dd %4
%endmacro

pm_main:
        mov esi, table0
        mov ecx, (table0_end - table0) / 12
        mov edi, 100
        call run_table

        ; ARPL: destination, source -> result, ZF
        mov esi, arpl_table
.arpl:
        cmp esi, arpl_table_end
        jae .arpl_done
        mov ax, [esi]
        mov bx, [esi + 2]
        arpl ax, bx
        setz bl
        movzx ebx, bl
        mov edx, esi
        sub edx, arpl_table
        shr edx, 3
        add edx, 300
        EXPECT edx, ax, [esi + 4]
        EXPECT edx, bx, [esi + 6]
        add esi, 8
        jmp .arpl
.arpl_done:

        mov dword [ring0_cont], .back
        TO_RING3 ring3
.back:
        jmp pm_exit

ring3:
        mov ax, SEL_DATA3
        mov ds, ax
        mov es, ax
        mov esi, table3
        mov ecx, (table3_end - table3) / 12
        mov edi, 200
        call run_table
        int VEC_TO_RING0

; esi = table, ecx = rows, edi = first check number (+ 4 per row)
run_table:
.row:
        movzx ebx, word [esi]
        movzx edx, word [esi + 2]
        ; LAR
        mov eax, 0DEADBEEFh
        lar eax, bx
        call zf_check
        test dl, 1
        jz .lar_miss
        EXPECT edi, eax, [esi + 4]
        jmp .lar_done
.lar_miss:
        EXPECT edi, eax, 0DEADBEEFh
.lar_done:
        inc edi
        shr edx, 1
        ; LSL
        mov eax, 0DEADBEEFh
        lsl eax, bx
        call zf_check
        test dl, 1
        jz .lsl_miss
        EXPECT edi, eax, [esi + 8]
        jmp .lsl_done
.lsl_miss:
        EXPECT edi, eax, 0DEADBEEFh
.lsl_done:
        inc edi
        shr edx, 1
        verr bx
        call zf_check
        inc edi
        shr edx, 1
        verw bx
        call zf_check
        inc edi
        add esi, 12
        dec ecx
        jnz .row
        ret

; checks ZF against bit 0 of dl (check number edi)
zf_check:
        pushfd
        push eax
        setz al
        mov ah, dl
        and ah, 1
        EXPECT edi, al, ah
        pop eax
        popfd
        ret

        align 4
; at ring 0 (RPL 0 unless noted)
table0:
        ROW 48h, 15, 00009200h, 0FFFFh       ; data RW DPL 0
        ROW 50h, 7, 0000F000h, 0FFFFh        ; data RO DPL 3
        ROW 58h, 3, 00009800h, 0FFFFh        ; code execute-only DPL 0
        ROW 60h, 7, 00009E00h, 0FFFFh        ; conforming readable DPL 0
        ROW 68h, 3, 00009C00h, 0FFFFh        ; conforming execute-only
        ROW 70h, 1, 0000EC00h, 0             ; 386 call gate DPL 3
        ROW 78h, 0, 0, 0                     ; 386 interrupt gate
        ROW 80h, 3, 00008200h, 0Fh           ; LDT
        ROW 88h, 15, 008FF200h, 0FFFFFFFFh   ; data RW DPL 3, 4 KB granularity
        ROW 90h, 15, 00001200h, 0FFFFh       ; data, not present
        ROW 4Bh, 0, 0, 0                     ; RPL 3 against DPL 0
        ROW 0, 0, 0, 0                       ; null
        ROW 3, 0, 0, 0                       ; null with RPL 3
        ROW 1F8h, 0, 0, 0                    ; beyond the GDT
table0_end:
; at ring 3 (RPL 3)
table3:
        ROW 4Bh, 0, 0, 0                     ; data DPL 0
        ROW 53h, 7, 0000F000h, 0FFFFh        ; data RO DPL 3
        ROW 5Bh, 0, 0, 0                     ; code DPL 0
        ROW 63h, 7, 00009E00h, 0FFFFh        ; conforming readable DPL 0
        ROW 6Bh, 3, 00009C00h, 0FFFFh        ; conforming execute-only DPL 0
        ROW 73h, 1, 0000EC00h, 0             ; call gate DPL 3
        ROW 8Bh, 15, 008FF200h, 0FFFFFFFFh   ; data RW DPL 3
        ROW 83h, 0, 0, 0                     ; LDT DPL 0
table3_end:

arpl_table:
        dw 0008h, 0003h, 000Bh, 1
        dw 000Bh, 0001h, 000Bh, 0
        dw 0009h, 0002h, 000Ah, 1
        dw 0013h, 0003h, 0013h, 0
arpl_table_end:

        align 8
gdt:
        GDT_STANDARD
        DESC 0, 0FFFFh, 92h, 0               ; 48h
        DESC 0, 0FFFFh, 0F0h, 0              ; 50h
        DESC 0, 0FFFFh, 98h, 0               ; 58h
        DESC 0, 0FFFFh, 9Eh, 0               ; 60h
        DESC 0, 0FFFFh, 9Ch, 0               ; 68h
        GATE SEL_CODE32, 0, 0ECh, 0          ; 70h
        GATE SEL_CODE32, 0, 8Eh, 0           ; 78h
        DESC 0, 0Fh, 82h, 0                  ; 80h
        DESC 0, 0FFFFFh, 0F2h, 08h           ; 88h
        DESC 0, 0FFFFh, 12h, 0               ; 90h
gdt_end:
