// Test support: drives the event queue of the 1 ms tick by hand, one cycle
// per microsecond, with no CPU attached.
#pragma once
#include <algorithm>
#include <cstdint>

#include "cpu.h"
#include "io.h"
#include "pic.h"

// Fresh I/O registry and interrupt controllers, at the start of a tick.
inline void TEST_StartEmulatedTime() {
    IO_Init(nullptr);
    PIC_Init(nullptr);
    CPU_CyclesPerTick = 1000;
    CPU_TickCyclesLeft = 0;
    CPU_SliceCycles = 0;
    PIC_StartTick();
}

// Runs the event queue for us microseconds, starting new ticks as needed.
inline void TEST_Advance(uint32_t us) {
    int64_t remaining = us;
    for (;;) {
        if (!PIC_ServiceQueue()) {
            PIC_StartTick();
            continue;
        }
        if (remaining == 0) {
            CPU_TickCyclesLeft += CPU_SliceCycles;  // hand the unused slice back
            CPU_SliceCycles = 0;
            return;
        }
        const int32_t used = static_cast<int32_t>(std::min<int64_t>(remaining, CPU_SliceCycles));
        CPU_SliceCycles -= used;
        remaining -= used;
    }
}
