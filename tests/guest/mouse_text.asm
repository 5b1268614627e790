; The text cursor in modes 3 and 1: the cell under the cursor is drawn with
; the text masks and put back on every move, hide, disable and reset, the
; BIOS cursor stays where it was, and positions outside the screen draw
; nothing.
%include "bios_lib.inc"

; CELL n, column, row, value: the cell in an 80-column screen
%macro CELL 4
        CHECK %1, word [es:((%3) * 80 + (%2)) * 2], %4
%endmacro

start:
        push cs
        pop ds
        mov ax, 3
        int 10h
        call fill
        mov ah, 2                   ; BIOS cursor at row 5, column 7
        mov bh, 0
        mov dx, 0507h
        int 10h
        xor ax, ax
        int 33h
        mov ax, 1                   ; shown at (0, 99): column 0, row 12
        int 33h
        CELL 1, 0, 12, 7041h
        mov dx, 3D4h
        mov al, 0Ah
        out dx, al
        mov ax, 4
        mov cx, 80                  ; column 10, row 2
        mov dx, 16
        int 33h
        mov dx, 3D4h
        in al, dx
        CHECK 18, al, 0Ah           ; the CRTC index as the program left it
        CELL 2, 0, 12, 0741h
        CELL 3, 10, 2, 7041h
        mov ah, 3
        mov bh, 0
        int 10h
        CHECK 4, dx, 0507h

        mov ax, 0Ah                 ; other masks: character kept, attribute 0Eh
        mov bx, 0
        mov cx, 00FFh
        mov dx, 0E00h
        int 33h
        mov ax, 4
        mov cx, 80
        mov dx, 16
        int 33h
        CELL 5, 10, 2, 0E41h
        mov ax, 2                   ; hide
        int 33h
        CELL 6, 10, 2, 0741h
        mov ax, 1
        int 33h
        CELL 7, 10, 2, 0E41h
        mov ax, 1Fh                 ; disable takes it off the screen
        int 33h
        mov ax, 0B800h              ; ES:BX came back as 0000:0000
        mov es, ax
        CELL 8, 10, 2, 0741h
        mov ax, 20h                 ; enable shows it again
        int 33h
        CELL 9, 10, 2, 0E41h
        xor ax, ax                  ; reset takes it off too
        int 33h
        CELL 10, 10, 2, 0741h

        ; outside the screen nothing is drawn
        mov ax, 7
        mov cx, 0
        mov dx, 7FFFh
        int 33h
        mov ax, 8
        mov cx, 0
        mov dx, 7FFFh
        int 33h
        mov ax, 1
        int 33h
        mov ax, 4
        mov cx, 7FF0h
        mov dx, 7FF0h
        int 33h
        call count_changed
        CHECK 11, cx, 0
        mov ax, 4                   ; last cell
        mov cx, 639
        mov dx, 199
        int 33h
        CELL 12, 79, 24, 7041h
        mov ax, 2
        int 33h
        call count_changed
        CHECK 13, cx, 0

        ; 40 columns: 16 of the 640 across per cell
        mov ax, 1
        int 10h
        call fill
        xor ax, ax
        int 33h
        mov ax, 1
        int 33h
        mov ax, 4
        mov cx, 320
        mov dx, 40
        int 33h
        CHECK 14, word [es:(5 * 40 + 20) * 2], 7041h
        mov ax, 4
        mov cx, 639
        mov dx, 0
        int 33h
        CHECK 15, word [es:(5 * 40 + 20) * 2], 0741h
        CHECK 16, word [es:39 * 2], 7041h
        CHECK 17, word [es:40 * 2], 0741h
        jmp done

; every cell of the page := 'A' in grey on black; ES := B800h
fill:
        mov ax, 0B800h
        mov es, ax
        xor di, di
        mov ax, 0741h
        mov cx, 2000
        cld
        rep stosw
        ret

; CX := cells of the 80 x 25 page that are not 0741h
count_changed:
        xor si, si
        xor cx, cx
.loop:
        cmp word [es:si], 0741h
        je .same
        inc cx
.same:
        add si, 2
        cmp si, 4000
        jb .loop
        ret
%include "bios_lib_end.inc"
