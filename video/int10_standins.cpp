// TEMPORARY weak defaults for the display adapter operations the video BIOS
// calls, so the program links before the adapter lands; its strong
// definitions replace these. Remove once video/vga*.cpp is on main.
#include "vga.h"

#define WEAK __attribute__((weak))

WEAK void VGA_ProgramClock(uint32_t, uint32_t) {}
WEAK void VGADAC_LoadEntry(uint8_t, uint8_t, uint8_t, uint8_t) {}
WEAK void VGADAC_UpdateAttrColour(uint8_t, uint8_t) {}
WEAK void VGA_ClearMemory() {}

// TEMPORARY until cpu/cpu.cpp lands.
#include "cpu.h"
WEAK CpuState CPU_State;
