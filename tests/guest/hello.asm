; Smallest guest program: prints a line through DOS and ends with code 0.
        org 100h
        mov dx, msg
        mov ah, 09h
        int 21h
        mov ax, 4C00h
        int 21h
msg     db "Hello from the guest", 13, 10, "$"
