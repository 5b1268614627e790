; String instructions with and without repeat prefixes (overlapping moves,
; page boundaries, index wrap, ROM). Port 300h takes OUTS
; bytes and port 301h hands out INS bytes (set up by the test). Results at
; DS:8000h (ES = DS unless noted); ends with HLT.
        org 100h
RES     equ 8000h
        cld
        ; REP MOVSB of a text
        mov si, text
        mov di, RES
        mov cx, textlen
        rep movsb
        mov [RES+16], cx        ; 0
        mov [RES+18], di        ; RES + textlen
        ; REP STOSW with CX = 0: nothing written, flags unchanged
        mov word [RES+20], 5A5Ah
        mov di, RES+20
        xor cx, cx
        stc
        mov ax, 1111h
        rep stosw
        sbb ax, ax              ; CF still set: FFFFh
        mov [RES+22], ax
        ; MOVSB at SI = FFFFh wraps to 0 and keeps the upper half of ESI
        mov esi, 1234FFFFh
        mov di, RES+24
        movsb
        mov [RES+26], esi       ; 12340000h
        ; REPE CMPSB stops after the first difference (third pair): CX = 2, ZF clear
        mov si, cmpa
        mov di, cmpb
        mov cx, 5
        repe cmpsb
        mov [RES+30], cx
        pushf
        pop word [RES+32]
        ; REPNE SCASB finds 'k' in the text
        mov di, text
        mov cx, textlen
        mov al, 'k'
        repne scasb
        mov [RES+34], cx        ; textlen - 6
        mov [RES+36], di        ; text + 6
        ; MOVSW backwards
        std
        mov si, text+4
        mov di, RES+44
        mov cx, 3
        rep movsw
        cld
        mov [RES+48], si        ; text - 2
        ; REP MOVSD with 32-bit addressing: ECX counts
        mov esi, text
        mov edi, RES+52
        mov ecx, 2
        a32 rep movsd
        mov [RES+60], ecx       ; 0
        mov [RES+64], edi       ; RES + 60
        ; OUTSB reads from the override segment; STOSB still writes to ES
        mov ax, 2000h
        mov es, ax
        mov byte [es:0], 'Z'
        xor si, si
        mov dx, 300h
        es outsb                ; 'Z' to port 300h
        mov si, text
        outsb                   ; 't' to port 300h
        push ds
        pop es
        mov di, RES+68
        mov al, 'Q'
        cs stosb                ; still ES:DI
        ; REP INSB from port 301h
        mov dx, 301h
        mov di, RES+70
        mov cx, 4
        rep insb
        ; LODSB / LODSW
        mov si, text
        lodsb
        mov [RES+74], al        ; 't'
        lodsw
        mov [RES+75], ax        ; 'ar'
        ; REP MOVSB onto itself one byte up repeats the pattern
        mov word [RES+80], 'AB'
        mov si, RES+80
        mov di, RES+82
        mov cx, 8
        rep movsb               ; ABABABABAB
        ; backwards one byte up shifts the text
        mov si, shift+5
        mov di, shift+6
        mov cx, 6
        std
        rep movsb               ; 0012345
        cld
        ; REP MOVSW across a page boundary on both sides, odd addresses
        mov si, 6FF1h
        mov di, 5FF3h
        mov cx, 32
.fill:  mov bx, cx
        mov [si+bx], bl
        loop .fill
        mov byte [si], 0A5h
        mov cx, 32
        rep movsw
        ; REP STOSB wraps DI at 64 KB inside ES
        mov ax, 3000h
        mov es, ax
        mov di, 0FFF0h
        mov cx, 20h
        mov al, 77h
        rep stosb
        mov [RES+92], di        ; 0010h
        ; REP STOSW into ROM changes nothing
        mov ax, 0F000h
        mov es, ax
        mov di, 100h
        mov cx, 8
        mov ax, 0BEEFh
        rep stosw
        push ds
        pop es
        hlt

text    db "tarvik emulator"
textlen equ $ - text
shift   db "012345x"
cmpa    db 1, 2, 3, 4, 5
cmpb    db 1, 2, 9, 4, 5
