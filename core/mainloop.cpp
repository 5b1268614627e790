// The emulation loop on the 1 ms time base.
#include "mainloop.h"

#include "components.h"
#include "pic.h"
#include "platform.h"
#include "support.h"

MainLoopFunction MAIN_LoopFunction = MAIN_RunSlices;
int32_t MAIN_TicksOwed = 0;
uint32_t MAIN_LastHostTicks = 0;

void MAIN_InstallLoop(MainLoopFunction function) { MAIN_LoopFunction = function ? function : MAIN_RunSlices; }

void MAIN_RestoreDefaultLoop() { MAIN_LoopFunction = MAIN_RunSlices; }

uint32_t MAIN_RunDepth = 0;

namespace {

// One nested run: counted while it lasts, also when an error unwinds it.
struct NestedRun {
    NestedRun() {
        // A guest handler that calls itself through a host service (an INT
        // 10h hook printing through INT 29h, a timer hook that waits for the
        // next tick) nests a run per call. The nesting ends with a message
        // while the host stack still has room, never with a crash.
        if (MAIN_RunDepth >= MAIN_MAX_RUN_DEPTH || PLATFORM_StackLeft() < MAIN_STACK_RESERVE)
            SYSTEM_Fatal("Guest code nested %u host runs deep (an interrupt handler that keeps calling itself?)",
                         static_cast<unsigned>(MAIN_RunDepth));
        ++MAIN_RunDepth;
    }
    ~NestedRun() { --MAIN_RunDepth; }
    NestedRun(const NestedRun&) = delete;
    NestedRun& operator=(const NestedRun&) = delete;
};

}  // namespace

int MAIN_RunUntilStop() {
    NestedRun run;
    for (;;) {
        int32_t result = MAIN_LoopFunction();
        if (result != 0) return result;
    }
}

int32_t MAIN_RunSlices() {
    for (;;) {
        if (PIC_ServiceQueue()) {
            int32_t result = CPU_CoreFunction();
            if (result < 0) return 1;
            if (result > 0) {
                // A number without a handler is fatal, never an index past the table.
                uint32_t stop = CALLBACK_Run(static_cast<uint32_t>(result));
                if (stop != 0) return static_cast<int32_t>(stop);
            }
            continue;
        }
        if (MAIN_TicksOwed > 0) {
            PIC_StartTick();
            --MAIN_TicksOwed;
            HOST_PollEvents();
            continue;
        }
        uint32_t now = MAIN_HostTicks();
        // The wrapped difference keeps working when the 32-bit host clock
        // passes 2^31 ms (24.8 days) or wraps; a clock that went back adds nothing.
        int32_t passed = static_cast<int32_t>(now - MAIN_LastHostTicks);
        if (passed > 0) {
            MAIN_TicksOwed = passed > MAIN_MAX_TICKS_OWED ? MAIN_MAX_TICKS_OWED : passed;
            MAIN_LastHostTicks = now;
        }
        if (MAIN_TicksOwed > 0) return 0;
        MAIN_HostDelay(1);
        return 0;
    }
}

bool MAIN_HostTimeAhead() {
    return MAIN_TicksOwed > 0 || static_cast<int32_t>(MAIN_HostTicks() - MAIN_LastHostTicks) > 0;
}
