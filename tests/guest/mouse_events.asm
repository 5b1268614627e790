; Host motion and buttons through the event queue: the program's event
; handler (0Ch, 14h; 18h does nothing), the registers it is called with and
; those the interrupted code keeps, press/release counts, motion counters,
; the mickey ratio, sensitivity and ranges. The host feeds input when the
; phase word R(0) changes.
%include "bios_lib.inc"
%include "mouse_phase.inc"

start:
        push cs
        pop ds
        mov ax, 0013h
        int 10h
        xor ax, ax
        int 33h
        push cs
        pop es
        mov ax, 0Ch                 ; left press only
        mov cx, 02h
        mov dx, handler
        int 33h
        sti

        ; phase 1: motion (16, 8), left down, left up in one millisecond
        mov bx, 0B0B0h
        mov cx, 0C0C0h
        mov dx, 0D0D0h
        mov si, 5151h
        mov di, 0D1D1h
        mov bp, 0BABAh
        PHASE 1
        WAIT_FOR [calls], 1
        CHECK 1, bx, 0B0B0h
        CHECK 2, cx, 0C0C0h
        CHECK 3, dx, 0D0D0h
        CHECK 4, si, 5151h
        CHECK 5, di, 0D1D1h
        CHECK 6, bp, 0BABAh
        mov ax, ds
        CHECK 7, ax, 1000h
        mov ax, es
        CHECK 8, ax, 1000h
        CHECK 9, word [h_ax], 2
        CHECK 10, word [h_bx], 1
        CHECK 11, word [h_cx], 16
        CHECK 12, word [h_dx], 103
        CHECK 13, word [h_si], 16
        CHECK 14, word [h_di], 8
        hlt                         ; let the release pass through
        hlt
        CHECK 15, word [calls], 1

        mov ax, 5                   ; left: pressed once at (16, 103)
        mov bx, 0
        int 33h
        CHECK 16, ax, 0
        CHECK 17, bx, 1
        CHECK 18, cx, 16
        CHECK 19, dx, 103
        mov ax, 5
        mov bx, 0
        int 33h
        CHECK 20, bx, 0             ; the count starts again
        CHECK 21, cx, 16
        mov ax, 6
        mov bx, 0
        int 33h
        CHECK 22, bx, 1
        CHECK 23, dx, 103
        mov ax, 0Bh                 ; motion counters in mickeys, then cleared
        int 33h
        CHECK 24, cx, 16
        CHECK 25, dx, 8
        mov ax, 0Bh
        int 33h
        CHECK 26, cx, 0
        CHECK 27, dx, 0

        ; phase 2: 16 x 8 mickeys per 8 pixels, motion (10, 10)
        mov ax, 0Fh
        mov cx, 16
        mov dx, 8
        int 33h
        PHASE 2
.poll2:
        mov ax, 3
        int 33h
        cmp cx, 16
        je .poll2
        CHECK 28, cx, 21
        CHECK 29, dx, 113
        mov ax, 0Bh
        int 33h
        CHECK 30, cx, 10
        CHECK 31, dx, 10

        ; phase 3: the handler swapped for a motion counter, sensitivity 1/3
        mov ax, 14h
        mov cx, 01h
        mov dx, mover
        int 33h
        CHECK 32, cx, 02h
        CHECK 33, dx, handler
        mov ax, es
        CHECK 34, ax, 1000h
        mov ax, 1Ah
        mov bx, 1
        mov cx, 1
        int 33h
        PHASE 3                     ; motion (1, 1) and (6, 3)
        WAIT_FOR [moves], 2
        mov ax, 3
        int 33h
        CHECK 35, cx, 22
        CHECK 36, dx, 114
        CHECK 37, word [h_ax], 1

        ; phase 4: ranges 50-100 x -20..30, motion (-600, -600)
        mov ax, 7
        mov cx, 100
        mov dx, 50
        int 33h
        mov ax, 8
        mov cx, 30
        mov dx, -20
        int 33h
        PHASE 4
        WAIT_FOR [moves], 3
        mov ax, 3
        int 33h
        CHECK 38, cx, 50
        CHECK 39, dx, -20
        CHECK 40, word [h_cx], 50
        CHECK 41, word [h_dx], -20

        ; phase 5: mask 0 calls nothing, 18h installs nothing
        mov ax, 0Ch
        mov cx, 0
        mov dx, mover
        int 33h
        mov ax, 18h
        mov cx, 0FFh
        mov dx, other
        int 33h
        PHASE 5                     ; motion (24, 0), right down
.poll5:
        mov ax, 3
        int 33h
        cmp cx, 50
        je .poll5
        CHECK 42, cx, 54
        hlt
        hlt
        hlt
        CHECK 43, word [moves], 3
        CHECK 44, word [others], 0
        CHECK 45, word [calls], 1
        mov ax, 3
        int 33h
        CHECK 46, bx, 2             ; right button held

        ; phase 6: a handler that acknowledges the interrupt and waits with
        ; interrupts on is not entered again; the other events follow
        mov ax, 0Ch
        mov cx, 01h
        mov dx, slow
        int 33h
        PHASE 6                     ; three motions in one millisecond, one
        WAIT_FOR [slows], 4         ; more while the handler waits
        CHECK 47, word [depth_max], 1
        jmp done

handler:                            ; far, called by the driver
        inc word [cs:calls]
record:
        mov [cs:h_ax], ax
        mov [cs:h_bx], bx
        mov [cs:h_cx], cx
        mov [cs:h_dx], dx
        mov [cs:h_si], si
        mov [cs:h_di], di
        xor ax, ax                  ; the driver restores what it passed
        mov bx, ax
        mov si, ax
        mov di, ax
        mov bp, ax
        mov ds, ax
        mov es, ax
        retf
mover:
        inc word [cs:moves]
        jmp record
other:
        inc word [cs:others]
        retf
slow:
        inc word [cs:depth]
        mov ax, [cs:depth]
        cmp ax, [cs:depth_max]
        jbe .deep
        mov [cs:depth_max], ax
.deep:
        mov word [cs:R(0)], 7
        mov al, 20h
        out 0A0h, al
        out 20h, al
        sti
        hlt
        hlt
        cli
        dec word [cs:depth]
        inc word [cs:slows]
        retf

calls   dw 0
moves   dw 0
others  dw 0
slows   dw 0
depth   dw 0
depth_max dw 0
h_ax    dw 0
h_bx    dw 0
h_cx    dw 0
h_dx    dw 0
h_si    dw 0
h_di    dw 0
%include "bios_lib_end.inc"
