// A machine for the mouse driver tests: the BIOS machine with emulated time
// plus the display adapter, the mouse driver and the video BIOS, brought up
// in the order of the configuration sections (the driver before the video
// BIOS, whose first mode set reaches the driver).
#pragma once
#include "../bios/bios_fixture.h"
#include "int10.h"
#include "mouse.h"
#include "vga.h"

namespace mouse_test {

class MouseMachine : public bios_test::BiosMachine {
protected:
    void SetUp() override {
        BiosMachine::SetUp();
        VGA_Init(nullptr);
        MOUSE_Init(nullptr);
        INT10_Init(nullptr);
    }

    // Runs build/guest/<stem>.com to its end and checks its verdict.
    void RunGuest(const char* stem, uint32_t max_ticks = 20000) {
        ASSERT_TRUE(HARNESS_LoadCom(stem));
        ASSERT_TRUE(RunProgram(max_ticks)) << stem << " did not finish";
        ExpectPassed();
    }

    // Host input fed while the guest runs: the guest writes a phase number
    // to result word `word`; each time it changes, feed(phase) runs once at
    // the start of the next emulated millisecond.
    void FeedByPhase(uint32_t word, std::function<void(uint16_t)> feed) {
        FeedEveryTick([word, feed, last = uint16_t{0}](uint32_t) mutable {
            const uint16_t phase = Result(word);
            if (phase != last) {
                last = phase;
                feed(phase);
            }
        });
    }
};

}  // namespace mouse_test
