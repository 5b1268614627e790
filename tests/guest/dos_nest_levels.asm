; Nests 3000 host runs through INT 10h and INT 29h, then returns from all.
%define LEVELS 3000
%include "dos_nest.inc"
