// The Hercules, CGA and Tandy machines as their programs see them: guest
// programs set the BIOS modes, program the adapters' registers through the
// ports and fill video memory with known patterns; at each of their
// screenshot requests the snapshot of the source image is compared pixel
// for pixel, and its palette colour for colour. A retrace polling loop ends
// on every machine type, at one retrace a frame.
#include <filesystem>

#include "vga_guest_util.h"

using namespace vgatest;

namespace {

uint8_t GfxByte(uint32_t y, uint32_t column, uint8_t seed) { return static_cast<uint8_t>(7 * y + 3 * column + seed); }
uint8_t CellChar(uint32_t i) { return static_cast<uint8_t>(i); }
uint8_t CellAttr(uint32_t i) { return static_cast<uint8_t>(7 * i); }

// The pixels of the graphics layouts filled with the pattern.
uint8_t Pixel2bpp(uint32_t x, uint32_t y, uint8_t seed) { return (GfxByte(y, x / 4, seed) >> (6 - 2 * (x % 4))) & 3; }
uint8_t Pixel1bpp(uint32_t x, uint32_t y, uint8_t seed) { return (GfxByte(y, x / 8, seed) >> (7 - x % 8)) & 1; }
uint8_t Pixel4bpp(uint32_t x, uint32_t y, uint8_t seed) {
    return (GfxByte(y, x / 2, seed) >> ((x % 2) ? 0 : 4)) & 15;
}
uint8_t PixelPlanePair(uint32_t x, uint32_t y, uint8_t seed) {
    const uint32_t bit = 7 - x % 8;
    return ((GfxByte(y, x / 8 * 2, seed) >> bit) & 1) | (((GfxByte(y, x / 8 * 2 + 1, seed) >> bit) & 1) << 1);
}

// How the monochrome adapter shows an attribute byte: the colours of its
// lit and unlit dots (attribute entries 0 dark, 7 normal, 15 bright), whether
// it is underlined and whether it blinks.
struct MonoLook {
    uint8_t lit, unlit;
    bool underline, blinks;
    bool operator==(const MonoLook&) const = default;
};

// Background 7 on foreground 0 is reverse video, its background bright with
// bit 7 while blinking is off; both 0 show nothing; foreground 1 is
// underlined; all else is the foreground, bright with bit 3, on black. Bit 7
// blinks while blinking is on.
MonoLook Mono(uint8_t attr, bool blinking) {
    const uint32_t fg = attr & 7, bg = (attr >> 4) & 7;
    const bool bit7 = (attr & 0x80) != 0;
    if (fg == 0 && bg == 7) return {0, static_cast<uint8_t>(bit7 && !blinking ? 15 : 7), false, bit7 && blinking};
    if (fg == 0 && bg == 0) return {0, 0, false, false};
    return {static_cast<uint8_t>((attr & 0x08) ? 15 : 7), 0, fg == 1, bit7 && blinking};
}

// The underline: the last line but one of the 14-line cell.
constexpr uint32_t kUnderlineLine = 12;

// The colour of a dot of a monochrome cell on scan line `line`, lit in the
// glyph or not, in a frame that hides blinking characters or not.
uint8_t MonoDot(const MonoLook& look, bool glyph_lit, uint32_t line, bool hidden) {
    bool lit = glyph_lit || (look.underline && line == kUnderlineLine);
    if (look.blinks && hidden) lit = false;
    return lit ? look.lit : look.unlit;
}

// A text screen of cols columns with glyphs of height lines: cell i is the
// cell at start + row x cols + col, kept to cells (the adapter's memory);
// the attributes in colour, or as the monochrome adapter shows them.
struct TextScreen {
    uint32_t cols, height, start, cells;
    const uint8_t* font;
    uint32_t font_height;
    bool mono = false;
    uint8_t operator()(uint32_t x, uint32_t y) const {
        const uint32_t i = (start + (y / height) * cols + x / 8) % cells;
        const uint32_t line = y % height;
        const uint8_t glyph = line < font_height ? font[CellChar(i) * font_height + line] : 0;
        const uint8_t attr = CellAttr(i);
        const bool lit = (glyph >> (7 - x % 8)) & 1;
        if (mono) return MonoDot(Mono(attr, false), lit, line, false);
        return lit ? attr & 15 : attr >> 4;  // blinking is off
    }
};

// PNG palette entries 0.. are the given CGA colours.
void ExpectColours(const PngImage& image, std::initializer_list<uint8_t> colours) {
    ASSERT_EQ(image.palette.size(), 256u);
    uint32_t entry = 0;
    for (uint8_t c : colours) {
        EXPECT_EQ(image.palette[entry].red, Palette_CGA16[c][0] * 4) << "entry " << entry;
        EXPECT_EQ(image.palette[entry].green, Palette_CGA16[c][1] * 4) << "entry " << entry;
        EXPECT_EQ(image.palette[entry].blue, Palette_CGA16[c][2] * 4) << "entry " << entry;
        entry++;
    }
}

class MachineProgram : public ::testing::Test {
protected:
    void Start(MachineType machine, const char* program) {
        dir = MakeTempDir();
        BootGuestMachine(machine, dir);
        ASSERT_TRUE(HARNESS_LoadCom(program));
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    // Runs the program to its next screenshot request and takes the shot
    // (the cursor hidden unless asked for); false at the program's end.
    bool Next(uint32_t expected_shot, PngImage& image, uint8_t frame_counter = 0x10) {
        if (!RunGuestUntilHalt(5000)) {
            ADD_FAILURE() << "the program did not halt";
            return false;
        }
        const uint16_t dx = static_cast<uint16_t>(CPU_State.regs[REG_EDX]);
        if (dx == 0x600D) return false;
        EXPECT_EQ(dx, expected_shot);
        image = ShotOfNextFrame(dir, frame_counter);
        ResumeGuest();
        return true;
    }
    void ExpectEnd() {
        ASSERT_TRUE(RunGuestUntilHalt(5000));
        EXPECT_EQ(CPU_State.regs[REG_EDX], 0x600Du);
        EXPECT_EQ(CPU_State.regs[REG_EAX], 0u) << "first failed check";
    }
    std::string dir;
};

}  // namespace

TEST_F(MachineProgram, CgaModesPalettesTextAnd6845) {
    Start(MACHINE_CGA, "vmach_cga");
    PngImage image;
    ASSERT_TRUE(Next(1, image));
    ExpectPixels(image, 320, 200, [](uint32_t x, uint32_t y) { return Pixel2bpp(x, y, 0); });
    ExpectColours(image, {0, 11, 13, 15});  // palette 1 with intensity
    ASSERT_TRUE(Next(2, image));
    ExpectPixels(image, 320, 200, [](uint32_t x, uint32_t y) { return Pixel2bpp(x, y, 0); });
    ExpectColours(image, {1, 2, 4, 6});  // palette 0 on blue
    ASSERT_TRUE(Next(3, image));
    ExpectPixels(image, 320, 200, [](uint32_t x, uint32_t y) { return Pixel2bpp(x, y, 0x11); });
    ExpectColours(image, {4, 11, 12, 15});  // mode 5: cyan, red, white, bright, on red
    ASSERT_TRUE(Next(4, image));
    ExpectPixels(image, 640, 200, [](uint32_t x, uint32_t y) { return Pixel1bpp(x, y, 0x22); });
    ExpectColours(image, {0, 14});
    ASSERT_TRUE(Next(5, image));
    ExpectPixels(image, 320, 200, TextScreen{40, 8, 0, 8192, INT10_Font8, 8});
    ExpectColours(image, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
    EXPECT_EQ(RENDER_State.src.dblw, 2u);
    ASSERT_TRUE(Next(6, image));
    ExpectPixels(image, 640, 200, TextScreen{80, 8, 0, 8192, INT10_Font8, 8});
    EXPECT_EQ(RENDER_State.src.dblw, 1u);
    // The start address one row down and a block cursor at row 2, column 5
    // in the foreground colour of its cell, in a frame that shows it.
    ASSERT_TRUE(Next(7, image, 0x08));
    const TextScreen screen{80, 8, 80, 8192, INT10_Font8, 8};
    ExpectPixels(image, 640, 200, [&](uint32_t x, uint32_t y) -> uint8_t {
        if (y / 8 == 2 && x / 8 == 5) return CellAttr(245) & 15;
        return screen(x, y);
    });
    ExpectEnd();
}

TEST_F(MachineProgram, HerculesTextAndBothGraphicsPages) {
    Start(MACHINE_HERCULES, "vmach_herc");
    PngImage image;
    ASSERT_TRUE(Next(1, image));
    // Every attribute byte, blinking off as the BIOS leaves it.
    ExpectPixels(image, 640, 350, TextScreen{80, 14, 0, 2000, INT10_Font14, 14, true});
    ExpectColours(image, {0, 15, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});  // attribute entry 1 is white
    ASSERT_TRUE(Next(2, image));
    ExpectPixels(image, 720, 348, [](uint32_t x, uint32_t y) {
        return static_cast<uint8_t>((GfxByte(y, x / 8, 0) >> (7 - x % 8)) & 1);
    });
    EXPECT_EQ(VGA_State.mode, VGAMODE_HERC_GFX);
    ASSERT_TRUE(Next(3, image));
    ExpectPixels(image, 720, 348, [](uint32_t x, uint32_t y) { return Pixel1bpp(x, y, 0x55); });
    ExpectEnd();
}

TEST_F(MachineProgram, HerculesTextShowsAttributesInMonochrome) {
    // The program's attributes with blinking off and on, as the monochrome
    // adapter shows them.
    const struct {
        uint8_t attr;
        MonoLook off, on;
    } rows[] = {
        {0x07, {7, 0, false, false}, {7, 0, false, false}},    // normal
        {0x0F, {15, 0, false, false}, {15, 0, false, false}},  // bright
        {0x70, {0, 7, false, false}, {0, 7, false, false}},    // reverse video
        {0x01, {7, 0, true, false}, {7, 0, true, false}},      // underline
        {0x09, {15, 0, true, false}, {15, 0, true, false}},    // bright underline
        {0x00, {0, 0, false, false}, {0, 0, false, false}},    // nothing shown
        {0x1F, {15, 0, false, false}, {15, 0, false, false}},  // no white on white
        {0x87, {7, 0, false, false}, {7, 0, false, true}},     // a dark background stays dark
        {0xF0, {0, 15, false, false}, {0, 7, false, true}},    // reverse, bright or blinking
        {0x08, {0, 0, false, false}, {0, 0, false, false}},
        {0x80, {0, 0, false, false}, {0, 0, false, false}},
        {0x88, {0, 0, false, false}, {0, 0, false, false}},
        {0x78, {0, 7, false, false}, {0, 7, false, false}},  // intensity of a dark foreground
        {0xF8, {0, 15, false, false}, {0, 7, false, true}},
        {0x8F, {15, 0, false, false}, {15, 0, false, true}},
        {0x10, {7, 0, false, false}, {7, 0, false, false}},  // foreground 0, not blank
        {0x11, {7, 0, true, false}, {7, 0, true, false}},    // foreground 1 underlines on any background
        {0x71, {7, 0, true, false}, {7, 0, true, false}},
        {0xF9, {15, 0, true, false}, {15, 0, true, true}},
    };
    const uint8_t chars[4] = {'A', 'g', 0xDB, ' '};
    const uint32_t groups = sizeof(rows) / sizeof(rows[0]);
    for (const auto& r : rows) {
        EXPECT_EQ(Mono(r.attr, false), r.off) << int(r.attr);
        EXPECT_EQ(Mono(r.attr, true), r.on) << int(r.attr);
    }
    // Row 0 holds the groups of four cells; the rest is the mode set's
    // clear screen, spaces in normal video.
    auto screen = [&](bool blinking, bool hidden, bool cursor) {
        return [=, &rows, &chars](uint32_t x, uint32_t y) -> uint8_t {
            const uint32_t cell = x / 8, line = y % 14;
            if (y / 14 != 0 || cell >= 4 * groups) return 0;
            const MonoLook look = blinking ? rows[cell / 4].on : rows[cell / 4].off;
            if (cursor && cell == 8 && (line == 11 || line == 12)) return look.lit;
            const bool lit = (INT10_Font14[chars[cell % 4] * 14 + line] >> (7 - x % 8)) & 1;
            return MonoDot(look, lit, line, hidden);
        };
    };
    Start(MACHINE_HERCULES, "vmach_hercattr");
    PngImage image;
    ASSERT_TRUE(Next(1, image, 0x10));  // a frame that would hide blinking characters
    ExpectPixels(image, 640, 350, screen(false, false, false));
    ASSERT_TRUE(Next(2, image, 0x10));
    ExpectPixels(image, 640, 350, screen(true, true, false));
    ASSERT_TRUE(Next(3, image, 0x20));
    ExpectPixels(image, 640, 350, screen(true, false, false));
    ASSERT_TRUE(Next(4, image, 0x08));  // cursor lines 11-12 in the lit colour of reverse video
    ExpectPixels(image, 640, 350, screen(true, false, true));
    ExpectEnd();
}

TEST_F(MachineProgram, TandyModesPalettesAndPages) {
    Start(MACHINE_TANDY, "vmach_tandy");
    PngImage image;
    ASSERT_TRUE(Next(1, image));
    ExpectPixels(image, 160, 200, [](uint32_t x, uint32_t y) { return Pixel4bpp(x, y, 0); });
    ExpectColours(image, {3, 8, 13, 2, 7, 12, 1, 6, 11, 0, 5, 10, 15, 4, 9, 14});
    ASSERT_TRUE(Next(2, image));
    ExpectPixels(image, 320, 200, [](uint32_t x, uint32_t y) { return Pixel4bpp(x, y, 0x44); });
    ExpectColours(image, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
    // The CPU wrote page 2 (88000h) while the CRT still shows page 0.
    ASSERT_TRUE(Next(3, image));
    ExpectPixels(image, 320, 200, [](uint32_t x, uint32_t y) { return Pixel4bpp(x, y, 0x44); });
    EXPECT_EQ(MEM_LoadByte(0x88000 + 0x2000 + 3), GfxByte(1, 3, 0x77));
    EXPECT_EQ(MEM_LoadByte(0xB8000 + 0x2000 + 3), GfxByte(1, 3, 0x77));
    EXPECT_EQ(MEM_LoadByte(0x80000 + 0x2000 + 3), GfxByte(1, 3, 0x44));
    ASSERT_TRUE(Next(4, image));
    ExpectPixels(image, 320, 200, [](uint32_t x, uint32_t y) { return Pixel4bpp(x, y, 0x77); });
    ASSERT_TRUE(Next(5, image));
    ExpectPixels(image, 640, 200, [](uint32_t x, uint32_t y) { return PixelPlanePair(x, y, 0x99); });
    ExpectColours(image, {0, 12, 10, 15});
    EXPECT_EQ(RENDER_State.src.dblw, 1u);
    ExpectEnd();
}

TEST_F(MachineProgram, FontInBlock3ThroughTheCharacterMapSelect) {
    Start(MACHINE_VGA, "vmach_font");
    auto own = [](uint32_t c, uint32_t l) { return static_cast<uint8_t>((7 * c + 13 * l) ^ (l << 4)); };
    auto screen = [&](bool map_a_only) {
        return [=](uint32_t x, uint32_t y) -> uint8_t {
            const uint32_t i = (y / 16) * 80 + x / 8, l = y % 16;
            const uint8_t attr = CellAttr(i);
            const bool own_font = !map_a_only || (attr & 0x08);
            const uint8_t glyph = own_font ? own(CellChar(i), l) : INT10_Font16[CellChar(i) * 16 + l];
            return (glyph >> (7 - x % 8)) & 1 ? attr & 15 : attr >> 4;
        };
    };
    PngImage image;
    ASSERT_TRUE(Next(1, image));
    ExpectPixels(image, 640, 400, screen(false));
    ASSERT_TRUE(Next(2, image));
    ExpectPixels(image, 640, 400, screen(true));
    ExpectEnd();
}

TEST_F(MachineProgram, ColourSixIsBrownInTextAndSixteenColourModes) {
    // Brown is (2Ah, 15h, 00h) in the DAC, as on the CGA; the picture's
    // palette holds the DAC values times 4.
    Start(MACHINE_VGA, "vmach_brown");
    const struct {
        uint32_t width, height;
    } shots[] = {{640, 400}, {640, 350}, {640, 480}};
    PngImage image;
    for (uint32_t shot = 1; shot <= 3; ++shot) {
        SCOPED_TRACE(shot);
        ASSERT_TRUE(Next(shot, image));
        ExpectPixels(image, shots[shot - 1].width, shots[shot - 1].height, [](uint32_t, uint32_t) { return 6; });
        ASSERT_EQ(image.palette.size(), 256u);
        EXPECT_EQ(image.palette[6].red, 0xA8);
        EXPECT_EQ(image.palette[6].green, 0x54);
        EXPECT_EQ(image.palette[6].blue, 0x00);
    }
    ExpectEnd();
}

TEST(MachineRetrace, PollingLoopEndsAtOneRetraceAFrame) {
    for (MachineType machine : {MACHINE_HERCULES, MACHINE_CGA, MACHINE_TANDY, MACHINE_VGA}) {
        SCOPED_TRACE(machine);
        BootGuestMachine(machine, "/nonexistent", 5000);
        ASSERT_TRUE(HARNESS_LoadCom("vmach_retrace"));
        const uint8_t frames_before = VGA_State.frameCounter;
        ASSERT_TRUE(RunGuestUntilHalt(2000)) << "the polling loop did not end";
        EXPECT_EQ(CPU_State.regs[REG_EDX], 0x600Du);
        EXPECT_EQ(CPU_State.regs[REG_ECX], 10u);
        EXPECT_GT(CPU_State.regs[REG_ESI], 0u) << "no read saw the display drawn";
        EXPECT_GT(CPU_State.regs[REG_EDI], 0u) << "no read saw the display blanked";
        const uint8_t frames = static_cast<uint8_t>(VGA_State.frameCounter - frames_before);
        EXPECT_GE(frames, 10);
        EXPECT_LE(frames, 12);
    }
}

TEST(MachineBios, ServicesOfTheVgaBiosLeaveTheOlderAdaptersAlone) {
    const struct {
        MachineType machine;
        uint32_t height, char_height;
    } cases[] = {{MACHINE_HERCULES, 350, 14}, {MACHINE_CGA, 200, 8}, {MACHINE_TANDY, 200, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.machine);
        BootGuestMachine(c.machine, "/nonexistent", 5000);
        ASSERT_TRUE(HARNESS_LoadCom("vmach_bios"));
        ASSERT_TRUE(RunGuestUntilHalt(2000));
        EXPECT_EQ(CPU_State.regs[REG_EDX], 0x600Du);
        EXPECT_EQ(CPU_State.regs[REG_EAX], 0u) << "first failed check";
        RunMs(120);
        EXPECT_EQ(VGA_State.draw.height, c.height);
        EXPECT_EQ(VGA_State.draw.charHeight, c.char_height);
        EXPECT_EQ(RENDER_State.src.height, c.height);
    }
}

TEST(MachineAspect, ModesOfOneSizeKeepTheirOwnShape) {
    // With aspect correction: text cells are square (400 lines), 320x200
    // graphics follow the 6845's 57 x 262 character frame (456 lines).
    BootGuestMachine(MACHINE_CGA, "/nonexistent", 5000);
    RENDER_State.aspect = true;
    ASSERT_TRUE(HARNESS_LoadCom("vmach_aspect"));
    const uint32_t heights[] = {400, 456, 400};
    for (uint32_t shot = 1; shot <= 3; shot++) {
        ASSERT_TRUE(RunGuestUntilHalt(2000));
        ASSERT_EQ(CPU_State.regs[REG_EDX] & 0xFFFF, shot);
        RunMs(120);
        EXPECT_EQ(RENDER_State.out.width, 640u) << shot;
        EXPECT_EQ(RENDER_State.out.height, heights[shot - 1]) << shot;
        ResumeGuest();
    }
    ASSERT_TRUE(RunGuestUntilHalt(2000));
    EXPECT_EQ(CPU_State.regs[REG_EDX], 0x600Du);
}
