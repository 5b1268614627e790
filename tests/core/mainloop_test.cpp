#include <gtest/gtest.h>

#include "callback.h"
#include "cpu.h"
#include "io.h"
#include "mainloop.h"
#include "pic.h"

namespace {

uint32_t clock_ms = 0;
int delays = 0;
bool delay_advances = false;  // whether sleeping moves the hand-driven clock
uint32_t FakeTicks() { return clock_ms; }
void FakeDelay(uint32_t ms) {
    delays += static_cast<int>(ms);
    if (delay_advances) clock_ms += ms;
}

int core_calls = 0;
int32_t core_result = 0;
// Spends the slice and reports core_result.
int32_t FakeCore() {
    ++core_calls;
    CPU_SliceCycles = 0;
    return core_result;
}

void StartClock(uint32_t start) {
    clock_ms = start;
    delays = 0;
    delay_advances = false;
    MAIN_SetHostTime(FakeTicks, FakeDelay);
    IO_Init(nullptr);
    PIC_Init(nullptr);
    MAIN_TicksOwed = 0;
    MAIN_LastHostTicks = start;
    MAIN_InstallLoop(MAIN_RunSlices);
    CPU_CyclesPerTick = 100;
    CPU_TickCyclesLeft = 0;
    CPU_SliceCycles = 0;
    CPU_CoreFunction = FakeCore;
    core_calls = 0;
    core_result = 0;
}

}  // namespace

TEST(MainLoop, StandingClockSleepsWithoutTicks) {
    StartClock(1000);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(MAIN_RunSlices(), 0);
    EXPECT_EQ(delays, 3);
    EXPECT_EQ(PIC_TickCount, 0u);
    EXPECT_EQ(core_calls, 0);
}

TEST(MainLoop, StallIsCaughtUpByAtMostTwentyTicks) {
    StartClock(0);
    clock_ms = 500;
    EXPECT_EQ(MAIN_RunSlices(), 0);  // reads the clock: 20 ticks owed
    EXPECT_EQ(MAIN_TicksOwed, 20);
    EXPECT_EQ(MAIN_LastHostTicks, 500u);
    EXPECT_EQ(delays, 0);
    EXPECT_EQ(MAIN_RunSlices(), 0);  // runs them back to back, then sleeps
    EXPECT_EQ(PIC_TickCount, 20u);
    EXPECT_EQ(core_calls, 20);  // one full-budget slice per tick
    EXPECT_EQ(delays, 1);
    EXPECT_EQ(MAIN_RunSlices(), 0);
    EXPECT_EQ(PIC_TickCount, 20u);  // the other 480 ms are never emulated
}

TEST(MainLoop, ClockComparisonSurvivesWrapAndGoingBack) {
    struct Case {
        uint32_t last, now;
        int32_t owed;
        uint32_t last_after;
    } cases[] = {
        {0x7FFFFFF0u, 0x80000005u, 20, 0x80000005u},  // past 24.8 days of uptime
        {0xFFFFFFFEu, 0x00000003u, 5, 0x00000003u},   // the 32-bit clock wraps
        {1000, 990, 0, 1000},                         // clock went back
        {1000, 1001, 1, 1001},
    };
    for (const Case& c : cases) {
        StartClock(c.last);
        clock_ms = c.now;
        EXPECT_EQ(MAIN_RunSlices(), 0);
        EXPECT_EQ(MAIN_TicksOwed, c.owed) << std::hex << c.last << " -> " << c.now;
        EXPECT_EQ(MAIN_LastHostTicks, c.last_after);
    }
}

namespace {

int inner_seen = 0;
uint32_t StopHandler() { return 1; }
uint32_t NestingHandler() {
    // A host service running guest code: the inner run ends with its own stop.
    core_result = 6;
    inner_seen = MAIN_RunUntilStop();
    core_result = 0;
    return 7;
}

}  // namespace

TEST(MainLoop, CallbackResultsEndOnlyTheInnermostRun) {
    StartClock(0);
    CALLBACK_Handlers[5] = NestingHandler;
    CALLBACK_Handlers[6] = StopHandler;
    delay_advances = true;
    core_result = 5;
    EXPECT_EQ(MAIN_RunUntilStop(), 7);
    EXPECT_EQ(inner_seen, 1);
    core_result = -1;
    EXPECT_EQ(MAIN_RunUntilStop(), 1);  // a negative core result ends the run with 1
}

TEST(MainLoop, CallbackNumberOutsideTheTableIsFatal) {
    StartClock(0);
    delay_advances = true;
    core_result = 0xFFFF;
    EXPECT_THROW(MAIN_RunUntilStop(), const char*);
    core_result = 9;  // a number without a handler
    EXPECT_THROW(MAIN_RunUntilStop(), const char*);
}
