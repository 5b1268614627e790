; CD audio on drive D: (a host drive with a data track and two audio
; tracks) as a CD player program drives it: the table of contents, track
; numbers out of range, play in Red Book and HSG addressing, the Q channel,
; stop (pause), resume, stop, the audio status, closing and opening the tray.
; Results go to CDAUD.BIN as words, numbered in the comments.
        org 100h
        jmp start
%include "cdrom_lib.inc"

; Track information for the track number %1: status, start (frame and
; second), minute and control byte.
%macro TRACK 1
        NEWREQ 3
        mov word [REQ+12h], 16
        mov byte [CB], 0Bh
        mov byte [CB+1], %1
        mov dword [CB+2], 0FFFFFFFFh
        call request
        PUT ax
        mov ax, [CB+2]
        PUT ax
        movzx ax, byte [CB+4]
        PUT ax
        movzx ax, byte [CB+6]
        PUT ax
%endmacro

start:
        mov word [rec], results
        IOCTL_IN 0Ah
        PUT ax                      ; 0: 0100h
        mov ax, [CB+1]
        PUT ax                      ; 1: 0301h, tracks 1 to 3
        mov ax, [CB+3]
        PUT ax                      ; 2: 0200h, lead-out 08:02:00
        movzx ax, byte [CB+5]
        PUT ax                      ; 3: 8
        TRACK 0                     ; 4-7: 8000h, 0, 0, 0
        TRACK 1                     ; 8-11: 0100h, 0200h, 0, 40h (data)
        TRACK 2                     ; 12-15: 0100h, 0200h, 2, 0 (audio)
        TRACK 3                     ; 16-19: 0100h, 0200h, 5, 0
        TRACK 4                     ; 20-23: 8000h, 0, 0, 0
        TRACK 100                   ; 24-27: 8000h, 0, 0, 0
        TRACK 255                   ; 28-31: 8000h, 0, 0, 0

        ; Track 2 from its start for 10 seconds, in Red Book addressing.
        NEWREQ 84h
        mov byte [REQ+0Dh], 1
        mov dword [REQ+0Eh], 00020200h
        mov dword [REQ+12h], 750
        call request
        PUT ax                      ; 32: 0300h, done and playing
        IOCTL_IN 0Ch
        PUT ax                      ; 33: 0300h
        mov ax, [CB+1]
        PUT ax                      ; 34: 0200h, control 0, track 2
        movzx ax, byte [CB+3]
        PUT ax                      ; 35: index 1
        mov ax, [CB+8]
        PUT ax                      ; 36: 0202h, absolute 02:02
        movzx ax, byte [CB+10]
        PUT ax                      ; 37: frame 0
        NEWREQ 85h
        call request
        PUT ax                      ; 38: 0100h, paused
        IOCTL_IN 0Fh
        mov ax, [CB+1]
        PUT ax                      ; 39: 1, paused
        mov ax, [CB+3]
        PUT ax                      ; 40: 0400h, resumes at 02:04:00
        movzx ax, byte [CB+5]
        PUT ax                      ; 41: 2
        NEWREQ 88h
        call request
        PUT ax                      ; 42: 0300h, playing again
        NEWREQ 85h
        call request
        PUT ax                      ; 43: 0100h, paused
        NEWREQ 85h
        call request
        PUT ax                      ; 44: 0100h, stopped
        IOCTL_IN 0Fh
        mov ax, [CB+1]
        PUT ax                      ; 45: 0
        mov ax, [CB+3]
        PUT ax                      ; 46: 0200h (sector 0)

        ; Track 3 by HSG sector 22500 for one second.
        NEWREQ 84h
        mov dword [REQ+0Eh], 22500
        mov dword [REQ+12h], 75
        call request
        PUT ax                      ; 47: 0300h
        IOCTL_IN 6
        mov ax, [CB+1]
        PUT ax                      ; 48: 0214h, disc in
        IOCTL_OUT 5
        PUT ax                      ; 49: 0100h, close the tray
        IOCTL_IN 6
        mov ax, [CB+1]
        PUT ax                      ; 50: 0214h, the disc is still there
        IOCTL_OUT 0
        PUT ax                      ; 51: 0100h, eject
        IOCTL_IN 6
        mov ax, [CB+1]
        PUT ax                      ; 52: 0A15h, tray open, no disc
        IOCTL_IN 0Ah
        PUT ax                      ; 53: 8000h
        mov ax, [CB+1]
        PUT ax                      ; 54: 0, cleared
        mov dx, name
        SAVE_RESULTS

name    db "CDAUD.BIN", 0
rec     dw 0
results times 64 dw 0
