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
        std::ofstream(config, std::ios::app) << "[sblaster]\n" << sblaster;
        Install("sb_dos", "SBTEST.COM");
        InstallScreen();
        screen = RunToScreen({"sbtest", "set"});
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
};

TEST_F(SbE2e, DefaultCardFoundThroughBlaster) {
    std::vector<std::string> screen;
    const Found f = RunProgram("", screen);
    EXPECT_TRUE(HasLine(screen, "BLASTER=A220 I7 D1 T6")) << ScreenText();
    EXPECT_EQ(f.base, 0x220);
    EXPECT_EQ(f.irq, 7);
    EXPECT_EQ(f.dma, 1);
    EXPECT_EQ(f.type, 6);
    EXPECT_EQ(f.reset, 0xAA);
    EXPECT_EQ(f.major, 4);
    EXPECT_EQ(f.minor, 5);
    EXPECT_EQ(f.irqs, 1);
    EXPECT_LT(f.ticks, 18);
}

TEST_F(SbE2e, ConfiguredCardFoundThroughBlaster) {
    std::vector<std::string> screen;
    // The Gravis Ultrasound's default base, line and channel: the card is off.
    const Found f = RunProgram("type=sbpro2\nbase=240\nirq=5\ndma=3\n[gus]\ngus=false\n", screen);
    EXPECT_TRUE(HasLine(screen, "BLASTER=A240 I5 D3 T4")) << ScreenText();
    EXPECT_EQ(f.base, 0x240);
    EXPECT_EQ(f.irq, 5);
    EXPECT_EQ(f.dma, 3);
    EXPECT_EQ(f.reset, 0xAA);
    EXPECT_EQ(f.major, 3);
    EXPECT_EQ(f.minor, 2);
    EXPECT_EQ(f.irqs, 1);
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
