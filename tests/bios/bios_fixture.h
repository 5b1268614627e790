// A machine with emulated time for the BIOS test programs: the guest-program
// harness plus the interval timer, CMOS clock, keyboard controller and BIOS,
// run tick by tick with a hand-driven host clock (every host clock read is
// one millisecond later), so timer interrupts, HLT waits and INT 16h waits
// behave as in the emulator, only faster.
#pragma once
#include <gtest/gtest.h>

#include <functional>

#include "../cpu/harness.h"
#include "bios.h"
#include "cmos.h"
#include "keyboard.h"
#include "mainloop.h"
#include "timer.h"

namespace bios_test {

inline uint32_t host_clock = 0;
inline uint32_t FakeTicks() { return ++host_clock; }
inline void FakeDelay(uint32_t) {}

class BiosMachine : public ::testing::Test {
protected:
    void SetUp() override {
        host_clock = 0;
        MAIN_SetHostTime(FakeTicks, FakeDelay);
        MAIN_InstallLoop(MAIN_RunSlices);
        MAIN_TicksOwed = 0;
        MAIN_LastHostTicks = 0;
        HARNESS_Setup();
        PIT_Init(nullptr);
        CMOS_Init(nullptr);
        KEYBOARD_Init(nullptr);
        BIOS_Init(nullptr);
    }

    void TearDown() override { MAIN_RestoreHostTime(); }

    // Runs feed(tick) at the start of every emulated millisecond, also inside
    // nested runs (an INT 16h wait), until the test ends.
    static void FeedEveryTick(std::function<void(uint32_t)> feed) {
        feeder() = std::move(feed);
        PIC_AddMsHandler([] {
            static uint32_t tick = 0;
            if (feeder()) feeder()(tick++);
        });
    }
    static std::function<void(uint32_t)>& feeder() {
        static std::function<void(uint32_t)> f;
        return f;
    }

    // Runs the loaded program until it stops with CLI; HLT (true) or
    // max_ticks emulated milliseconds have passed (false).
    bool RunProgram(uint32_t max_ticks = 20000) {
        for (uint32_t t = 0; t < max_ticks; ++t) {
            PIC_StartTick();
            while (PIC_ServiceQueue()) {
                if (Finished()) return true;
                const int32_t result = CPU_CoreFunction();
                if (result > 0 && CALLBACK_Run(static_cast<uint32_t>(result)) != 0) return false;
                if (result < 0) return false;
            }
            if (Finished()) return true;
        }
        return false;
    }

    // Halted with interrupts off, and no interrupt entered since the HLT.
    static bool Finished() {
        return CPU_CoreFunction == CPU_HaltCore && !(CPU_State.flags & FLAG_IF) &&
               CPU_State.hlt_cs == CPU_State.seg_value[SEG_CS] && CPU_State.hlt_eip == CPU_State.eip;
    }

    // The program's verdict: AX = first failed check (0: none), DX = 600Dh.
    void ExpectPassed() {
        EXPECT_EQ(reg_dx(), 0x600D) << "the program did not reach its end";
        EXPECT_EQ(reg_ax(), 0) << "first failed check";
        EXPECT_GT(reg_bx(), 0) << "no checks ran";
    }

    // Result word n of the program (R(n) in bios_lib.inc).
    static uint16_t Result(uint32_t n) {
        return MEM_LoadWord(HARNESS_Linear(HARNESS_SEGMENT, 0x108 + 2 * n));
    }
};

}  // namespace bios_test
