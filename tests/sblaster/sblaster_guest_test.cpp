// Sound Blaster from guest programs with interrupt handlers, run tick by
// tick as the emulation loop runs them, recorded gaplessly in silent mode
// and analysed on the host: detection per card type, 8- and 16-bit, mono
// and stereo, single-cycle, auto-init and high-speed transfers, pause and
// mask near a block end, ADPCM, the direct DAC paced by the timer, and
// hostile programming.
#include <random>

#include "sb_fixture.h"
#include "timer.h"

namespace {

constexpr uint32_t kRate = 22050;
constexpr uint32_t kParams = HARNESS_Linear(HARNESS_SEGMENT, 0x103);
constexpr uint32_t kResults = HARNESS_Linear(HARNESS_SEGMENT, 0x180);

// The parameter block of sb_play.asm.
struct Play {
    uint8_t irq = 7;
    uint8_t channel = 1, mode = 0x48, page = 2;  // single transfer from memory
    uint16_t address = 0, count = 0;
    std::vector<std::pair<uint8_t, uint8_t>> mixer;
    std::vector<uint8_t> setup, per_irq;
    uint8_t stop_after = 0;
    std::vector<uint8_t> at_stop;
    uint8_t want = 1;
    uint16_t tail_ms = 20, timeout_ms = 3000;
    uint16_t hold_at = 0;
    uint8_t hold_mask = 0;
    uint16_t hold_ms = 10;
    std::vector<uint8_t> hold_stop, hold_go;

    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> b = {irq, channel, mode, page};
        auto word = [&](uint16_t w) {
            b.push_back(static_cast<uint8_t>(w));
            b.push_back(static_cast<uint8_t>(w >> 8));
        };
        auto list = [&](const std::vector<uint8_t>& l, size_t size) {
            EXPECT_LT(l.size(), size);
            b.push_back(static_cast<uint8_t>(l.size()));
            for (size_t i = 1; i < size; i++) b.push_back(i <= l.size() ? l[i - 1] : 0);
        };
        word(address);
        word(count);
        std::vector<uint8_t> pairs;
        for (auto [reg, value] : mixer) pairs.insert(pairs.end(), {reg, value});
        b.push_back(static_cast<uint8_t>(mixer.size()));
        for (size_t i = 0; i < 8; i++) b.push_back(i < pairs.size() ? pairs[i] : 0);
        list(setup, 24);
        list(per_irq, 8);
        b.push_back(stop_after);
        list(at_stop, 8);
        b.push_back(want);
        word(tail_ms);
        word(timeout_ms);
        word(hold_at);
        b.push_back(hold_mask);
        word(hold_ms);
        list(hold_stop, 4);
        list(hold_go, 4);
        return b;
    }
};

std::vector<uint8_t> Length(uint8_t command, uint32_t units) {
    return {command, static_cast<uint8_t>(units - 1), static_cast<uint8_t>((units - 1) >> 8)};
}
std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

struct Result {
    Frames frames;
    uint8_t reset_answer = 0, irqs = 0;
    std::vector<uint8_t> status;      // mixer 82h at each interrupt
    std::vector<double> stamps_ms;    // the handler's moments
};

class SbGuest : public SbTest {
protected:
    void Start(const std::vector<std::string>& lines = {}, uint32_t rate = kRate) { StartCard(lines, rate, true); }
    Result Play(const struct Play& p, const std::vector<uint8_t>& data, uint32_t data_linear) {
        Poke(data_linear, data);
        EXPECT_TRUE(HARNESS_LoadCom("sb_play"));
        Poke(kParams, p.Bytes());
        RunGuest();
        Result r;
        r.frames = Recording();
        r.reset_answer = MEM_LoadByte(kResults);
        r.irqs = MEM_LoadByte(kResults + 1);
        for (uint32_t i = 0; i < std::min<uint32_t>(r.irqs, 32); i++) r.status.push_back(MEM_LoadByte(kResults + 2 + i));
        for (uint64_t us : sb_test_stamps) r.stamps_ms.push_back(static_cast<double>(us) / 1000);
        return r;
    }
    // n interrupts, one every `every` milliseconds.
    static void ExpectInterrupts(const Result& r, size_t n, double every) {
        EXPECT_EQ(r.irqs, n);
        ASSERT_EQ(r.stamps_ms.size(), n);
        for (size_t i = 1; i < n; i++) EXPECT_NEAR(r.stamps_ms[i] - r.stamps_ms[i - 1], every, 2.5) << i;
    }
    // Sound between its first and last loud frame, in milliseconds.
    double SoundMs(const Frames& f, int side = 0) const {
        const auto [from, to] = SB_ActiveRange(f, side);
        return static_cast<double>(to - from) * 1000 / rate_;
    }
};

// Per type: what a driver's detection reads back.
TEST_F(SbGuest, DetectionPerType) {
    const struct {
        const char* type;
        uint16_t version;
    } kTypes[] = {{"sb1", 0x0101}, {"sbpro1", 0x0300}, {"sb2", 0x0201}, {"sbpro2", 0x0302}, {"sb16", 0x0405}};
    for (const auto& t : kTypes) {
        SCOPED_TRACE(t.type);
        Start({std::string("type=") + t.type});
        ASSERT_TRUE(HARNESS_LoadCom("sb_detect"));
        RunGuest();
        uint32_t at = kResults;
        auto next = [&] { return MEM_LoadByte(at++); };
        EXPECT_EQ(next(), 0xAA);
        std::string status;
        for (int i = 0; i < 16; i++) status += next() & 0x80 ? 'b' : 'r';
        EXPECT_EQ(status, "rrrrrrrbbbbbbbbr");
        const uint8_t minor = next(), major = next();
        EXPECT_EQ(major << 8 | minor, t.version);
        std::string text;
        for (int i = 0; i < 46; i++) text.push_back(static_cast<char>(next()));
        EXPECT_EQ(text.substr(0, 45), std::string("COPYRIGHT (C) CREATIVE TECHNOLOGY LTD, 1992.") + '\0');
        EXPECT_EQ(next(), 0x5A);
        EXPECT_EQ(next(), 0xAA);
        for (uint8_t e2 : {0x40, 0xE5, 0x4E, 0xA8}) EXPECT_EQ(next(), e2);
        for (uint8_t m : {0x22, 0x0A, 0x33, 0x04, 0x22, 0xC5, 0x00}) EXPECT_EQ(next(), m);
        next();
        EXPECT_EQ(next(), 0xAA);
    }
}

TEST_F(SbGuest, SingleCycleTone) {
    Start();
    const std::vector<uint8_t> tone = SB_Sine8(1000, 22050, 11025);
    struct Play p;
    p.count = 11025 - 1;
    p.setup = Cat({{0xD1, 0x41, 0x56, 0x22}, Length(0x14, 11025)});
    p.tail_ms = 100;
    const Result r = Play(p, tone, 0x20000);
    EXPECT_EQ(r.reset_answer, 0xAA);
    EXPECT_EQ(r.irqs, 1);  // exactly one, also after the tail
    ASSERT_EQ(r.stamps_ms.size(), 1u);
    EXPECT_EQ(r.status, std::vector<uint8_t>{0x01});
    const auto [from, to] = SB_ActiveRange(r.frames);
    EXPECT_NEAR(SoundMs(r.frames), 500, 1);
    EXPECT_NEAR(SB_Pitch(r.frames, from, to, kRate), 1000, 2);
    EXPECT_NEAR(SB_Peak(r.frames, from, to), 100 * 256, 256);
    EXPECT_LE(SB_LongestSilence(r.frames, from, to), 1u);  // a sine's exact zero
    // The interrupt at the end of the sound (recorded one tick late).
    EXPECT_NEAR(r.stamps_ms[0], static_cast<double>(to) * 1000 / kRate - 1, 3);
}

// The speaker switched off halfway through a block mutes it, but the block
// plays on to its end and its interrupt comes in time (drivers that mute
// before they wait for the end of a sound wait for that interrupt); the
// speaker switched on again brings the rest of the block back.
TEST_F(SbGuest, SpeakerOffMutesARunningBlock) {
    for (bool back_on : {false, true}) {
        SCOPED_TRACE(back_on ? "off, then on" : "off");
        Start();
        const std::vector<uint8_t> tone = SB_Sine8(1000, 22050, 4410);
        struct Play p;
        p.count = 4410 - 1;
        p.setup = Cat({{0xD1, 0x41, 0x56, 0x22}, Length(0x14, 4410)});  // 200 ms
        p.hold_at = 2205;                                                 // halfway
        p.hold_stop = {0xD3};
        p.hold_ms = 20;
        if (back_on) p.hold_go = {0xD1};
        p.timeout_ms = 400;
        p.tail_ms = 50;
        const Result r = Play(p, tone, 0x20000);
        EXPECT_EQ(r.irqs, 1);
        ASSERT_EQ(r.stamps_ms.size(), 1u);
        const auto [from, to] = SB_ActiveRange(r.frames);
        const double start_ms = static_cast<double>(from) * 1000 / kRate;
        EXPECT_NEAR(r.stamps_ms[0] - start_ms, 200, 3);  // the block's own length: no stall
        const size_t gap = SB_LongestSilence(r.frames, from, to);
        if (back_on) {
            EXPECT_NEAR(SoundMs(r.frames), 200, 2);
            EXPECT_NEAR(static_cast<double>(gap) * 1000 / kRate, 20, 2);
        } else {
            EXPECT_NEAR(SoundMs(r.frames), 100, 3);
        }
    }
}

TEST_F(SbGuest, AutoInitHalvesThenExit) {
    Start();
    const std::vector<uint8_t> tone = SB_Sine8(441, 22050, 4410);
    struct Play p;
    p.mode = 0x58;  // auto-initialize
    p.count = 4410 - 1;
    p.setup = Cat({{0xD1, 0x41, 0x56, 0x22}, Length(0x48, 2205), {0x1C}});
    p.stop_after = 4;
    p.at_stop = {0xDA};
    p.want = 5;
    p.tail_ms = 100;
    const Result r = Play(p, tone, 0x20000);
    ExpectInterrupts(r, 5, 100);
    const auto [from, to] = SB_ActiveRange(r.frames);
    EXPECT_NEAR(SoundMs(r.frames), 500, 1);
    EXPECT_NEAR(SB_Pitch(r.frames, from, to, kRate), 441, 1);
    EXPECT_LE(SB_LongestSilence(r.frames, from, to), 1u);  // a sine's exact zero
}

// Blocks of a single-cycle command restarted from the handler play without
// a gap, as in most games of the time.
TEST_F(SbGuest, SingleCycleChainedFromTheHandler) {
    Start();
    const std::vector<uint8_t> tone = SB_Sine8(500, 22222, 2222);
    struct Play p;
    p.mode = 0x58;
    p.count = 2222 - 1;
    p.setup = Cat({{0xD1, 0x40, 0xD3}, Length(0x14, 1111)});  // time constant: 22222 Hz
    p.per_irq = Length(0x14, 1111);
    p.stop_after = 6;
    p.want = 6;
    p.tail_ms = 50;
    const Result r = Play(p, tone, 0x20000);
    EXPECT_EQ(r.irqs, 6);
    const auto [from, to] = SB_ActiveRange(r.frames);
    EXPECT_NEAR(SoundMs(r.frames), 6 * 1111 * 1000.0 / 22222, 1);
    EXPECT_NEAR(SB_Pitch(r.frames, from, to, kRate), 500, 1);
    EXPECT_LE(SB_LongestSilence(r.frames, from, to), 1u);
}

TEST_F(SbGuest, Stereo16At44kDifferentTones) {
    Start();
    constexpr uint32_t kHalf = 4410;  // frames of 100 ms
    const std::vector<uint8_t> tone = SB_Sine16Stereo(500, 1250, 44100, 2 * kHalf, 12000, 6000);
    struct Play p;
    p.channel = 5;
    p.mode = 0x58;
    p.page = 2;
    p.count = static_cast<uint16_t>(4 * kHalf - 1);  // words
    p.setup = Cat({{0x41, 0xAC, 0x44, 0xB6, 0x30}, {static_cast<uint8_t>(2 * kHalf - 1), static_cast<uint8_t>((2 * kHalf - 1) >> 8)}});
    p.stop_after = 4;
    p.at_stop = {0xD9};
    p.want = 5;
    p.tail_ms = 100;
    const Result r = Play(p, tone, 0x20000);
    ExpectInterrupts(r, 5, 100);
    EXPECT_EQ(r.status, std::vector<uint8_t>(5, 0x02));  // each the 16-bit interrupt, acknowledged
    const auto [from, to] = SB_ActiveRange(r.frames);
    EXPECT_NEAR(SoundMs(r.frames), 500, 1);
    EXPECT_NEAR(SB_Pitch(r.frames, from, to, kRate, 0), 500, 1);
    EXPECT_NEAR(SB_Pitch(r.frames, from, to, kRate, 1), 1250, 2);
    EXPECT_NEAR(SB_Peak(r.frames, from, to, 0), 12000, 300);
    EXPECT_NEAR(SB_Peak(r.frames, from, to, 1), 6000, 300);
    EXPECT_EQ(MixerRead(0x82), 0x00);
}

// High speed: the length of 48h even when the time constant follows it.
TEST_F(SbGuest, HighSpeedSingleCycle) {
    Start();
    const std::vector<uint8_t> tone = SB_Sine8(2000, 1000000 / 23, 4097);
    struct Play p;
    p.count = 4097 - 1;
    p.setup = Cat({{0xD1}, Length(0x48, 4097), {0x40, 0xE9, 0x91}});  // 43478 Hz
    p.tail_ms = 50;
    const Result r = Play(p, tone, 0x20000);
    EXPECT_EQ(r.irqs, 1);
    const auto [from, to] = SB_ActiveRange(r.frames);
    EXPECT_NEAR(SoundMs(r.frames), 4097 * 23 / 1000.0, 0.2);
    EXPECT_NEAR(SB_Pitch(r.frames, from, to, kRate), 2000, 5);
}

// Pausing (D0h / D4h) or masking the channel a moment before the block's
// end: the rest plays after the gap and the interrupt comes after it.
TEST_F(SbGuest, HoldNearTheBlockEnd) {
    for (uint8_t mask : {0, 1}) {
        SCOPED_TRACE(mask ? "mask" : "pause");
        Start();
        const std::vector<uint8_t> tone = SB_Sine8(1000, 22050, 2205);
        struct Play p;
        p.count = 2205 - 1;
        p.setup = Cat({{0xD1, 0x41, 0x56, 0x22}, Length(0x14, 2205)});
        p.hold_at = 40;  // 2 ms before the end
        p.hold_mask = mask;
        p.hold_ms = 20;
        p.hold_stop = {0xD0};
        p.hold_go = {0xD4};
        p.tail_ms = 50;
        const Result r = Play(p, tone, 0x20000);
        EXPECT_EQ(r.irqs, 1);
        const auto [from, to] = SB_ActiveRange(r.frames, 0, 0);
        const size_t gap = SB_LongestSilence(r.frames, from, to);
        EXPECT_NEAR(static_cast<double>(gap) * 1000 / kRate, 20, 1.5);
        EXPECT_NEAR(static_cast<double>(to - from - gap) * 1000 / kRate, 100, 0.2);  // all of the block
        ASSERT_EQ(r.stamps_ms.size(), 1u);
        EXPECT_NEAR(r.stamps_ms[0], static_cast<double>(to) * 1000 / kRate - 1, 3);
    }
}

// 4-bit ADPCM of a known sequence, sample for sample: the reference byte,
// then the step climbs with large codes and falls with small ones.
TEST_F(SbGuest, Adpcm4KnownSequence) {
    Start();
    const std::vector<uint8_t> bytes = {0x80, 0x77, 0x77, 0x08, 0x88, 0xF1, 0x00, 0x3B};
    // The reference after each code, worked out from the card's step table.
    const int expected[] = {135, 150, 180, 240, 244, 242, 241, 241, 234, 237, 238, 238, 241, 238};
    struct Play p;
    p.count = static_cast<uint16_t>(bytes.size() - 1);
    p.setup = Cat({{0xD1, 0x41, 0x56, 0x22}, Length(0x75, static_cast<uint32_t>(bytes.size()))});
    const Result r = Play(p, bytes, 0x20000);
    EXPECT_EQ(r.irqs, 1);
    const size_t first = SB_ActiveRange(r.frames, 0, 0).first;
    ASSERT_GE(r.frames.size(), first + std::size(expected) + 1);
    for (size_t i = 0; i < std::size(expected); i++)
        EXPECT_EQ(r.frames[first + i].left, (expected[i] - 128) * 256) << i;
    EXPECT_EQ(r.frames[first + std::size(expected)].left, 0);
}

// Direct DAC: the timer interrupts at 8 kHz and each handler writes one
// sample with command 10h.
TEST_F(SbGuest, DirectDacPacedByTheTimer) {
    Start();
    PIT_Init(nullptr);
    ASSERT_TRUE(HARNESS_LoadCom("sb_dac"));
    RunGuest();
    const Frames f = Recording();
    const auto [from, to] = SB_ActiveRange(f);
    // The pace at which the samples were written.
    ASSERT_EQ(sb_test_stamps.size(), 4000u);
    const double written_ms = static_cast<double>(sb_test_stamps.back() - sb_test_stamps.front()) / 1000;
    const double hz = 3999 / written_ms * 1000;
    EXPECT_NEAR(hz, 8000, 100);
    EXPECT_NEAR(SoundMs(f), written_ms, 2);
    EXPECT_NEAR(SB_Pitch(f, from, to, kRate), hz / 16, hz / 16 * 0.005);
    EXPECT_NEAR(SB_Peak(f, from, to), 96 * 256, 256);
    EXPECT_LE(SB_LongestSilence(f, from, to), 3u);
}

// Hostile programming from a guest: no rate, no DMA channel, huge and tiny
// blocks, a buffer across the end of its page. The host stays whole (the
// sanitizer build watches the buffers), the programs run to their end, and
// the interrupts that can come do.
TEST_F(SbGuest, HostilePrograms) {
    const struct {
        const char* name;
        std::vector<std::pair<uint8_t, uint8_t>> mixer;
        std::vector<uint8_t> setup;
        uint8_t mode;
        uint16_t count;
        uint8_t want, stop_after;
        std::vector<uint8_t> at_stop;
        uint16_t timeout_ms;
        uint8_t irqs;
    } kCases[] = {
        {"rate 0", {}, Cat({{0xD1, 0x41, 0x00, 0x00}, Length(0x14, 16)}), 0x48, 15, 1, 0, {}, 100, 1},
        {"no channel", {{0x81, 0x00}, {0x81, 0x14}},
         Cat({{0xD1}, Length(0x14, 16), {0x1C, 0xB6, 0x30, 0x0F, 0x00, 0xD4, 0x24, 0x0F, 0x00, 0xE2, 0x00}}), 0x58, 15, 1, 0, {}, 50, 0},
        {"64 KB block", {}, Cat({{0xD1, 0x41, 0x56, 0x22}, Length(0x48, 65536), {0x1C}}), 0x58, 255, 1, 1, {0xDA}, 3200, 1},
        {"one-byte blocks", {}, Cat({{0xD1, 0x41, 0x56, 0x22}, Length(0x48, 1), {0x1C}}), 0x58, 255, 40, 40, {0xDA}, 500, 40},
        {"huge single cycle", {}, Cat({{0xD1, 0x41, 0xFF, 0xFF}, Length(0x14, 65536)}), 0x58, 15, 1, 0, {}, 2000, 1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Start();
        struct Play p;
        p.mixer = c.mixer;
        p.setup = c.setup;
        p.mode = c.mode;
        p.count = c.count;
        p.want = c.want;
        p.stop_after = c.stop_after;
        p.at_stop = c.at_stop;
        p.timeout_ms = c.timeout_ms;
        p.tail_ms = 10;
        const Result r = Play(p, SB_Sine8(1000, 22050, 256), 0x20000);
        EXPECT_EQ(CPU_CoreFunction, CPU_HaltCore);
        EXPECT_GE(r.irqs, c.irqs);
        if (c.irqs == 0) {
            EXPECT_EQ(r.irqs, 0);
        }
        EXPECT_LE(SB_State.fill, SB_OUTPUT_FRAMES);
    }
}

// A buffer that runs past the end of its 64 KB page: the transfer goes on
// at the page's start, as on the real controller.
TEST_F(SbGuest, BufferAcrossThePageEnd) {
    Start();
    Poke(0x2FF00, SB_Sine8(1000, 22050, 256));
    Poke(0x20000, SB_Sine8(2000, 22050, 256, 50));
    Poke(0x30000, std::vector<uint8_t>(256, 0xFF));  // the next page: must not play
    struct Play p;
    p.address = 0xFF00;
    p.count = 511;
    p.setup = Cat({{0xD1, 0x41, 0x56, 0x22}, Length(0x14, 512)});
    const Result r = Play(p, {}, 0x20000);
    EXPECT_EQ(r.irqs, 1);
    const auto [from, to] = SB_ActiveRange(r.frames);
    EXPECT_NEAR(static_cast<double>(to - from), 512, 3);
    EXPECT_NEAR(SB_Peak(r.frames, from, from + 250), 100 * 256, 256);
    EXPECT_NEAR(SB_Peak(r.frames, from + 262, to), 50 * 256, 256);
    EXPECT_NEAR(SB_Pitch(r.frames, from + 262, to, kRate), 2000, 100);
}

// A card on channel 0, programmed through its page register 87h as a DOS
// program does: recording writes its block into page 3 and playback reads
// its samples from there, and the first 64 KB (interrupt table, DOS) stay
// as they were.
TEST_F(SbGuest, ChannelZeroUsesItsPage) {
    constexpr uint32_t kBlock = 0x38000, kSamePlaceInPage0 = 0x08000, kLength = 300;
    const uint32_t irq7_vector = 0x0F * 4;

    Start({"dma=0"});
    Poke(kBlock, std::vector<uint8_t>(kLength + 16, 0x11));
    Poke(kSamePlaceInPage0, std::vector<uint8_t>(kLength + 16, 0x22));
    std::vector<uint8_t> low(0x10000);
    for (uint32_t a = 0; a < low.size(); a++) low[a] = MEM_LoadByte(a);
    struct Play p;
    p.channel = 0;
    p.mode = 0x44;  // single transfer into memory
    p.page = 3;
    p.address = 0x8000;
    p.count = kLength - 1;
    p.setup = Length(0x24, kLength);
    p.tail_ms = 5;
    const Result r = Play(p, {}, kBlock);
    EXPECT_EQ(r.irqs, 1);
    for (uint32_t i = 0; i < kLength; i++) ASSERT_EQ(MEM_LoadByte(kBlock + i), 0x80) << i;
    EXPECT_EQ(MEM_LoadByte(kBlock + kLength), 0x11);
    for (uint32_t a = 0; a < low.size(); a++) {
        if (a >= irq7_vector && a < irq7_vector + 4) continue;  // the program's handler
        ASSERT_EQ(MEM_LoadByte(a), low[a]) << std::hex << a;
    }

    Start({"dma=0"});
    Poke(kSamePlaceInPage0, SB_Sine8(2000, 22050, 512, 50));
    struct Play q;
    q.channel = 0;
    q.page = 3;
    q.address = 0x8000;
    q.count = 511;
    q.setup = Cat({{0xD1, 0x41, 0x56, 0x22}, Length(0x14, 512)});
    const Result played = Play(q, SB_Sine8(1000, 22050, 512), kBlock);
    EXPECT_EQ(played.irqs, 1);
    const auto [from, to] = SB_ActiveRange(played.frames);
    EXPECT_NEAR(static_cast<double>(to - from), 512, 3);
    EXPECT_NEAR(SB_Peak(played.frames, from, to), 100 * 256, 256);
    EXPECT_NEAR(SB_Pitch(played.frames, from, to, kRate), 1000, 50);
}

}  // namespace
