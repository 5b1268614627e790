// The Sound Blaster in the whole program: the BLASTER line of AUTOEXEC.BAT
// by configuration, and a DOS program that finds the card through it,
// identifies it and plays a block with its interrupt.
#include "../e2e/e2e.h"

namespace e2e {
namespace {

struct Found {
    uint16_t base = 0;
    uint8_t irq = 0, dma = 0, type = 0, reset = 0, major = 0, minor = 0, irqs = 0;
    uint16_t ticks = 0;
};

class SbE2e : public E2eTest {
protected:
    Found RunProgram(const std::string& sblaster, std::vector<std::string>& screen) {
        std::ofstream(config) << "[mixer]\nnosound=true\n[sblaster]\n" << sblaster;
        std::filesystem::remove(drive + "SB.BIN");
        Install("sb_dos", "SBTEST.COM");
        InstallScreen();
        last = Run({"sbtest", "set", "screen", "exit"});
        EXPECT_EQ(last.status, 0) << last.log;
        EXPECT_FALSE(last.timed_out);
        screen = ScreenRows();
        const std::string b = Read("SB.BIN");
        Found f;
        EXPECT_EQ(b.size(), 11u);
        if (b.size() < 11) return f;
        auto byte = [&](size_t i) { return static_cast<uint8_t>(b[i]); };
        f = {static_cast<uint16_t>(byte(0) | byte(1) << 8), byte(2), byte(3), byte(4), byte(5), byte(6), byte(7),
             byte(8), static_cast<uint16_t>(byte(9) | byte(10) << 8)};
        return f;
    }
    static bool HasLine(const std::vector<std::string>& screen, const std::string& line) {
        return std::find(screen.begin(), screen.end(), line) != screen.end();
    }
    RunResult last;
};

// The program finds, identifies and hears the card of each configuration.
TEST_F(SbE2e, CardFoundThroughBlaster) {
    const struct {
        const char* config;
        const char* line;
        Found card;
    } kCases[] = {
        {"", "BLASTER=A220 I7 D1 T6", {0x220, 7, 1, 6, 0xAA, 4, 5, 1, 0}},
        // The Gravis Ultrasound's default base, line and channel: that card is off.
        {"type=sbpro2\nbase=240\nirq=5\ndma=3\n[gus]\ngus=false\n", "BLASTER=A240 I5 D3 T4",
         {0x240, 5, 3, 4, 0xAA, 3, 2, 1, 0}},
        {"type=sb1\nirq=10\n", "BLASTER=A220 I10 D1 T1", {0x220, 10, 1, 1, 0xAA, 1, 1, 1, 0}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.line);
        std::vector<std::string> screen;
        const Found f = RunProgram(c.config, screen);
        EXPECT_TRUE(HasLine(screen, c.line)) << ScreenText();
        const Found& e = c.card;
        EXPECT_EQ(f.base, e.base);
        EXPECT_EQ(f.irq, e.irq);
        EXPECT_EQ(f.dma, e.dma);
        EXPECT_EQ(f.type, e.type);
        EXPECT_EQ(f.reset, e.reset);
        EXPECT_EQ(f.major, e.major);
        EXPECT_EQ(f.minor, e.minor);
        EXPECT_EQ(f.irqs, e.irqs);
        EXPECT_LT(f.ticks, 18);  // long before the program's timeout
    }
}

// Settings no card has: each is named in the log with the default taken
// instead, and the program finds, identifies and hears the default card.
// (A base of 1Ch put the mixer on the interrupt controller, and the first
// wait for an interrupt never ended.)
TEST_F(SbE2e, BadSettingsFallBackToTheDefaultCard) {
    const struct {
        const char* config;
        std::vector<std::string> logs;
    } kCases[] = {
        {"base=1c\nirq=-1\ndma=4\nhdma=-1\n",
         {"SBLASTER:base 1c is not valid, using 220", "SBLASTER:irq -1 is not valid, using 7",
          "SBLASTER:dma 4 is not valid, using 1", "SBLASTER:hdma -1 is not valid, using 5"}},
        {"base=0\nirq=2147483648\ndma=-1\nhdma=8\n",
         {"SBLASTER:base 0 is not valid, using 220", "SBLASTER:irq 2147483648 is not valid, using 7",
          "SBLASTER:dma -1 is not valid, using 1", "SBLASTER:hdma 8 is not valid, using 5"}},
        {"base=-1\nirq=99999999999999\n",
         {"SBLASTER:base -1 is not valid, using 220", "SBLASTER:irq 99999999999999 is not valid, using 7"}},
        {"irq=0\n", {"SBLASTER:irq 0 is not valid, using 7"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.config);
        std::vector<std::string> screen;
        const Found f = RunProgram(c.config, screen);
        for (const std::string& line : c.logs) EXPECT_NE(last.log.find(line + "\n"), std::string::npos) << last.log;
        EXPECT_TRUE(HasLine(screen, "BLASTER=A220 I7 D1 T6")) << ScreenText();
        EXPECT_EQ(f.base, 0x220);
        EXPECT_EQ(f.irq, 7);
        EXPECT_EQ(f.dma, 1);
        EXPECT_EQ(f.reset, 0xAA);
        EXPECT_EQ(f.major, 4);
        EXPECT_EQ(f.irqs, 1);
    }
}

TEST_F(SbE2e, NoCardNoBlaster) {
    std::vector<std::string> screen;
    const Found f = RunProgram("type=none\n", screen);
    for (const std::string& row : screen) EXPECT_EQ(row.find("BLASTER"), std::string::npos) << row;
    EXPECT_EQ(f.base, 0);
    EXPECT_EQ(f.reset, 0);
}

}  // namespace
}  // namespace e2e
