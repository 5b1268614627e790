// Random IN and OUT of every width to every port, with every device of the
// default machine present: the machine is built once through the normal
// start-up path (the section table and every init function), so each device
// that joins the section table is fuzzed from the day it lands. Between
// accesses emulated time passes, so the devices' timed events run too.
#include <SDL.h>

#include <cstdlib>

#include "arglist.h"
#include "config.h"
#include "cpu.h"
#include "fuzz_input.h"
#include "io.h"
#include "machine.h"
#include "pic.h"

namespace {

Configuration* machine = nullptr;

void BuildMachine() {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    SDL_Init(SDL_INIT_TIMER | SDL_INIT_AUDIO | SDL_INIT_VIDEO);
    static char name[] = "tarvik";
    static char* argv[] = {name, nullptr};
    static ArgList args(1, argv);
    machine = new Configuration(&args);
    CONFIG_Instance = machine;
    MAIN_RegisterHostSection();
    MAIN_RegisterSections();
    machine->RunAllInits();
}

// Runs the event queue for us microseconds as the emulation loop would
// between CPU slices, the CPU spending its cycles at once.
void Advance(uint32_t us) {
    const int64_t cycles = static_cast<int64_t>(CPU_CyclesPerTick) * us / 1000;
    int64_t left = cycles;
    while (left > 0) {
        if (!PIC_ServiceQueue()) {
            PIC_StartTick();
            continue;
        }
        const int32_t used = static_cast<int32_t>(std::min<int64_t>(left, CPU_SliceCycles));
        CPU_SliceCycles -= used;
        left -= used;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!machine) BuildMachine();
    FuzzInput in{data, size};
    while (!in.Done()) {
        const uint8_t op = in.U8();
        const uint32_t width = 1u << (op & 3) % 3;  // 1, 2 or 4 bytes
        // Mostly the ports devices sit on, sometimes any port.
        uint32_t port = in.U16();
        if (op & 0x80) port &= 0x3FF;
        try {
            if (op & 0x40) {
                const uint32_t value = in.U32();
                if (width == 1) IO_WriteB(port, value);
                else if (width == 2) IO_WriteW(port, value);
                else IO_WriteD(port, value);
            } else {
                if (width == 1) IO_ReadB(port);
                else if (width == 2) IO_ReadW(port);
                else IO_ReadD(port);
            }
            if ((op & 0x30) == 0x30) Advance(in.U8() * 20u);
        } catch (const char*) {
            // A request the emulation cannot serve ends the run with a message.
        }
    }
    return 0;
}
