; The mouse driver in the running system, started from the shell: INT 33h
; reaches the driver, IRQ 12 is unmasked, the cursor shows on the text
; screen, the PS/2 hooks answer. Writes "PASS" or "FAIL" and the number of
; the first failed check to MOUSE.TXT.
        org 100h
        bits 16

%macro CHECK 3
        cmp %2, %3
        je %%ok
        mov byte [failed], %1
        jmp finish
%%ok:
%endmacro

start:
        xor ax, ax
        int 33h
        CHECK 1, ax, 0FFFFh
        CHECK 2, bx, 3
        mov ax, 3533h
        int 21h
        mov ax, es
        CHECK 3, ax, 0C801h
        in al, 0A1h
        and al, 10h
        CHECK 4, al, 0
        mov ax, 24h
        int 33h
        CHECK 5, bx, 0805h

        mov ax, 0B800h
        mov es, ax
        mov word [es:(2 * 80 + 10) * 2], 0720h
        mov ax, 1
        int 33h
        mov ax, 4
        mov cx, 80
        mov dx, 16
        int 33h
        mov ax, 0B800h
        mov es, ax
        CHECK 6, word [es:(2 * 80 + 10) * 2], 7020h
        mov ax, 2
        int 33h
        CHECK 7, word [es:(2 * 80 + 10) * 2], 0720h

        push cs
        pop es
        mov ax, 0C207h
        mov bx, ps2handler
        int 15h
        jc .bad
        mov ax, 0C200h
        mov bh, 1
        int 15h
        jc .bad
        mov ax, 0C200h
        mov bh, 0
        int 15h
        jnc finish
.bad:
        mov byte [failed], 8

finish:
        push cs
        pop ds
        mov ah, 3Ch
        xor cx, cx
        mov dx, name
        int 21h
        jc .exit
        mov bx, ax
        mov dx, pass
        mov cx, 4
        cmp byte [failed], 0
        je .write
        mov al, [failed]
        add al, '0'
        mov [fail_no], al
        mov dx, fail
        mov cx, 5
.write:
        mov ah, 40h
        int 21h
        mov ah, 3Eh
        int 21h
.exit:
        mov ax, 4C00h
        int 21h

ps2handler:
        retf

failed  db 0
name    db "MOUSE.TXT", 0
pass    db "PASS"
fail    db "FAIL"
fail_no db "?"
