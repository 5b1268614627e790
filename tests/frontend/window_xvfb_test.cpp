// One real window: the front end on SDL's X11 driver under a private Xvfb
// server. Skipped where Xvfb is not installed.
#include <unistd.h>

#include <cstring>
#include <string>

#include "host_fixture.h"
#include "xvfb_server.h"

namespace {

// Points SDL at a private X server before the host starts. The server is a member, so it is
// stopped when the fixture is destroyed, after TearDown has run.
class XvfbTest : public HostTest {
protected:
    void SetUp() override {
        const std::string display = server_.Start();
        // Skipping returns from SetUp, and the test body is then not run.
        if (display.empty()) GTEST_SKIP() << "Xvfb is not installed; the real-window check is skipped";
        // Both variables must be set before SDL_Init, which picks its driver and display from
        // them.
        setenv("DISPLAY", display.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        // A server that has just started may still refuse the first clients.
        bool connected = false;
        // Up to 100 tries with 20 ms between them, about two seconds of waiting. SDL is shut down
        // after each try, the successful one included, so StartHost begins with SDL uninitialised.
        for (int attempt = 0; attempt < 100 && !connected; attempt++) {
            connected = SDL_Init(SDL_INIT_VIDEO) == 0;
            if (!connected) usleep(20000);
            SDL_Quit();
        }
        ASSERT_TRUE(connected) << "cannot connect to Xvfb on " << display;
    }
    void TearDown() override { HostTest::TearDown(); }
    XvfbServer server_;
};

TEST_F(XvfbTest, WindowOpensAtItsSizeAndClosesCleanly) {
    StartHost();
    char driver[32] = "";
    ASSERT_NE(SDL_VideoDriverName(driver, sizeof(driver)), nullptr);
    EXPECT_STREQ(driver, "x11");
    // The server's screen has depth 24, stored in 32 bits per pixel.
    EXPECT_EQ(HOST_State.desktop_bpp, 32u);
    SDL_Surface* screen = SDL_GetVideoSurface();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->w, 640);
    EXPECT_EQ(screen->h, 400);

    HOST_SetOutputSize(720, 480, 32, nullptr, 1, 1);
    // Fetched again because a mode change can replace the surface.
    screen = SDL_GetVideoSurface();
    EXPECT_EQ(screen->w, 720);
    EXPECT_EQ(screen->h, 480);
    uint8_t* pixels = nullptr;
    uint32_t pitch = 0;
    ASSERT_TRUE(HOST_BeginFrame(pixels, pitch));
    for (uint32_t y = 0; y < 480; y++) {
        for (uint32_t x = 0; x < 720; x++) {
            // The casts wrap at 256, so column 300 gets red 44 and the gradient repeats.
            const uint32_t colour = HOST_MapColour(static_cast<uint8_t>(x), static_cast<uint8_t>(y), 0x80);
            std::memcpy(pixels + y * pitch + x * 4, &colour, 4);
        }
    }
    HOST_EndFrame();
    HOST_SetTitle(3000, 0);
    char* title = nullptr;
    char* icon = nullptr;
    SDL_WM_GetCaption(&title, &icon);
    EXPECT_STREQ(title, "Tarvik 0.61 R2 MorphOS CVS, Cpu Cycles:     3000, Frameskip  0");

    // Done while the server still runs, so that the checks below see SDL after an orderly close.
    section_.reset();  // HOST_Shutdown closes the window
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    EXPECT_EQ(SDL_GetVideoSurface(), nullptr);
}

}  // namespace
