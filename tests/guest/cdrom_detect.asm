; A CD-ROM drive D: over a host directory as programs use it: MSCDEX found
; through INT 2Fh, the drive list, the version, the device header, IOCTL
; input through 1510h and the driver entries, play, stop and resume on the
; fixed disc, a wrong subunit, the other functions, XMS still on the chain,
; and the files of the drive: read, never changed. Results go to CDDET.BIN as
; words, numbered in the comments.
        org 100h
        jmp start
%include "cdrom_lib.inc"

start:
        mov word [rec], results
        xor bx, bx
        mov cx, 0FFFFh
        mov ax, 1500h
        int 2Fh
        PUT bx                      ; 0: 1 drive
        PUT cx                      ; 1: first letter 3 (D:)
        mov cx, 3
        mov ax, 150Bh
        int 2Fh
        PUT ax                      ; 2: 1, D: is a CD-ROM drive
        PUT bx                      ; 3: ADADh
        mov cx, 2
        mov ax, 150Bh
        int 2Fh
        PUT ax                      ; 4: 0 for C:
        mov ax, 150Ch
        int 2Fh
        PUT bx                      ; 5: 0217h
        mov word [DATA], 0FFFFh
        push ds
        pop es
        mov bx, DATA
        mov ax, 150Dh
        int 2Fh
        mov ax, [DATA]
        PUT ax                      ; 6: FF03h (one letter)
        mov bx, DATA
        mov ax, 1501h
        int 2Fh
        movzx ax, byte [DATA]
        PUT ax                      ; 7: subunit 0
        les di, [DATA+1]
        add di, 0Ah
        mov si, devname
        mov cx, 8
        repe cmpsb
        mov ax, 0
        jne .noname
        inc ax
.noname:
        PUT ax                      ; 8: 1, "MSCD001 " in the header
        les di, [DATA+1]
        mov ax, [es:di+14h]
        PUT ax                      ; 9: 0104h (first letter D: + 1, one unit)
        push ds
        pop es

        ; IOCTL input through 1510h.
        IOCTL_IN 0
        PUT ax                      ; 10: 0100h
        mov eax, [CB+1]
        cmp eax, [DATA+1]
        mov ax, 0
        jne .nohdr
        inc ax
.nohdr: PUT ax                      ; 11: 1, the header address of 1501h
        IOCTL_IN 6
        PUT ax                      ; 12: 0100h
        mov ax, [CB+1]
        PUT ax                      ; 13: 0214h (disc in, tray closed)
        mov ax, [CB+3]
        PUT ax                      ; 14: 0
        IOCTL_IN 7
        mov ax, [CB+2]
        PUT ax                      ; 15: 2048 cooked
        NEWREQ 3
        mov word [REQ+12h], 16
        mov word [CB], 0107h
        call request
        mov ax, [CB+2]
        PUT ax                      ; 16: 2352 raw
        IOCTL_IN 8
        mov ax, [CB+1]
        PUT ax                      ; 17: 1EB0h
        mov ax, [CB+3]
        PUT ax                      ; 18: 0004h (270000 sectors)
        mov byte [CB+1], 0
        IOCTL_IN 9
        movzx ax, byte [CB+1]
        PUT ax                      ; 19: 1, not changed
        IOCTL_IN 0Ah
        PUT ax                      ; 20: 0100h
        mov ax, [CB+1]
        PUT ax                      ; 21: 0101h, tracks 1 to 1
        mov ax, [CB+3]
        PUT ax                      ; 22: 0, lead-out frame and second
        mov ax, [CB+5]
        PUT ax                      ; 23: 60, its minute
        NEWREQ 3
        mov word [REQ+12h], 16
        mov word [CB], 010Bh        ; track 1
        call request
        PUT ax                      ; 24: 0100h
        mov ax, [CB+2]
        PUT ax                      ; 25: 0200h, 00:02:00
        mov ax, [CB+4]
        PUT ax                      ; 26: 0
        movzx ax, byte [CB+6]
        PUT ax                      ; 27: 60h, a data track
        NEWREQ 3
        mov word [REQ+12h], 16
        mov word [CB], 020Bh        ; track 2
        mov word [CB+2], 0FFFFh
        call request
        PUT ax                      ; 28: 8000h, no such track
        mov ax, [CB+2]
        PUT ax                      ; 29: 0, cleared
        NEWREQ 3
        mov word [REQ+12h], 16
        mov word [CB], 000Bh        ; track 0
        call request
        PUT ax                      ; 30: 8000h
        IOCTL_IN 0Eh
        PUT ax                      ; 31: 0100h
        mov ax, [CB+2]
        PUT ax                      ; 32: 5055h, "UP"
        IOCTL_IN 0Ch
        PUT ax                      ; 33: 0100h
        mov ax, [CB+2]
        PUT ax                      ; 34: 0101h, track 1 index 1

        ; Play, stop and resume: the fixed disc never plays.
        NEWREQ 84h
        mov dword [REQ+0Eh], 0
        mov dword [REQ+12h], 75*60
        call request
        PUT ax                      ; 35: 0100h, done and not busy
        NEWREQ 85h
        call request
        PUT ax                      ; 36: 0100h
        mov word [CB+1], 0FFFFh
        IOCTL_IN 0Fh
        mov ax, [CB+1]
        PUT ax                      ; 37: 0, not paused
        NEWREQ 88h
        call request
        PUT ax                      ; 38: 0100h

        ; The driver called directly, with a subunit it does not have.
        NEWREQ 3
        mov word [REQ+12h], 16
        mov word [CB], 5509h
        mov byte [REQ+1], 7
        mov word [REQ2+3], 1234h
        call direct
        PUT ax                      ; 39: 0002h
        movzx ax, byte [CB+1]
        PUT ax                      ; 40: 55h, nothing was done
        ; The same with subunit 0: the interrupt entry carries out the
        ; request the strategy entry was given.
        mov byte [REQ+1], 0
        call direct
        PUT ax                      ; 41: 0100h
        movzx ax, byte [CB+1]
        PUT ax                      ; 42: 1
        mov ax, [REQ2+3]
        PUT ax                      ; 43: 1234h, the other packet untouched

        ; The other functions.
        push ds
        pop es
        mov bx, REQ
        mov cx, 2
        mov ax, 1510h
        int 2Fh
        CARRY
        PUT ax                      ; 44: FFFFh, C: is no CD-ROM drive
        mov cx, 2
        mov bx, REQ
        mov ax, 1510h
        int 2Fh
        PUT ax                      ; 45: 000Fh
        mov cx, 3
        mov bx, DATA
        mov ax, 1505h
        int 2Fh
        CARRY
        PUT ax                      ; 46: 0
        mov byte [DATA], 0FFh
        mov cx, 3
        mov bx, DATA
        mov ax, 1502h
        int 2Fh
        CARRY
        PUT ax                      ; 47: 0
        movzx ax, byte [DATA]
        PUT ax                      ; 48: 0, an empty name
        mov cx, 0003h
        mov bx, isoname
        mov si, ds
        mov di, DATA
        mov ax, 150Fh
        int 2Fh
        pushf
        PUT ax                      ; 49: 0 (no ISO 9660 volume)
        popf
        CARRY
        PUT ax                      ; 50: FFFFh
        mov cx, 3
        xor si, si
        mov di, 16
        mov dx, 1
        mov bx, DATA
        mov ax, 1508h
        int 2Fh
        CARRY
        PUT ax                      ; 51: 0
        mov ax, 1509h
        int 2Fh
        pushf
        PUT ax                      ; 52: 0015h
        popf
        CARRY
        PUT ax                      ; 53: FFFFh
        mov ax, 4300h
        int 2Fh
        PUT ax                      ; 54: 4380h, XMS answers
        mov ax, 1234h
        int 2Fh
        PUT ax                      ; 55: 1234h, nobody answers

        ; The files of the drive.
        mov ax, 3D00h
        mov dx, readme
        int 21h
        mov bx, ax
        CARRY
        PUT ax                      ; 56: 0
        mov ah, 3Fh
        mov cx, 6
        mov dx, DATA
        int 21h
        PUT ax                      ; 57: 6
        mov ah, 3Eh
        int 21h
        mov si, DATA
        mov di, cdtext
        mov cx, 6
        repe cmpsb
        mov ax, 0
        jne .nodata
        inc ax
.nodata:
        PUT ax                      ; 58: 1
        mov ax, 3D01h
        mov dx, readme
        int 21h
        pushf
        PUT ax                      ; 59: 2
        popf
        CARRY
        PUT ax                      ; 60: FFFFh
        mov ax, 3D02h
        mov dx, readme
        int 21h
        mov bx, ax
        CARRY
        PUT ax                      ; 61: 0, opened read-only
        mov ah, 40h
        mov cx, 1
        mov dx, cdtext
        int 21h
        pushf
        PUT ax                      ; 62: 5
        popf
        CARRY
        PUT ax                      ; 63: FFFFh
        xor cx, cx
        mov ah, 40h                 ; truncation
        int 21h
        CARRY
        PUT ax                      ; 64: FFFFh
        mov ah, 3Eh
        int 21h
        mov ax, 3D03h
        mov dx, readme
        int 21h
        CARRY
        PUT ax                      ; 65: FFFFh
        mov ah, 3Ch
        xor cx, cx
        mov dx, newname
        int 21h
        CARRY
        PUT ax                      ; 66: FFFFh
        mov ah, 41h
        mov dx, readme
        int 21h
        CARRY
        PUT ax                      ; 67: FFFFh
        mov ah, 39h
        mov dx, newname
        int 21h
        CARRY
        PUT ax                      ; 68: FFFFh
        mov ah, 56h
        mov dx, readme
        mov di, newname
        int 21h
        CARRY
        PUT ax                      ; 69: FFFFh
        mov ax, 4301h
        xor cx, cx
        mov dx, readme
        int 21h
        pushf
        PUT ax                      ; 70: 5
        popf
        CARRY
        PUT ax                      ; 71: FFFFh
        mov ax, 4300h
        mov dx, readme
        int 21h
        PUT cx                      ; 72: 21h, read-only
        mov ax, 4409h
        mov bl, 4
        int 21h
        PUT dx                      ; 73: 1000h, remote
        ; The volume label, before and after a search of the files.
        call label
        PUT ax                      ; 74: "MY"
        mov ah, 4Eh
        mov cx, 10h
        mov dx, allfiles
        int 21h
        CARRY
        PUT ax                      ; 75: 0
        call label
        PUT ax                      ; 76: "MY"
        mov ax, [DTA+1Eh+2]
        PUT ax                      ; 77: "CD"

        mov dx, name
        SAVE_RESULTS

; AX := the first two characters of the volume label of D: (DTA at DTA).
label:
        mov ah, 1Ah
        mov dx, DTA
        int 21h
        mov ah, 4Eh
        mov cx, 08h
        mov dx, allfiles
        int 21h
        mov ax, [DTA+1Eh]
        ret

DTA     equ 7800h
name    db "CDDET.BIN", 0
devname db "MSCD001 "
isoname db "\README.TXT;1", 0
readme  db "D:\README.TXT", 0
newname db "D:\NEW.TXT", 0
allfiles db "D:\*.*", 0
cdtext  db "CD-ROM"
rec     dw 0
results times 128 dw 0
