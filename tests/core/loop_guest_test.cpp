// The loop, the event queue and the interrupt controllers with the real CPU:
// a guest program programs the controller and counts interrupts that an
// event raises, then ends the run through the stop callback.
#include <gtest/gtest.h>

#include "../cpu/harness.h"
#include "mainloop.h"

namespace {

uint32_t clock_ms = 0;
uint32_t Ticks() { return clock_ms; }
void Sleep(uint32_t ms) { clock_ms += ms; }

int raised = 0;
void RaiseLineZero(uint32_t) {
    ++raised;
    PIC_RaiseIrq(0);
    PIC_ScheduleEvent(RaiseLineZero, 300, 0);
}

}  // namespace

TEST(LoopWithGuest, InterruptsFromEventsReachTheGuestBetweenSlices) {
    HARNESS_Setup(2);
    ASSERT_TRUE(HARNESS_LoadCom("core_irq"));
    MAIN_SetHostTime(Ticks, Sleep);
    MAIN_TicksOwed = 0;
    MAIN_LastHostTicks = 0;
    MAIN_InstallLoop(MAIN_RunSlices);
    PIC_ScheduleEvent(RaiseLineZero, 300, 0);

    EXPECT_EQ(MAIN_RunUntilStop(), 1);

    auto result = [](uint32_t offset) { return MEM_LoadByte(HARNESS_Linear(HARNESS_SEGMENT, offset)); };
    EXPECT_EQ(result(0x180), 3u);     // interrupts counted
    EXPECT_EQ(result(0x181), 0xFEu);  // mask read back
    EXPECT_EQ(result(0x182), 0x00u);  // nothing in service after the EOIs
    EXPECT_EQ(result(0x183), 0x01u);  // line 0 was in service inside the handler
    EXPECT_EQ(PIC_Lines[0].vector, 0x50u);
    EXPECT_EQ(PIC_InServiceLine, PIC_NO_LINE);
    EXPECT_GE(raised, 3);
    EXPECT_LE(raised, 4);
    EXPECT_GE(PIC_TickCount, 1u);  // 900 us of events: the first tick or two
    EXPECT_LE(PIC_TickCount, 2u);
}
