// Mode determination and frame timing from the registers, frame events and
// timing values that must be ignored.
#include "vga_test_util.h"

using namespace vgatest;

namespace {

void Seq(uint8_t index, uint8_t value) { OutIndexed(0x3C4, index, value); }
void Crtc(uint8_t index, uint8_t value) { OutIndexed(0x3D4, index, value); }

}  // namespace

TEST(VgaTiming, StandardModes) {
    struct Case {
        const char* name;
        const ModeRegs* mode;
        int seq01;      // -1: as in the register set
        uint8_t cr09;   // 0: as in the register set
        VGA_Mode type;
        uint32_t width, height, dblw, dblh, period, char_height;
    } cases[] = {
        {"13h", &kMode13, -1, 0, VGAMODE_VGA256, 320, 200, 2, 2, 14285, 2},
        {"12h", &kMode12, -1, 0, VGAMODE_EGA16, 640, 480, 1, 1, 16666, 1},
        {"03h", &kMode03, -1, 0, VGAMODE_TEXT, 640, 400, 1, 1, 14285, 16},
        // Halved dot clock: the horizontal total doubles, 35 frames a second.
        {"13h, seq 01h bit 3", &kMode13, 0x09, 0, VGAMODE_VGA256, 320, 200, 2, 2, 28571, 2},
        {"40-column text", &kMode03, 0x09, 0, VGAMODE_TEXT, 640, 400, 2, 1, 28571, 16},
        {"text, 32-line characters", &kMode03, -1, 0x5F, VGAMODE_TEXT, 640, 400, 1, 1, 14285, 32},
        {"text, double scan", &kMode03, -1, 0xCF, VGAMODE_TEXT, 640, 200, 1, 2, 14285, 16},
        // 9-dot characters: 9 pixels a cell, the character clock a ninth of
        // the dot clock (62 frames a second, 31 at the halved dot clock).
        {"text, 9-dot characters", &kMode03, 0x00, 0, VGAMODE_TEXT, 720, 400, 1, 1, 16129, 16},
        {"text, 9-dot, seq 01h bit 3", &kMode03, 0x08, 0, VGAMODE_TEXT, 720, 400, 2, 1, 32258, 16},
    };
    for (const Case& c : cases) {
        Boot();
        SetMode(*c.mode);
        if (c.seq01 >= 0) Seq(0x01, static_cast<uint8_t>(c.seq01));
        if (c.cr09) Crtc(0x09, c.cr09);
        RunMs(60);
        const VGA_DrawState& d = VGA_State.draw;
        EXPECT_EQ(VGA_State.mode, c.type) << c.name;
        EXPECT_EQ(d.width, c.width) << c.name;
        EXPECT_EQ(d.height, c.height) << c.name;
        EXPECT_EQ(d.linesTotal, c.height) << c.name;
        EXPECT_EQ(RENDER_State.src.dblw, c.dblw) << c.name;
        EXPECT_EQ(RENDER_State.src.dblh, c.dblh) << c.name;
        EXPECT_EQ(d.framePeriod, c.period) << c.name;
        EXPECT_EQ(d.charHeight, c.char_height) << c.name;
        EXPECT_LT(d.retraceOffset, d.framePeriod) << c.name;
    }
}

TEST(VgaTiming, Mode13AspectAndRowAdvance) {
    BootOptions o;
    o.aspect = true;
    Boot(o);
    SetMode(kMode13);
    RunMs(60);
    EXPECT_DOUBLE_EQ(RENDER_State.src.ratio, (100.0 / 449.0) / (100.0 / 525.0));
    EXPECT_EQ(VGA_State.draw.addressAdd, 80u);  // offset 28h, in groups of 4 pixels
    Crtc(0x13, 0x50);
    EXPECT_EQ(VGA_State.draw.addressAdd, 160u);
}

TEST(VgaTiming, ModeDetermination) {
    Boot();
    SetMode(kMode13);
    struct Step {
        uint8_t attr10, cr17, gfx05, s3_67;
        VGA_Mode expected;
    } steps[] = {
        {0x41, 0xA3, 0x40, 0x00, VGAMODE_VGA256}, {0x01, 0xA3, 0x40, 0x00, VGAMODE_EGA16},
        {0x00, 0xA3, 0x40, 0x00, VGAMODE_TEXT},   {0x01, 0xA2, 0x20, 0x00, VGAMODE_CGA4},
        {0x01, 0xA2, 0x00, 0x00, VGAMODE_CGA2},   {0x01, 0xA2, 0x00, 0x10, VGAMODE_LIN8},
        {0x01, 0xA2, 0x00, 0x20, VGAMODE_LIN8},  // other pixel formats leave the mode
    };
    for (const Step& s : steps) {
        OutAttr(0x30, s.attr10);
        Crtc(0x17, s.cr17);
        OutIndexed(0x3CE, 0x05, s.gfx05);
        Crtc(0x67, s.s3_67);
        EXPECT_EQ(VGA_State.mode, s.expected) << int(s.attr10) << " " << int(s.s3_67);
    }
}

TEST(VgaTiming, RetraceLatchesTheDisplayStart) {
    Boot();
    SetMode(kMode13);
    RunMs(60);
    Crtc(0x0C, 0x12);
    Crtc(0x0D, 0x34);
    EXPECT_EQ(VGA_State.displayStart, 0x1234u);
    EXPECT_NE(VGA_State.latchedStart, 0x1234u);
    // Within one frame period the retrace starts and latches the new start.
    bool saw_retrace = false;
    for (int i = 0; i < 20 && !saw_retrace; i++) {
        RunMs(1);
        saw_retrace = (In(0x3DA) & 0x08) != 0;
    }
    EXPECT_TRUE(saw_retrace);
    EXPECT_EQ(VGA_State.latchedStart, 0x1234u);
}

TEST(VgaTiming, UnusableTimingIsIgnored) {
    struct Case {
        const char* name;
        uint8_t seq12, seq13, cr00, cr06, cr07;
    } cases[] = {
        // The slowest dot clock: no whole frame per second.
        {"frame rate 0", 0xFF, 0x00, 0x5F, 0xBF, 0x1F},
        // The fastest dot clock with the smallest totals: millions of frames.
        {"frame rate far too high", 0x00, 0x7F, 0x00, 0x00, 0x00},
    };
    for (const Case& c : cases) {
        Boot();
        SetMode(kMode13);
        RunMs(60);
        const VGA_DrawState before = VGA_State.draw;
        ASSERT_EQ(before.framePeriod, 14285u);
        Seq(0x08, 0x06);
        Seq(0x12, c.seq12);
        Seq(0x13, c.seq13);
        Out(0x3C2, 0x63 | 0x0C);  // clock slot 3
        Crtc(0x11, 0x0E);         // lift the write protection of 00h-07h
        Crtc(0x00, c.cr00);
        Crtc(0x06, c.cr06);
        Crtc(0x07, c.cr07);
        Crtc(0x01, 0x4E);
        RunMs(200);  // runs in bounded time: no event storm
        ASSERT_EQ(VGA_State.crtc.reg[0x06], c.cr06) << c.name;  // the timing really was programmed
        EXPECT_EQ(VGA_State.draw.framePeriod, before.framePeriod) << c.name;
        EXPECT_EQ(VGA_State.draw.retraceOffset, before.retraceOffset) << c.name;
        EXPECT_LT(PIC_PendingEvents(), 8u) << c.name;
        EXPECT_EQ(VGA_State.draw.width, 320u) << c.name;
    }
}

TEST(VgaTiming, CgaTextFromThe6845Values) {
    BootOptions o;
    o.machine = MACHINE_CGA;
    Boot(o);
    // 80x25 as the BIOS programs it: R0, R4 and R9 hold the total minus one.
    const uint8_t regs[10] = {113, 80, 90, 10, 31, 6, 25, 28, 2, 7};
    for (uint8_t i = 0; i < 10; i++) OutIndexed(0x3D4, i, regs[i]);
    Out(0x3D8, 0x09);  // 80 columns (the fast character clock), text, video on
    RunMs(60);
    ASSERT_EQ(VGA_State.mode, VGAMODE_CGA_TEXT);
    const VGA_DrawState& d = VGA_State.draw;
    EXPECT_EQ(d.width, 640u);
    EXPECT_EQ(d.height, 200u);
    EXPECT_EQ(d.linesPerRow, 8u);
    EXPECT_EQ(d.addressAdd, 160u);
    // 114 characters of 262 lines (32 rows of 8 and 6): 59 frames a second,
    // the vertical retrace from line 224 on.
    EXPECT_EQ(d.framePeriod, 1000000u / (1789772u / (262u * 114u)));
    EXPECT_EQ(d.retraceOffset, static_cast<uint32_t>(1000000.0 / 59 / 262 * 224));
    EXPECT_EQ(RENDER_State.src.dblw, 1u);
    EXPECT_EQ(RENDER_State.src.dblh, 2u);
    // The window at B8000h shows video memory.
    MEM_StoreByte(0xB8001, 0x1E);
    EXPECT_EQ(VGA_State.memory[1], 0x1E);
}
