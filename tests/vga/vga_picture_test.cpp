// The picture oracle: registers and video memory are programmed as guest
// code would, a screenshot of the source image is taken through the frame
// events, decoded with libpng and compared pixel for pixel (and colour for
// colour) with the image the programmed memory must give.
#include <filesystem>

#include "vga_test_util.h"

using namespace vgatest;

namespace {

// Boots with the snapshot directory in a fresh temporary directory.
std::string BootWithSnapdir() {
    const std::string dir = MakeTempDir();
    BootOptions o;
    o.snapdir = dir;
    Boot(o);
    return dir;
}

// Takes the next snapshot and decodes it.
PngImage Snapshot(const std::string& dir, int number) {
    RENDER_RequestSnapshot();
    RunMs(40);
    char name[32];
    std::snprintf(name, sizeof(name), "/snap%04d.png", number);
    PngImage image;
    EXPECT_TRUE(ReadPng(dir + name, image)) << dir + name;
    EXPECT_EQ(image.colour_type, PNG_COLOR_TYPE_PALETTE);
    EXPECT_EQ(image.bit_depth, 8);
    EXPECT_EQ(image.palette.size(), 256u);
    return image;
}

// PNG palette entry i must be DAC entry dac * 4.
void ExpectColour(const PngImage& image, uint32_t i, uint8_t dac) {
    const VGA_DacEntry& e = VGA_State.dac.rgb[dac];
    EXPECT_EQ(image.palette[i].red, e.red * 4) << i;
    EXPECT_EQ(image.palette[i].green, e.green * 4) << i;
    EXPECT_EQ(image.palette[i].blue, e.blue * 4) << i;
}

uint8_t Pattern13(uint32_t x, uint32_t y) { return static_cast<uint8_t>(x * 3 + y * 5 + ((x * y) >> 4)); }
uint8_t Pattern12(uint32_t x, uint32_t y) { return static_cast<uint8_t>(((x >> 3) ^ (y >> 2) ^ x) & 15); }
uint8_t Glyph(uint32_t c, uint32_t l) { return static_cast<uint8_t>((c * 7 + l * 13) ^ (l << 4) ^ (c >> 3)); }

void ProgramDac(uint32_t count) {
    for (uint32_t i = 0; i < count; i++)
        SetDac(static_cast<uint8_t>(i), i & 63, ((i >> 2) ^ 0x15) & 63, (255 - i) & 63);
}

}  // namespace

TEST(VgaPicture, Mode13PatternAndSplitScreen) {
    const std::string dir = BootWithSnapdir();
    SetMode(kMode13);
    ProgramDac(256);
    for (uint32_t y = 0; y < 200; y++)
        for (uint32_t x = 0; x < 320; x++) MEM_StoreByte(0xA0000 + y * 320 + x, Pattern13(x, y));
    RunMs(60);
    PngImage image = Snapshot(dir, 0);
    ExpectPixels(image, 320, 200, Pattern13);
    for (uint32_t i = 0; i < 256; i++) ExpectColour(image, i, static_cast<uint8_t>(i));

    // Display start one line down (80 groups of 4 pixels) and a split at
    // scan line 200, output line 100: the lower half starts at address 0.
    OutIndexed(0x3D4, 0x0C, 0x00);
    OutIndexed(0x3D4, 0x0D, 80);
    OutIndexed(0x3D4, 0x18, 200);
    OutIndexed(0x3D4, 0x07, 0x0F);  // line compare bit 8 clear
    OutIndexed(0x3D4, 0x09, 0x01);  // and bit 9
    RunMs(60);
    image = Snapshot(dir, 1);
    ExpectPixels(image, 320, 200, [](uint32_t x, uint32_t y) {
        return y < 100 ? Pattern13(x, y + 1) : Pattern13(x, y - 100);
    });
    std::filesystem::remove_all(dir);
}

TEST(VgaPicture, Planar640x480) {
    const std::string dir = BootWithSnapdir();
    SetMode(kMode12);
    ProgramDac(64);
    for (uint32_t p = 0; p < 4; p++) {
        OutIndexed(0x3C4, 0x02, static_cast<uint8_t>(1 << p));
        for (uint32_t y = 0; y < 480; y++) {
            for (uint32_t xb = 0; xb < 80; xb++) {
                uint8_t bits = 0;
                for (uint32_t k = 0; k < 8; k++) bits |= ((Pattern12(xb * 8 + k, y) >> p) & 1) << (7 - k);
                MEM_StoreByte(0xA0000 + y * 80 + xb, bits);
            }
        }
    }
    RunMs(60);
    const PngImage image = Snapshot(dir, 0);
    ExpectPixels(image, 640, 480, Pattern12);
    for (uint32_t i = 0; i < 16; i++) ExpectColour(image, i, kMode12.attr[i]);

    // Horizontal panning by 3 pixels.
    OutAttr(0x33, 3);
    RunMs(20);
    const PngImage panned = Snapshot(dir, 1);
    ExpectPixels(panned, 640, 480, [](uint32_t x, uint32_t y) {
        if (x < 637) return Pattern12(x + 3, y);
        return y < 479 ? Pattern12(x - 637, y + 1) : uint8_t{0};  // past the written area
    });
    std::filesystem::remove_all(dir);
}

TEST(VgaPicture, TextWithOwnFont) {
    const std::string dir = BootWithSnapdir();
    SetMode(kMode03);
    ProgramDac(64);
    // Load the font into plane 2 as a font loader does: plane 2 only,
    // sequential access through the 64 KB window at A0000h.
    OutIndexed(0x3C4, 0x02, 0x04);
    OutIndexed(0x3C4, 0x04, 0x07);
    OutIndexed(0x3CE, 0x05, 0x00);
    OutIndexed(0x3CE, 0x06, 0x04);
    for (uint32_t c = 0; c < 256; c++)
        for (uint32_t l = 0; l < 32; l++) MEM_StoreByte(0xA0000 + c * 32 + l, Glyph(c, l));
    OutIndexed(0x3C4, 0x02, 0x03);
    OutIndexed(0x3C4, 0x04, 0x03);
    OutIndexed(0x3CE, 0x05, 0x10);
    OutIndexed(0x3CE, 0x06, 0x0E);
    auto chr = [](uint32_t col, uint32_t row) { return static_cast<uint8_t>(row * 80 + col); };
    auto attr = [](uint32_t col, uint32_t row) { return static_cast<uint8_t>(row * 16 + col * 3); };
    for (uint32_t row = 0; row < 25; row++)
        for (uint32_t col = 0; col < 80; col++)
            MEM_StoreWord(0xB8000 + (row * 80 + col) * 2, static_cast<uint16_t>(attr(col, row) << 8 | chr(col, row)));
    RunMs(60);
    const PngImage image = Snapshot(dir, 0);
    // Blinking is off: background colours 8-15 stay as they are.
    ExpectPixels(image, 640, 400, [&](uint32_t x, uint32_t y) {
        const uint32_t col = x / 8, row = y / 16;
        const uint8_t a = attr(col, row);
        const bool set = (Glyph(chr(col, row), y % 16) >> (7 - x % 8)) & 1;
        return static_cast<uint8_t>(set ? a & 15 : a >> 4);
    });
    for (uint32_t i = 0; i < 16; i++) ExpectColour(image, i, kMode03.attr[i]);
    std::filesystem::remove_all(dir);
}
