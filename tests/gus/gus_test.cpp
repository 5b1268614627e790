// Gravis Ultrasound driven from the host through its ports, as a driver
// would: the register file, voice addresses at the edges of the memory,
// pan, the interrupt-source stack, ramps heard through the wave recorder,
// timers over long runs, DMA blocks at the end of the memory and the keys.
#include <cmath>
#include <cstring>
#include <string>

#include "gus_fixture.h"
#include "mixer.h"
#include "pic.h"

namespace {

using gus_test::GusMachine;
using namespace gus_driver;

constexpr uint32_t kMaxFill = 16384;

// One output frame of the card, straight from its fill handler.
std::pair<int16_t, int16_t> FillOne() {
    int16_t frame[2];
    GUS_Fill(reinterpret_cast<uint8_t*>(frame), 1);
    return {frame[0], frame[1]};
}

void FillSamples(uint32_t count) {
    static uint8_t buffer[kMaxFill * 4];
    while (count) {
        const uint32_t n = std::min(count, kMaxFill);
        GUS_Fill(buffer, n);
        count -= n;
    }
}

TEST_F(GusMachine, ActiveVoicesSetTheCardRate) {
    StartGus();
    ASSERT_NE(GUS_State.channel, nullptr);
    EXPECT_STREQ(GUS_State.channel->name, "GUS");
    EXPECT_EQ(GUS_State.channel->format, MIXER_S16_STEREO);
    EXPECT_EQ(GUS_State.channel->enabled, 0u);  // until register 0Eh is written
    const struct {
        uint8_t value;
        uint32_t voices, rate;
    } cases[] = {{0x0D, 14, 44100}, {0xCD, 14, 44100}, {0x00, 14, 44100}, {0x13, 20, 30870}, {0x1F, 32, 19293}, {0x3F, 32, 19293}};
    for (const auto& c : cases) {
        Set8(0x0E, c.value);
        EXPECT_EQ(GUS_State.active + 1u, c.voices) << int{c.value};
        EXPECT_EQ(GUS_State.gus_rate, c.rate) << int{c.value};
        EXPECT_NE(GUS_State.channel->enabled, 0u);
    }
}

TEST_F(GusMachine, VoiceRegistersWithoutAVoiceReadZero) {
    StartGus();
    Reset();
    Voice(3);
    Position(0x02, 0x12345u << 9);
    Set16(0x09, 0x8000);
    Voice(40);
    EXPECT_EQ(IO_ReadB(kBase + 0x102), 32);
    for (uint8_t reg : {0x82, 0x83, 0x89, 0x8A, 0x8B}) EXPECT_EQ(Get16(reg), 0) << std::hex << int{reg};
    EXPECT_EQ(Get16(0x80), 0x0300);  // reads as a stopped voice
    EXPECT_EQ(Get16(0x8D), 0x0300);
    Set16(0x09, 0xFFF0);  // written to no voice
    Set8(0x00, 0x00);
    for (const GUS_Voice& v : GUS_State.voices) EXPECT_EQ(v.volume, v.number == 3 ? 0x800 : 0);
    Voice(3);
    EXPECT_EQ(Get16(0x82), (0x12345u << 9) >> 16);
    EXPECT_EQ(Get16(0x89), 0x8000);
}

// Positions keep 20 bits of sample address; reads wrap at the end of the
// memory, also the interpolating read of the next sample.
TEST_F(GusMachine, AddressesStayInsideTheMemory) {
    StartGus();
    Reset();
    Voice(1);
    Set16(0x02, 0xFFFF);
    EXPECT_EQ(Get16(0x82), 0x1FFF);
    Position(0x0A, 0xFFFFFFFF);
    EXPECT_EQ(Get16(0x8A), 0x1FFF);
    EXPECT_EQ(Get16(0x8B), 0xFFFF);

    // The last sample and the first: halfway between them lies half the level.
    Poke(0xFFFFF, 0x40);
    Poke(0x00000, 0x00);
    Set8(0x00, 0x03);        // stopped: the position stays
    Set16(0x01, 0x0400);     // interpolating
    Set16(0x09, 0xFFF0);
    Position(0x0A, 0xFFFFFu << 9);
    const auto whole = FillOne();
    Position(0x0A, (0xFFFFFu << 9) | 0x100);
    const auto half = FillOne();
    EXPECT_GT(whole.first, 8000);
    EXPECT_NEAR(half.first, whole.first / 2, 2);

    // The same for 16-bit data: the last word of the top bank, then word 0.
    Poke(0xFFFFE, 0x00);
    Poke(0xFFFFF, 0x40);
    Poke(0x00000, 0x00);
    Poke(0x00001, 0x00);
    Set8(0x00, 0x07);
    Position(0x0A, 0xFFFFFu << 9);
    const auto wide = FillOne();
    Position(0x0A, (0xFFFFFu << 9) | 0x100);
    EXPECT_NEAR(FillOne().first, wide.first / 2, 2);
    EXPECT_NEAR(wide.first, whole.first, 2);

    // Moving down past sample 0 with roll-over set wraps to the top.
    Set16(0x09, 0);
    Voice(2);
    Set16(0x01, 0x0400);
    Position(0x0A, 0x10);
    Set8(0x0D, 0x07);        // roll-over, no ramp
    Set8(0x00, 0x40);        // running downwards, no loop
    FillOne();
    EXPECT_EQ(Get16(0x8A), 0x1FFF);
    EXPECT_EQ(Get8(0x80) & 3, 0);  // still running
}

TEST_F(GusMachine, PanIsHeldToSixteenPositions) {
    StartGus();
    Reset();
    const struct {
        uint8_t pan;
        int32_t left, right;
    } cases[] = {{0x00, 255, 0}, {0x07, 255, 224}, {0x08, 256, 255}, {0x0F, 32, 255}, {0x1F, 32, 255}, {0xF8, 256, 255}};
    Voice(0);
    for (const auto& c : cases) {
        Set8(0x0C, c.pan);
        EXPECT_EQ(GUS_State.voices[0].left, c.left) << int{c.pan};
        EXPECT_EQ(GUS_State.voices[0].right, c.right) << int{c.pan};
    }
}

// Loop modes: a looping voice wraps back to its start with the part of the
// step that went past the end, a bidirectional one turns at the end, one
// without the loop bit stops. Steps longer than the loop go round it.
TEST_F(GusMachine, LoopModesAtTheEnd) {
    StartGus();
    Reset();
    const uint32_t start = 0x1000u << 9, end = 0x1100u << 9;
    const struct {
        uint8_t control;
        uint16_t frequency;
        uint32_t loop_end;
        bool running, decreasing;
    } cases[] = {{0x08, 0x0403, end, true, false},
                 {0x18, 0x0403, end, true, true},
                 {0x00, 0x0403, end, false, false},
                 {0x08, 0x3000, start + (5u << 9) + 0x40, true, false},   // 24 samples a step, loop of 5
                 {0x48, 0x0C03, end, true, true}};                        // downwards
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "control " << std::hex << int{c.control} << " frequency " << c.frequency);
        Voice(5);
        Set8(0x00, 0x03);
        Set16(0x01, c.frequency);
        Position(0x02, start);
        Position(0x04, c.loop_end);
        const uint32_t from = (c.control & 0x40) ? start + 0x300 : c.loop_end - 0x300;
        Position(0x0A, from);
        Set8(0x00, c.control);
        const GUS_Voice& v = GUS_State.voices[5];
        ASSERT_GT(v.increment, 0x300u);  // the first step crosses the boundary
        FillSamples(3);
        EXPECT_EQ(v.wave_running != 0, c.running);
        EXPECT_EQ(v.wave_decreasing != 0, c.decreasing);
        const uint64_t length = c.loop_end - start;
        if (c.control == 0x08) {
            const uint64_t travelled = c.loop_end - 0x300 - start + 3ull * v.increment;
            EXPECT_EQ(v.address, start + travelled % length);
        } else if (c.control == 0x48) {
            // below the start after the first step, then two more down from the end
            EXPECT_EQ(v.address, c.loop_end - (3 * v.increment - 0x300));
        } else if (c.control == 0x18) {
            FillSamples(100);
            EXPECT_LT(v.address, end);
        }
    }
}

// The stack of interrupt sources is read back through register 8Fh, newest
// first; bits 7 and 6 are clear for a pending wave or ramp interrupt.
TEST_F(GusMachine, InterruptSourcesPopNewestFirst) {
    StartGus();
    Reset();
    for (uint8_t voice : {3, 5}) {
        Voice(voice);
        Set8(0x00, 0x03);
        Set16(0x01, 0x0400);
        Position(0x02, 0);
        Position(0x04, 0x10u << 9);
        Position(0x0A, 0);
        Set8(0x00, 0x20);  // wave interrupt, no loop
    }
    Ticks(2);
    EXPECT_TRUE(PIC_Lines[5].requested);
    EXPECT_EQ(IO_ReadB(kBase + 6) & 0x60, 0x20);  // wave pending
    EXPECT_FALSE(PIC_Lines[5].requested);         // the read lowers the line
    EXPECT_EQ(Get8(0x8F), 0x65);
    EXPECT_EQ(Get8(0x8F), 0x63);
    EXPECT_EQ(Get8(0x8F), 0xE0);  // empty
    EXPECT_EQ(IO_ReadB(kBase + 6) & 0x60, 0);
    Voice(3);
    EXPECT_EQ(Get8(0x80), 0x23);  // stopped at its end
}

// A volume ramp takes (steps) x (ramp unit x 1, 8, 64 or 512) to reach its
// target: with 14 voices the ramp unit is 13 x 1.6 us. The ramps run over
// volumes where every step changes the level.
TEST_F(GusMachine, VolumeRampDurations) {
    const struct {
        uint8_t rate;
        uint16_t from, to;
        uint8_t direction;
        uint32_t scale;
    } cases[] = {
        {0x41, 0xC00, 0xF00, 0x00, 8},
        {0x41, 0xF00, 0xC00, 0x40, 8},
        {0x81, 0xE80, 0xF00, 0x00, 64},
        {0xC1, 0xEF0, 0xF00, 0x00, 512},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "ramp rate " << std::hex << int{c.rate} << " from " << c.from);
        capture_.Start();
        StartGus();
        Reset();
        for (uint32_t i = 0; i < 0x102; i++) Poke(i, 0x40);  // a constant level
        Voice(0);
        Set8(0x00, 0x03);
        Set16(0x01, 0x0400);
        Position(0x02, 0);
        Position(0x04, 0x100u << 9);
        Position(0x0A, 0);
        Set8(0x0C, 0);
        Set16(0x09, static_cast<uint16_t>(c.from << 4));
        Set8(0x06, c.rate);
        Set8(0x07, 0xC0);
        Set8(0x08, 0xF0);
        Set8(0x0D, 0x03);
        Set8(0x00, 0x08);
        Ticks(20);  // 441 frames
        Set8(0x0D, static_cast<uint8_t>(0x20 | c.direction));  // go, interrupt at the target
        const uint32_t steps = c.from > c.to ? c.from - c.to : c.to - c.from;
        // The last step lands one step time before the whole count, and is
        // heard from the next sample on.
        const double step_ms = c.scale * 21299 / 1024.0 / 1000;
        const double expected_ms = (steps - 1) * step_ms + 1000.0 / 22050;
        Ticks(static_cast<uint32_t>(expected_ms) + 30);
        EXPECT_EQ(Get8(0x8D), 0x23 | c.direction);  // stopped at the target
        EXPECT_EQ(Get8(0x8F), 0xA0);                // voice 0, ramp interrupt
        EXPECT_EQ(Get16(0x89) >> 4, c.to);
        const TEST_Recording r = capture_.Stop();
        ASSERT_GT(r.size(), 1000u);
        const int16_t after = r.left.back();
        size_t last = 441;
        while (last < r.size() && r.left[last] != after) last++;
        EXPECT_NE(r.left[440], after);
        EXPECT_NEAR((last - 441) * 1000.0 / 22050, expected_ms, expected_ms * 0.002 + 0.1);
        EXPECT_EQ(*std::max_element(r.right.begin(), r.right.end()), 0);
    }
}

// A timer left running without a new acknowledgement keeps counting for
// good, its counter held at the bottom, and interrupts only once.
TEST_F(GusMachine, TimerCountersSaturate) {
    StartGus();
    Reset();
    Set8(0x46, 0xFF);  // one count of 80 us
    Set8(0x47, 0xFF);
    Set8(0x45, 0x0C);
    IO_WriteB(kBase + 8, 0x04);
    IO_WriteB(kBase + 9, 0x03);
    PIC_MaskLine(5, false);
    FillSamples(10);
    EXPECT_TRUE(PIC_Lines[5].requested);
    EXPECT_EQ(IO_ReadB(kBase + 8), 0xE0);
    EXPECT_EQ(IO_ReadB(kBase + 6) & 0x0C, 0x0C);  // the read lowers the line
    EXPECT_FALSE(PIC_Lines[5].requested);
    FillSamples(22050 * 10);
    EXPECT_EQ(GUS_State.timers[0].counter, INT32_MIN);
    EXPECT_LT(GUS_State.timers[1].counter, 0);
    EXPECT_FALSE(PIC_Lines[5].requested);
    EXPECT_EQ(IO_ReadB(kBase + 8), 0xE0);
    // Register 45h acknowledges and reloads.
    Set8(0x45, 0x04);
    EXPECT_EQ(IO_ReadB(kBase + 8), 0x00);
    EXPECT_GT(GUS_State.timers[0].counter, INT32_MIN);
}

TEST_F(GusMachine, RateKeyIsHeldToAUsableRange) {
    const struct {
        const char* line;
        uint32_t rate;
    } cases[] = {{"rate=0", 22050}, {"rate=-3", 22050}, {"rate=1", 8000}, {"rate=44100", 44100}, {"rate=500000", 96000}};
    for (const auto& c : cases) {
        IO_Init(nullptr);
        PIC_Init(nullptr);
        capture_.Start();
        StartGus({c.line});
        EXPECT_EQ(GUS_State.rate, c.rate) << c.line;
        EXPECT_EQ(GUS_State.channel->rate, c.rate) << c.line;
        Reset();
        Voice(0);
        Set16(0x01, 0xFFFF);  // the fastest voice
        Set8(0x00, 0x08);
        EXPECT_GT(GUS_State.voices[0].increment, 0u);
        Set16(0x01, 0x0000);  // a control of 0 stands still
        EXPECT_EQ(GUS_State.voices[0].increment, 0u);
        Ticks(5);
    }
}

// Program the 8237 for a block of bytes at a linear address (page, offset 0).
void ProgramDma(uint32_t channel, uint32_t linear, uint32_t items) {
    if (channel < 4) {
        static const uint8_t kPage[4] = {0x87, 0x83, 0x81, 0x82};
        IO_WriteB(0x0A, static_cast<uint8_t>(0x04 | channel));
        IO_WriteB(0x0C, 0);
        IO_WriteB(0x0B, static_cast<uint8_t>(0x48 | channel));
        IO_WriteB(channel * 2, 0);
        IO_WriteB(channel * 2, 0);
        IO_WriteB(kPage[channel], static_cast<uint8_t>(linear >> 16));
        IO_WriteB(channel * 2 + 1, static_cast<uint8_t>(items - 1));
        IO_WriteB(channel * 2 + 1, static_cast<uint8_t>((items - 1) >> 8));
        IO_WriteB(0x0A, static_cast<uint8_t>(channel));
    } else {
        const uint32_t c = channel - 4;
        static const uint8_t kPage[4] = {0x8F, 0x8B, 0x89, 0x8A};
        IO_WriteB(0xD4, static_cast<uint8_t>(0x04 | c));
        IO_WriteB(0xD8, 0);
        IO_WriteB(0xD6, static_cast<uint8_t>(0x48 | c));
        IO_WriteB(0xC0 + c * 4, 0);
        IO_WriteB(0xC0 + c * 4, 0);
        IO_WriteB(kPage[c], static_cast<uint8_t>(linear >> 16));
        IO_WriteB(0xC2 + c * 4, static_cast<uint8_t>(items - 1));
        IO_WriteB(0xC2 + c * 4, static_cast<uint8_t>((items - 1) >> 8));
        IO_WriteB(0xD4, static_cast<uint8_t>(c));
    }
}

// A block whose card address runs past the 1 MB is cut there: the channel
// still completes its count, nothing wraps to the bottom of the memory, and
// a download past the end reads zeros.
TEST_F(GusMachine, DmaBlocksAreCutAtTheEndOfTheMemory) {
    for (const char* dma : {"dma1=1", "dma1=5"}) {
        SCOPED_TRACE(dma);
        HARNESS_Setup();
        DMA_Init(nullptr);
        capture_.Start();
        StartGus({dma});
        Reset();
        const uint32_t channel = GUS_State.dma1, items = 1024;
        const uint32_t bytes = items << (channel >= 4 ? 1 : 0);
        for (uint32_t i = 0; i < bytes; i++) MEM_StoreByte(0x40000 + i, static_cast<uint8_t>(i * 3));
        Set16(0x42, 0xFFF0);  // DRAM FFF00h
        ProgramDma(channel, 0x40000, items);
        Set8(0x41, 0xE1);     // upload, terminal-count interrupt, invert the high bytes
        const DmaChannelState& ch = DMA_Channels[channel];
        EXPECT_EQ(ch.current_count, 0xFFFF);
        EXPECT_EQ(ch.masked, 1);
        EXPECT_EQ(Get8(0x41) & 0x40, 0x40);  // terminal count
        for (uint32_t i = 0; i < 256; i++) {
            const uint8_t plain = static_cast<uint8_t>(i * 3);
            ASSERT_EQ(Peek(0xFFF00 + i), (i & 1) ? plain ^ 0x80 : plain) << i;
        }
        EXPECT_EQ(Peek(0), 0);  // nothing wrapped around

        for (uint32_t i = 0; i <= bytes; i++) MEM_StoreByte(0x60000 + i, 0xEE);
        ProgramDma(channel, 0x60000, items);
        Set8(0x41, 0x23);     // download
        EXPECT_EQ(MEM_LoadByte(0x60001), 0x80 ^ 0x03);  // as stored
        EXPECT_EQ(MEM_LoadByte(0x600FF), (0xFF * 3 & 0xFF) ^ 0x80);
        EXPECT_EQ(MEM_LoadByte(0x60100), 0);
        EXPECT_EQ(MEM_LoadByte(0x60000 + bytes - 1), 0);
        EXPECT_EQ(MEM_LoadByte(0x60000 + bytes), 0xEE);
    }
}

TEST_F(GusMachine, KeysMoveThePortsAndOffLeavesThemFree) {
    StartGus({"base=260", "irq1=7", "dma1=1"});
    const uint32_t base = 0x260;
    IO_WriteB(base + 0x103, 0x43);
    IO_WriteW(base + 0x104, 0x1234);
    IO_WriteB(base + 0x107, 0x99);
    EXPECT_EQ(IO_ReadB(base + 0x107), 0x99);
    EXPECT_EQ(GUS_State.memory[0x1234], 0x99);
    EXPECT_EQ(IO_ReadB(kBase + 0x107), 0xFF);  // nothing at 240h
    EXPECT_STREQ(PIC_Lines[7].name, "GUS");
    IO_WriteB(base + 0x103, 0x41);
    IO_WriteB(base + 0x105, 0x01);
    EXPECT_EQ(DMA_Channels[1].callback, GUS_DmaTransfer);

    // An overlong directory is cut; a channel that cannot be used falls
    // back to the default one.
    IO_Init(nullptr);
    const std::string dir = "ultradir=C:\\" + std::string(600, 'A');
    testing::internal::CaptureStdout();
    StartGus({dir.c_str(), "dma1=9"});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "GUS:dma1 9 is not valid, using 3\n");
    EXPECT_EQ(std::strlen(GUS_State.ultradir), 513u);
    EXPECT_EQ(GUS_State.dma1, 3);
    IO_WriteB(kBase + 0x103, 0x41);
    IO_WriteB(kBase + 0x105, 0x01);
    EXPECT_EQ(DMA_Channels[3].callback, GUS_DmaTransfer);

    IO_Init(nullptr);
    StartGus({"gus=false"});
    EXPECT_EQ(IO_ReadB(kBase + 0x107), 0xFF);
    EXPECT_EQ(IO_ReadB(kBase + 6), 0xFF);
    EXPECT_EQ(GUS_State.channel, nullptr);
}

// The settings the card is set to are taken; a base, line or channel no card
// has falls back to the key's default with a line in the log, and the card
// answers at its base.
TEST_F(GusMachine, SettingsOutsideTheCardFallBack) {
    const struct {
        const char* line;
        uint32_t base, irq1, irq2, dma1, dma2;
        const char* log;
    } kCases[] = {
        {"base=210", 0x210, 5, 5, 3, 3, ""},
        {"base=260", 0x260, 5, 5, 3, 3, ""},
        {"irq2=15", 0x240, 5, 15, 3, 3, ""},
        {"dma2=7", 0x240, 5, 5, 3, 7, ""},
        {"base=1c", 0x240, 5, 5, 3, 3, "GUS:base 1c is not valid, using 240\n"},
        {"base=0", 0x240, 5, 5, 3, 3, "GUS:base 0 is not valid, using 240\n"},
        {"base=270", 0x240, 5, 5, 3, 3, "GUS:base 270 is not valid, using 240\n"},
        {"base=244", 0x240, 5, 5, 3, 3, "GUS:base 244 is not valid, using 240\n"},
        {"irq1=-1", 0x240, 5, 5, 3, 3, "GUS:irq1 -1 is not valid, using 5\n"},
        {"irq1=2147483648", 0x240, 5, 5, 3, 3, "GUS:irq1 2147483648 is not valid, using 5\n"},
        {"irq2=99999999999999", 0x240, 5, 5, 3, 3, "GUS:irq2 99999999999999 is not valid, using 5\n"},
        {"irq2=0", 0x240, 5, 5, 3, 3, "GUS:irq2 0 is not valid, using 5\n"},
        {"dma1=4", 0x240, 5, 5, 3, 3, "GUS:dma1 4 is not valid, using 3\n"},
        {"dma2=-1", 0x240, 5, 5, 3, 3, "GUS:dma2 -1 is not valid, using 3\n"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.line);
        IO_Init(nullptr);
        testing::internal::CaptureStdout();
        StartGus({c.line});
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.log);
        EXPECT_EQ(GUS_State.base + 0x200u, c.base);
        EXPECT_EQ(GUS_State.irq1, c.irq1);
        EXPECT_EQ(GUS_State.irq2, c.irq2);
        EXPECT_EQ(GUS_State.dma1, c.dma1);
        EXPECT_EQ(GUS_State.dma2, c.dma2);
        IO_WriteB(c.base + 0x103, 0x43);
        IO_WriteW(c.base + 0x104, 0x0010);
        IO_WriteB(c.base + 0x107, 0x5A);
        EXPECT_EQ(IO_ReadB(c.base + 0x107), 0x5A);
    }
}

}  // namespace
