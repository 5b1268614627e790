// Interval timer: counts, latches and the IRQ 0 rate against emulated time.
#include <gtest/gtest.h>

#include "io.h"
#include "pic.h"
#include "timer.h"

extern int32_t CPU_CyclesPerTick;
extern int32_t CPU_TickCyclesLeft;
extern int32_t CPU_SliceCycles;

namespace {

class TimerTest : public ::testing::Test {
protected:
    void SetUp() override {
        CPU_CyclesPerTick = 1000;
        CPU_TickCyclesLeft = 0;
        CPU_SliceCycles = 0;
        IO_Init(nullptr);
        PIC_Init(nullptr);
        IO_WriteB(0x21, 0xFF);  // mask everything: requests stay visible
        PIT_Init(nullptr);
    }

    // Runs `ms` emulated milliseconds without a CPU (each slice is spent at
    // once) and counts how often IRQ 0 was requested.
    uint32_t RunMs(uint32_t ms) {
        uint32_t raised = 0;
        for (uint32_t t = 0; t < ms; ++t) {
            PIC_StartTick();
            while (PIC_ServiceQueue()) {
                CPU_SliceCycles = 0;
                if (PIC_Lines[0].requested) {
                    ++raised;
                    PIC_LowerIrq(0);
                }
            }
        }
        return raised;
    }

    // Advances emulated time inside the current tick to `us` microseconds.
    void SetTickMicros(uint32_t us) {
        CPU_SliceCycles = 0;
        CPU_TickCyclesLeft = CPU_CyclesPerTick - static_cast<int32_t>(us);
    }
};

TEST_F(TimerTest, DefaultRateIsEighteenPointTwoHertz) {
    // 54925 us period: 18 interrupts in one second of emulated time.
    EXPECT_EQ(RunMs(1000), 18u);
    EXPECT_EQ(PIT_Channels[0].delay, 54925u);
}

TEST_F(TimerTest, ReprogrammedCounterZeroRunsAtOneKilohertz) {
    IO_WriteB(0x43, 0x34);
    IO_WriteB(0x40, 0xA9);
    IO_WriteB(0x40, 0x04);
    EXPECT_EQ(PIT_Channels[0].delay, 999u);
    EXPECT_EQ(PIC_PendingEvents(), 1u);  // the old IRQ 0 event was cancelled
    uint32_t raised = RunMs(999);
    EXPECT_GE(raised, 998u);
    EXPECT_LE(raised, 1000u);
}

TEST_F(TimerTest, CountOfOneNeverGivesAZeroPeriod) {
    IO_WriteB(0x43, 0x34);
    IO_WriteB(0x40, 0x01);
    IO_WriteB(0x40, 0x00);
    EXPECT_GE(PIT_Channels[0].delay, 1u);
    // One pass per slice runs a bounded number of events; time still moves on.
    EXPECT_GT(RunMs(3), 0u);
    IO_WriteB(0x43, 0x00);
    IO_ReadB(0x40);
    IO_ReadB(0x40);
}

TEST_F(TimerTest, LowByteAloneLeavesThePreviousPeriod) {
    IO_WriteB(0x43, 0x36);
    IO_WriteB(0x40, 0x00);
    EXPECT_EQ(PIT_Channels[0].count, 0x10000u);
    IO_WriteB(0x40, 0x10);
    EXPECT_EQ(PIT_Channels[0].count, 0x1000u);
}

TEST_F(TimerTest, LatchFreezesTheValueUntilBothBytesAreRead) {
    SetTickMicros(0);
    IO_WriteB(0x43, 0x34);
    IO_WriteB(0x40, 0x00);
    IO_WriteB(0x40, 0x10);  // count 1000h, period 3432 us
    SetTickMicros(100);
    IO_WriteB(0x43, 0x00);  // latch counter 0
    uint8_t low = IO_ReadB(0x40);
    SetTickMicros(900);
    uint8_t high = IO_ReadB(0x40);
    uint32_t value = low | (high << 8);
    // 100 of 3432 us elapsed in mode 2: about 1000h - 3 % of it.
    EXPECT_LT(value, 0x1000u);
    EXPECT_GT(value, 0xF00u);
    // The next pair latches anew and shows the later time.
    uint32_t later = IO_ReadB(0x40) | (IO_ReadB(0x40) << 8);
    EXPECT_LT(later, value);
}

TEST_F(TimerTest, LatchStaysRightWhenEmulatedTimePassesTwoToThe32Microseconds) {
    // About 71.6 minutes after start the microsecond count leaves 32 bits.
    PIC_TickCount = 4294967u - 2u;  // 2 ms before that point
    SetTickMicros(0);
    IO_WriteB(0x43, 0x34);
    IO_WriteB(0x40, 0x00);
    IO_WriteB(0x40, 0x40);  // count 4000h, period 13730 us
    RunMs(5);               // past the 32-bit boundary
    SetTickMicros(0);
    IO_WriteB(0x43, 0x00);
    uint32_t value = IO_ReadB(0x40) | (IO_ReadB(0x40) << 8);
    // 5 of 13.73 ms have elapsed in mode 2: about 64 % of the count is left.
    EXPECT_GT(value, 0x2400u);
    EXPECT_LT(value, 0x2D00u);
}

TEST_F(TimerTest, OneShotModeRaisesOnce) {
    IO_WriteB(0x43, 0x30);
    IO_WriteB(0x40, 0x00);
    IO_WriteB(0x40, 0x00);
    EXPECT_EQ(RunMs(200), 1u);
}

TEST_F(TimerTest, OneShotPastAShortCountLatchesTheLowBitsOfANegativeValue) {
    SetTickMicros(0);
    IO_WriteB(0x43, 0x30);
    IO_WriteB(0x40, 0x04);
    IO_WriteB(0x40, 0x00);  // count 4, period 3 us
    EXPECT_EQ(PIT_Channels[0].delay, 3u);
    SetTickMicros(11);
    IO_WriteB(0x43, 0x00);
    // 65536 - (8 / 3) x 65536 = -109226.67: its integer part -109226 keeps the
    // low 16 bits 5556h.
    const uint32_t value = IO_ReadB(0x40) | (IO_ReadB(0x40) << 8);
    EXPECT_EQ(value, 0x5556u);
}

TEST_F(TimerTest, ReadBackLatchesTheSelectedCounters) {
    IO_WriteB(0x43, 0xB6);  // counter 2, mode 3
    IO_WriteB(0x42, 0x34);
    IO_WriteB(0x42, 0x12);
    EXPECT_EQ(PIT_Channels[2].count, 0x1234u);
    IO_WriteB(0x43, 0xC8);  // read-back, latch counter 2
    EXPECT_FALSE(PIT_Channels[2].relatch);
    IO_WriteB(0x43, 0xC4);  // counter 1 can be latched without harm
    EXPECT_GE(PIT_Channels[1].delay, 1u);
}

TEST_F(TimerTest, BcdCountsAreConverted) {
    IO_WriteB(0x43, 0x35);  // counter 0, low/high, mode 2, BCD
    IO_WriteB(0x40, 0x00);
    IO_WriteB(0x40, 0x10);  // BCD 1000
    EXPECT_EQ(PIT_Channels[0].count, 1000u);
}

TEST_F(TimerTest, PortFortyOneIsUnclaimed) {
    EXPECT_EQ(IO_ReadB(0x41), 0xFF);
}

}  // namespace
