// The render stage: output size per scaler and aspect setting, refused
// geometry, dropped lines, frame skip, palette conversion and the converted
// pixels at every host depth.
#include <bit>

#include "vga_test_util.h"

using namespace vgatest;

namespace {

// Feeds the render stage known geometry, palettes and source lines, then compares its state and
// the pixels on the host surface with values worked out here. Stage and host keep their state in
// globals, so each test boots first. A frame made by hand runs in a fixed order:
// RENDER_ConfigureOutput, RENDER_BeginFrame, source lines through RENDER_CurrentLineHandler, and
// RENDER_FinishFrame only if the frame was begun. The last test lets the adapter produce the
// frames from its own memory and palette.
const double kRatio13 = (100.0 / 449.0) * 5.25;

// Boots with the render stage only fed by hand.
void BootRender(const char* scaler, bool aspect, uint32_t bpp, int frameskip = 0) {
    BootOptions o;
    o.scaler = scaler;
    o.aspect = aspect;
    o.host_bpp = bpp;
    o.frameskip = frameskip;
    Boot(o);
}

}  // namespace

TEST(Render, OutputSizePerScalerAndAspect) {
    // The expected heights pin down the order of rounding. kRatio13 is about 1.169, so with aspect
    // on, 200 lines give 233.85, cut to 233, while the doubled 400 lines give 467.7, cut to 467.
    // Correcting before doubling would give 466.
    struct Case {
        const char* scaler;
        bool aspect;
        uint32_t width, height, dblw, dblh;
        double ratio;
        uint32_t out_width, out_height;
    } cases[] = {
        {"normal2x", false, 320, 200, 2, 2, kRatio13, 640, 400},
        {"none", false, 320, 200, 2, 2, kRatio13, 320, 200},
        {"advmame2x", false, 320, 200, 2, 2, kRatio13, 640, 400},
        {"normal2x", true, 320, 200, 2, 2, kRatio13, 640, 467},
        {"none", true, 320, 200, 2, 2, kRatio13, 320, 233},
        {"advmame2x", true, 320, 200, 2, 2, kRatio13, 640, 467},
        {"advmame2x", false, 640, 400, 1, 1, 1.0, 640, 400},
        {"none", false, 320, 400, 2, 1, 1.0, 640, 400},  // 40-column text: normal2x
        {"NoNe", false, 640, 480, 1, 1, 1.0, 640, 480},
        {"normal2x", true, 320, 200, 2, 2, 10.0, 640, 800},  // ratio clamped to 2
        {"normal2x", true, 320, 200, 2, 2, 0.01, 640, 400},  // ratio clamped to 0.5: wider only
        {"normal2x", false, 640, 350, 1, 1, 1.37, 640, 350},
    };
    for (const Case& c : cases) {
        BootRender(c.scaler, c.aspect, 16);
        RENDER_ConfigureOutput(c.width, c.height, 8, c.dblw, c.dblh, c.ratio);
        EXPECT_EQ(RENDER_State.out.width, c.out_width) << c.scaler << " " << c.aspect << " " << c.ratio;
        EXPECT_EQ(RENDER_State.out.height, c.out_height) << c.scaler << " " << c.aspect << " " << c.ratio;
        EXPECT_EQ(HOST_State.draw_width, c.out_width);
        EXPECT_EQ(HOST_State.draw_height, c.out_height);
        EXPECT_EQ(RENDER_State.out.bpp, 16u);
    }
    // A ratio below 1 never shrinks the height. 0.01 is clamped to 0.5 and its inverse, 2.0,
    // becomes the horizontal scale, while the vertical scale stays at 1.0.
    BootRender("normal2x", true, 32);
    RENDER_ConfigureOutput(320, 200, 8, 2, 2, 0.01);
    EXPECT_DOUBLE_EQ(HOST_State.scale_x, 2.0);
    EXPECT_DOUBLE_EQ(HOST_State.scale_y, 1.0);
}

TEST(Render, IllegalScalerNameFallsBackToNone) {
    // Capture starts before the boot because the scaler name is checked, and the message logged,
    // during it.
    testing::internal::CaptureStdout();
    BootRender("bilinear", false, 16);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("Illegal scaler type bilinear,falling back to none."), std::string::npos);
    EXPECT_EQ(RENDER_State.scaler, 0u);
}

TEST(Render, TooLargeGeometryIsRefusedAndLinesPastTheHeightDropped) {
    BootRender("normal2x", false, 32);
    RENDER_ConfigureOutput(320, 200, 8, 2, 2, 1.0);
    ASSERT_TRUE(RENDER_BeginFrame());
    std::vector<uint8_t> line(RENDER_MAX_WIDTH, 7);
    // The handler is a pointer that the stage changes, so it is called through the variable each
    // time. Of the 1500 lines, 1300 lie past the 200-line height and must neither be counted nor
    // drawn.
    for (int i = 0; i < 1500; i++) RENDER_CurrentLineHandler(line.data());
    EXPECT_EQ(RENDER_State.lineCounter, 200u);
    RENDER_FinishFrame();

    testing::internal::CaptureStdout();
    RENDER_ConfigureOutput(RENDER_MAX_WIDTH + 1, 200, 8, 1, 1, 1.0);
    RENDER_ConfigureOutput(640, RENDER_MAX_HEIGHT + 1, 8, 1, 1, 1.0);
    EXPECT_FALSE(testing::internal::GetCapturedStdout().empty());
    // A refused geometry also stops frames from starting, even though the earlier one was valid.
    // Drawing resumes only after a size that is accepted, as below.
    EXPECT_FALSE(RENDER_BeginFrame());
    EXPECT_EQ(HOST_State.draw_width, 640u);  // the output stays as it was

    // The widest source the adapter gives, doubled at 32 bits.
    RENDER_ConfigureOutput(RENDER_MAX_WIDTH, 4, 8, 2, 1, 1.0);
    ASSERT_TRUE(RENDER_BeginFrame());
    // Two lines more than the height, so the drop is also tried where each output row is at its
    // widest.
    for (int i = 0; i < 6; i++) RENDER_CurrentLineHandler(line.data());
    RENDER_FinishFrame();
    EXPECT_EQ(HOST_State.draw_width, 2 * RENDER_MAX_WIDTH);
}

TEST(Render, ConvertedPixelsAtEveryDepth) {
    for (uint32_t bpp : {8u, 16u, 24u, 32u}) {
        for (const char* scaler : {"none", "normal2x"}) {
            BootRender(scaler, false, bpp);
            // The three components differ for nearly every index, so swapped channels show up.
            // Entry 200 is red 200, green 55 and blue 120 (1400 modulo 256).
            for (int i = 0; i < 256; i++)
                RENDER_StorePaletteEntry(static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                                         static_cast<uint8_t>(i * 7));
            RENDER_ConfigureOutput(64, 8, 8, 2, 1, 1.0);  // dblw 2: "none" still doubles
            ASSERT_EQ(RENDER_State.out.bpp, bpp);
            ASSERT_TRUE(RENDER_BeginFrame()) << bpp;
            // Pointer and pitch are read once the frame has begun and before any line is fed, so
            // the checks below count from the first output row.
            uint8_t* start = RENDER_State.out.pointer;
            const uint32_t pitch = RENDER_State.out.pitch;
            uint8_t line[64];
            for (uint32_t y = 0; y < 8; y++) {
                for (uint32_t x = 0; x < 64; x++) line[x] = static_cast<uint8_t>(x * 4 + y);
                RENDER_CurrentLineHandler(line);
            }
            const uint32_t bytes = bpp / 8;
            uint32_t wrong = 0;
            for (uint32_t y = 0; y < 8; y++) {
                for (uint32_t x = 0; x < 128; x++) {
                    // Only the width is doubled, so output pixels 4 and 5 both come from source
                    // pixel 2, while row y is source row y. The cast wraps as it did when the line
                    // was filled: x 63 in row 7 gives 259, stored as 3.
                    const uint8_t index = static_cast<uint8_t>((x / 2) * 4 + y);
                    // At 8 bits the surface holds the palette index itself; at the other depths it
                    // holds the host's value for the colour.
                    const uint32_t want =
                        bpp == 8 ? index : HOST_MapColour(index, 255 - index, static_cast<uint8_t>(index * 7));
                    const uint8_t* p = start + y * pitch + x * bytes;
                    bool same;
                    if (bpp == 8) {
                        same = p[0] == want;
                    } else if (bpp == 16) {
                        uint16_t got;
                        std::memcpy(&got, p, 2);
                        same = got == static_cast<uint16_t>(want);
                    } else if (bpp == 32) {
                        uint32_t got;
                        std::memcpy(&got, p, 4);
                        same = got == want;
                    } else {  // 24 bits: the pixel value's three bytes in host order
                        // A pixel value of 123456h lies in memory as 56 34 12 on a little-endian
                        // host and as 12 34 56 on a big-endian one. The mask below drops the
                        // fourth byte, which has no place in a 24-bit pixel.
                        const bool little = std::endian::native == std::endian::little;
                        const uint32_t got = little ? (p[0] | p[1] << 8 | p[2] << 16) : (p[2] | p[1] << 8 | p[0] << 16);
                        same = got == (want & 0xFFFFFF);
                    }
                    if (!same) wrong++;
                }
            }
            EXPECT_EQ(wrong, 0u) << bpp << " " << scaler;
            RENDER_FinishFrame();
        }
    }
}

TEST(Render, FrameSkipAndPaletteFlush) {
    BootRender("normal2x", false, 16, 2);
    RENDER_ConfigureOutput(320, 200, 8, 2, 2, 1.0);
    std::string drawn;
    for (int i = 0; i < 9; i++) {
        const bool d = RENDER_BeginFrame();
        drawn += d ? 'D' : '-';
        if (d) RENDER_FinishFrame();
    }
    // A frame skip of 2 means two refused frames before each drawn one. The count is back at its
    // start after the ninth call, which the palette checks below rely on.
    EXPECT_EQ(drawn, "--D--D--D");

    // One changed entry is converted at the next drawn frame, and only it.
    RENDER_State.lookup.b16[5] = 0x1234;
    RENDER_StorePaletteEntry(9, 255, 255, 255);
    EXPECT_FALSE(RENDER_BeginFrame());
    EXPECT_NE(RENDER_State.lookup.b16[9], HOST_MapColour(255, 255, 255));
    EXPECT_FALSE(RENDER_BeginFrame());
    EXPECT_TRUE(RENDER_BeginFrame());
    RENDER_FinishFrame();
    EXPECT_EQ(RENDER_State.lookup.b16[9], HOST_MapColour(255, 255, 255));
    EXPECT_EQ(RENDER_State.lookup.b16[5], 0x1234);

    // Frame skip hotkeys stop at 0 and 10, and log each time.
    testing::internal::CaptureStdout();
    // Starting from 2, the limit is reached at the eighth call and the other four change nothing
    // but still log. The way down likewise has two calls to spare.
    for (int i = 0; i < 12; i++) RENDER_IncreaseFrameSkip();
    EXPECT_EQ(RENDER_State.frameskip, 10u);
    for (int i = 0; i < 12; i++) RENDER_DecreaseFrameSkip();
    EXPECT_EQ(RENDER_State.frameskip, 0u);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("Frame Skip at 10\nFrame Skip at 10\nFrame Skip at 10\n"), std::string::npos);
}

TEST(Render, AdapterDrawsIntoTheHostSurface) {
    // Mode 13h through the frame events into a 32-bit surface with normal2x:
    // each source pixel becomes a 2x2 block of its colour.
    Boot();
    SetMode(kMode13);
    // DAC components have 6 bits, hence the mask here and the factor of 4 in the expected colour.
    // Green stays 0.
    for (int i = 0; i < 256; i++) SetDac(static_cast<uint8_t>(i), static_cast<uint8_t>(i & 63), 0, static_cast<uint8_t>(63 - (i & 63)));
    for (uint32_t a = 0; a < 64000; a++) MEM_StoreByte(0xA0000 + a, static_cast<uint8_t>(a ^ (a >> 8)));
    RunMs(100);
    ASSERT_EQ(HOST_State.draw_width, 640u);
    ASSERT_EQ(HOST_State.draw_height, 400u);
    SDL_Surface* s = HOST_State.surface;
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->format->BitsPerPixel, 32);
    uint32_t wrong = 0;
    // Both steps are odd, so the samples fall on both rows and both columns of the 2x2 blocks
    // without visiting every pixel.
    for (uint32_t y = 0; y < 400; y += 7) {
        for (uint32_t x = 0; x < 640; x += 3) {
            // For x 3, y 7 the source is row 3, column 1: address 961 (3C1h), whose byte is C2h.
            // Its low six bits are 2, so red is 8 and blue is 244.
            const uint32_t a = (y / 2) * 320 + x / 2;
            const uint8_t index = static_cast<uint8_t>(a ^ (a >> 8));
            const uint32_t want = SDL_MapRGB(s->format, (index & 63) * 4, 0, (63 - (index & 63)) * 4);
            uint32_t got;
            // The picture may start away from the surface's corner, so the clip origin is added to
            // both coordinates.
            std::memcpy(&got, static_cast<uint8_t*>(s->pixels) + (y + HOST_State.clip.y) * s->pitch +
                                  (x + HOST_State.clip.x) * 4, 4);
            if (got != want) wrong++;
        }
    }
    EXPECT_EQ(wrong, 0u);
}
