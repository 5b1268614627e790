// PC speaker end to end: guest programs program counter 2 and port 61h
// while the emulation runs tick by tick; the wave recorder (silent mode)
// hears the result.
#include <algorithm>

#include "../mixer/recording.h"
#include "keyboard.h"
#include "speaker.h"
#include "timer.h"

namespace {

constexpr uint32_t kRate = 22050;

class SpeakerGuestTest : public RecordingTest {
protected:
    void SetUp() override {
        HARNESS_Setup();
        PIT_Init(nullptr);
        KEYBOARD_Init(nullptr);
        PIC_MaskLine(0, true);
        PIC_MaskLine(1, true);
        StartRecording(kRate);
        speaker_ = std::make_unique<Section_prop>("speaker");
        speaker_->AddBool("pcspeaker", true);
        speaker_->AddInt("pcrate", static_cast<int32_t>(kRate));
        SPEAKER_Init(speaker_.get());
        // 2000 instructions per emulated millisecond (see front_delay.inc).
        CPU_CyclesPerTick = 2000;
        CPU_TickCyclesLeft = 0;
        CPU_SliceCycles = 0;
        PIC_StartTick();
    }
    // Runs the program as the emulation loop does, tick after tick, until
    // it halts; then stops the recording and returns its left channel.
    std::vector<int16_t> RunAndListen(const char* program) {
        EXPECT_TRUE(HARNESS_LoadCom(program));
        EXPECT_TRUE(TEST_RunGuestTimed()) << "the program did not halt";
        return TEST_Side(StopRecording(), 0);
    }
    std::unique_ptr<Section_prop> speaker_;
};

struct Tone {
    double frequency = 0, duty = 0;
    int16_t high = 0, low = 0;
    size_t first_edge = 0, edges = 0;
};

// The square wave between from and to: rising edges give the frequency,
// the share of high samples the duty cycle.
Tone Measure(const std::vector<int16_t>& s, size_t from, size_t to) {
    Tone t;
    t.high = *std::max_element(s.begin() + from, s.begin() + to);
    t.low = *std::min_element(s.begin() + from, s.begin() + to);
    size_t last = 0, high = 0;
    for (size_t i = from; i < to; i++) {
        if (s[i] > 0) high++;
        if (i > from && s[i] > 0 && s[i - 1] <= 0) {
            if (!t.edges++) t.first_edge = i;
            last = i;
        }
    }
    t.duty = static_cast<double>(high) / static_cast<double>(to - from);
    if (t.edges > 1) t.frequency = (t.edges - 1) * double{kRate} / static_cast<double>(last - t.first_edge);
    return t;
}

TEST_F(SpeakerGuestTest, TimerToneOf1000Hz) {
    const std::vector<int16_t> s = RunAndListen("front_speaker_tone");
    ASSERT_GT(s.size(), kRate + 100);
    // The wave starts with the count the timer had at start-up (65536, one
    // cycle of 55 ms); the tone follows at the first cycle boundary.
    const Tone t = Measure(s, 1300, kRate);
    EXPECT_NEAR(t.frequency, 1193182.0 / 1193, 1000 * 0.005);
    EXPECT_EQ(t.high, 5000);
    EXPECT_EQ(t.low, -5000);
    EXPECT_NEAR(t.duty, 0.5, 0.03);
    // Port 61h off at the end: silence.
    EXPECT_EQ(s.back(), 0);
}

TEST_F(SpeakerGuestTest, DirectToggling) {
    const std::vector<int16_t> s = RunAndListen("front_speaker_toggle");
    ASSERT_GE(s.size(), kRate / 2 - 10);
    const Tone t = Measure(s, 0, s.size() - 50);
    EXPECT_NEAR(t.frequency, 1000, 1000 * 0.005);
    EXPECT_EQ(t.high, 5000);
    EXPECT_EQ(t.low, -5000);
    EXPECT_NEAR(t.duty, 0.5, 0.03);
}

TEST_F(SpeakerGuestTest, UltrasonicCountThenToneStartsAtOnce) {
    const std::vector<int16_t> s = RunAndListen("front_speaker_ultra");
    // The new count is written after about 1000.5 ms (2001 instructions per
    // millisecond of delay), near sample 22061.
    const size_t change = 22061;
    ASSERT_GT(s.size(), change + 2000);
    // Count 1: a steady level once the start-up cycle is over.
    EXPECT_EQ(*std::min_element(s.begin() + 1300, s.begin() + change - 50), 5000);
    // The tone's first low half begins within 2 ms of the new count.
    const auto low = std::find(s.begin() + change - 50, s.end(), -5000);
    ASSERT_NE(low, s.end());
    EXPECT_LE(static_cast<size_t>(low - s.begin()), change + 44);
    const Tone t = Measure(s, change + 50, s.size());
    EXPECT_NEAR(t.frequency, 1193182.0 / 1193, 1000 * 0.005);
}

}  // namespace
