// The AdvMAME2x scaler on small pictures fed line by line into the host
// surface: a single dot, a diagonal staircase, the picture's edges, every
// host depth against the 8-bit output, the rows of a stretched picture, and
// tall pictures with large doubling that its row stream must hold or leave
// to normal2x.
#include <bit>

#include "vga_test_util.h"

using namespace vgatest;

namespace {

using Picture = std::vector<std::vector<uint8_t>>;

void BootAdvMame(uint32_t bpp, bool aspect = false) {
    BootOptions o;
    o.scaler = "advmame2x";
    o.host_bpp = bpp;
    o.aspect = aspect;
    Boot(o);
    for (int i = 0; i < 256; i++)
        RENDER_StorePaletteEntry(static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i * 3),
                                 static_cast<uint8_t>(255 - i));
}

// Draws the picture (doubled both ways) through the render stage and returns
// the output at 8 bits, or the raw pixel values at other depths.
std::vector<std::vector<uint32_t>> Scale(const Picture& source, uint32_t bpp = 8, uint32_t dblh = 2,
                                         double ratio = 1.0) {
    const uint32_t width = static_cast<uint32_t>(source[0].size()), height = static_cast<uint32_t>(source.size());
    RENDER_ConfigureOutput(width, height, 8, 2, dblh, ratio);
    EXPECT_EQ(RENDER_State.lineHandler, RENDER_ScalerTable[2][bpp / 8 - 1]);
    EXPECT_TRUE(RENDER_BeginFrame());
    uint8_t* start = RENDER_State.out.pointer;
    const uint32_t pitch = RENDER_State.out.pitch;
    for (const std::vector<uint8_t>& row : source) {
        // The drawers build each line in the buffer the scaler hands out.
        std::memcpy(RENDER_LineBuffer, row.data(), width);
        RENDER_CurrentLineHandler(RENDER_LineBuffer);
    }
    const uint32_t rows = static_cast<uint32_t>((RENDER_State.out.pointer - start) / pitch);
    RENDER_FinishFrame();
    std::vector<std::vector<uint32_t>> out(rows, std::vector<uint32_t>(2 * width));
    const uint32_t bytes = bpp / 8;
    for (uint32_t y = 0; y < rows; y++)
        for (uint32_t x = 0; x < 2 * width; x++) {
            const uint8_t* p = start + y * pitch + x * bytes;
            // Pixel values in the host's order, of the depth's width.
            uint32_t v = p[0];
            if (bpp == 16) {
                uint16_t half;
                std::memcpy(&half, p, 2);
                v = half;
            } else if (bpp == 24) {
                v = std::endian::native == std::endian::little ? (p[0] | p[1] << 8 | p[2] << 16)
                                                               : (p[2] | p[1] << 8 | p[0] << 16);
            } else if (bpp == 32) {
                std::memcpy(&v, p, 4);
            }
            out[y][x] = v;
        }
    return out;
}

Picture Filled(uint32_t width, uint32_t height, uint8_t colour) {
    return Picture(height, std::vector<uint8_t>(width, colour));
}

}  // namespace

TEST(AdvMame2x, SingleDotStaysABlockOfFour) {
    BootAdvMame(8);
    Picture p = Filled(7, 5, 1);
    p[2][3] = 9;
    const auto out = Scale(p);
    ASSERT_EQ(out.size(), 10u);
    for (uint32_t y = 0; y < 10; y++)
        for (uint32_t x = 0; x < 14; x++)
            EXPECT_EQ(out[y][x], (y / 2 == 2 && x / 2 == 3) ? 9u : 1u) << x << "," << y;
}

TEST(AdvMame2x, DiagonalStaircaseBecomesASmoothLine) {
    // A line of single pixels at 45 degrees: doubled plainly it climbs two
    // pixels every second row; smoothed, every row away from the picture's
    // corners is three pixels wide and one further than the row above.
    BootAdvMame(8);
    Picture p = Filled(12, 12, 2);
    for (uint32_t i = 0; i < 12; i++) p[i][i] = 7;
    const auto out = Scale(p);
    ASSERT_EQ(out.size(), 24u);
    for (uint32_t y = 2; y < 22; y++) {
        std::vector<uint32_t> lit;
        for (uint32_t x = 0; x < 24; x++)
            if (out[y][x] == 7) lit.push_back(x);
        ASSERT_EQ(lit.size(), 3u) << "row " << y;
        EXPECT_EQ(lit[0], y - 1) << "row " << y;
        EXPECT_EQ(lit[2], y + 1) << "row " << y;
    }
}

TEST(AdvMame2x, EdgesOfThePictureKeepTheirPixels) {
    BootAdvMame(8);
    Picture p = Filled(16, 10, 0);
    uint32_t seed = 7;
    for (auto& row : p)
        for (uint8_t& px : row) px = static_cast<uint8_t>(((seed = seed * 69069 + 1) >> 28) & 3);
    const auto out = Scale(p);
    ASSERT_EQ(out.size(), 20u);
    for (uint32_t y = 0; y < 20; y++) {
        EXPECT_EQ(out[y][0], p[y / 2][0]) << y;
        EXPECT_EQ(out[y][31], p[y / 2][15]) << y;
    }
    for (uint32_t x = 0; x < 32; x++) {
        EXPECT_EQ(out[0][x], p[0][x / 2]) << x;
        EXPECT_EQ(out[19][x], p[9][x / 2]) << x;
    }
}

TEST(AdvMame2x, EveryDepthDrawsTheSameRows) {
    Picture p = Filled(24, 9, 3);
    for (uint32_t y = 0; y < 9; y++)
        for (uint32_t x = 0; x < 24; x++) p[y][x] = static_cast<uint8_t>(((x + y) % 5 == 0 || x == 2 * y) ? 200 : 3);
    BootAdvMame(8);
    const auto indexes = Scale(p);
    for (uint32_t bpp : {16u, 24u, 32u}) {
        SCOPED_TRACE(bpp);
        BootAdvMame(bpp);
        const auto out = Scale(p, bpp);
        ASSERT_EQ(out.size(), indexes.size());
        uint32_t wrong = 0;
        for (size_t y = 0; y < out.size(); y++)
            for (size_t x = 0; x < out[y].size(); x++) {
                const uint8_t i = static_cast<uint8_t>(indexes[y][x]);
                uint32_t want = HOST_MapColour(i, static_cast<uint8_t>(i * 3), static_cast<uint8_t>(255 - i));
                if (bpp == 16) want &= 0xFFFF;
                if (bpp == 24) want &= 0xFFFFFF;
                if (out[y][x] != want) wrong++;
            }
        EXPECT_EQ(wrong, 0u);
    }
}

TEST(AdvMame2x, StretchedPictureYieldsTwoOrThreeRowsALine) {
    // Mode 13h with aspect correction: 200 lines to 467 output rows, of which
    // the stream gives 466; the extra middle rows are plain doubled pixels.
    BootAdvMame(8, true);
    Picture p = Filled(320, 200, 0);
    for (uint32_t y = 0; y < 200; y++)
        for (uint32_t x = 0; x < 320; x++) p[y][x] = static_cast<uint8_t>(x / 7 + y);
    const auto out = Scale(p, 8, 2, (100.0 / 449.0) * 5.25);
    EXPECT_EQ(RENDER_State.out.height, 467u);
    ASSERT_EQ(out.size(), 466u);
    // Source pixel 3 of a line lies inside a run of 7 equal pixels, so its
    // output pair is the line's own colour: it tells the line of each row.
    std::vector<uint32_t> rows_of(200, 0);
    uint32_t previous = 0;
    for (uint32_t r = 0; r < out.size(); r++) {
        const uint32_t line = out[r][6];
        ASSERT_LT(line, 200u) << "row " << r;
        ASSERT_GE(line, previous) << "row " << r;  // lines in order, top to bottom
        previous = line;
        rows_of[line]++;
    }
    uint32_t three = 0;
    for (uint32_t line = 0, r = 0; line < 200; r += rows_of[line], line++) {
        ASSERT_TRUE(rows_of[line] == 2 || rows_of[line] == 3) << "line " << line;
        if (rows_of[line] != 3) continue;
        three++;
        for (uint32_t x = 0; x < 640; x++) ASSERT_EQ(out[r + 1][x], p[line][x / 2]) << "line " << line << " x " << x;
    }
    EXPECT_EQ(three, 66u);
}

TEST(AdvMame2x, TallPicturesWithLargeDoublingStayInTheirBuffers) {
    // 1024 lines doubled: more rows than a fixed stream of 4 KB would hold.
    BootAdvMame(32);
    Picture p = Filled(64, 1024, 5);
    for (uint32_t y = 0; y < 1024; y += 3) p[y][y % 64] = 6;
    const auto out = Scale(p, 32);
    EXPECT_EQ(out.size(), 2048u);
    EXPECT_EQ(RENDER_State.out.height, 2048u);
    // Doubling beyond what the stream's count bytes hold: normal2x draws.
    RENDER_ConfigureOutput(64, 8, 8, 2, 100, 1.0);
    EXPECT_EQ(RENDER_State.lineHandler, RENDER_Normal2x32);
    EXPECT_EQ(RENDER_State.out.height, 800u);
    ASSERT_TRUE(RENDER_BeginFrame());
    std::vector<uint8_t> line(64, 5);
    for (int i = 0; i < 8; i++) RENDER_CurrentLineHandler(line.data());
    RENDER_FinishFrame();
    // And back: the stream is built again for the next geometry.
    RENDER_ConfigureOutput(64, 8, 8, 2, 2, 1.0);
    EXPECT_EQ(RENDER_State.lineHandler, RENDER_AdvMame2x32);
}

TEST(AdvMame2x, AdapterFramesThroughTheScaler) {
    // 320x200 with 256 colours through the frame events: a uniform picture
    // comes out as its colour everywhere, 640x400.
    BootOptions o;
    o.scaler = "advmame2x";
    Boot(o);
    SetMode(kMode13);
    SetDac(4, 63, 0, 0);
    for (uint32_t a = 0; a < 64000; a++) MEM_StoreByte(0xA0000 + a, 4);
    RunMs(100);
    ASSERT_EQ(RENDER_State.lineHandler, RENDER_AdvMame2x32);
    ASSERT_EQ(HOST_State.draw_width, 640u);
    ASSERT_EQ(HOST_State.draw_height, 400u);
    SDL_Surface* s = HOST_State.surface;
    const uint32_t red = SDL_MapRGB(s->format, 252, 0, 0);
    uint32_t wrong = 0;
    for (uint32_t y = 0; y < 400; y += 3)
        for (uint32_t x = 0; x < 640; x += 5) {
            uint32_t got;
            std::memcpy(&got, static_cast<uint8_t*>(s->pixels) + (y + HOST_State.clip.y) * s->pitch +
                                  (x + HOST_State.clip.x) * 4, 4);
            if (got != red) wrong++;
        }
    EXPECT_EQ(wrong, 0u);
}
