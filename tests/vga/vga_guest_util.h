// Guest programs that drive the display adapter: the harness machine with
// the adapter, the render stage (for screenshots) and the video BIOS, run
// together with the event queue, tick by tick. A program halts with DX = n
// to have screenshot n taken and compared, and goes on when resumed.
#pragma once
#include "../cpu/harness.h"
#include "int10.h"
#include "vga_test_util.h"

namespace vgatest {

// Runs the guest and the event queue together, tick by tick, until HLT.
inline bool RunGuestUntilHalt(uint32_t max_ms) {
    for (uint32_t ms = 0; ms < max_ms; ms++) {
        PIC_StartTick();
        while (PIC_ServiceQueue()) {
            if (CPU_CoreFunction == CPU_HaltCore) {
                CPU_SliceCycles = 0;
                continue;
            }
            const int32_t result = CPU_CoreFunction();
            if (result > 0) CALLBACK_Run(static_cast<uint32_t>(result));
        }
        if (CPU_CoreFunction == CPU_HaltCore) return true;
    }
    return false;
}

// Lets a halted guest go on after its HLT.
inline void ResumeGuest() { CPU_CoreFunction = CPU_State.hlt_core ? CPU_State.hlt_core : CPU_NormalCore; }

// The harness machine of the given type with the adapter, the render stage
// writing snapshots to snapdir and the video BIOS, which sets the start-up
// mode.
inline void BootGuestMachine(MachineType machine, const std::string& snapdir, uint32_t cycles_per_ms = 20000) {
    HARNESS_Setup(4);
    CPU_CyclesPerTick = cycles_per_ms;
    PIC_StartTick();
    BootOptions o;
    o.machine = machine;
    o.snapdir = snapdir;
    BootDevices(o);
    INT10_Init(nullptr);
}

// With the guest halted: lets the adapter pick up its registers, then
// captures the next frame, whose frame counter (cursor and blink phase) is
// frame_counter.
inline PngImage ShotOfNextFrame(const std::string& dir, uint8_t frame_counter) {
    RunMs(120);
    VGA_State.frameCounter = static_cast<uint8_t>(frame_counter - 1);
    RENDER_RequestSnapshot();
    RunMs(40);
    return TakeSnapshotFile(dir);
}

}  // namespace vgatest
