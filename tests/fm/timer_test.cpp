// The FM chips' timers and status as detection routines see them, and
// hostile register traffic: at most one pending expiry per chip and timer,
// so the timer interrupt keeps its rate.
#include <random>

#include "fm_fixture.h"
#include "timer.h"

namespace fm_test {
namespace {

using FmTimerTest = FmTest;

// Status after a start: not before the period, set once it has passed.
TEST_F(FmTimerTest, TimersExpireAfterTheirPeriod) {
    const struct {
        uint32_t mode, port, timer_reg, value, control;
        uint32_t period_us;
        uint8_t before, after;
    } cases[] = {
        {ADLIB_MODE_OPL2, 0x388, 0x02, 0xFF, 0x21, 80, 0x06, 0xC6},
        {ADLIB_MODE_OPL2, 0x388, 0x02, 0xF0, 0x21, 16 * 80, 0x06, 0xC6},
        {ADLIB_MODE_OPL2, 0x388, 0x03, 0xFF, 0x42, 320, 0x06, 0xA6},
        {ADLIB_MODE_DUALOPL2, kBase + 2, 0x03, 0xFE, 0x42, 640, 0x06, 0xA6},
        {ADLIB_MODE_OPL3, 0x388, 0x02, 0xFF, 0x21, 80, 0x00, 0xC0},
        {ADLIB_MODE_OPL3, 0x388, 0x03, 0xFF, 0x42, 320, 0x00, 0xA0},
        // Masked timers set no flag on the OPL3 and no IRQ bit on the OPL2.
        {ADLIB_MODE_OPL3, 0x388, 0x02, 0xFF, 0x61, 80, 0x00, 0x00},
        {ADLIB_MODE_OPL2, 0x388, 0x02, 0xFF, 0x61, 80, 0x06, 0x06},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " register " << c.timer_reg << " " << c.value);
        StartRecording(kRate);
        StartAdlib(c.mode);
        Reg(c.port, 0x04, 0x60);
        Reg(c.port, 0x04, 0x80);
        Reg(c.port, c.timer_reg, c.value);
        Reg(c.port, 0x04, c.control);
        TEST_Advance(c.period_us - 1);
        EXPECT_EQ(IO_ReadB(c.port), c.before);
        TEST_Advance(2);
        EXPECT_EQ(IO_ReadB(c.port), c.after);
        // Bit 7 of register 4 clears the flags.
        Reg(c.port, 0x04, 0x80);
        EXPECT_EQ(IO_ReadB(c.port), c.before);
        TEST_Advance(1000);
    }
}

// Restarting a running timer replaces its pending expiry: one event per
// chip and timer however often the start bit is written, and the expiry
// counts from the last start.
TEST_F(FmTimerTest, RestartKeepsOnePendingExpiry) {
    StartAdlib(ADLIB_MODE_OPL2);
    const uint32_t before = PIC_PendingEvents();
    Reg(0x388, 0x02, 0xFF);
    for (int i = 0; i < 500; i++) {
        Reg(0x388, 0x04, 0x21);
        TEST_Advance(50);
    }
    EXPECT_EQ(PIC_PendingEvents(), before + 1);
    EXPECT_EQ(IO_ReadB(0x388), 0x06);  // never 80 us after a start
    Reg(0x388, 0x03, 0x00);
    Reg(0x388, 0x04, 0x03);  // both timers
    EXPECT_EQ(PIC_PendingEvents(), before + 2);
    TEST_Advance(79);
    EXPECT_EQ(IO_ReadB(0x388), 0x06);
    TEST_Advance(2);
    EXPECT_EQ(IO_ReadB(0x388), 0xC6);
}

// Detection through 388h, the base and base+8 (guest program): reset
// status, timer 1 after a wait, and by status reads alone at the 81st read
// (80 reads count the 80 us down).
class FmDetectTest : public FmTest {
protected:
    void SetUp() override {
        HARNESS_Setup();
        StartRecording(kRate);
        CPU_CyclesPerTick = 100000;
        CPU_TickCyclesLeft = 0;
        CPU_SliceCycles = 0;
        PIC_StartTick();
    }
    static uint16_t Result(uint32_t n) { return MEM_LoadWord(HARNESS_Linear(HARNESS_SEGMENT, 0x108 + 2 * n)); }
};

TEST_F(FmDetectTest, Opl2AndOpl3AtEveryPort) {
    const struct {
        uint32_t mode;
        uint16_t reset, expired;
    } cases[] = {
        {ADLIB_MODE_OPL2, 0x06, 0xC6},
        {ADLIB_MODE_DUALOPL2, 0x06, 0xC6},
        {ADLIB_MODE_OPL3, 0x00, 0xC0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode);
        StartRecording(kRate);
        StartAdlib(c.mode);
        CPU_CoreFunction = CPU_NormalCore;
        ASSERT_TRUE(HARNESS_LoadCom("fm_detect"));
        ASSERT_TRUE(TEST_RunGuestTimed());
        for (uint32_t port = 0; port < 3; port++) {
            SCOPED_TRACE(port);
            EXPECT_EQ(Result(5 * port + 0), c.reset);
            EXPECT_EQ(Result(5 * port + 1), c.expired);
            EXPECT_EQ(Result(5 * port + 2), c.reset);
            EXPECT_EQ(Result(5 * port + 3), 81);
            EXPECT_EQ(Result(5 * port + 4), c.expired);
        }
    }
}

// Random register writes to every port of every chip at random moments,
// start bits included: nothing breaks (sanitizer build), the FM events
// stay at one per timer and the timer interrupt keeps 1000 Hz.
TEST_F(FmTimerTest, HostileRegisterTrafficKeepsTheTimerInterruptRate) {
    const struct {
        uint32_t mode;
        std::vector<uint32_t> ports;
    } chips[] = {
        {ADLIB_MODE_OPL2, {0x388, 0x389, kBase, kBase + 1, kBase + 8, kBase + 9}},
        {ADLIB_MODE_DUALOPL2, {0x388, 0x389, 0x38A, 0x38B, kBase, kBase + 1, kBase + 2, kBase + 3, kBase + 9}},
        {ADLIB_MODE_OPL3, {0x388, 0x389, 0x38A, 0x38B, kBase + 2, kBase + 3, kBase + 8}},
        {ADLIB_MODE_CMS, {kBase, kBase + 1, kBase + 2, kBase + 3}},
    };
    std::mt19937 rng(17);
    for (const auto& chip : chips) {
        SCOPED_TRACE(testing::Message() << "mode " << chip.mode);
        TEST_StartEmulatedTime();
        StartRecording(22050);
        if (chip.mode == ADLIB_MODE_CMS) CMS_Init(nullptr, kBase, 22050);
        else StartAdlib(chip.mode, 22050);
        PIT_Init(nullptr);
        IO_WriteB(0x21, 0xFF);  // requests stay visible
        IO_WriteB(0x43, 0x34);  // counter 0, rate generator, 1193 counts: 1000 Hz
        IO_WriteB(0x40, 0xA9);
        IO_WriteB(0x40, 0x04);
        uint32_t raised = 0, most_events = 0;
        constexpr uint32_t kTicks = 1000;
        for (uint32_t t = 0; t < kTicks; t++) {
            PIC_StartTick();
            while (PIC_ServiceQueue()) {
                if (PIC_Lines[0].requested) {
                    raised++;
                    PIC_LowerIrq(0);
                }
                for (uint32_t n = rng() % 8; n; n--) {
                    const uint32_t port = chip.ports[rng() % chip.ports.size()];
                    const uint32_t kind = rng() % 4;
                    if (kind == 0) IO_ReadB(port);
                    else if (kind == 1 && !(port & 1)) IO_WriteB(port, 0x04);  // aim at the timers
                    else if (kind == 2 && (port & 1)) IO_WriteB(port, static_cast<uint8_t>(rng() % 4 | 0x20));
                    else IO_WriteB(port, static_cast<uint8_t>(rng()));
                }
                most_events = std::max(most_events, PIC_PendingEvents());
                CPU_SliceCycles -= static_cast<int32_t>(rng() % (static_cast<uint32_t>(CPU_SliceCycles) + 1));
            }
        }
        EXPECT_NEAR(raised, kTicks, 2);
        EXPECT_LE(most_events, 8u);
        const std::vector<Frame> f = StopRecording();
        EXPECT_NEAR(static_cast<double>(f.size()), 22.05 * kTicks, 25);
    }
}

}  // namespace
}  // namespace fm_test
