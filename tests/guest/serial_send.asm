; A terminal program sending 5000 bytes on COM1 the polling way: before each
; byte it waits for "transmitter holding register empty" (LSR bit 5). With
; nothing attached to the port the wait must end every time. Stores the
; number of bytes sent at 200h, then halts.
        org 100h
        mov dx, 3FBh
        mov al, 03h             ; 8N1
        out dx, al
        xor cx, cx
next:   mov dx, 3FDh
poll:   in al, dx
        test al, 20h
        jz poll
        mov dx, 3F8h
        mov al, cl
        out dx, al
        inc cx
        cmp cx, 5000
        jb next
        mov [200h], cx
        hlt
