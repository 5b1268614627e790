// The FM chip as the default configuration sets it up: the sections as the
// program registers them, the Sound Blaster's set-up with its defaults
// (sb16, "oplmode" auto: an OPL3), and a guest program that detects the
// chip and plays a stereo tune in OPL3 mode, heard through the recorder.
#include "arglist.h"
#include "config.h"
#include "dma.h"
#include "fm_fixture.h"
#include "machine.h"
#include "mainloop.h"
#include "sblaster.h"

namespace fm_test {
namespace {

class DefaultConfigTest : public FmTest {
protected:
    void SetUp() override {
        HARNESS_Setup();
        CPU_CyclesPerTick = 2000;  // front_delay.inc
        CPU_TickCyclesLeft = 0;
        CPU_SliceCycles = 0;
        MACHINE_Type = MACHINE_VGA;
        DMA_Init(nullptr);
        StartRecording(22050);
        CONFIG_Instance = &config_;
        MAIN_RegisterHostSection();
        MAIN_RegisterSections();
        PIC_StartTick();
    }
    void TearDown() override {
        CONFIG_Instance = nullptr;
        FmTest::TearDown();
    }
    static uint16_t Result(uint32_t n) { return MEM_LoadWord(HARNESS_Linear(HARNESS_SEGMENT, 0x108 + 2 * n)); }
    ArgList args_{"tarvik", ""};
    Configuration config_{&args_};
};

TEST_F(DefaultConfigTest, Sb16PlaysOpl3Music) {
    Section* sb = config_.FindSection("sblaster");
    ASSERT_NE(sb, nullptr);
    SB_Init(sb);
    EXPECT_EQ(ADLIB_State.mode, ADLIB_MODE_OPL3);
    ASSERT_NE(ADLIB_State.channel, nullptr);
    EXPECT_EQ(ADLIB_State.channel->rate, 22050u);

    ASSERT_TRUE(HARNESS_LoadCom("fm_tune"));
    ASSERT_TRUE(TEST_RunGuestTimed());
    EXPECT_EQ(Result(0), 0x00);  // status after the reset
    EXPECT_EQ(Result(1), 0xC0);  // timer 1 expired
    EXPECT_EQ(Result(2), 0x00);  // an OPL3
    const std::vector<Frame> f = StopRecording();
    const std::vector<int16_t> left = TEST_Side(f, 0), right = TEST_Side(f, 1);
    // The parts start about 1 ms in (the detection) and last 200 ms.
    auto part = [&](const std::vector<int16_t>& s, uint32_t i) {
        const size_t from = (5 + 200 * i) * 22050 / 1000, to = (195 + 200 * i) * 22050 / 1000;
        return Measure(s, from, to, 22050);
    };
    const Tone l1 = part(left, 0), r1 = part(right, 0), l2 = part(left, 1), r2 = part(right, 1);
    EXPECT_EQ(l1.high, 4084);
    EXPECT_NEAR(l1.frequency, 442.5, 2);
    EXPECT_EQ(r1.high, 0);
    EXPECT_EQ(l2.high, 0);
    EXPECT_EQ(r2.high, 4084);
    EXPECT_NEAR(r2.frequency, 50000.0 * 870 / 65536, 3);
    // The four-operator voice on both sides alike.
    const size_t from = 405 * 22050 / 1000, to = 595 * 22050 / 1000;
    EXPECT_GT(Measure(left, from, to, 22050).high, 4084);
    EXPECT_TRUE(std::equal(left.begin() + from, left.begin() + to, right.begin() + from));
}

}  // namespace
}  // namespace fm_test
