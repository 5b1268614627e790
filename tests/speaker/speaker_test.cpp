// PC speaker through the timer's counter 2 and port 61h, heard through the
// wave recorder in silent mode.
#include <algorithm>
#include <random>

#include "../frontend/emulated_time.h"
#include "../mixer/recording.h"
#include "keyboard.h"
#include "speaker.h"
#include "timer.h"

namespace {

class SpeakerTest : public RecordingTest {
protected:
    void SetUp() override {
        TEST_StartEmulatedTime();
        PIT_Init(nullptr);
        PIC_MaskLine(0, true);
        PIC_MaskLine(1, true);
        KEYBOARD_Init(nullptr);
        StartRecording(22050);
        speaker_ = std::make_unique<Section_prop>("speaker");
        speaker_->AddBool("pcspeaker", true);
        speaker_->AddInt("pcrate", 22050);
        SPEAKER_Init(speaker_.get());
        channel_ = MIXER_State.channels;
        ASSERT_NE(channel_, nullptr);
        ASSERT_STREQ(channel_->name, "PC-SPEAKER");
    }
    // Stops the recording and returns its left channel.
    std::vector<int16_t> Samples() {
        const std::vector<Frame> frames = StopRecording();
        for (const Frame& f : frames) EXPECT_EQ(f[0], f[1]);  // mono on both sides
        return TEST_Side(frames, 0);
    }
    static void Counter2(uint8_t mode, uint32_t count) {
        IO_WriteB(0x43, static_cast<uint8_t>(0xB0 | (mode << 1)));  // counter 2, low then high
        IO_WriteB(0x42, static_cast<uint8_t>(count));
        IO_WriteB(0x42, static_cast<uint8_t>(count >> 8));
    }
    static void Port61(uint8_t value) { IO_WriteB(0x61, value); }
    std::unique_ptr<Section_prop> speaker_;
    MixChannel* channel_ = nullptr;
};

struct Tone {
    double frequency;
    int16_t high, low;
    double duty;  // share of samples at the high level
    size_t edges;
};

// Rising edges between first and last give the frequency.
Tone Measure(const std::vector<int16_t>& s, size_t from, size_t to, uint32_t rate) {
    Tone t{0, *std::max_element(s.begin() + from, s.begin() + to), *std::min_element(s.begin() + from, s.begin() + to),
           0, 0};
    size_t first = 0, last = 0, high = 0;
    for (size_t i = from; i < to; i++) {
        if (s[i] > 0) high++;
        if (i > from && s[i] > 0 && s[i - 1] <= 0) {
            if (!t.edges++) first = i;
            last = i;
        }
    }
    t.duty = static_cast<double>(high) / static_cast<double>(to - from);
    if (t.edges > 1) t.frequency = (t.edges - 1) * static_cast<double>(rate) / static_cast<double>(last - first);
    return t;
}

TEST_F(SpeakerTest, SquareWaveFromCounter2) {
    Counter2(3, 1193);  // 1193182 / 1193 = 1000.15 Hz
    TEST_Advance(300);
    Port61(3);
    TEST_Advance(2000000);
    const std::vector<int16_t> s = Samples();
    ASSERT_GE(s.size(), 44000u);
    // The first cycle still has the start-up count of 65536 (55 ms).
    const Tone t = Measure(s, 1300, s.size(), 22050);
    EXPECT_NEAR(t.frequency, 1000.15, 1000 * 0.005);
    EXPECT_EQ(t.high, 5000);
    EXPECT_EQ(t.low, -5000);
    EXPECT_NEAR(t.duty, 0.5, 0.03);
    // Silent before the gate opened at 300 us (sample 6 of the first tick).
    EXPECT_EQ(s[0], 0);
    EXPECT_EQ(s[5], 0);
    EXPECT_EQ(s[7], 5000);
}

TEST_F(SpeakerTest, NewCountTakesEffectAtTheCycleBoundary) {
    Counter2(3, 2386);  // 500 Hz
    Port61(3);
    TEST_Advance(1000000);
    Counter2(3, 1193);
    TEST_Advance(1000000);
    const std::vector<int16_t> s = Samples();
    EXPECT_NEAR(Measure(s, 100, 22000, 22050).frequency, 500.07, 500 * 0.005);
    EXPECT_NEAR(Measure(s, 22200, s.size(), 22050).frequency, 1000.15, 1000 * 0.005);
}

// A count far shorter than one sample plays a steady level; a real tone
// programmed after seconds of it starts at once.
TEST_F(SpeakerTest, UltrasonicCountThenToneStartsAtOnce) {
    Counter2(3, 1);
    Port61(3);
    TEST_Advance(3000000);
    Counter2(3, 1193);
    TEST_Advance(100000);
    const std::vector<int16_t> s = Samples();
    const size_t change = 3 * 22050;
    ASSERT_GT(s.size(), change + 2000);
    EXPECT_EQ(*std::min_element(s.begin() + 1300, s.begin() + change - 100), 5000);
    // Within 2 ms of the new count the wave has gone low.
    EXPECT_EQ(*std::min_element(s.begin() + change, s.begin() + change + 44), -5000);
    EXPECT_NEAR(Measure(s, change + 100, s.size(), 22050).frequency, 1000.15, 1000 * 0.005);
}

TEST_F(SpeakerTest, OneShotStaysLow) {
    Port61(3);
    Counter2(4, 11932);  // 10 ms high, then low for good
    TEST_Advance(5000000);
    const std::vector<int16_t> s = Samples();
    EXPECT_EQ(s[100], 5000);
    EXPECT_EQ(*std::max_element(s.begin() + 300, s.end()), -5000);
}

// The keyboard controller passes port 61h on when bits 0-1 change.
TEST_F(SpeakerTest, DirectLevelsThroughPort61) {
    TEST_Advance(500);
    Port61(2);  // data bit only: held high
    TEST_Advance(10000);
    Port61(0);  // the level drops and is held low
    TEST_Advance(10000);
    Port61(1);  // gate only: low
    TEST_Advance(10000);
    Port61(0);  // from a low level: silent
    TEST_Advance(10000);
    EXPECT_EQ(channel_->enabled, 0u);  // disabled by the fill once silent
    Port61(1);
    TEST_Advance(10000);
    const std::vector<int16_t> s = Samples();
    ASSERT_GE(s.size(), 1100u);
    const struct {
        size_t index;
        int16_t value;
    } expected[] = {{10, 0},      {12, 5000},  {200, 5000}, {240, -5000}, {440, -5000}, {470, -5000},
                    {650, -5000}, {700, 0},    {880, 0},    {900, -5000}, {1100, -5000}};
    for (const auto& e : expected) EXPECT_EQ(s[e.index], e.value) << "sample " << e.index;
}

TEST_F(SpeakerTest, QueuedLevelsFromMode0) {
    Port61(3);
    TEST_Advance(1000);
    for (uint32_t count : {1u, 36u, 72u, 100u}) Counter2(0, count);
    TEST_Advance(1000);
    Port61(0);
    TEST_Advance(1000);
    // The queue was played and emptied; with both bits on again and nothing
    // queued the speaker is silent, not repeating a stale level.
    Port61(3);
    TEST_Advance(3000);
    const std::vector<int16_t> s = Samples();
    ASSERT_GE(s.size(), 130u);
    // The four levels stretched over the samples up to the next render.
    std::vector<int16_t> played(s.begin() + 22, s.begin() + 44);
    played.erase(std::unique(played.begin(), played.end()), played.end());
    EXPECT_EQ(played, (std::vector<int16_t>{-21000, 0, 21600}));
    EXPECT_EQ(*std::max_element(s.begin() + 70, s.end()), 0);
    EXPECT_EQ(*std::min_element(s.begin() + 70, s.end()), 0);
}

TEST_F(SpeakerTest, Mode0WithoutGateQueuesNothing) {
    Counter2(0, 72);
    TEST_Advance(5000);
    const std::vector<int16_t> s = Samples();
    EXPECT_EQ(*std::max_element(s.begin(), s.end()), 0);
    EXPECT_EQ(*std::min_element(s.begin(), s.end()), 0);
}

// Random timer and port 61h traffic (seeded, so the same every run): every
// sample stays one of the speaker's levels and the recording keeps pace with
// emulated time; in the sanitizer build no buffer is overrun.
TEST_F(SpeakerTest, RandomTimerAndGateTrafficGivesOnlySpeakerLevels) {
    std::mt19937 rng(11);
    for (uint32_t i = 0; i < 3000; i++) {
        switch (rng() % 4) {
        case 0: Counter2(static_cast<uint8_t>(rng() % 6), rng() % 0x10000); break;
        case 1: Counter2(static_cast<uint8_t>(rng() % 6), rng() % 4); break;  // counts below one sample
        case 2: Port61(static_cast<uint8_t>(rng())); break;
        default: break;
        }
        TEST_Advance(rng() % 1500);
    }
    TEST_Advance(2000);
    const std::vector<int16_t> s = Samples();
    // About 2.25 s of emulated time at 22050 Hz.
    EXPECT_GT(s.size(), 22050u * 2);
    for (size_t i = 0; i < s.size(); i++) {
        // Square, one-shot and direct levels are +-5000 or 0; queued mode-0
        // levels are (count - 36) x 600 for counts up to 72.
        const int16_t v = s[i];
        const bool level = v == 0 || v == 5000 || v == -5000 || (v % 600 == 0 && v >= -21600 && v <= 21600);
        ASSERT_TRUE(level) << "sample " << i << " is " << v;
    }
}

}  // namespace
