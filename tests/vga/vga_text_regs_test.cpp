// Text modes reprogrammed through the ports: vga_text_regs.com sets a BIOS
// text mode, fills the screen with the cell pattern and changes the cell
// width (8 or 9 dots, the dot clock halved or not), the cell height and
// double scan, the row offset and the display start. Each screenshot,
// widened and heightened by the render stage's doubling into the picture
// the monitor shows, is compared pixel for pixel with the picture those
// registers give on the adapter: the cells of the ROM font in their
// attribute colours. vga_text40.com reaches one such screen, 40 columns of
// double-scanned 8-line cells at half the dot clock, in many ways.
#include <filesystem>

#include "../cpu/cores.h"
#include "vga_guest_util.h"

using namespace vgatest;

namespace {

// The picture of a text screen of 400 scan lines, as the registers define
// it: cols characters a row (CRTC 01h + 1) of `dots` dots (8, or 9 with
// sequencer 01h bit 0 clear), each dot `dot_pixels` pixels wide (2 at the
// halved dot clock); rows of `lines` scan lines (CRTC 09h bits 0-4 + 1),
// each shown twice when double-scanned; `stride` characters from one row to
// the next (CRTC 13h x 2) from character `start` on. The ninth dot repeats
// the eighth for the line-drawing characters C0h-DFh while line graphics
// are on, and shows the background otherwise. The glyphs are those of the
// ROM font the program loaded (8x16 unless it chose another).
struct TextPicture {
    uint32_t cols, dots, dot_pixels, lines;
    bool double_scan;
    uint32_t stride, start;
    bool line_graphics;
    const uint8_t* font = INT10_Font16;
    uint32_t font_height = 16;

    uint32_t Width() const { return cols * dots * dot_pixels; }
    static constexpr uint32_t kHeight = 400;

    uint8_t operator()(uint32_t x, uint32_t y) const {
        const uint32_t dot = x / dot_pixels, col = dot / dots, in_cell = dot % dots;
        const uint32_t row_scan = double_scan ? y / 2 : y;
        const uint32_t row = row_scan / lines, line = row_scan % lines;
        const uint32_t i = start + row * stride + col;  // the program's pattern
        const uint8_t chr = static_cast<uint8_t>(i), attr = static_cast<uint8_t>(7 * i);
        const uint8_t glyph = line < font_height ? font[chr * font_height + line] : 0;
        bool lit;
        if (in_cell < 8)
            lit = (glyph >> (7 - in_cell)) & 1;
        else
            lit = line_graphics && chr >= 0xC0 && chr <= 0xDF && (glyph & 1);
        return lit ? attr & 15 : attr >> 4;  // blinking is off
    }
};

// The screenshot (the source image) must show the picture once the render
// stage has doubled it as the adapter asked.
void ExpectPicture(const PngImage& image, const TextPicture& picture) {
    const uint32_t dblw = RENDER_State.src.dblw, dblh = RENDER_State.src.dblh;
    ASSERT_EQ(image.width * dblw, picture.Width());
    ASSERT_EQ(image.height * dblh, TextPicture::kHeight);
    uint32_t wrong = 0;
    for (uint32_t y = 0; y < TextPicture::kHeight; y++) {
        for (uint32_t x = 0; x < picture.Width(); x++) {
            const uint8_t want = picture(x, y), got = image.At(x / dblw, y / dblh);
            if (want != got && wrong++ < 5)
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << int(got) << " not " << int(want);
        }
    }
    EXPECT_EQ(wrong, 0u);
}

}  // namespace

TEST(VgaTextRegisters, ProgramShowsTheCellsItsRegistersDefine) {
    const std::string dir = MakeTempDir();
    BootGuestMachine(MACHINE_VGA, dir);
    ASSERT_TRUE(HARNESS_LoadCom("vga_text_regs"));
    const struct {
        const char* what;
        TextPicture picture;
    } shots[] = {
        {"40 columns of double-scanned 8-line cells at half the dot clock", {40, 8, 2, 8, true, 40, 0, true}},
        {"9-dot cells at half the dot clock", {40, 9, 2, 8, true, 40, 0, true}},
        {"14-line cells double-scanned", {40, 8, 2, 14, true, 40, 0, true}},
        {"14-line cells", {40, 8, 2, 14, false, 40, 0, true}},
        {"16-line cells double-scanned", {40, 8, 2, 16, true, 40, 0, true}},
        {"a virtual screen of 64 columns from row 1, column 3", {40, 8, 2, 16, false, 64, 67, true}},
        {"80 columns of double-scanned 8-line cells", {80, 8, 1, 8, true, 80, 0, true}},
        {"9-dot cells at the full dot clock, line graphics on", {80, 9, 1, 16, false, 80, 0, true}},
        {"line graphics off", {80, 9, 1, 16, false, 80, 0, false}},
    };
    uint32_t shot = 0;
    for (const auto& s : shots) {
        SCOPED_TRACE(s.what);
        ASSERT_TRUE(RunGuestUntilHalt(5000));
        ASSERT_EQ(CPU_State.regs[REG_EDX] & 0xFFFF, ++shot);
        const PngImage image = ShotOfNextFrame(dir, 0x10);
        ExpectPicture(image, s.picture);
        ResumeGuest();
    }
    ASSERT_TRUE(RunGuestUntilHalt(5000));
    EXPECT_EQ(CPU_State.regs[REG_EDX], 0x600Du);
    std::filesystem::remove_all(dir);
}

// The 40-column screen of 16x16-pixel cells as programs reach it (each way
// is a step of vga_text40.com): whatever the way, the screenshot is the
// picture of 40 columns of 8x8 glyphs, 8 dots at half the dot clock and
// double-scanned, in the glyphs of the font the step loaded. The steps run
// on both decoder cores (word and string OUTs among them).
class VgaTextForty : public HarnessCores {};
HARNESS_ON_EVERY_CORE(VgaTextForty);

TEST_P(VgaTextForty, ScreenOfEveryWayProgramsReachIt) {
    const std::string dir = MakeTempDir();
    BootGuestMachine(MACHINE_VGA, dir);
    ASSERT_TRUE(HARNESS_LoadCom("vga_text40"));
    struct Font {
        const uint8_t* glyphs;
        uint32_t height;
    };
    const Font rom16{INT10_Font16, 16}, rom14{INT10_Font14, 14}, rom8{INT10_Font8, 8};
    const struct {
        const char* what;
        Font font;
    } steps[] = {
        {"byte-wise writes in another order, no synchronous reset", rom16},
        {"a frame between the writes", rom16},
        {"the timing recalculated between the writes", rom16},
        {"mode 01h set keeping video memory", rom16},
        {"mode 00h", rom16},
        {"mode 01h after mode 13h", rom16},
        {"mode 01h after a VESA mode", rom16},
        {"the 8x8 font service first", rom8},
        {"the 8x14 font service first", rom14},
        {"the 8x16 font service first", rom16},
        {"a font loaded through AX=1110h", rom8},
        {"a font copied into plane 2 by the program", rom8},
        {"the 8x8 font pointer service", rom16},
        {"blink and overscan services, then the CGA mode port", rom16},
        {"a whole CRTC table after mode 01h", rom16},
        {"a whole CRTC table after mode 03h, without a mode set", rom16},
        {"the 28 MHz clock selected", rom16},
        {"attribute mode control 00h", rom16},
        {"the registers written by REP OUTSW", rom16},
    };
    uint32_t shot = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        ASSERT_TRUE(RunGuestUntilHalt(5000));
        ASSERT_EQ(CPU_State.regs[REG_EDX] & 0xFFFF, ++shot);
        TextPicture picture{40, 8, 2, 8, true, 40, 0, true};
        picture.font = s.font.glyphs;
        picture.font_height = s.font.height;
        ExpectPicture(ShotOfNextFrame(dir, 0x10), picture);
        ResumeGuest();
    }
    ASSERT_TRUE(RunGuestUntilHalt(5000));
    EXPECT_EQ(CPU_State.regs[REG_EDX], 0x600Du);
    EXPECT_EQ(CPU_State.regs[REG_EAX], 0u) << "first failed check";
    EXPECT_EQ(CPU_State.regs[REG_EBX], 7u);
    std::filesystem::remove_all(dir);
}

