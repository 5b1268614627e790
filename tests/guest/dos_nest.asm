; Nests host runs without end through INT 10h and INT 29h (dos_nest.inc).
%include "dos_nest.inc"
