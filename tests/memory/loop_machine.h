// A bare machine for tests that drive the emulation loop with a stand-in core:
// ports, event queue, paging unit and guest memory, a host clock the loop's
// delays advance, and a real-mode CPU with its stack at 2000:1000.
#pragma once

#include <cstdint>

#include "cpu.h"
#include "io.h"
#include "mainloop.h"
#include "memory.h"
#include "paging.h"
#include "pic.h"

namespace loopmachine {

inline uint32_t clock_ms = 0;
inline uint32_t Ticks() { return clock_ms; }
inline void Delay(uint32_t ms) { clock_ms += ms; }

inline void Boot(uint32_t mem_mb, CPU_Decoder core) {
    clock_ms = 0;
    MAIN_SetHostTime(Ticks, Delay);
    IO_Init(nullptr);
    PIC_Init(nullptr);
    PAGING_Startup(nullptr);
    MEM_Setup(mem_mb);
    MAIN_TicksOwed = 0;
    MAIN_LastHostTicks = 0;
    MAIN_InstallLoop(MAIN_RunSlices);
    CPU_CyclesPerTick = 100;
    CPU_TickCyclesLeft = 0;
    CPU_SliceCycles = 0;
    CPU_CoreFunction = core;
    CPU_State = CpuState{};
    CPU_State.flags = 0x200002;
    CPU_State.stack_mask = 0xffff;
    CPU_SetSegReal(SEG_SS, 0x2000);
    set_sp(0x1000);
}

}  // namespace loopmachine
