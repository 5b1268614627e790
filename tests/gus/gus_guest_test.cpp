// Gravis Ultrasound driven by guest programs that do what DOS drivers and
// players do: detection, DMA uploads with their interrupt, the timers and a
// looping voice heard through the wave recorder.
#include "gus_fixture.h"

namespace {

using gus_test::GusMachine;

TEST_F(GusMachine, DetectionFindsTheCardAndItsMemory) {
    StartGus();
    Load("gus_detect");
    ASSERT_TRUE(RunProgram());
    ExpectPassed();
    EXPECT_EQ(Result(0), 1);
    EXPECT_EQ(Result(1), 1024);
    EXPECT_EQ(Result(2), 0x240);
}

TEST_F(GusMachine, DetectionFindsNothingWhenOff) {
    StartGus({"gus=false"});
    Load("gus_detect");
    ASSERT_TRUE(RunProgram());
    EXPECT_EQ(Result(0), 0);
}

TEST_F(GusMachine, DmaUploadInvertsAndInterruptsAtTerminalCount) {
    StartGus();
    Load("gus_upload");
    ASSERT_TRUE(RunProgram());
    ExpectPassed();
    EXPECT_EQ(Result(0), 0x80);  // IRQ status: DMA terminal count
    EXPECT_EQ(Result(1), 0xE1);  // register 41h with the terminal-count bit
    EXPECT_EQ(Result(2), 0xA1);  // read once: cleared
    EXPECT_EQ(Result(3), 0x08);  // the 8237 saw channel 3 reach terminal count
    EXPECT_EQ(Result(4), 0);     // every byte of the first block inverted
    EXPECT_EQ(Result(5), 0);     // only the high bytes of the second
    EXPECT_EQ(Result(6), 2);
    EXPECT_EQ(GUS_State.memory[0x10001], (7 ^ 0x80));
    EXPECT_EQ(GUS_State.memory[0x20001], (7 ^ 0x80));
    EXPECT_EQ(GUS_State.memory[0x20002], 14);
}

// 20 interrupts of a timer re-armed from its handler take 20 periods.
TEST_F(GusMachine, TimersInterruptAtTheirPeriods) {
    const struct {
        uint16_t timer;
        uint32_t period_ms;
        uint16_t irq_status, timer_status;
    } cases[] = {{1, 10, 0x04, 0xC0}, {2, 16, 0x08, 0xA0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "timer " << c.timer);
        HARNESS_Setup();
        PIT_Init(nullptr);
        BIOS_Init(nullptr);
        DMA_Init(nullptr);
        capture_.Start();
        StartGus();
        Load("gus_timers", {c.timer});
        const uint32_t start = PIC_TickCount;
        ASSERT_TRUE(RunProgram());
        ExpectPassed();
        EXPECT_EQ(Result(1), 20);
        EXPECT_EQ(Result(2), c.irq_status);
        EXPECT_EQ(Result(3), c.timer_status);
        EXPECT_NEAR(PIC_TickCount - start, 20.0 * c.period_ms, 3.0);
    }
}

// A 256-byte sine looped by voice 0, panned fully left: its pitch is the
// frequency control / 512 samples per frame of the 44100 Hz card, and the
// level is the same whether the voice steps slowly enough to interpolate
// or skips samples without.
TEST_F(GusMachine, LoopedSineVoicePitchPanAndLevel) {
    const struct {
        uint16_t control;
        bool interpolated;
    } cases[] = {{0x0200, true}, {0x0800, false}};
    int peaks[2] = {0, 0};
    for (size_t i = 0; i < 2; i++) {
        const auto& c = cases[i];
        SCOPED_TRACE(testing::Message() << "frequency control " << std::hex << c.control);
        HARNESS_Setup();
        PIC_MaskLine(0, true);
        CPU_CyclesPerTick = 2000;  // front_delay.inc
        capture_.Start();
        StartGus();
        Load("gus_sine", {c.control, 400});
        ASSERT_TRUE(RunProgram());
        ExpectPassed();
        EXPECT_EQ(GUS_State.voices[0].increment <= 1023, c.interpolated);
        const TEST_Recording r = capture_.Stop();
        ASSERT_GT(r.size(), 22050u * 4 / 10);
        const double pitch = (c.control >> 1) * 44100.0 / 512 / 256;
        EXPECT_NEAR(TEST_Frequency(r.left, 500, 8500, 22050), pitch, pitch * 0.005);
        EXPECT_EQ(TEST_Peak(r.right, 0, r.size()), 0);  // left only
        peaks[i] = TEST_Peak(r.left, 500, 8500);
        // 127 x 256 at volume E00h (a quarter), doubled by the output stage
        EXPECT_NEAR(peaks[i], 16192, 16192 * 0.01);
        EXPECT_EQ(r.left.back(), 0);  // volume 0 at the end
    }
    EXPECT_NEAR(peaks[1], peaks[0], peaks[0] * 0.01);
}

}  // namespace
