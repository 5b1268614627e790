// Tandy sound chip: tone pitch and attenuation steps from a guest program,
// noise control, the idle switch-off and the "tandy" and "tandyrate" keys,
// heard through the wave recorder.
#include <cmath>
#include <memory>

#include "../bios/bios_fixture.h"
#include "../mixer/recording.h"
#include "dma.h"
#include "machine.h"
#include "tandy_sound.h"

namespace {

class TandyTest : public bios_test::BiosMachine {
protected:
    void SetUp() override { BiosMachine::SetUp(); }
    void TearDown() override {
        BiosMachine::TearDown();
        MACHINE_Type = MACHINE_VGA;
    }
    // The chip as the "speaker" section sets it up, after the DMA
    // controllers (which claim C0h on the VGA machine type).
    void Start(int32_t tandyrate = 22050, bool tandy = true) {
        DMA_Init(nullptr);
        capture_.Start();
        speaker_ = std::make_unique<Section_prop>("speaker");
        speaker_->AddBool("pcspeaker", false);
        speaker_->AddInt("pcrate", 22050);
        speaker_->AddBool("tandy", tandy);
        speaker_->AddInt("tandyrate", tandyrate);
        speaker_->AddBool("disney", false);
        TANDYPSG_Init(speaker_.get());
    }
    static void Write(std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) IO_WriteB(0xC0, b);
    }
    static void Ticks(uint32_t n) {
        for (uint32_t i = 0; i < n; i++) PIC_StartTick();
    }
    // Runs tandy_tone at 2000 instructions per millisecond.
    TEST_Recording RunTonePrograms() {
        PIC_MaskLine(0, true);
        CPU_CyclesPerTick = 2000;
        EXPECT_TRUE(HARNESS_LoadCom("tandy_tone"));
        EXPECT_TRUE(RunProgram());
        ExpectPassed();
        return capture_.Stop();
    }
    TEST_WaveCapture capture_;
    std::unique_ptr<Section_prop> speaker_;
};

// The chip on either machine type and at two rates: divider 128 sounds at
// 3579545 / (32 x 128) = 873.9 Hz, and every attenuation step lowers the
// level by 2 dB (the first from a capped top step) down to silence.
TEST_F(TandyTest, TonePitchAndAttenuationSteps) {
    const struct {
        MachineType machine;
        int32_t rate;
    } cases[] = {{MACHINE_VGA, 22050}, {MACHINE_TANDY, 22050}, {MACHINE_VGA, 44100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "machine " << c.machine << ", tandyrate " << c.rate);
        MACHINE_Type = c.machine;
        HARNESS_Setup();
        PIT_Init(nullptr);
        BIOS_Init(nullptr);
        Start(c.rate);
        const TEST_Recording r = RunTonePrograms();
        ASSERT_GT(r.size(), 22050u * 115 / 100);
        const double expected = 3579545.0 / (32 * 128);
        EXPECT_NEAR(TEST_Frequency(r.left, 1000, 6500, 22050), expected, expected * 0.003);
        EXPECT_EQ(*std::min_element(r.left.begin(), r.left.end()), 0);  // never below zero
        EXPECT_EQ(TEST_Peak(r.left, 1000, 6500), 10922);  // a third of full scale, the top step capped
        for (uint32_t step = 1; step <= 15; step++) {
            const size_t from = 6615 + (step - 1) * 1102 + 100;
            const double level = step == 15 ? 0 : 10922 * 1.023292992 * std::pow(10.0, -0.1 * step);
            EXPECT_NEAR(TEST_Peak(r.left, from, from + 900), level, 1.0) << "step " << step;
        }
        // The data byte after the attenuation latch left the divider alone.
        EXPECT_NEAR(TEST_Frequency(r.left, 23250, 25300, 22050), expected, expected * 0.005);
        EXPECT_EQ(TEST_Peak(r.left, 23250, 25300), 10922);
    }
}

TEST_F(TandyTest, NoiseFollowsToneTwoWhenCoupled) {
    Start();
    TandyPsgState& psg = TANDYPSG_State;
    Write({0xC4, 0x10});  // tone 2 divider 100h
    Write({0xE7});        // white noise clocked by tone 2
    EXPECT_EQ(psg.noise_feedback, 0x14002);
    EXPECT_EQ(psg.period[3], 2 * psg.period[2]);
    Write({0xC0, 0x02});  // a new tone 2 divider moves the noise along
    EXPECT_EQ(psg.registers[4], 0x20);
    EXPECT_EQ(psg.period[3], 2 * psg.period[2]);
    Write({0xE1});        // periodic noise at its own rate: no coupling
    EXPECT_EQ(psg.noise_feedback, 0x8000);
    const int32_t own = psg.period[3];
    Write({0xC8, 0x04});
    EXPECT_EQ(psg.period[3], own);
    // White noise at full volume: both levels, nothing else.
    Write({0xE4, 0xF0});
    Ticks(200);
    const TEST_Recording r = capture_.Stop();
    size_t high = 0, low = 0;
    for (size_t i = 2205; i < r.size(); i++) {
        high += r.left[i] == 10922;
        low += r.left[i] == 0;
        ASSERT_GE(r.left[i], 0);
        ASSERT_LE(r.left[i], 10922);
    }
    EXPECT_GT(high, r.size() / 5);
    EXPECT_GT(low, r.size() / 5);
}

// The channel is switched off only once the chip has been silent and
// unwritten for a second; a held tone goes on sounding.
TEST_F(TandyTest, IdleSwitchOffOnlyWhenSilent) {
    Start();
    MixChannel* ch = TANDYPSG_State.channel;
    ASSERT_NE(ch, nullptr);
    EXPECT_EQ(ch->enabled, 0u);
    Write({0x80, 0x08, 0x90});
    EXPECT_NE(ch->enabled, 0u);
    Ticks(1500);
    EXPECT_NE(ch->enabled, 0u);
    Write({0x9F});
    Ticks(900);
    EXPECT_NE(ch->enabled, 0u);
    Ticks(200);
    EXPECT_EQ(ch->enabled, 0u);
    EXPECT_EQ(TANDYPSG_State.registers[0], 128);  // the chip state stays
    const TEST_Recording r = capture_.Stop();
    ASSERT_GT(r.size(), 33000u);
    EXPECT_EQ(TEST_Peak(r.left, 32000, 33000), 10922);  // still sounding after 1.45 s
}

TEST_F(TandyTest, RatesAreHeldToAUsableRange) {
    const struct {
        int32_t configured, rate;
    } cases[] = {{2, 8000}, {0, 22050}, {-5, 22050}, {44100, 44100}, {1000000, 96000}};
    for (const auto& c : cases) {
        IO_Init(nullptr);
        Start(c.configured);
        EXPECT_EQ(TANDYPSG_State.rate, c.rate) << c.configured;
        EXPECT_EQ(TANDYPSG_State.step, static_cast<uint32_t>(65536ull * c.rate * 16 / 3579545)) << c.configured;
        Write({0x81, 0x00, 0x90});  // divider 1: the shortest period
        Ticks(20);                  // renders without hanging
    }
}

TEST_F(TandyTest, NothingWhenOff) {
    Start(22050, false);
    EXPECT_EQ(TANDYPSG_State.channel, nullptr);
    Write({0x80, 0x08, 0x90});
    EXPECT_EQ(MIXER_State.channels, nullptr);
}

}  // namespace
