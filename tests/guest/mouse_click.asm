; A menu program's mouse loop: it looks at the buttons (INT 33h AX=0003h)
; only every third timer tick, counts presses through AX=0005h and through
; an event handler, and ends once the handler has seen RELEASES releases
; and one more look has followed (or after about ten seconds). Writes five
; words to CLICKS.BIN: presses seen by polling, press count, handler
; presses, handler releases, 1 when it ended in time.
        org 100h
RELEASES equ 4
        xor ax, ax
        int 33h
        mov ax, 1
        int 33h
        push cs
        pop es
        mov ax, 0Ch
        mov cx, 06h                 ; left press and release
        mov dx, handler
        int 33h
        sti
        xor ax, ax
        mov es, ax
        mov ax, [es:46Ch]
        add ax, 182
        mov [deadline], ax
look:   mov ax, [es:46Ch]
        add ax, 3
        mov bx, ax
.wait:  mov ax, [es:46Ch]
        cmp ax, [deadline]
        jae finish
        cmp ax, bx
        jb .wait
        mov ax, 3
        int 33h
        and bl, 1
        cmp bl, [last]
        je .counts
        mov [last], bl
        test bl, bl
        jz .counts
        inc word [polled]
.counts:
        mov ax, 5
        xor bx, bx
        int 33h
        add [presses], bx
        cmp word [cs:h_release], RELEASES
        jb look
        inc byte [after]
        cmp byte [after], 2         ; one full look after the last release
        jb look
        mov word [in_time], 1
finish: mov ah, 3Ch
        xor cx, cx
        mov dx, name
        int 21h
        mov bx, ax
        mov ah, 40h
        mov cx, 10
        mov dx, polled
        int 21h
        mov ah, 3Eh
        int 21h
        mov ax, 4C00h
        int 21h
handler:
        test ax, 2
        jz .up
        inc word [cs:h_press]
.up:    test ax, 4
        jz .done
        inc word [cs:h_release]
.done:  retf
polled  dw 0
presses dw 0
h_press dw 0
h_release dw 0
in_time dw 0
last    db 0
after   db 0
deadline dw 0
name    db 'CLICKS.BIN', 0
