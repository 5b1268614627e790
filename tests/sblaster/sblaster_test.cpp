// Sound Blaster DSP and mixer chip through their ports: reset, status,
// identification per card type, the rate and silence commands, the
// interrupt flags and the resource registers, including hostile values.
#include <cstring>
#include <sstream>

#include "sb_fixture.h"

namespace {

using SbDsp = SbTest;

struct TypeCase {
    const char* type;
    uint32_t model;
    uint8_t major, minor;
};
constexpr TypeCase kTypes[] = {
    {"sb1", SB_MODEL_SB1, 1, 1},          {"sbpro1", SB_MODEL_SBPRO1, 3, 0}, {"sb2", SB_MODEL_SB2, 2, 1},
    {"SBPro2", SB_MODEL_SBPRO2, 3, 2},    {"sb16", SB_MODEL_SB16, 4, 5},
    {"awe64", SB_MODEL_SB16, 4, 5},  // an unknown type is an SB16
};

TEST_F(SbDsp, ResetAndIdentificationPerType) {
    for (const TypeCase& t : kTypes) {
        SCOPED_TRACE(t.type);
        StartCard({std::string("type=") + t.type});
        EXPECT_EQ(SB_State.model, t.model);
        IO_WriteB(SB_TEST_BASE + 6, 1);
        EXPECT_EQ(IO_ReadB(SB_TEST_BASE + 0x0C), 0xFF);  // busy while the reset bit is held
        IO_WriteB(SB_TEST_BASE + 6, 0);
        EXPECT_EQ(IO_ReadB(SB_TEST_BASE + 0x0E), 0xFF);
        EXPECT_EQ(DspRead(), 0xAA);
        EXPECT_EQ(IO_ReadB(SB_TEST_BASE + 0x0E), 0x7F);
        // Write status after a reset: seven ready, eight busy, eight ready.
        std::string status;
        for (int i = 0; i < 23; i++) status += IO_ReadB(SB_TEST_BASE + 0x0C) == 0x7F ? 'r' : 'b';
        EXPECT_EQ(status, "rrrrrrrbbbbbbbbrrrrrrrr");

        Dsp({0xE1});
        EXPECT_EQ(DspRead(), t.major);
        EXPECT_EQ(DspRead(), t.minor);
        EXPECT_EQ(IO_ReadB(SB_TEST_BASE + 0x0E), 0x7F);
        EXPECT_EQ(DspRead(), 0);  // an empty FIFO reads 0

        Dsp({0xE3});
        std::string text;
        while (IO_ReadB(SB_TEST_BASE + 0x0E) == 0xFF) text.push_back(static_cast<char>(DspRead()));
        EXPECT_EQ(text, std::string("COPYRIGHT (C) CREATIVE TECHNOLOGY LTD, 1992.", 44) + '\0');

        Dsp({0xE4, 0x5A, 0xE8});
        EXPECT_EQ(DspRead(), 0x5A);
        Dsp({0xE0, 0x55});
        EXPECT_EQ(DspRead(), 0xAA);
        Dsp({0x04});
        EXPECT_EQ(DspRead(), 0xFF);
        // A command byte while parameters are outstanding is a parameter.
        Dsp({0xE4, 0xE8, 0xE8});
        EXPECT_EQ(DspRead(), 0xE8);
        // Unknown ports in the range read FFh; base+8 and base+9 are the FM chip's.
        for (uint32_t off : {7u, 0x0Bu, 0x0Du}) EXPECT_EQ(IO_ReadB(SB_TEST_BASE + off), 0xFF) << off;
        EXPECT_EQ(IO_ReadHandlers[0][SB_TEST_BASE + 8], IO_DefaultReader);
    }
}

// The second half of the reset sequence alone queues AAh and empties the
// FIFO; a reset keeps the FIFO until then.
TEST_F(SbDsp, ResetHalves) {
    StartCard();
    Dsp({0xE3});
    IO_WriteB(SB_TEST_BASE + 6, 1);
    EXPECT_EQ(DspRead(), 'C');
    IO_WriteB(SB_TEST_BASE + 6, 0);
    EXPECT_EQ(DspRead(), 0xAA);
    EXPECT_EQ(IO_ReadB(SB_TEST_BASE + 0x0E), 0x7F);
    IO_WriteB(SB_TEST_BASE + 6, 0);
    EXPECT_EQ(DspRead(), 0xAA);
}

// The settings a card is set to are taken; a base, line or channel no card
// has falls back to the key's default with a line in the log, and the card
// answers there. A base of 1Ch would have put the mixer on the interrupt
// controller's ports.
TEST_F(SbDsp, SettingsOutsideTheCardFallBack) {
    const struct {
        const char* line;
        uint32_t base, irq, dma, hdma;
        const char* log;
    } kCases[] = {
        {"base=210", 0x210, 7, 1, 5, ""},
        {"base=280", 0x280, 7, 1, 5, ""},
        {"irq=2", 0x220, 2, 1, 5, ""},
        {"dma=0", 0x220, 7, 0, 5, ""},
        {"hdma=7", 0x220, 7, 1, 7, ""},
        {"base=1c", 0x220, 7, 1, 5, "SBLASTER:base 1c is not valid, using 220\n"},
        {"base=0", 0x220, 7, 1, 5, "SBLASTER:base 0 is not valid, using 220\n"},
        {"base=-1", 0x220, 7, 1, 5, "SBLASTER:base -1 is not valid, using 220\n"},
        {"base=228", 0x220, 7, 1, 5, "SBLASTER:base 228 is not valid, using 220\n"},
        {"base=290", 0x220, 7, 1, 5, "SBLASTER:base 290 is not valid, using 220\n"},
        {"irq=0", 0x220, 7, 1, 5, "SBLASTER:irq 0 is not valid, using 7\n"},
        {"irq=-1", 0x220, 7, 1, 5, "SBLASTER:irq -1 is not valid, using 7\n"},
        {"irq=2147483648", 0x220, 7, 1, 5, "SBLASTER:irq 2147483648 is not valid, using 7\n"},
        {"irq=99999999999999", 0x220, 7, 1, 5, "SBLASTER:irq 99999999999999 is not valid, using 7\n"},
        {"dma=4", 0x220, 7, 1, 5, "SBLASTER:dma 4 is not valid, using 1\n"},
        {"dma=-1", 0x220, 7, 1, 5, "SBLASTER:dma -1 is not valid, using 1\n"},
        {"hdma=8", 0x220, 7, 1, 5, "SBLASTER:hdma 8 is not valid, using 5\n"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.line);
        IO_Init(nullptr);
        testing::internal::CaptureStdout();
        StartCard({c.line});
        std::istringstream log(testing::internal::GetCapturedStdout());
        std::string card_lines;
        for (std::string l; std::getline(log, l);)
            if (l.rfind("SBLASTER:", 0) == 0) card_lines += l + "\n";
        EXPECT_EQ(card_lines, c.log);
        EXPECT_EQ(SB_State.base, c.base);
        EXPECT_EQ(SB_State.irq, c.irq);
        EXPECT_EQ(SB_State.dma, c.dma);
        EXPECT_EQ(SB_State.hdma, c.hdma);
        IO_WriteB(c.base + 6, 1);
        IO_WriteB(c.base + 6, 0);
        EXPECT_EQ(IO_ReadB(c.base + 0x0A), 0xAA);
        IO_WriteB(c.base + 0x0C, 0xF2);  // the card's interrupt on its line
        EXPECT_TRUE(PIC_Lines[c.irq].requested);
    }
}

TEST_F(SbDsp, NoCardWithTypeNone) {
    StartCard({"type=none"});
    EXPECT_EQ(SB_State.channel, nullptr);
    Reset();
    EXPECT_EQ(IO_ReadB(SB_TEST_BASE + 0x0E), 0xFF);
    EXPECT_EQ(IO_ReadB(SB_TEST_BASE + 0x0A), 0xFF);
}

TEST_F(SbDsp, MixerReadBackPerType) {
    struct Access {
        uint8_t reg, write, read;
    };
    const Access kAccesses[] = {
        {0x02, 0x22, 0x22}, {0x22, 0xF7, 0xF7}, {0x04, 0x9C, 0x9C}, {0x06, 0x0F, 0x0A}, {0x26, 0x5A, 0x5A},
        {0x28, 0x13, 0x13}, {0x2E, 0xE1, 0xE1}, {0x0A, 0x35, 0x05}, {0x0E, 0x22, 0x33}, {0x0E, 0x00, 0x11},
        {0x00, 0x55, 0x00}, {0x3C, 0x12, 0x0A}, {0x80, 0x02, 0x02}, {0x80, 0x08, 0x08}, {0x80, 0x03, 0x01},
        {0x80, 0x00, 0x00}, {0x81, 0x22, 0x22}, {0x81, 0x0B, 0x01}, {0x81, 0xC8, 0x48}, {0x81, 0x00, 0x00},
        {0x82, 0xFF, 0x00},
    };
    for (const TypeCase& t : kTypes) {
        StartCard({std::string("type=") + t.type});
        MixerWrite(0x80, 0x04);
        EXPECT_EQ(MixerRead(0x80), 0x04);  // the configured line 7
        EXPECT_EQ(MixerRead(0x81), 0x22);  // dma 1, hdma 5
        for (const Access& a : kAccesses) {
            MixerWrite(a.reg, a.write);
            EXPECT_EQ(MixerRead(a.reg), a.read) << t.type << " register " << std::hex << int{a.reg};
        }
        IO_WriteB(SB_TEST_BASE + 4, 0x0E);
        EXPECT_EQ(IO_ReadB(SB_TEST_BASE + 4), 0x0E);  // the index reads back
    }
    // The resource registers steer the card.
    MixerWrite(0x80, 0x02);
    MixerWrite(0x81, 0x08);
    EXPECT_EQ(SB_State.irq, 5);
    EXPECT_EQ(SB_State.dma, 3);
    EXPECT_EQ(SB_State.hdma, SB_NONE);
    Dsp({0xF2});
    EXPECT_TRUE(PIC_Lines[5].requested);
    EXPECT_FALSE(PIC_Lines[7].requested);
}

TEST_F(SbDsp, InterruptFlagsAndAcknowledge) {
    StartCard();
    Dsp({0xF2});
    EXPECT_TRUE(PIC_Lines[7].requested);
    EXPECT_EQ(MixerRead(0x82), 0x01);
    IO_ReadB(SB_TEST_BASE + 0x0F);  // the 16-bit acknowledge leaves the 8-bit flag
    EXPECT_EQ(MixerRead(0x82), 0x01);
    IO_ReadB(SB_TEST_BASE + 0x0E);
    EXPECT_EQ(MixerRead(0x82), 0x00);
    // A reset lowers the line.
    Dsp({0xF2});
    Reset();
    EXPECT_FALSE(PIC_Lines[7].requested);
    EXPECT_EQ(MixerRead(0x82), 0x00);
    // Only the 16 has the 16-bit acknowledge port.
    StartCard({"type=sbpro2"});
    EXPECT_EQ(IO_ReadHandlers[0][SB_TEST_BASE + 0x0F], IO_DefaultReader);
}

// Identification through DMA: each E2h folds its parameter into the
// accumulator, and the low byte goes to memory once the channel is unmasked.
TEST_F(SbDsp, E2IdentificationThroughDma) {
    StartCard();
    const uint32_t at = 0x30000;
    const struct {
        uint8_t param, expected;
        bool reset_first;
    } kSteps[] = {{0x00, 0x40, true}, {0x00, 0xE5, false}, {0x00, 0x4E, false},
                  {0x00, 0xA8, false}, {0xFF, 0x13, true}};
    for (size_t i = 0; i < std::size(kSteps); i++) {
        const auto& s = kSteps[i];
        if (s.reset_first) Reset();
        Poke(at, {0xEE});
        ProgramDma(1, at, 1, false, false);
        Dsp({0xE2, s.param});
        EXPECT_EQ(MEM_LoadByte(at), 0xEE) << i;  // masked: nothing yet
        IO_WriteB(0x0A, 1);
        EXPECT_EQ(MEM_LoadByte(at), s.expected) << i;
        EXPECT_EQ(DMA_Channels[1].callback, nullptr) << i;
    }
    // An unmasked channel takes the byte at once.
    Reset();
    ProgramDma(1, at, 1, false);
    Dsp({0xE2, 0x00});
    EXPECT_EQ(MEM_LoadByte(at), 0x40);
}

TEST_F(SbDsp, RateCommands) {
    StartCard();
    const struct {
        std::vector<uint8_t> bytes;
        uint16_t rate;
    } kCases[] = {
        {{0x40, 0xA5}, 10989},  // 1000000 / 91
        {{0x40, 0xD3}, 22222},
        {{0x40, 0x00}, 3906},
        {{0x40, 0xFF}, 65535},  // 1000000 Hz saturates
        {{0x40, 0xF0}, 62500},
        {{0x41, 0x56, 0x22}, 22050},
        {{0x41, 0xAC, 0x44}, 44100},
        {{0x41, 0xFF, 0xFF}, 65535},
        {{0x41, 0x00, 0x00}, 3906},  // no rate of 0: the slowest the card plays
        {{0x41, 0x00, 0x01}, 3906},
        {{0x40, 0xE1}, 32258},
    };
    for (const auto& c : kCases) {
        for (uint8_t b : c.bytes) Dsp({b});
        EXPECT_EQ(SB_State.dsp_rate, c.rate) << std::hex << int{c.bytes[0]} << " " << int{c.bytes[1]};
    }
    Reset();
    EXPECT_EQ(SB_State.dsp_rate, 22050);
}

// Command 80h: an interrupt after the duration of a silent block.
TEST_F(SbDsp, SilentBlockInterrupt) {
    const struct {
        std::vector<uint8_t> rate;
        uint8_t lo, hi;
        uint64_t us;
    } kCases[] = {
        {{0x41, 0x56, 0x22}, 0, 0, 45},            // 1 x 1000000 / 22050
        {{0x41, 0x56, 0x22}, 0x13, 0x01, 12517},   // 276 samples
        {{0x41, 0x00, 0x00}, 0xFF, 0xFF, 16778289},  // 65536 at 3906 Hz: no 32-bit overflow
    };
    for (const auto& c : kCases) {
        StartCard();
        for (uint8_t b : c.rate) Dsp({b});
        TEST_Advance(100);
        Dsp({0x80, c.lo, c.hi});
        TEST_Advance(static_cast<uint32_t>(c.us - 1));
        EXPECT_FALSE(PIC_Lines[7].requested) << c.us;
        TEST_Advance(1);
        EXPECT_TRUE(PIC_Lines[7].requested) << c.us;
        EXPECT_EQ(MixerRead(0x82), 0x01);
    }
    // A reset drops the pending interrupt.
    StartCard();
    Dsp({0x80, 0xFF, 0x00});
    Reset();
    TEST_Advance(20000);
    EXPECT_FALSE(PIC_Lines[7].requested);
    // The DSP times one silent block: a new command restarts it, so a
    // program that repeats the command gets one interrupt, a block after the
    // last command, and the event queue holds one event for it.
    StartCard();
    const uint32_t before = PIC_PendingEvents();
    for (int i = 0; i < 300; i++) Dsp({0x80, 0xFF, 0x00});  // 256 samples: 11609 us
    EXPECT_EQ(PIC_PendingEvents(), before + 1);
    TEST_Advance(11608);
    EXPECT_FALSE(PIC_Lines[7].requested);
    TEST_Advance(1);
    EXPECT_TRUE(PIC_Lines[7].requested);
    EXPECT_EQ(PIC_PendingEvents(), before);
}

// Resources that name nothing: mixer 81h with no channel bits and 80h with
// no line, also after settings out of range (which fall back to the card's
// defaults). Every command that would use a channel does nothing harmful.
TEST_F(SbDsp, HostileResources) {
    for (const std::vector<std::string>& lines :
         {std::vector<std::string>{}, {"dma=255", "hdma=-1", "irq=-1"}, {"dma=9", "hdma=4", "irq=16"}}) {
        testing::internal::CaptureStdout();  // the fallbacks are logged
        StartCard(lines);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(SB_State.dma, 1);
        EXPECT_EQ(SB_State.hdma, 5);
        EXPECT_EQ(SB_State.irq, 7);
        MixerWrite(0x81, 0x00);
        EXPECT_EQ(SB_State.dma, SB_NONE);
        MixerWrite(0x81, 0x14);
        EXPECT_EQ(SB_State.dma, SB_NONE);
        EXPECT_EQ(SB_State.hdma, SB_NONE);
        MixerWrite(0x80, 0x00);
        EXPECT_EQ(SB_State.irq, SB_NONE);
        for (uint32_t ch = 0; ch < 8; ch++) DMA_Channels[ch].masked = 0;
        const std::vector<std::vector<uint8_t>> kCommands = {
            {0x14, 0x10, 0x00}, {0x48, 0x20, 0x00}, {0x1C}, {0x90}, {0x91}, {0x17, 0x10, 0x00}, {0x75, 0x10, 0x00},
            {0x77, 0x10, 0x00}, {0xB6, 0x30, 0x10, 0x00}, {0xC6, 0x00, 0x10, 0x00}, {0x24, 0x10, 0x00},
            {0xE2, 0x12}, {0xD0}, {0xD4}, {0xD6}, {0xD9}, {0xDA}, {0xF2}, {0x80, 0x01, 0x00}};
        for (const auto& c : kCommands) {
            for (uint8_t b : c) Dsp({b});
            TEST_Advance(2000);
        }
        for (uint32_t ch = 0; ch < 8; ch++) EXPECT_EQ(DMA_Channels[ch].callback, nullptr) << ch;
        EXPECT_NE(SB_State.output_mode, SB_OUTPUT_DMA);
    }
}

}  // namespace
