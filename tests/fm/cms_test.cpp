// The Game Blaster: square waves of the two SAA1099 chips, their amplitudes
// left and right, the envelope generators, the idle switch-off and the rate
// limits, heard through the wave recorder.
#include "fm_fixture.h"

namespace fm_test {
namespace {

constexpr uint32_t kCmsRate = 44100;

class CmsTest : public FmTest {
protected:
    void SetUp() override {
        TEST_StartEmulatedTime();
        StartRecording(kCmsRate);
        CMS_Init(nullptr, kBase, kCmsRate);
    }
    // Register select, then data, of chip 0 or 1.
    static void Cms(uint32_t chip, uint32_t reg, uint32_t value) {
        IO_WriteB(kBase + 2 * chip + 1, static_cast<uint8_t>(reg));
        IO_WriteB(kBase + 2 * chip, static_cast<uint8_t>(value));
    }
    // A tone on channel 0 of a chip.
    static void Tone0(uint32_t chip, uint32_t amplitude, uint32_t frequency, uint32_t octave) {
        Cms(chip, 0x1C, 0x01);  // all channels on
        Cms(chip, 0x00, amplitude);
        Cms(chip, 0x08, frequency);
        Cms(chip, 0x10, octave);
        Cms(chip, 0x14, 0x01);  // channel 0 frequency enabled
    }
    static void Silence(uint32_t chip) { Cms(chip, 0x1C, 0x00); }
};

// Frequency register f at octave o toggles (31250 << o) / (511 - f) times a
// second: a square wave of half that. Amplitude nibbles: low left, high
// right; each step is 2048 (out of 6 x 16 channels' share).
TEST_F(CmsTest, SquareWaveFrequencyAndSides) {
    const struct {
        uint32_t chip, amplitude, frequency, octave;
        int16_t left, right;
    } cases[] = {
        {0, 0x0F, 255, 3, 5119, 0}, {0, 0xF0, 255, 3, 0, 5119}, {1, 0x88, 100, 5, 2730, 2730},
        {1, 0x1F, 0, 7, 5119, 341}, {0, 0x00, 255, 3, 0, 0},
    };
    for (const auto& c : cases) {
        Tone0(c.chip, c.amplitude, c.frequency, c.octave);
        Ms(500);
        Silence(c.chip);
        Ms(10);
    }
    const std::vector<Frame> f = StopRecording();
    const std::vector<int16_t> left = TEST_Side(f, 0), right = TEST_Side(f, 1);
    for (size_t i = 0; i < std::size(cases); i++) {
        const auto& c = cases[i];
        SCOPED_TRACE(i);
        const size_t start = i * 510 * kCmsRate / 1000;
        const size_t from = start + 2 * kCmsRate / 1000, to = start + 495 * kCmsRate / 1000;
        const Tone l = Measure(left, from, to, kCmsRate), r = Measure(right, from, to, kCmsRate);
        EXPECT_EQ(l.high, c.left);
        EXPECT_EQ(r.high, c.right);
        EXPECT_EQ(std::min(l.low, r.low), 0);
        if (c.left) {
            const double toggles = static_cast<double>(31250u << c.octave) / (511.0 - c.frequency);
            EXPECT_NEAR(l.frequency, toggles / 2, toggles / 2 * 0.005);
        }
        // Silent once the chip is off.
        EXPECT_EQ(Measure(left, start + 503 * kCmsRate / 1000, start + 509 * kCmsRate / 1000, kCmsRate).high, 0);
    }
}

// Envelope generator 0 (register 18h) scales channels 0-2: off leaves them
// at full level, shape 1 holds level 15 (15/16), shape 0 silences them;
// reverse right gives the right side 15 - level.
TEST_F(CmsTest, EnvelopeOffOnAndReversed) {
    const struct {
        uint32_t control;
        int16_t left, right;
    } cases[] = {
        {0x00, 5119, 5119}, {0x82, 4799, 4799}, {0x83, 4799, 0}, {0x80, 0, 0}, {0x81, 0, 5119 * 15 / 16},
    };
    for (const auto& c : cases) {
        Cms(0, 0x18, c.control);
        Tone0(0, 0xFF, 200, 4);
        Ms(100);
    }
    const std::vector<Frame> f = StopRecording();
    const std::vector<int16_t> left = TEST_Side(f, 0), right = TEST_Side(f, 1);
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(i);
        // The envelope factors change at the next toggle of channel 1 (its
        // 61 Hz at frequency 0, octave 0): skip 20 ms.
        const size_t from = (i * 100 + 20) * kCmsRate / 1000, to = from + 75 * kCmsRate / 1000;
        EXPECT_EQ(Measure(left, from, to, kCmsRate).high, cases[i].left);
        EXPECT_EQ(Measure(right, from, to, kCmsRate).high, cases[i].right);
    }
}

// A tone keeps sounding without port writes; a silent chip lets the channel
// go off a second after the last write.
TEST_F(CmsTest, HeldToneOutlastsTheIdleSwitchOff) {
    MixChannel* channel = MIXER_State.channels;
    ASSERT_STREQ(channel->name, "CMS");
    Tone0(0, 0x0F, 255, 3);
    Ms(3000);
    EXPECT_EQ(channel->enabled, 1u);
    Silence(0);
    Ms(1100);
    EXPECT_EQ(channel->enabled, 0u);
    Tone0(0, 0x0F, 255, 3);
    EXPECT_EQ(channel->enabled, 1u);
    Ms(100);
    const std::vector<int16_t> s = TEST_Side(StopRecording(), 0);
    EXPECT_EQ(Measure(s, 2 * kCmsRate, 3 * kCmsRate, kCmsRate).high, 5119);
    EXPECT_EQ(Measure(s, s.size() - 4000, s.size(), kCmsRate).high, 5119);
}

// "oplrate" of 0 or less would never end a toggle loop: 22050 Hz instead;
// tiny and huge rates are held to 8000-96000 Hz.
TEST_F(CmsTest, RateIsHeldToASaneRange) {
    const struct {
        uint32_t rate, expected;
    } cases[] = {{0, 22050}, {0x80000000u, 22050}, {1, 8000}, {1000000, 96000}};
    for (const auto& c : cases) {
        StartRecording(c.expected);
        CMS_Init(nullptr, kBase, c.rate);
        EXPECT_EQ(MIXER_State.channels->rate, c.expected);
        Tone0(0, 0x0F, 255, 7);  // 15625 toggles a second: several per sample at 8000 Hz
        Ms(50);
        const std::vector<int16_t> s = TEST_Side(StopRecording(), 0);
        EXPECT_EQ(*std::max_element(s.begin(), s.end()), 5119) << "rate " << c.rate;
    }
}

}  // namespace
}  // namespace fm_test
