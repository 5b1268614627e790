; Decimal adjust, multiplication and division, bit tests and scans, SETcc,
; extensions, XLAT, BSWAP. Each result is a word or dword at DS:8000h + n
; (see the test); FLAGS words are stored with PUSHF. Ends with HLT.
        org 100h
RES     equ 8000h
%macro SAVEF 1
        pushf
        pop word [RES+%1]
%endmacro
        ; DAA after 29h + 13h: 42h, AF set, CF clear
        mov al, 29h
        add al, 13h
        daa
        mov [RES+0], al
        SAVEF 2
        ; DAS after 42h - 13h: 29h
        mov al, 42h
        sub al, 13h
        das
        mov [RES+4], al
        ; AAA: AX = 0009h + 8 -> 0107h
        mov ax, 0009h
        add al, 8
        aaa
        mov [RES+6], ax
        SAVEF 8
        ; AAS with AX = 0205h and AF set: 000Fh (AH down twice), CF = AF = 1
        mov ax, 0205h
        mov bl, 0
        mov cl, 0Fh
        add cl, 1               ; AF set
        aas
        mov [RES+10], ax
        SAVEF 12
        ; AAM 10 of 63: AH = 6, AL = 3 (AAM 0 raises exception 0: cpu_faults)
        mov al, 63
        aam
        mov [RES+14], ax
        ; ROL AH, FFh (C0 C4 FF) with AH = EDh: F6h, CF clear, OF set
        mov ax, 0ED00h
        db 0C0h, 0C4h, 0FFh
        mov [RES+16], ax
        SAVEF 100
        ; AAD: AX = 0607h -> 67 = 0043h
        mov ax, 0607h
        aad
        mov [RES+18], ax
        ; MUL: 200 * 200 = 40000 (CF = OF = 1 for the byte form)
        mov al, 200
        mov bl, 200
        mul bl
        mov [RES+20], ax
        SAVEF 22
        ; IMUL AX, BX, 1 with BX = 8000h: no overflow; by 2 with 4000h: overflow
        mov bx, 8000h
        imul ax, bx, 1
        SAVEF 24
        mov bx, 4000h
        imul ax, bx, 2
        SAVEF 26
        mov [RES+28], ax        ; 8000h
        ; 32-bit MUL and IDIV
        mov eax, 12345678h
        mov ecx, 100h
        mul ecx
        mov [RES+32], eax       ; 34567800h
        mov [RES+36], edx       ; 12h
        mov edx, 0FFFFFFFFh
        mov eax, -1000
        mov ecx, 7
        idiv ecx
        mov [RES+40], eax       ; -142
        mov [RES+44], edx       ; -6
        ; 16-bit DIV
        mov dx, 1
        mov ax, 0
        mov cx, 3
        div cx
        mov [RES+48], ax        ; 5555h
        mov [RES+50], dx        ; 1
        ; BSF / BSR
        mov ax, 5A5Ah
        mov dx, 0
        bsf dx, ax
        mov [RES+52], dx        ; 1
        bsr dx, ax
        mov [RES+54], dx        ; 14
        mov dx, 1234h
        xor ax, ax
        bsf dx, ax              ; zero source: DX unchanged, ZF set
        mov [RES+56], dx
        SAVEF 58
        ; BT [mem], EAX with EAX = -1 tests bit 31 of the dword below
        mov dword [bitbuf], 80000000h
        mov eax, -1
        clc
        bt [bitbuf+4], eax
        setc byte [RES+60]      ; 1
        ; BTS / BTR / BTC with an immediate
        mov eax, 0
        bts eax, 3
        btc eax, 4
        btr eax, 3
        mov [RES+62], eax       ; 10h
        ; SETcc family after CMP 3, 5 (below, less, not equal)
        mov al, 3
        cmp al, 5
        setb byte [RES+66]      ; 1
        setl byte [RES+67]      ; 1
        setg byte [RES+68]      ; 0
        setnz byte [RES+69]     ; 1
        ; MOVZX / MOVSX / CBW / CWD / CWDE / CDQ
        mov bl, 0F0h
        movzx eax, bl
        mov [RES+70], eax       ; F0h
        movsx eax, bl
        mov [RES+74], eax       ; FFFFFFF0h
        mov al, 80h
        cbw
        mov [RES+78], ax        ; FF80h
        cwd
        mov [RES+80], dx        ; FFFFh
        cwde
        mov [RES+82], eax       ; FFFFFF80h
        cdq
        mov [RES+86], edx       ; FFFFFFFFh
        ; XLAT and BSWAP (16-bit operand size still swaps all four bytes)
        mov bx, xtab
        mov al, 2
        xlatb
        mov [RES+90], al        ; 'c'
        mov eax, 11223344h
        db 0Fh, 0C8h            ; bswap eax in 16-bit code
        mov [RES+92], eax       ; 44332211h
        ; SALC
        stc
        db 0D6h
        mov [RES+96], al        ; FFh
        ; SHLD / SHRD through memory
        mov word [shbuf], 1234h
        mov ax, 5678h
        shld [shbuf], ax, 4
        mov bx, [shbuf]
        mov [RES+98], bx        ; 2345h
        hlt

bitbuf  dd 0, 0
shbuf   dw 0
xtab    db "abcd"
