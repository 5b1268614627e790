// What the video BIOS puts on the screen: screenshots of the adapter's output
// after BIOS mode sets, text drawn with the ROM fonts, and font loads that
// change the number of rows.
#include "int10_test_util.h"

namespace {

using int10test::PngImage;
using int10test::Shot;

std::string Boot() {
    const std::string dir = int10test::MakeSnapDir();
    int10test::Boot(dir.c_str());
    return dir;
}

TEST(Int10Screen, ModeSetsGiveTheirScreenSizes) {
    const std::string dir = Boot();
    struct Case {
        uint16_t mode;
        uint32_t width, height;
    } cases[] = {{0x03, 640, 400}, {0x06, 640, 200}, {0x0D, 320, 200}, {0x12, 640, 480}, {0x13, 320, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_TRUE(INT10_EnterMode(c.mode));
        const PngImage image = Shot(dir);
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
    }
    rmdir(dir.c_str());
}

// Compares the cell at (column, row) of an 8-dot text screenshot with a glyph.
void ExpectGlyph(const PngImage& image, uint32_t column, uint32_t row, const uint8_t* glyph,
                 uint32_t height, uint8_t fg, uint8_t bg) {
    for (uint32_t y = 0; y < height; y++)
        for (uint32_t x = 0; x < 8; x++) {
            const uint8_t want = (glyph[y] & (0x80 >> x)) ? fg : bg;
            ASSERT_EQ(image.pixels[(row * height + y) * image.width + column * 8 + x], want)
                << "line " << y << " pixel " << x;
        }
}

TEST(Int10Screen, TextIsDrawnWithTheRomFontAndFontLoadsChangeTheRows) {
    const std::string dir = Boot();
    ASSERT_TRUE(INT10_EnterMode(0x03));
    const char text[] = "Az09\x01\xB3\xDB\xE1";
    for (uint32_t i = 0; text[i]; i++) INT10_WriteCharAt(static_cast<uint8_t>(i), 0, 0, text[i], 0x1E, true);
    INT10_WriteCharAt(0, 24, 0, 'g', 0x07, true);
    INT10_PlaceCursor(10, 40, 0);  // the cursor away from the cells compared
    PngImage image = Shot(dir);
    ASSERT_EQ(image.width, 640u);
    ASSERT_EQ(image.height, 400u);
    for (uint32_t i = 0; text[i]; i++) {
        SCOPED_TRACE(i);
        ExpectGlyph(image, i, 0, INT10_Font16 + static_cast<uint8_t>(text[i]) * 16, 16, 0x0E, 0x01);
    }
    ExpectGlyph(image, 0, 24, INT10_Font16 + 'g' * 16, 16, 0x07, 0x00);

    // AX=1112h: the 8x8 font gives 50 rows; the cell at row 49 shows an 8x8 glyph.
    set_ax(0x1112);
    INT10_Handler();
    EXPECT_EQ(MEM_LoadByte(0x484), 49);
    INT10_WriteCharAt(1, 49, 0, 'W', 0x0F, true);
    image = Shot(dir);
    ASSERT_EQ(image.height, 400u);
    ExpectGlyph(image, 1, 49, INT10_Font8 + 'W' * 8, 8, 0x0F, 0x00);
    ExpectGlyph(image, 0, 0, INT10_Font8 + 'A' * 8, 8, 0x0E, 0x01);
    rmdir(dir.c_str());
}

TEST(Int10Screen, Mode6DrawsTwoColourPixels) {
    const std::string dir = Boot();
    ASSERT_TRUE(INT10_EnterMode(0x06));
    for (uint16_t x = 0; x < 640; x += 3) INT10_PutPixel(x, 7, 0, 1);
    INT10_PutPixel(639, 199, 0, 1);
    const PngImage image = Shot(dir);
    ASSERT_EQ(image.width, 640u);
    ASSERT_EQ(image.height, 200u);
    for (uint32_t x = 0; x < 640; x++) {
        const bool lit = image.pixels[7 * 640 + x] != 0;
        ASSERT_EQ(lit, x % 3 == 0) << x;
        ASSERT_EQ(image.pixels[6 * 640 + x], 0) << x;
    }
    EXPECT_NE(image.pixels[199 * 640 + 639], 0);
    rmdir(dir.c_str());
}

}  // namespace
