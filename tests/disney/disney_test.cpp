// Disney Sound Source: the FIFO behind the printer ports, its mixer
// channel, the BIOS's printer probe, and a timer-paced player heard through
// the wave recorder.
#include <memory>

#include "../bios/bios_fixture.h"
#include "../mixer/recording.h"
#include "disney.h"
#include "messages.h"

namespace {

std::unique_ptr<Section_prop> SpeakerSection(bool disney) {
    auto s = std::make_unique<Section_prop>("speaker");
    s->AddBool("pcspeaker", false);
    s->AddInt("pcrate", 22050);
    s->AddBool("tandy", false);
    s->AddInt("tandyrate", 22050);
    s->AddBool("disney", disney);
    return s;
}

class DisneyTest : public bios_test::BiosMachine {
protected:
    void SetUp() override {
        BiosMachine::SetUp();
        capture_.Start();
        speaker_ = SpeakerSection(true);
        DISNEY_Init(speaker_.get());
    }
    static void Strobe(uint8_t sample) {
        IO_WriteB(0x378, sample);
        IO_WriteB(0x37A, 0x0C);
        IO_WriteB(0x37A, 0x04);
    }
    static std::vector<uint8_t> Drain(uint32_t count) {
        std::vector<uint8_t> out(count);
        DISNEY_Fill(out.data(), count);
        return out;
    }
    TEST_WaveCapture capture_;
    std::unique_ptr<Section_prop> speaker_;
};

TEST_F(DisneyTest, PortsReadBackAndTheFifoHoldsThirtyTwo) {
    IO_WriteB(0x378, 0x5A);
    IO_WriteB(0x37A, 0x04);  // no strobe: nothing queued
    EXPECT_EQ(IO_ReadB(0x378), 0x5A);
    EXPECT_EQ(IO_ReadB(0x37A), 0x04);
    EXPECT_EQ(DISNEY_State.used, 0u);
    // The same data strobed again is queued again.
    for (uint32_t i = 0; i < 15; i++) IO_WriteB(0x37A, 0x0C);
    EXPECT_EQ(IO_ReadB(0x379), 0x00);
    IO_WriteB(0x37A, 0x0C);
    EXPECT_EQ(IO_ReadB(0x379), 0x40);  // 16 held: half full
    for (uint32_t i = 0; i < 20; i++) Strobe(static_cast<uint8_t>(i));
    EXPECT_EQ(DISNEY_State.used, 32u);  // the rest was dropped
    // A fill takes from the front; the status clears below 16.
    const std::vector<uint8_t> first = Drain(17);
    EXPECT_EQ(first[0], 0x5A);
    EXPECT_EQ(first[16], 0x00);
    EXPECT_EQ(IO_ReadB(0x379), 0x00);
    // Fewer held than asked for: the rest is silence and the FIFO is empty.
    const std::vector<uint8_t> rest = Drain(20);
    EXPECT_EQ(rest[0], 1);
    EXPECT_EQ(rest[14], 15);
    EXPECT_EQ(rest[15], 0x80);
    EXPECT_EQ(rest[19], 0x80);
    EXPECT_EQ(DISNEY_State.used, 0u);
}

TEST_F(DisneyTest, ChannelRunsAtSevenKilohertzFromTheStart) {
    MixChannel* ch = MIXER_State.channels;
    ASSERT_NE(ch, nullptr);
    EXPECT_STREQ(ch->name, "DISNEY");
    EXPECT_EQ(ch->rate, 7000u);
    EXPECT_EQ(ch->format, MIXER_U8_MONO);
    EXPECT_NE(ch->enabled, 0u);
    // One second of mixing takes 7000 samples, about 7 a millisecond; kept
    // full, the FIFO never runs dry.
    uint32_t strobes = 0;
    for (uint32_t tick = 0; tick < 1000; tick++) {
        for (; DISNEY_State.used < DISNEY_FIFO_SIZE; strobes++) Strobe(0xC0);
        MIXER_OnTickSilent();
        EXPECT_GE(DISNEY_State.used, 24u) << "tick " << tick;
    }
    EXPECT_NEAR(strobes - DISNEY_State.used, 7000.0, 8.0);
    const TEST_Recording r = capture_.Stop();
    ASSERT_GE(r.size(), 22000u);
    EXPECT_EQ(*std::min_element(r.left.begin() + 1, r.left.end()), (0xC0 - 0x80) << 8);
    EXPECT_EQ(*std::max_element(r.left.begin() + 1, r.left.end()), (0xC0 - 0x80) << 8);
}

TEST_F(DisneyTest, HelpTextAndNothingElseWhenOff) {
    IO_Init(nullptr);
    speaker_ = SpeakerSection(false);
    DISNEY_Init(speaker_.get());
    EXPECT_STREQ(MSG_Lookup("DISNEY_CONFIGFILE_HELP"), "Nothing to setup yet!\n");
    EXPECT_EQ(IO_ReadB(0x378), 0xFF);
    EXPECT_EQ(IO_ReadB(0x379), 0xFF);
    EXPECT_EQ(DISNEY_State.channel, nullptr);
}

// The BIOS finds a printer port at 378h only when the Disney ports answer;
// the equipment word does not depend on it.
TEST_F(DisneyTest, BiosFindsTheFirstPrinterPortThroughIt) {
    BIOS_Init(nullptr);
    EXPECT_EQ(MEM_LoadWord(BIOS_LPT1_BASE), 0x378);
    const uint16_t equipment = MEM_LoadWord(BIOS_EQUIPMENT);
    HARNESS_Setup();
    PIT_Init(nullptr);
    CMOS_Init(nullptr);
    KEYBOARD_Init(nullptr);
    speaker_ = SpeakerSection(false);
    DISNEY_Init(speaker_.get());
    BIOS_Init(nullptr);
    EXPECT_EQ(MEM_LoadWord(BIOS_LPT1_BASE), 0);
    EXPECT_EQ(MEM_LoadWord(BIOS_EQUIPMENT), equipment);
}

TEST_F(DisneyTest, TimerPacedPlayerSoundsAtOneKilohertz) {
    ASSERT_TRUE(HARNESS_LoadCom("disney_tone"));
    ASSERT_TRUE(RunProgram());
    ExpectPassed();
    EXPECT_EQ(Result(1), 3500);
    // The player outruns the 7000 Hz output a little and waits at half full.
    EXPECT_GT(Result(3), 0);
    const TEST_Recording r = capture_.Stop();
    ASSERT_GT(r.size(), 10000u);
    EXPECT_NEAR(TEST_Frequency(r.left, 1000, 10000, 22050), 1000.0, 1000 * 0.003);
    // 100 steps of the 8-bit DAC, around silence.
    EXPECT_NEAR(TEST_Peak(r.left, 1000, 10000), 97 << 8, 256);
    EXPECT_EQ(r.left, r.right);
}

}  // namespace
