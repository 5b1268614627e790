; Text services through INT 10h in mode 3: teletype at the bottom line
; scrolls, AH=13h writes on page BH, AH=06h/07h take AL as a count of 0-255,
; AH=11h font loads change the rows; then hostile scroll and pixel arguments
; in text and graphics modes, which must leave memory outside the video
; window alone (a canary buffer in this program and the INT 10h vector).
; Ends in mode 3 with "Tarvik" on row 0 in colour 1Eh for a screenshot.
%include "vbios_lib.inc"

%macro SCREEN 1                         ; AX = word at B800:%1
        push es
        push word 0B800h
        pop es
        mov ax, [es:%1]
        pop es
%endmacro

main:
        mov ax, 0003h
        int 10h

        ; --- teletype: 'Q' on row 1, then 'Z' and LF on the last row
        mov ah, 02h
        xor bh, bh
        mov dx, 0100h
        int 10h
        mov ax, 0951h
        mov bx, 004Eh
        mov cx, 1
        int 10h
        mov ah, 02h
        xor bh, bh
        mov dx, 1800h
        int 10h
        mov ax, 0E5Ah
        mov bl, 4Fh
        int 10h
        mov ax, 0E0Ah
        int 10h
        SCREEN 0
        EXPECT 1, ax, 4E51h             ; row 1 moved to row 0
        SCREEN 23 * 160
        EXPECT 2, ax, 075Ah             ; the teletype kept attribute 07h
        SCREEN 24 * 160
        EXPECT 3, ax, 0720h             ; the new line is blank, attribute 07h
        SCREEN 24 * 160 + 158
        EXPECT 4, ax, 0720h
        mov ah, 03h
        xor bh, bh
        int 10h
        EXPECT 5, dx, 1800h             ; LF: next row (the last one), column 0

        ; --- AH=13h on page 2 while page 0 is active
        mov ax, 1301h
        mov bx, 0241h                   ; page 2, attribute 41h
        mov cx, msg_len
        mov dx, 0305h
        mov bp, msg
        int 10h
        SCREEN 2000h + (3 * 80 + 5) * 2
        EXPECT 10, ax, 4154h
        SCREEN 2000h + (3 * 80 + 10) * 2
        EXPECT 11, ax, 416Bh
        SCREEN (3 * 80 + 5) * 2
        EXPECT 12, ax, 0720h            ; page 0 untouched
        BDAW ax, 54h
        EXPECT 13, ax, 030Bh            ; AL bit 0: the cursor stays after the string
        BDAB al, 62h
        EXPECT 14, al, 0

        ; --- AH=06h with AL = FFh clears the window (not a scroll down by 1)
        mov ax, 0958h
        mov bx, 0007h
        mov cx, 80 * 5
        xor dx, dx
        push ax
        mov ah, 02h
        int 10h
        pop ax
        int 10h
        mov ax, 06FFh
        mov bh, 1Eh
        mov cx, 0000h
        mov dx, 034Fh
        int 10h
        SCREEN 0
        EXPECT 20, ax, 1E20h
        SCREEN 3 * 160 + 158
        EXPECT 21, ax, 1E20h
        SCREEN 4 * 160
        EXPECT 22, ax, 0758h
        mov ax, 07FFh                   ; the same downwards
        mov bh, 2Fh
        mov cx, 0400h
        mov dx, 044Fh
        int 10h
        SCREEN 4 * 160
        EXPECT 23, ax, 2F20h
        ; AL = 1 on rows 0-3: row 3 moves to row 2
        mov ax, 0958h
        mov bx, 001Fh
        mov cx, 1
        push ax
        mov ah, 02h
        xor bh, bh
        mov dx, 0300h
        int 10h
        pop ax
        int 10h
        mov ax, 0601h
        mov bh, 07h
        xor cx, cx
        mov dx, 034Fh
        int 10h
        SCREEN 2 * 160
        EXPECT 24, ax, 1F58h
        SCREEN 3 * 160
        EXPECT 25, ax, 0720h
        ; a window below the screen changes nothing
        mov ax, 0601h
        mov bh, 4Fh
        mov cx, 1E00h
        mov dx, 2A4Fh
        int 10h
        SCREEN 24 * 160
        EXPECT 26, ax, 0720h

        ; --- fonts: 8x8 gives 50 rows, 8x16 25 again
        mov ax, 1112h
        xor bl, bl
        int 10h
        BDAB al, 84h
        EXPECT 30, al, 49
        BDAW ax, 85h
        EXPECT 31, ax, 8
        mov dx, 3D4h
        mov ah, 09h
        call rdindexed
        and al, 1Fh
        EXPECT 32, al, 7
        mov ax, 1130h
        mov bh, 6
        push es
        int 10h
        mov ax, es
        pop es
        EXPECT 33, ax, 0C000h
        EXPECT 34, bp, 1603h
        EXPECT 35, cx, 16
        EXPECT 36, dl, 49
        mov ax, 1114h
        xor bl, bl
        int 10h
        BDAB al, 84h
        EXPECT 37, al, 24
        mov ax, 1110h                   ; height 0: nothing to recalculate
        mov bx, 0000h
        mov cx, 1
        xor dx, dx
        mov bp, msg
        int 10h
        BDAB al, 84h
        EXPECT 38, al, 24

        ; --- hostile arguments
        xor ax, ax
        mov es, ax
        mov eax, [es:10h * 4]
        mov [int10_vector], eax
        push ds
        pop es
        mov di, canary
        mov cx, canary_len
        mov al, 5Ah
        rep stosb
        mov si, hostile_modes
.hostile:
        lodsb
        cmp al, 0FFh
        je .hostile_done
        mov ah, 0
        int 10h
        ; pixels at the far corners of the coordinate space
        mov ax, 0C8Fh
        xor bh, bh
        mov cx, 0FFFFh
        mov dx, 0FFFFh
        int 10h
        mov ax, 0C0Fh
        mov bh, 7
        mov cx, 0FFFFh
        mov dx, 0
        int 10h
        mov ax, 0C0Fh
        xor cx, cx
        mov dx, 0FFFFh
        int 10h
        mov ax, 0D00h
        mov cx, 0FFFFh
        mov dx, 0FFFFh
        int 10h
        ; scrolls with a window beyond the screen and BIOS data that
        ; claims 256 rows, 65535 columns and 65535-line characters
        mov ax, 0603h
        mov bh, 77h
        xor cx, cx
        mov dx, 0FFFFh
        int 10h
        SETBDAB 84h, 0FFh
        SETBDAW 4Ah, 0FFFFh
        SETBDAW 85h, 0FFFFh
        SETBDAW 4Ch, 0FFFFh
        mov ax, 0601h
        mov bh, 77h
        xor cx, cx
        mov dx, 0FFFFh
        int 10h
        mov ax, 07FFh
        mov cx, 0C8C8h
        int 10h
        mov ax, 0E41h                   ; teletype at the far end
        mov bl, 0Fh
        int 10h
        jmp .hostile
.hostile_done:
        mov ax, 0003h
        int 10h
        mov si, canary
        mov cx, canary_len
.check:
        lodsb
        cmp al, 5Ah
        jne .bad
        loop .check
        jmp .checked
.bad:
        EXPECT 40, al, 5Ah
.checked:
        xor ax, ax
        mov es, ax
        mov eax, [es:10h * 4]
        push ds
        pop es
        EXPECT 41, eax, [int10_vector]

        ; --- the screen for the screenshot
        mov ah, 02h
        xor bh, bh
        xor dx, dx
        int 10h
        mov ax, 1300h
        mov bx, 001Eh
        mov cx, msg_len
        xor dx, dx
        mov bp, msg
        int 10h
        mov ah, 02h                     ; the cursor out of the way
        xor bh, bh
        mov dx, 0C28h
        int 10h
        jmp finish

msg:    db "Tarvik"
msg_len equ $ - msg
hostile_modes: db 03h, 07h, 04h, 06h, 0Dh, 0Eh, 10h, 12h, 13h, 0FFh
        align 4
int10_vector: dd 0
canary: times 4096 db 0
canary_len equ $ - canary

PROGRAM_DATA
