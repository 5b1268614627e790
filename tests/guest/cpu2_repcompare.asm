; Repeated SCAS and CMPS with counts far beyond a slice: each stores ECX,
; ESI, EDI and FLAGS afterwards, 16 bytes per case at DS:8000h (DS = 1000h).
; Guest memory starts zero-filled; the program plants the bytes it looks for.
; Ends with HLT.
        org 100h
RES     equ 8000h
        cld
        ; 1: REPNE SCASB, 32-bit addressing, ECX = FFFFFFFFh, finds 5Ah at
        ;    2000:12345h (ECX = FFFFFFFFh - 12346h, EDI = 12346h, ZF set)
        mov ax, 2000h
        mov es, ax
        mov edi, 12345h
        mov byte [es:edi], 5Ah
        xor edi, edi
        mov esi, 0BEEF0000h
        mov ecx, 0FFFFFFFFh
        mov al, 5Ah
        a32 repne scasb
        mov bx, RES
        call save
        ; 2: REPE CMPSD, 32-bit addressing, ECX = FFFFFFFFh: 4000:0 against
        ;    6000:0 equal up to dword 5000h (1 against 2: CF, SF set)
        mov ax, 4000h
        mov ds, ax
        mov ax, 6000h
        mov es, ax
        mov dword [ds:dword 14000h], 1
        mov dword [es:dword 14000h], 2
        xor esi, esi
        xor edi, edi
        mov ecx, 0FFFFFFFFh
        a32 repe cmpsd
        mov ax, 1000h
        mov ds, ax
        mov bx, RES+16
        call save
        ; 3: REPNE SCASW, 16-bit addressing, CX = FFFFh, no match: CX = 0,
        ;    DI = FFFEh, the upper halves of ECX and EDI unchanged
        mov ax, 8000h
        mov es, ax
        mov edi, 0ABCD0000h
        mov ecx, 77770000h + 0FFFFh
        mov ax, 1234h
        repne scasw
        mov bx, RES+32
        call save
        ; 4: REPE SCASD over zeros runs the count out with ZF set
        mov edi, 0
        mov ecx, 3000h
        xor eax, eax
        a32 repe scasd
        mov bx, RES+48
        call save
        ; 5: REPNE SCASB backwards from 9000:FFFFh finds 0C3h at 9000:0010h
        mov ax, 9000h
        mov es, ax
        mov byte [es:10h], 0C3h
        mov edi, 0FFFFh
        mov ecx, 0FFFFFFFFh
        mov al, 0C3h
        std
        a32 repne scasb
        cld
        mov bx, RES+64
        call save
        ; 6: REPE CMPSB with a segment override on the source, 16-bit
        ;    addressing: FS:SI against ES:DI, equal for 9000h bytes then 7 > 5
        mov ax, 4000h
        mov fs, ax
        mov ax, 6000h
        mov es, ax
        mov byte [fs:9000h], 7
        mov byte [es:9000h], 5
        xor si, si
        xor di, di
        mov cx, 0FFFFh
        repe fs cmpsb
        mov bx, RES+80
        call save
        hlt

; ECX, ESI, EDI and FLAGS to DS:BX
save:   pushfd
        pop dword [bx+12]
        mov [bx], ecx
        mov [bx+4], esi
        mov [bx+8], edi
        ret
