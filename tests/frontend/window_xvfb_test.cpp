// One real window: the front end on SDL's X11 driver under a private Xvfb
// server. Skipped where Xvfb is not installed.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "host_fixture.h"

namespace {

std::string FindProgram(const char* name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "";
}

class XvfbTest : public HostTest {
protected:
    void SetUp() override {
        const std::string xvfb = FindProgram("Xvfb");
        if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed; the real-window check is skipped";
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        server_ = fork();
        ASSERT_GE(server_, 0);
        if (server_ == 0) {
            close(fds[0]);
            const int null = open("/dev/null", O_WRONLY);
            if (null >= 0) {
                dup2(null, 1);
                dup2(null, 2);
            }
            const std::string fd = std::to_string(fds[1]);
            execl(xvfb.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", "-screen", "0", "1024x768x24",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // The server writes its display number once it accepts clients.
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not start";
        setenv("DISPLAY", (":" + number).c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        // A server that has just started may still refuse the first clients.
        bool connected = false;
        for (int attempt = 0; attempt < 100 && !connected; attempt++) {
            connected = SDL_Init(SDL_INIT_VIDEO) == 0;
            if (!connected) usleep(20000);
            SDL_Quit();
        }
        ASSERT_TRUE(connected) << "cannot connect to Xvfb on :" << number;
    }
    void TearDown() override {
        HostTest::TearDown();
        if (server_ > 0) {
            kill(server_, SIGTERM);
            waitpid(server_, nullptr, 0);
        }
    }
    pid_t server_ = -1;
};

TEST_F(XvfbTest, WindowOpensAtItsSizeAndClosesCleanly) {
    StartHost();
    char driver[32] = "";
    ASSERT_NE(SDL_VideoDriverName(driver, sizeof(driver)), nullptr);
    EXPECT_STREQ(driver, "x11");
    EXPECT_EQ(HOST_State.desktop_bpp, 32u);
    SDL_Surface* screen = SDL_GetVideoSurface();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->w, 640);
    EXPECT_EQ(screen->h, 400);

    HOST_SetOutputSize(720, 480, 32, nullptr, 1, 1);
    screen = SDL_GetVideoSurface();
    EXPECT_EQ(screen->w, 720);
    EXPECT_EQ(screen->h, 480);
    uint8_t* pixels = nullptr;
    uint32_t pitch = 0;
    ASSERT_TRUE(HOST_BeginFrame(pixels, pitch));
    for (uint32_t y = 0; y < 480; y++) {
        for (uint32_t x = 0; x < 720; x++) {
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

    section_.reset();  // HOST_Shutdown closes the window
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    EXPECT_EQ(SDL_GetVideoSurface(), nullptr);
}

}  // namespace
