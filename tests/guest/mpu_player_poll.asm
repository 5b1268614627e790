; The MIDI-file player of mpu_player.inc, serving the MPU-401's requests by
; polling its status and data ports.
PLAYER_IRQ equ 0
%include "mpu_player.inc"
result_name db "MPUPOLL.BIN", 0
