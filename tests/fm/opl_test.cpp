// OPL2, dual OPL2 and OPL3 through the AdLib ports: tones, levels, pans,
// four-operator connections, vibrato, the idle switch-off and the rate
// limits, heard through the wave recorder.
#include "fm_fixture.h"

namespace fm_test {
namespace {

using OplTest = FmTest;

// Cases played one after another, 40 ms each: the highest sample between
// from_ms and to_ms into case i.
int16_t Peak(const std::vector<int16_t>& s, size_t i, size_t from_ms, size_t to_ms) {
    const size_t start = i * 40 * kRate / 1000;
    return Measure(s, start + from_ms * kRate / 1000, start + to_ms * kRate / 1000, kRate).high;
}

// One operator at full level: peak 4084 at 50000 Hz x 580 / 2^16 = 442.5 Hz.
TEST_F(OplTest, Opl2SineOnChannel0) {
    StartAdlib(ADLIB_MODE_OPL2);
    Sine(0x388, 0);
    Ms(1000);
    const std::vector<Frame> f = StopRecording();
    ASSERT_GE(f.size(), kRate);
    const std::vector<int16_t> s = TEST_Side(f, 0);
    EXPECT_EQ(s, TEST_Side(f, 1));  // mono
    const Tone t = Measure(s, 100, s.size(), kRate);
    EXPECT_NEAR(t.frequency, 442.5, 0.3);
    EXPECT_EQ(t.high, 4084);
    EXPECT_EQ(t.low, -4084);
}

// In OPL2-compatible mode every channel reaches all four outputs, so each
// side carries outputs A + C (B + D): twice the level.
TEST_F(OplTest, Opl3CompatibleModeSineAtTwiceTheLevel) {
    StartAdlib(ADLIB_MODE_OPL3);
    Sine(0x388, 0);
    Ms(1000);
    const std::vector<Frame> f = StopRecording();
    const std::vector<int16_t> left = TEST_Side(f, 0);
    EXPECT_EQ(left, TEST_Side(f, 1));
    const Tone t = Measure(left, 100, left.size(), kRate);
    EXPECT_NEAR(t.frequency, 442.5, 0.3);
    EXPECT_EQ(t.high, 8168);
    EXPECT_EQ(t.low, -8170);  // the OPL3 keeps the one's complement of negative levels
}

// OPL3 mode: register 105h through 38Ah (address 05h reaches it in either
// mode), then C0h+ bits 4-7 choose the outputs A, B (left, right), C, D.
TEST_F(OplTest, Opl3PansLeftRightBoth) {
    const struct {
        uint32_t port, ch, c0;
        int16_t left, right;
    } cases[] = {
        {0x388, 0, 0x10, 4084, 0}, {0x388, 0, 0x20, 0, 4084},    {0x388, 0, 0x30, 4084, 4084},
        {0x388, 0, 0x00, 0, 0},    {0x388, 0, 0xF0, 8168, 8168}, {0x388, 4, 0x40, 4084, 0},
        {0x38A, 0, 0x80, 0, 4084}, {0x38A, 8, 0x30, 4084, 4084},  // the second bank: channels 9 and 17
    };
    StartAdlib(ADLIB_MODE_OPL3);
    Opl(0x105, 0x01);
    for (const auto& c : cases) {
        Sine(c.port, c.ch, c.c0);
        Ms(20);
        Key(c.port, c.ch, 580, 4, false);
        Reg(c.port, 0x80 + kOp1[c.ch] + 3, 0x0F);  // fast release
        Ms(20);
    }
    const std::vector<Frame> f = StopRecording();
    const std::vector<int16_t> left = TEST_Side(f, 0), right = TEST_Side(f, 1);
    for (size_t i = 0; i < std::size(cases); i++) {
        EXPECT_EQ(Peak(left, i, 2, 17), cases[i].left) << "case " << i;
        EXPECT_EQ(Peak(right, i, 2, 17), cases[i].right) << "case " << i;
        // Released and silent before the next case.
        EXPECT_EQ(Peak(left, i, 28, 38), 0) << "case " << i;
        EXPECT_EQ(Peak(right, i, 28, 38), 0) << "case " << i;
    }
}

// Channels 0 and 3 joined (register 104h bit 0) with op1 loud and op2, op3
// silent: whatever the connection, op4 sounds as a plain sine, exactly as
// operator 2 of channel 1 set up the same way. op1's output stays out of
// op4's modulation.
TEST_F(OplTest, FourOperatorPairKeepsOp1OutOfOp4) {
    StartAdlib(ADLIB_MODE_OPL3);
    Opl(0x105, 0x01);
    Opl(0x104, 0x01);
    Opl(0x20, 0x21);  // op1: loud
    Opl(0x40, 0x00);
    Opl(0x60, 0xF0);
    Opl(0x80, 0x00);
    Opl(0x63, 0x00);  // op2 and op3 never attack
    Opl(0x68, 0x00);
    SineVoice(0x388, 3);  // op4 as operator 2 of channel 3
    SineVoice(0x388, 1);  // the reference
    Opl(0xC1, 0x20);
    for (uint32_t connection = 0; connection < 4; connection++) {
        Opl(0xC0, connection >> 1);  // no outputs of channel 0 itself
        Opl(0xC3, 0x10 | (connection & 1));
        Key(0x388, 0, 580, 4, true);
        Key(0x388, 1, 580, 4, true);
        Ms(30);
        Key(0x388, 0, 580, 4, false);
        Key(0x388, 1, 580, 4, false);
        Ms(10);
    }
    const std::vector<Frame> f = StopRecording();
    const std::vector<int16_t> left = TEST_Side(f, 0), right = TEST_Side(f, 1);
    for (size_t i = 0; i < 4; i++) EXPECT_EQ(Peak(left, i, 2, 28), 4084) << "connection " << i;
    EXPECT_TRUE(left == right) << "op4 differs from a plain sine";
}

// The vibrato of op3 and op4 follows the pair's first channel: op4 with
// deep vibrato matches a two-operator channel of the same note, whatever
// channel 3's own F-number.
TEST_F(OplTest, FourOperatorVibratoUsesTheFirstChannel) {
    StartAdlib(ADLIB_MODE_OPL3);
    Opl(0x105, 0x01);
    Opl(0x104, 0x01);
    Opl(0xBD, 0x40);  // deep vibrato
    Opl(0x60, 0x00);  // op1 to op3 never attack
    Opl(0x63, 0x00);
    Opl(0x68, 0x00);
    SineVoice(0x388, 3);
    SineVoice(0x388, 1);
    Opl(0x2B, 0x61);  // op4 and the reference with vibrato
    Opl(0x24, 0x61);
    Key(0x388, 3, 0x40, 0, false);  // channel 3's own F-number: no vibrato row
    Opl(0xC0, 0x01);               // connection 3: op4 straight to channel 3's output
    Opl(0xC3, 0x11);
    Opl(0xC1, 0x20);
    Key(0x388, 0, 1000, 4, true);  // F-number bits 7-9 = 7: the widest vibrato
    Key(0x388, 1, 1000, 4, true);
    Ms(1000);
    const std::vector<Frame> f = StopRecording();
    const std::vector<int16_t> left = TEST_Side(f, 0), right = TEST_Side(f, 1);
    EXPECT_EQ(Measure(left, 0, left.size(), kRate).high, 4084);
    EXPECT_NEAR(Measure(left, 0, left.size(), kRate).frequency, 50000.0 * 1000 / 65536, 1.0);
    EXPECT_TRUE(left == right) << "op4's vibrato differs from channel 1's";
}

// A held note keeps sounding after 3 s without port writes; a released
// note lets the channel go off a second after the last write, and the next
// write brings it back with the registers as they were.
TEST_F(OplTest, HeldNoteOutlastsTheIdleSwitchOff) {
    StartAdlib(ADLIB_MODE_OPL2);
    Sine(0x388, 0);
    Ms(3000);
    EXPECT_TRUE(ADLIB_State.active);
    EXPECT_EQ(ADLIB_State.channel->enabled, 1u);
    Reg(0x388, 0x83, 0x0F);  // release
    Key(0x388, 0, 580, 4, false);
    Ms(1100);
    EXPECT_FALSE(ADLIB_State.active);
    EXPECT_EQ(ADLIB_State.channel->enabled, 0u);
    Reg(0x388, 0xB0, 0x32);  // key on again: nothing else rewritten
    EXPECT_TRUE(ADLIB_State.active);
    Ms(100);
    const std::vector<int16_t> s = TEST_Side(StopRecording(), 0);
    ASSERT_GT(s.size(), 4 * kRate);
    const Tone held = Measure(s, 2 * kRate, 3 * kRate, kRate);
    EXPECT_EQ(held.high, 4084);
    EXPECT_NEAR(held.frequency, 442.5, 0.3);
    const Tone again = Measure(s, s.size() - 4000, s.size(), kRate);
    EXPECT_EQ(again.high, 4084);
    EXPECT_NEAR(again.frequency, 442.5, 3);
}

// Dual OPL2: chip 0 is left, chip 1 right; 388h/389h and base+8/base+9
// write both, so programs that know one chip play on both sides.
TEST_F(OplTest, DualOpl2PortsReachLeftRightOrBoth) {
    const struct {
        uint32_t port;
        bool left, right;
    } cases[] = {
        {kBase, true, false}, {kBase + 2, false, true}, {0x38A, false, true},
        {0x388, true, true},  {kBase + 8, true, true},
    };
    StartAdlib(ADLIB_MODE_DUALOPL2);
    for (const auto& c : cases) {
        Sine(c.port, 0);
        Ms(20);
        Reg(c.port, 0x83, 0x0F);
        Key(c.port, 0, 580, 4, false);
        Ms(20);
    }
    const std::vector<Frame> f = StopRecording();
    const std::vector<int16_t> left = TEST_Side(f, 0), right = TEST_Side(f, 1);
    for (size_t i = 0; i < std::size(cases); i++) {
        EXPECT_EQ(Peak(left, i, 2, 17), cases[i].left ? 4084 : 0) << "case " << i;
        EXPECT_EQ(Peak(right, i, 2, 17), cases[i].right ? 4084 : 0) << "case " << i;
    }
}

// Status reads: the OPL2 answers 06h in its unused bits and FFh at the data
// port; the OPL3 answers 0 everywhere but its status port.
TEST_F(OplTest, StatusPortsByMode) {
    const struct {
        uint32_t mode, port;
        uint8_t value;
    } cases[] = {
        {ADLIB_MODE_OPL2, 0x388, 0x06},      {ADLIB_MODE_OPL2, 0x389, 0xFF},     {ADLIB_MODE_OPL2, kBase, 0x06},
        {ADLIB_MODE_OPL2, kBase + 8, 0x06},  {ADLIB_MODE_DUALOPL2, 0x38A, 0x06}, {ADLIB_MODE_DUALOPL2, kBase + 3, 0xFF},
        {ADLIB_MODE_OPL3, 0x388, 0x00},      {ADLIB_MODE_OPL3, 0x389, 0x00},     {ADLIB_MODE_OPL3, 0x38A, 0x00},
        {ADLIB_MODE_OPL3, kBase + 8, 0x00},  {ADLIB_MODE_NONE, 0x388, 0xFF},
    };
    for (const auto& c : cases) {
        StartRecording(kRate);
        StartAdlib(c.mode);
        EXPECT_EQ(IO_ReadB(c.port), c.value) << "mode " << c.mode << " port " << std::hex << c.port;
    }
}

// "oplrate" is held to 8000-96000 Hz (0 or less: 22050); at the lowest rate
// the tremolo table is still read inside its bounds (sanitizer build).
TEST_F(OplTest, RateIsHeldToASaneRange) {
    const struct {
        uint32_t rate, expected;
    } cases[] = {{1, 8000}, {0, 22050}, {0xFFFFFFFBu, 22050}, {200000, 96000}, {49716, 49716}};
    for (const auto& c : cases) {
        StartRecording(c.expected);
        StartAdlib(ADLIB_MODE_OPL3, c.rate);
        EXPECT_EQ(ADLIB_State.channel->rate, c.expected);
        Opl(0xBD, 0xC0);  // deep tremolo and vibrato
        Opl(0x23, 0xE1);
        Sine(0x388, 0);
        Ms(100);
        const std::vector<int16_t> s = TEST_Side(StopRecording(), 0);
        ASSERT_GT(s.size(), c.expected / 20);
        EXPECT_GT(*std::max_element(s.end() - c.expected / 20, s.end()), 4000) << "rate " << c.rate;
    }
}

}  // namespace
}  // namespace fm_test
