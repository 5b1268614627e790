// TEMPORARY weak default of the CPU state, so the program links before the
// processor lands; its strong definition replaces it. Remove once
// cpu/cpu.cpp is on main.
#include "cpu.h"

__attribute__((weak)) CpuState CPU_State;
