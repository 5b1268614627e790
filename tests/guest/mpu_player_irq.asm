; The MIDI-file player of mpu_player.inc, serving the MPU-401's requests in
; its INT 0Ah handler.
PLAYER_IRQ equ 1
%include "mpu_player.inc"
result_name db "MPUIRQ.BIN", 0
