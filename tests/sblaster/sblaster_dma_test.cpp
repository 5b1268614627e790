// Sound Blaster DMA playback driven by host port accesses on the emulated
// clock: what the recorder hears sample by sample (the card, the channel and
// the mixer all at one rate), when the interrupts come, the transfer modes,
// ADPCM against a table decoder, the direct DAC, and hostile transfers.
#include <cstring>
#include <random>

#include "sb_fixture.h"

namespace {

constexpr uint32_t kData = 0x20000;  // sample data: page 2

class SbDma : public SbTest {
protected:
    // Advances us microseconds in steps, noting the moments the card's
    // interrupt line is raised (and lowering it again).
    std::vector<uint64_t> WatchIrq(uint32_t us, uint32_t step = 10) {
        std::vector<uint64_t> times;
        for (uint32_t t = 0; t < us; t += step) {
            TEST_Advance(step);
            if (PIC_Lines[SB_State.irq].requested) {
                times.push_back(SB_TestNowUs());
                PIC_LowerIrq(SB_State.irq);
            }
        }
        return times;
    }
    // The frames from the first one that is not silent on the left.
    static Frames FromStart(const Frames& f) {
        const size_t first = SB_ActiveRange(f, 0, 0).first;
        return Frames(f.begin() + static_cast<std::ptrdiff_t>(first), f.end());
    }
    static int16_t U8(uint8_t b) { return static_cast<int16_t>((b - 128) * 256); }
};

// Bytes 90h.. (never silent) as 8-bit samples.
std::vector<uint8_t> Ramp(uint32_t n) {
    std::vector<uint8_t> v(n);
    for (uint32_t i = 0; i < n; i++) v[i] = static_cast<uint8_t>(0x90 + (i * 7) % 100);
    return v;
}

TEST_F(SbDma, SingleCycleBlock) {
    StartCard();
    const std::vector<uint8_t> data = Ramp(100);
    Poke(kData, data);
    ProgramDma(1, kData, 100, false);
    Dsp({0xD1, 0x41, 0x56, 0x22, 0x14, 99, 0});
    const std::vector<uint64_t> irqs = WatchIrq(20000);
    ASSERT_EQ(irqs.size(), 1u);
    // 100 samples last 4535 us; the rest of a block shorter than 2 ms is
    // read at once, so the interrupt comes up to 2 ms (and a tick) early.
    EXPECT_LE(irqs[0], 4535u);
    EXPECT_GE(irqs[0], 4535u - 3000);
    EXPECT_EQ(MixerRead(0x82), 0x01);
    EXPECT_EQ(SB_State.output_mode, SB_OUTPUT_NONE);
    EXPECT_EQ(SB_State.channel->enabled, 0u);  // switched off by the fill
    EXPECT_EQ(DMA_Channels[1].masked, 1);
    const Frames f = FromStart(Recording());
    ASSERT_GE(f.size(), 110u);
    for (uint32_t i = 0; i < 100; i++) {
        ASSERT_EQ(f[i].left, U8(data[i])) << i;
        ASSERT_EQ(f[i].right, U8(data[i])) << i;
    }
    EXPECT_EQ(SB_Peak(f, 100, f.size()), 0);
}

TEST_F(SbDma, AutoInitUntilExit) {
    StartCard();
    const std::vector<uint8_t> data = Ramp(440);
    Poke(kData, data);
    ProgramDma(1, kData, 440, true);
    Dsp({0xD1, 0x41, 0x56, 0x22, 0x48, 219, 0, 0x1C});  // blocks of 220: half the buffer
    std::vector<uint64_t> irqs = WatchIrq(35000);
    ASSERT_EQ(irqs.size(), 3u);
    Dsp({0xDA});  // the running block is the last
    const std::vector<uint64_t> more = WatchIrq(40000);
    ASSERT_EQ(more.size(), 1u);
    irqs.push_back(more[0]);
    for (size_t i = 0; i < irqs.size(); i++) {
        const uint64_t end = (i + 1) * 220 * 1000000 / 22050;
        EXPECT_LE(irqs[i], end) << i;
        EXPECT_GE(irqs[i] + 3000, end) << i;
    }
    const Frames f = FromStart(Recording());
    for (uint32_t i = 0; i < 880; i++) ASSERT_EQ(f[i].left, U8(data[i % 440])) << i;
    EXPECT_EQ(SB_Peak(f, 880, f.size()), 0);
    EXPECT_EQ(SB_State.output_mode, SB_OUTPUT_NONE);
}

// 16-bit stereo on the 16-bit channel, and through the 8-bit channel when
// the high channel is that one or none (mixer 81h naming no high channel):
// two bytes a sample, the same frames either way, the 16-bit interrupt
// flag, and its acknowledge on base+0Fh.
TEST_F(SbDma, Stereo16OnBothChannelKinds) {
    for (const char* setting : {"hdma=5", "hdma=1", "mixer 81h=02h"}) {
        SCOPED_TRACE(setting);
        const bool high = setting == std::string("hdma=5");
        StartCard({setting[0] == 'h' ? setting : "hdma=5"});
        if (setting[0] == 'm') MixerWrite(0x81, 0x02);
        constexpr uint32_t kFrames = 300;
        std::vector<uint8_t> data(kFrames * 4);
        for (uint32_t i = 0; i < kFrames; i++) {
            LE_WriteWord(&data[4 * i], static_cast<uint16_t>(1000 + 37 * i));
            LE_WriteWord(&data[4 * i + 2], static_cast<uint16_t>(-2000 - 91 * static_cast<int32_t>(i)));
        }
        Poke(kData, data);
        if (high) ProgramDma(5, kData, kFrames * 2, false);
        else ProgramDma(1, kData, kFrames * 4, false);
        // 22050 frames per second; length counts the samples of both sides.
        const uint32_t length = kFrames * 2 - 1;
        Dsp({0x41, 0x56, 0x22, 0xB0, 0x30, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)});
        EXPECT_EQ(SB_State.dma_mode, high ? SB_DMA_PCM16 : SB_DMA_PCM16_ON8);
        const std::vector<uint64_t> irqs = WatchIrq(30000);
        ASSERT_EQ(irqs.size(), 1u);
        EXPECT_GE(irqs[0] + 3000, kFrames * 1000000 / 22050);
        EXPECT_EQ(MixerRead(0x82), 0x02);
        IO_ReadB(SB_TEST_BASE + 0x0E);
        EXPECT_EQ(MixerRead(0x82), 0x02);  // base+0Eh is the 8-bit acknowledge
        IO_ReadB(SB_TEST_BASE + 0x0F);
        EXPECT_EQ(MixerRead(0x82), 0x00);
        const Frames f = FromStart(Recording());
        ASSERT_GE(f.size(), kFrames + 10);
        for (uint32_t i = 0; i < kFrames; i++) {
            ASSERT_EQ(f[i].left, static_cast<int16_t>(1000 + 37 * i)) << i;
            ASSERT_EQ(f[i].right, static_cast<int16_t>(-2000 - 91 * static_cast<int32_t>(i))) << i;
        }
        EXPECT_EQ(SB_Peak(f, kFrames, f.size()), 0);
    }
}

// 44.1 kHz stereo is 88200 samples a second: (88200 << 16) needs more than
// 32 bits. At a card rate of 22050 every other frame is heard.
TEST_F(SbDma, Stereo44kOnA22kCard) {
    StartCard();
    constexpr uint32_t kFrames = 4410;
    std::vector<uint8_t> data(kFrames * 4);
    for (uint32_t i = 0; i < kFrames; i++) {
        LE_WriteWord(&data[4 * i], static_cast<uint16_t>(i));
        LE_WriteWord(&data[4 * i + 2], static_cast<uint16_t>(-static_cast<int32_t>(i)));
    }
    Poke(kData, data);
    ProgramDma(5, kData, kFrames * 2, false);
    const uint32_t length = kFrames * 2 - 1;
    Dsp({0x41, 0xAC, 0x44, 0xB0, 0x30, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)});
    EXPECT_EQ(SB_State.dma_step, 4u << 16);
    const std::vector<uint64_t> irqs = WatchIrq(120000, 100);
    ASSERT_EQ(irqs.size(), 1u);
    EXPECT_NEAR(static_cast<double>(irqs[0]), 100000, 3000);
    const Frames f = FromStart(Recording());
    ASSERT_GE(f.size(), kFrames / 2);
    for (uint32_t i = 0; i + 1 < kFrames / 2; i++) ASSERT_EQ(f[i].left, static_cast<int16_t>(2 * i + 2)) << i;
    EXPECT_EQ(f[100].right, -f[100].left);
    EXPECT_EQ(SB_ActiveRange(f).second, kFrames / 2 - 1);
}

// The SB16 mode byte's bit 4 marks signed data.
TEST_F(SbDma, ModeByteSignedBit) {
    const struct {
        uint8_t command, mode;
        std::vector<uint8_t> bytes;
        std::vector<int16_t> samples;
    } kCases[] = {
        {0xC0, 0x10, {0x40, 0xC0, 0x01}, {16384, -16384, 256}},     // signed 8-bit
        {0xC0, 0x00, {0x40, 0xC0, 0x81}, {-16384, 16384, 256}},     // unsigned 8-bit
        {0xB0, 0x10, {0x00, 0x40, 0x00, 0xC0}, {16384, -16384}},    // signed 16-bit
        {0xB0, 0x00, {0x00, 0xC0, 0x01, 0x80}, {16384, 1}},         // unsigned 16-bit
    };
    for (const auto& c : kCases) {
        StartCard();
        Poke(kData, c.bytes);
        if (c.command == 0xB0) ProgramDma(5, kData, static_cast<uint32_t>(c.bytes.size() / 2), false);
        else ProgramDma(1, kData, static_cast<uint32_t>(c.bytes.size()), false);
        const uint8_t length = static_cast<uint8_t>(c.samples.size() - 1);
        Dsp({0x41, 0x56, 0x22, c.command, c.mode, length, 0});
        TEST_Advance(5000);
        const Frames f = FromStart(Recording());
        ASSERT_GE(f.size(), c.samples.size());
        for (size_t i = 0; i < c.samples.size(); i++) EXPECT_EQ(f[i].left, c.samples[i]) << std::hex << int{c.command} << " " << int{c.mode} << " " << i;
    }
}

// A new transfer started in the middle of a millisecond: the frames up to
// that moment are the old transfer's, decoded as it was set up.
TEST_F(SbDma, RestartRendersTheOldTransferFirst) {
    StartCard();
    Poke(kData, std::vector<uint8_t>(4000, 0xC0));  // unsigned 8-bit: +16384
    std::vector<uint8_t> words(8000);
    for (size_t i = 0; i < words.size(); i += 2) LE_WriteWord(&words[i], 0x4000);  // signed 16-bit: +16384
    Poke(kData + 0x8000, words);
    ProgramDma(1, kData, 4000, false);
    ProgramDma(5, kData + 0x8000, 4000, false);
    Dsp({0x41, 0x56, 0x22, 0x14, 0x9F, 0x0F});
    TEST_Advance(10500);
    Dsp({0xB0, 0x10, 0x9F, 0x0F});
    TEST_Advance(10000);
    const Frames f = FromStart(Recording());
    const auto [from, to] = SB_ActiveRange(f);
    EXPECT_GE(to - from, 400u);  // both transfers, without a gap
    for (size_t i = from; i < to; i++) ASSERT_EQ(f[i].left, 16384) << i;
}

// In stereo a read with an odd number of samples keeps the last one for
// the next read.
TEST_F(SbDma, StereoLeftoverSample) {
    StartCard();
    std::vector<uint8_t> data(2000);
    for (uint32_t i = 0; i < data.size(); i++) data[i] = static_cast<uint8_t>(i & 1 ? 0x40 + i % 50 : 0xC0 + i % 50);
    Poke(kData, data);
    ProgramDma(1, kData, 2000, false);
    MixerWrite(0x0E, 0x02);
    Dsp({0x41, 0xAC, 0x44, 0x48, 0xCF, 0x07, 0x14, 0xCF, 0x07});
    ASSERT_EQ(SB_State.output_mode, SB_OUTPUT_DMA);
    ASSERT_EQ(SB_State.fill, 0u);
    SB_ConvertDmaBlock(3);
    EXPECT_EQ(SB_State.fill, 1u);
    EXPECT_TRUE(SB_State.leftover_pending);
    SB_ConvertDmaBlock(4);
    SB_ConvertDmaBlock(1);
    EXPECT_EQ(SB_State.fill, 4u);
    for (uint32_t i = 0; i < 4; i++) {
        EXPECT_EQ(SB_State.output[i][0], U8(data[2 * i])) << i;
        EXPECT_EQ(SB_State.output[i][1], U8(data[2 * i + 1])) << i;
    }
    EXPECT_EQ(SB_State.bytes_left, 2000u - 8);
}

TEST_F(SbDma, BlockEndInsideTheTickAfterAnUnmask) {
    StartCard();
    Poke(kData, Ramp(11));
    ProgramDma(1, kData, 11, false, false);
    Dsp({0x41, 0x56, 0x22, 0x14, 10, 0});
    EXPECT_EQ(SB_State.output_mode, SB_OUTPUT_MASKED);
    TEST_Advance(100);
    IO_WriteB(0x0A, 1);  // unmask: 11 samples end 498 us later
    EXPECT_EQ(SB_State.output_mode, SB_OUTPUT_DMA);
    TEST_Advance(497);
    EXPECT_FALSE(PIC_Lines[7].requested);
    TEST_Advance(1);
    EXPECT_TRUE(PIC_Lines[7].requested);
    EXPECT_EQ(SB_State.output_mode, SB_OUTPUT_NONE);
}

// The block-end event goes with everything that stops or restarts the
// transfer, and with a block that a render already finished.
TEST_F(SbDma, BlockEndEventIsCancelled) {
    struct Case {
        const char* name;
        void (*act)();
        bool irq;  // the block still ends (later)
    } kCases[] = {
        {"reset", [] { Reset(); }, false},
        {"pause", [] { Dsp({0xD0}); }, false},
        {"mask", [] { IO_WriteB(0x0A, 5); }, false},
        {"restart", [] { Dsp({0x14, 0xFF, 0x0F}); }, false},
        {"speaker", [] { Dsp({0xD3, 0xD1}); }, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        StartCard();
        Poke(kData, Ramp(11));
        ProgramDma(1, kData, 4096, true, false);
        Dsp({0x41, 0x56, 0x22, 0x14, 10, 0});
        TEST_Advance(100);
        IO_WriteB(0x0A, 1);
        EXPECT_EQ(PIC_PendingEvents(), 1u);
        TEST_Advance(200);
        c.act();
        const bool cancelled = PIC_PendingEvents() == 0;
        EXPECT_EQ(cancelled, !c.irq);
        TEST_Advance(400);
        EXPECT_EQ(PIC_Lines[7].requested, c.irq);
    }
    // Continue commands repeated while the block's end is due in this tick
    // keep one event for it.
    StartCard();
    Poke(kData, Ramp(11));
    ProgramDma(1, kData, 4096, true, false);
    Dsp({0x41, 0x56, 0x22, 0x14, 10, 0});
    IO_WriteB(0x0A, 1);
    for (int i = 0; i < 300; i++) Dsp({0xD4});
    EXPECT_EQ(PIC_PendingEvents(), 1u);
    TEST_Advance(600);
    EXPECT_TRUE(PIC_Lines[7].requested);
    EXPECT_EQ(PIC_PendingEvents(), 0u);
    // A render that reaches the block end before the event takes the event
    // with it, so that the event does not read the reloaded block: at 11025
    // Hz on a 22050 Hz card, a port write a microsecond before the end of
    // an auto-init block renders its last sample.
    StartCard();
    Poke(kData, Ramp(4096));
    ProgramDma(1, kData, 4096, true, false);
    Dsp({0x41, 0x2B, 0x11, 0x48, 10, 0, 0x1C});
    IO_WriteB(0x0A, 1);  // 11 samples: 997 us
    EXPECT_EQ(PIC_PendingEvents(), 1u);
    TEST_Advance(996);
    Dsp({0x10, 0x80});  // direct DAC: renders the DMA output up to now
    EXPECT_TRUE(PIC_Lines[7].requested);
    EXPECT_EQ(PIC_PendingEvents(), 0u);
    TEST_Advance(3);
    EXPECT_EQ(DMA_Channels[1].current_address, 11u);
}

TEST_F(SbDma, PauseAndMaskNearTheBlockEnd) {
    for (bool mask : {false, true}) {
        SCOPED_TRACE(mask ? "mask" : "pause");
        StartCard();
        const std::vector<uint8_t> data = Ramp(2205);  // 100 ms
        Poke(kData, data);
        ProgramDma(1, kData, 2205, false);
        Dsp({0xD1, 0x41, 0x56, 0x22, 0x14, 0x9C, 0x08});
        EXPECT_TRUE(WatchIrq(95000, 100).empty());
        if (mask) IO_WriteB(0x0A, 5);
        else Dsp({0xD0});
        EXPECT_EQ(SB_State.output_mode, mask ? SB_OUTPUT_MASKED : SB_OUTPUT_PAUSED);
        EXPECT_TRUE(WatchIrq(30000, 100).empty());
        if (mask) IO_WriteB(0x0A, 1);
        else Dsp({0xD4});
        const std::vector<uint64_t> irqs = WatchIrq(20000, 100);
        ASSERT_EQ(irqs.size(), 1u);
        EXPECT_NEAR(static_cast<double>(irqs[0]), 130000, 3000);
        const Frames f = FromStart(Recording());
        // The data before and after the gap is the whole block, in order.
        Frames heard;
        for (const Frame& x : f)
            if (x.left) heard.push_back(x);
        ASSERT_EQ(heard.size(), data.size());
        for (size_t i = 0; i < data.size(); i++) ASSERT_EQ(heard[i].left, U8(data[i])) << i;
        EXPECT_NEAR(static_cast<double>(SB_LongestSilence(f, 0, SB_ActiveRange(f).second)), 30 * 22.05, 25);
    }
}

// Direct DAC: samples queued within a millisecond are stretched over its
// frames; an empty queue holds the last sample, then the output stops.
TEST_F(SbDma, DirectDacQueue) {
    StartCard();
    TEST_Advance(1000);
    for (uint8_t i = 0; i < 10; i++) {
        Dsp({0x10, static_cast<uint8_t>(0xA0 + i)});
        TEST_Advance(90);
    }
    TEST_Advance(100 + 1000 + 1000 + 1000);
    EXPECT_EQ(SB_State.output_mode, SB_OUTPUT_NONE);
    EXPECT_EQ(SB_State.channel->enabled, 0u);
    const Frames f = FromStart(Recording());
    std::vector<std::pair<int16_t, uint32_t>> runs;
    for (const Frame& x : f) {
        if (!runs.empty() && runs.back().first == x.left) runs.back().second++;
        else runs.push_back({x.left, 1});
    }
    ASSERT_GE(runs.size(), 11u);
    for (uint32_t i = 0; i < 9; i++) {
        EXPECT_EQ(runs[i].first, U8(static_cast<uint8_t>(0xA0 + i))) << i;
        EXPECT_GE(runs[i].second, 2u) << i;
        EXPECT_LE(runs[i].second, 3u) << i;
    }
    EXPECT_EQ(runs[9].first, U8(0xA9));
    EXPECT_GE(runs[9].second, 22u);  // held for the next millisecond
    EXPECT_EQ(runs[10].first, 0);
}

// A host decoder written as the card's tables: per step level, the
// reference moves by the listed amount for each magnitude; a zero magnitude
// lowers the level, the largest ones raise it.
struct AdpcmTable {
    uint32_t bits;
    std::vector<std::vector<int>> deltas;  // [level][magnitude]
    int up_from;
};
const AdpcmTable kAdpcm4 = {4,
                            {{0, 1, 2, 3, 4, 5, 6, 7},
                             {1, 3, 5, 7, 9, 11, 13, 15},
                             {2, 6, 10, 14, 18, 22, 26, 30},
                             {4, 12, 20, 28, 36, 44, 52, 60}},
                            5};
const AdpcmTable kAdpcm3 = {3, {{0, 1, 2, 3}, {1, 3, 5, 7}, {2, 6, 10, 14}, {4, 12, 20, 28}, {8, 24, 40, 56}}, 3};
const AdpcmTable kAdpcm2 = {2, {{0, 1}, {1, 3}, {2, 6}, {4, 12}, {8, 24}, {16, 48}}, 1};

std::vector<int16_t> HostDecode(const AdpcmTable& t, const std::vector<uint8_t>& bytes) {
    int ref = bytes[0], level = 0;
    const int levels = static_cast<int>(t.deltas.size());
    std::vector<int16_t> out;
    auto code = [&](uint32_t c) {
        const uint32_t sign = 1u << (t.bits - 1);
        const int m = static_cast<int>(c & (sign - 1));
        const int d = t.deltas[static_cast<size_t>(level)][static_cast<size_t>(m)];
        ref = std::clamp(c & sign ? ref - d : ref + d, 0, 255);
        if (m >= t.up_from) level = std::min(level + 1, levels - 1);
        else if (m == 0) level = std::max(level - 1, 0);
        out.push_back(static_cast<int16_t>((ref - 128) * 256));
    };
    for (size_t i = 1; i < bytes.size(); i++) {
        const uint8_t b = bytes[i];
        if (t.bits == 4) {
            code(b >> 4);
            code(b & 15);
        } else if (t.bits == 3) {
            code(b >> 5);
            code((b >> 2) & 7);
            code((b & 3) << 1);
        } else {
            for (int s = 6; s >= 0; s -= 2) code((b >> s) & 3);
        }
    }
    return out;
}

TEST_F(SbDma, AdpcmAgainstTableDecoder) {
    const struct {
        const char* name;
        uint8_t command;
        const AdpcmTable* table;
    } kCases[] = {{"4-bit", 0x75, &kAdpcm4}, {"2.6-bit", 0x77, &kAdpcm3}, {"2-bit", 0x17, &kAdpcm2}};
    std::mt19937 rng(16);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        StartCard();
        // A reference byte, then codes that climb, fall and hit both ends.
        std::vector<uint8_t> bytes = {0x70};
        for (int i = 0; i < 40; i++) bytes.push_back(0x77);
        for (int i = 0; i < 40; i++) bytes.push_back(0xFF);
        for (int i = 0; i < 400; i++) bytes.push_back(static_cast<uint8_t>(rng()));
        Poke(kData, bytes);
        ProgramDma(1, kData, static_cast<uint32_t>(bytes.size()), false);
        const uint8_t length = static_cast<uint8_t>(bytes.size() - 1);
        Dsp({0x41, 0x56, 0x22, c.command, length, static_cast<uint8_t>((bytes.size() - 1) >> 8)});
        const std::vector<uint64_t> irqs = WatchIrq(100000, 100);
        EXPECT_EQ(irqs.size(), 1u);
        const std::vector<int16_t> expected = HostDecode(*c.table, bytes);
        Frames f = Recording();
        // The first code moves the reference 70h, so the first sample is not silent.
        const size_t first = SB_ActiveRange(f, 0, 0).first;
        ASSERT_GE(f.size(), first + expected.size());
        for (size_t i = 0; i < expected.size(); i++) ASSERT_EQ(f[first + i].left, expected[i]) << i;
        EXPECT_EQ(SB_Peak(f, first + expected.size(), f.size()), 0);
    }
}

// A transfer that runs past the end of its page wraps to the page's start.
TEST_F(SbDma, TransferWrapsInsideThePage) {
    StartCard();
    std::vector<uint8_t> tail(16, 0xA0), head(16, 0xB0), next(16, 0xC0);
    Poke(0x2FFF0, tail);
    Poke(0x20000, head);
    Poke(0x30000, next);
    ProgramDma(1, 0x2FFF0, 32, false);
    Dsp({0x41, 0x56, 0x22, 0x14, 31, 0});
    TEST_Advance(10000);
    const Frames f = FromStart(Recording());
    for (size_t i = 0; i < 32; i++) EXPECT_EQ(f[i].left, U8(i < 16 ? 0xA0 : 0xB0)) << i;
    EXPECT_EQ(f[32].left, 0);
}

TEST_F(SbDma, ExitAutoInitPerWidth) {
    const struct {
        const char* name;
        std::vector<uint8_t> start;
        uint8_t exit;
        bool stops;
    } kCases[] = {
        {"16-bit D9h", {0xB6, 0x10, 0xDB, 0x00}, 0xD9, true},
        {"8-bit D9h", {0xC6, 0x00, 0xDB, 0x00}, 0xD9, false},
        {"8-bit DAh", {0xC6, 0x00, 0xDB, 0x00}, 0xDA, true},
        {"classic DAh", {0x48, 0xDB, 0x00, 0x1C}, 0xDA, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        StartCard();
        ProgramDma(1, kData, 440, true);
        ProgramDma(5, kData, 440, true);
        Dsp({0x41, 0x56, 0x22});
        for (uint8_t b : c.start) Dsp({b});
        EXPECT_EQ(WatchIrq(25000, 100).size(), 2u);
        Dsp({c.exit});
        EXPECT_EQ(WatchIrq(30000, 100).size(), c.stops ? 1u : 3u);
        EXPECT_EQ(SB_State.output_mode == SB_OUTPUT_NONE, c.stops);
    }
}

// Recording answers silence: 80h bytes, then the interrupt; a DMA count
// shorter than the block waits for the next unmask.
TEST_F(SbDma, RecordingAnswersSilence) {
    StartCard();
    Poke(kData, std::vector<uint8_t>(300, 0x11));
    ProgramDma(1, kData, 100, false);
    Dsp({0x24, 199, 0});
    EXPECT_FALSE(PIC_Lines[7].requested);
    EXPECT_EQ(MEM_LoadByte(kData + 99), 0x80);
    EXPECT_EQ(MEM_LoadByte(kData + 100), 0x11);
    ProgramDma(1, kData + 100, 150, false);
    EXPECT_TRUE(PIC_Lines[7].requested);
    EXPECT_EQ(MixerRead(0x82), 0x01);
    EXPECT_EQ(MEM_LoadByte(kData + 199), 0x80);
    EXPECT_EQ(MEM_LoadByte(kData + 200), 0x11);
    EXPECT_EQ(DMA_Channels[1].callback, nullptr);
}

// Hostile transfers: no rate, blocks of one byte and of 64 KB, the fastest
// stereo on the slowest card and the slowest rate on the fastest. They run
// (bounded in time, inside the buffers) and their interrupts come.
TEST_F(SbDma, HostileTransfers) {
    const struct {
        const char* name;
        std::vector<std::string> card;
        uint32_t mixer_rate;
        std::vector<uint8_t> commands;
        bool stereo16;
        uint32_t ms;
        size_t min_irqs, max_irqs;
    } kCases[] = {
        {"rate 0", {}, 22050, {0x41, 0x00, 0x00, 0x14, 0xFF, 0x00}, false, 100, 1, 1},
        {"one-byte blocks", {}, 22050, {0x41, 0x56, 0x22, 0x48, 0x00, 0x00, 0x1C}, false, 20, 20, 20},
        {"64 KB block", {}, 22050, {0x41, 0x56, 0x22, 0x48, 0xFF, 0xFF, 0x1C}, false, 3100, 1, 1},
        {"fast stereo, slow card", {"sbrate=8000"}, 8000, {0x41, 0xFF, 0xFF, 0xB6, 0x30, 0xFF, 0xFF}, true, 600, 1, 2},
        {"slow rate, fast card", {"sbrate=96000"}, 48000, {0x41, 0x00, 0x00, 0x14, 0x0F, 0x00}, false, 10, 1, 1},
        {"one-byte stereo blocks", {}, 22050, {0x41, 0xFF, 0xFF, 0xC6, 0x20, 0x00, 0x00}, false, 20, 20, 20},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        StartCard(c.card, c.mixer_rate);
        Poke(kData, Ramp(0x10000));
        ProgramDma(1, kData, 100, true);
        ProgramDma(5, kData, 0x10000, true);
        for (uint8_t b : c.commands) Dsp({b});
        size_t irqs = 0;
        for (uint32_t ms = 0; ms < c.ms; ms++) {
            TEST_Advance(1000);
            if (PIC_Lines[7].requested) {
                irqs++;
                PIC_LowerIrq(7);
            }
            ASSERT_LE(SB_State.fill, SB_OUTPUT_FRAMES);
        }
        EXPECT_GE(irqs, c.min_irqs);
        EXPECT_LE(irqs, c.max_irqs);
        EXPECT_GT(SB_Peak(Recording(), 0, SIZE_MAX), 0);
    }
    // Requests far beyond the buffers are cut to them.
    StartCard();
    ProgramDma(5, kData, 0x10000, true);
    Dsp({0x41, 0x56, 0x22, 0xB4, 0x00, 0xFF, 0xFF});
    SB_ConvertDmaBlock(0xFFFFFFFF);
    SB_RenderTo(0xFFFFFFFF);
    EXPECT_LE(SB_State.fill, SB_OUTPUT_FRAMES);
    uint8_t frames[4 * 20000];
    SB_Fill(frames, 20000);
    EXPECT_LE(SB_State.fill, SB_OUTPUT_FRAMES);
}

}  // namespace
