// Front end output: geometry of the rebuilt output, overlay colours, frame
// bracketing, palettes, the window title and full-screen toggling.
#include <cstring>
#include <string>

#include "host_fixture.h"
#include "support.h"

namespace {

// One row of the geometry table: the configuration lines, the picture asked for, and the output it
// must lead to. The rows are filled by position, so the order of the fields here has to match the
// initialisers. clip is the picture's place inside the surface, while surface_w and surface_h
// measure the whole surface.
struct GeometryCase {
    const char* name;
    std::vector<const char*> lines;
    uint32_t width, height, bpp;
    // Stretch asked for on each axis. An overlay window multiplies it by hwscale: 640x400 at 1 and
    // 1.2 with hwscale 2 gives 640 * 1 * 2 = 1280 by 400 * 1.2 * 2 = 960.
    double scale_x, scale_y;
    SDL_Rect clip;
    int surface_w, surface_h;
    // What the host ends up using, which differs from the configured output in the rows that fall
    // back to a surface.
    uint32_t output_in_use;
};

TEST_F(HostTest, OutputGeometry) {
    // A fixed screen centres the picture: (1024 - 640) / 2 = 192 and (768 - 400) / 2 = 184. An
    // axis too small for the picture grows to it and starts at 0. An overlay is instead fitted
    // with its proportions kept: 640x400 into 1024x768 is widened by 1.6 to 1024x640, leaving (768
    // - 640) / 2 = 64 above. With hwscale 120 the width would be 76800, so it is held at 65535,
    // the most a 16-bit field can take.
    const GeometryCase cases[] = {
        {"window", {}, 640, 400, 8, 1, 1, {0, 0, 640, 400}, 640, 400, HOST_OUTPUT_SURFACE},
        {"fullfixed at the default 1024x768", {"fullscreen=true", "fullfixed=true"},
         640, 400, 8, 1, 1, {192, 184, 640, 400}, 1024, 768, HOST_OUTPUT_SURFACE},
        {"fullfixed, picture larger both ways",
         {"fullscreen=true", "fullfixed=true", "fullwidth=800", "fullheight=600"},
         1024, 768, 32, 1, 1, {0, 0, 1024, 768}, 1024, 768, HOST_OUTPUT_SURFACE},
        {"fullfixed, picture taller only",
         {"fullscreen=true", "fullfixed=true", "fullwidth=800", "fullheight=600"},
         640, 800, 16, 1, 1, {80, 0, 640, 800}, 800, 800, HOST_OUTPUT_SURFACE},
        {"full screen at the picture's size", {"fullscreen=true"},
         320, 200, 16, 1, 1, {0, 0, 320, 200}, 320, 200, HOST_OUTPUT_SURFACE},
        {"overlay window with hwscale", {"output=overlay", "hwscale=2"},
         640, 400, 32, 1, 1.2, {0, 0, 1280, 960}, 1280, 960, HOST_OUTPUT_OVERLAY},
        {"overlay needs depth 32", {"output=Overlay"},
         640, 400, 8, 1, 1, {0, 0, 640, 400}, 640, 400, HOST_OUTPUT_SURFACE},
        {"overlay fullfixed, fitted by width", {"output=overlay", "fullscreen=true", "fullfixed=true"},
         640, 400, 32, 1, 1, {0, 64, 1024, 640}, 1024, 768, HOST_OUTPUT_OVERLAY},
        {"overlay fullfixed, fitted by height",
         {"output=overlay", "fullscreen=true", "fullfixed=true", "fullwidth=1000", "fullheight=300"},
         320, 200, 32, 2, 2.4, {300, 0, 400, 300}, 1000, 300, HOST_OUTPUT_OVERLAY},
        {"overlay full screen", {"output=overlay", "fullscreen=true"},
         320, 200, 32, 2, 2, {0, 0, 640, 400}, 640, 400, HOST_OUTPUT_OVERLAY},
        {"overlay wider than the 16-bit clip field", {"output=overlay", "hwscale=120"},
         640, 1, 32, 1, 1, {0, 0, 65535, 120}, 65535, 120, HOST_OUTPUT_OVERLAY},
        {"unknown output falls back to surface", {"output=opengl"},
         640, 480, 32, 1, 1, {0, 0, 640, 480}, 640, 480, HOST_OUTPUT_SURFACE},
    };
    for (const GeometryCase& c : cases) {
        SCOPED_TRACE(c.name);
        StartHost(c.lines);
        HOST_SetOutputSize(c.width, c.height, c.bpp, nullptr, c.scale_x, c.scale_y);
        const HostState& h = HOST_State;
        EXPECT_EQ(h.output_in_use, c.output_in_use);
        EXPECT_EQ(h.clip.x, c.clip.x);
        EXPECT_EQ(h.clip.y, c.clip.y);
        EXPECT_EQ(h.clip.w, c.clip.w);
        EXPECT_EQ(h.clip.h, c.clip.h);
        // Fatal for the test, because the lines below read through the pointer.
        ASSERT_NE(h.surface, nullptr);
        EXPECT_EQ(h.surface->w, c.surface_w);
        EXPECT_EQ(h.surface->h, c.surface_h);
        EXPECT_TRUE(h.active);
        if (c.output_in_use == HOST_OUTPUT_SURFACE) {
            EXPECT_EQ(h.surface->format->BitsPerPixel, c.bpp);
            // Nothing of the picture lies outside the surface.
            EXPECT_LE(h.clip.x + c.width, static_cast<uint32_t>(h.surface->w));
            EXPECT_LE(h.clip.y + c.height, static_cast<uint32_t>(h.surface->h));
        } else {
            ASSERT_NE(h.overlay, nullptr);
            // Each 32-bit picture pixel fills a whole packed pair, which covers two overlay pixels
            // of 2 bytes, hence the double width. The stretch does not enter here; it shows only
            // in the clip rectangle.
            EXPECT_EQ(h.overlay->w, static_cast<int>(2 * c.width));
            EXPECT_EQ(h.overlay->h, static_cast<int>(c.height));
        }
        // Ends this row's host so that the next StartHost begins afresh. The framework calls
        // TearDown once more after the test body, so it has to tolerate a repeated call.
        TearDown();
    }
}

// Drawing into a fullfixed surface smaller than the picture stays inside it.
TEST_F(HostTest, FullfixedFrameStaysInsideTheSurface) {
    // Both configured sides are smaller than the 640x480 picture, so the surface has to grow on
    // both axes.
    StartHost({"fullscreen=true", "fullfixed=true", "fullwidth=320", "fullheight=200"});
    HOST_SetOutputSize(640, 480, 32, nullptr, 1, 1);
    uint8_t* pixels = nullptr;
    uint32_t pitch = 0;
    ASSERT_TRUE(HOST_BeginFrame(pixels, pitch));
    const SDL_Surface* s = HOST_State.surface;
    const uint8_t* begin = static_cast<const uint8_t*>(s->pixels);
    ASSERT_GE(pixels, begin);
    // The end of the last row written is row 479 plus 640 pixels of 4 bytes. Using 480 * pitch
    // instead would also count padding that the frame never touches.
    EXPECT_LE(pixels + 479 * pitch + 640 * 4, begin + s->h * s->pitch);
    for (uint32_t y = 0; y < 480; y++) std::memset(pixels + y * pitch, 0xAB, 640 * 4);
    HOST_EndFrame();
}

TEST_F(HostTest, FailedVideoModeIsFatalWithSdlsReason) {
    StartHost({"fullscreen=true"});
    try {
        // No mode has a depth of 99, so the full-screen attempt and the fallback both fail and the
        // error reaches the caller as a const char*.
        HOST_SetOutputSize(640, 400, 99, nullptr, 1, 1);
        FAIL() << "no error";
    } catch (const char* message) {
        EXPECT_NE(std::strstr(message, "Invalid bits per pixel"), nullptr) << message;
    }
    EXPECT_FALSE(HOST_State.fullscreen);  // the window fallback was tried
}

TEST_F(HostTest, BestOutputDepth) {
    StartHost();
    // A value the function should not return, so a call that left flags untouched would be
    // noticed.
    uint32_t flags = 99;
    EXPECT_EQ(HOST_BestOutputDepth(8, flags), HOST_State.desktop_bpp);
    EXPECT_EQ(flags, HOST_FLAG_SURFACE);
    HOST_State.fullscreen = true;
    EXPECT_EQ(HOST_BestOutputDepth(16, flags), 16u);
    EXPECT_EQ(flags, HOST_FLAG_SURFACE);
    // No full-screen depth on offer: the desktop's depth.
    EXPECT_EQ(HOST_BestOutputDepth(99, flags), HOST_State.desktop_bpp);
    // Keeps the comparisons with desktop_bpp from passing merely because both sides are zero.
    EXPECT_NE(HOST_State.desktop_bpp, 0u);
    HOST_State.output_wanted = HOST_OUTPUT_OVERLAY;
    EXPECT_EQ(HOST_BestOutputDepth(8, flags), 32u);
    EXPECT_EQ(flags, HOST_FLAG_HWSCALE);
}

TEST_F(HostTest, OverlayColours) {
    StartHost({"output=overlay"});
    HOST_SetOutputSize(320, 200, 32, nullptr, 1, 1);
    ASSERT_EQ(HOST_State.output_in_use, HOST_OUTPUT_OVERLAY);
    struct {
        uint8_t r, g, b;
        // In memory order: blue chroma, luma, red chroma, and the same luma again, since one
        // picture pixel fills the pair. Full range is used: pure red has luma 0.299 * 255, about
        // 76, and blue chroma 128 - 0.169 * 255, about 85. Greys keep both chroma bytes at 128.
        uint8_t bytes[4];
    } const cases[] = {
        {0, 0, 0, {128, 0, 128, 0}},
        {255, 255, 255, {128, 255, 128, 255}},
        {255, 0, 0, {85, 76, 255, 76}},
        {0, 0, 255, {255, 29, 107, 29}},
        {0, 255, 0, {43, 149, 21, 149}},
    };
    for (const auto& c : cases) {
        const uint32_t value = HOST_MapColour(c.r, c.g, c.b);
        uint8_t bytes[4];
        // Compared as bytes in memory, so the expected table holds whatever the host's byte order.
        std::memcpy(bytes, &value, 4);
        EXPECT_EQ(std::memcmp(bytes, c.bytes, 4), 0)
            << int(c.r) << "," << int(c.g) << "," << int(c.b) << " -> " << int(bytes[0]) << " " << int(bytes[1])
            << " " << int(bytes[2]) << " " << int(bytes[3]);
    }
    // The render stage writes these 32-bit values into the overlay's plane.
    uint8_t* pixels = nullptr;
    uint32_t pitch = 0;
    ASSERT_TRUE(HOST_BeginFrame(pixels, pitch));
    EXPECT_EQ(pixels, HOST_State.overlay->pixels[0]);
    // 320 picture pixels need 640 overlay pixels of 2 bytes, 1280 bytes a row; the overlay may pad
    // its rows beyond that.
    EXPECT_GE(pitch, 640u * 2);
    HOST_EndFrame();
}

TEST_F(HostTest, SurfaceColoursAndPalette) {
    StartHost();
    HOST_SetOutputSize(320, 200, 32, nullptr, 1, 1);
    const SDL_PixelFormat* f = HOST_State.surface->format;
    EXPECT_EQ(HOST_MapColour(10, 20, 30), SDL_MapRGB(f, 10, 20, 30));
    // This rebuild may replace the surface, so f must not be used from here on.
    HOST_SetOutputSize(320, 200, 8, nullptr, 1, 1);
    const SDL_Color entries[2] = {{1, 2, 3, 0}, {250, 251, 252, 0}};
    // Sets the last two of the 256 entries: entries[0] goes to colour 254 and entries[1] to 255.
    HOST_SetPalette(254, 2, entries);
    const SDL_Palette* pal = HOST_State.surface->format->palette;
    ASSERT_NE(pal, nullptr);
    EXPECT_EQ(pal->colors[255].r, 250);
    EXPECT_EQ(pal->colors[254].b, 3);
}

TEST_F(HostTest, FrameBracketing) {
    StartHost();
    HOST_SetOutputSize(320, 200, 8, nullptr, 1, 1);
    uint8_t* pixels = nullptr;
    uint32_t pitch = 0;
    ASSERT_TRUE(HOST_BeginFrame(pixels, pitch));
    EXPECT_EQ(pixels, static_cast<uint8_t*>(HOST_State.surface->pixels));
    EXPECT_EQ(pitch, static_cast<uint32_t>(HOST_State.surface->pitch));
    EXPECT_FALSE(HOST_BeginFrame(pixels, pitch));  // a frame is open
    HOST_EndFrame();
    // This frame is left open on purpose, for the rebuild that follows.
    EXPECT_TRUE(HOST_BeginFrame(pixels, pitch));
    // A rebuild closes the open frame first.
    HOST_SetOutputSize(640, 400, 8, nullptr, 1, 1);
    EXPECT_FALSE(HOST_State.updating);
    HOST_StopOutput();
    EXPECT_FALSE(HOST_BeginFrame(pixels, pitch));
    HOST_StartOutput();
    EXPECT_TRUE(HOST_BeginFrame(pixels, pitch));
    HOST_EndFrame();
    HOST_EndFrame();  // without an open frame: nothing
    EXPECT_FALSE(HOST_State.updating);
}

TEST_F(HostTest, WindowTitle) {
    StartHost();
    char* title = nullptr;
    char* icon = nullptr;
    // A value of -1 leaves that part of the title as it was, so these two calls together give 2500
    // cycles and frameskip 3.
    HOST_SetTitle(2500, -1);
    HOST_SetTitle(-1, 3);
    SDL_WM_GetCaption(&title, &icon);
    ASSERT_NE(title, nullptr);
    EXPECT_STREQ(title, "Tarvik 0.61 R2 MorphOS CVS, Cpu Cycles:     2500, Frameskip  3");
    EXPECT_STREQ(icon, "0.61");
    // The cycles are padded to eight places and the frameskip to two; nine digits widen the field
    // and are not cut.
    HOST_SetTitle(123456789, 10);
    // Asked for again, because setting a title may replace the string the earlier pointer led to.
    SDL_WM_GetCaption(&title, &icon);
    EXPECT_STREQ(title, "Tarvik 0.61 R2 MorphOS CVS, Cpu Cycles: 123456789, Frameskip 10");
}

int resets = 0;
// Stands in for the component that owns the picture: it counts the call and asks for the same
// output again, passing itself on so that the next toggle can call it too.
void ResetToPicture() {
    resets++;
    HOST_SetOutputSize(320, 200, 8, ResetToPicture, 1, 1);
}

TEST_F(HostTest, AltEnterTwiceReturnsToAFreeWindow) {
    StartHost();
    resets = 0;
    HOST_SetOutputSize(320, 200, 8, ResetToPicture, 1, 1);
    HOST_ToggleFullscreen();
    EXPECT_TRUE(HOST_State.fullscreen);
    EXPECT_TRUE(HOST_State.mouse_locked);
    EXPECT_TRUE(HOST_State.surface->flags & SDL_FULLSCREEN);
    HOST_ToggleFullscreen();
    EXPECT_FALSE(HOST_State.fullscreen);
    EXPECT_FALSE(HOST_State.mouse_locked);
    EXPECT_FALSE(HOST_State.surface->flags & SDL_FULLSCREEN);
    // One call for each toggle. The first HOST_SetOutputSize only hands the callback over and does
    // not run it.
    EXPECT_EQ(resets, 2);
    EXPECT_TRUE(HOST_State.active);
}

TEST_F(HostTest, SettingsAreRead) {
    StartHost({"hwscale=0.05", "sensitivity=50", "autolock=false", "waitonerror=false"});
    EXPECT_DOUBLE_EQ(HOST_State.hwscale, 0.1);
    EXPECT_EQ(HOST_State.sensitivity, 50);
    EXPECT_FALSE(HOST_State.autolock);
    EXPECT_FALSE(HOST_State.wait_on_error);
    // Neither size was configured, so these are the defaults.
    EXPECT_EQ(HOST_State.full_width, 1024u);
    EXPECT_EQ(HOST_State.full_height, 768u);
    EXPECT_FALSE(HOST_State.mouse_locked);
}

// Without overlays on the host (here: the overlay would go on an 8-bit
// surface, which SDL cannot show one on), every output rebuild falls back
// to a surface; a program switching modes again and again leaves the line
// once, counted.
TEST_F(HostTest, FailedOverlaysAreLoggedOnce) {
    StartHost({"output=overlay"});
    HOST_State.desktop_bpp = 24;  // so the overlay keeps the surface's depth
    testing::internal::CaptureStdout();
    // Each round asks twice for a 32-bit picture, the depth an overlay needs, so 300 rounds make
    // 600 failed attempts. The 8-bit requests in between never try an overlay and add nothing to
    // the count.
    for (int i = 0; i < 300; i++) {
        HOST_SetOutputSize(640, 400, 8, nullptr, 1, 1);
        HOST_SetOutputSize(320, 200, 32, nullptr, 1, 1);
        ASSERT_EQ(HOST_State.output_in_use, HOST_OUTPUT_SURFACE);
        HOST_SetOutputSize(640, 400, 8, nullptr, 1, 1);
        HOST_SetOutputSize(640, 480, 32, nullptr, 1, 1);
    }
    const std::string line = "SDL:Failed to create overlay, switching back to surface\n";
    std::string log = testing::internal::GetCapturedStdout();
    // Equal length shows that nothing was printed after the first line.
    EXPECT_EQ(log.size(), line.size());
    EXPECT_EQ(log.substr(0, line.size()), line);
    testing::internal::CaptureStdout();
    LOG_ReportRepeats();
    log = testing::internal::GetCapturedStdout();
    // The total includes the attempt that was logged at once, so it is 600 and not 599.
    EXPECT_EQ(log, "SDL:Failed to create overlay, switching back to surface (600 times in all)\n");
}

TEST_F(HostTest, QuitKeyThrowsOne) {
    StartHost();
    // This checks only the type thrown; the second call below catches the value itself.
    EXPECT_THROW(HOST_QuitKey(), int);
    try {
        HOST_QuitKey();
    } catch (int code) {
        EXPECT_EQ(code, 1);
    }
}

}  // namespace
