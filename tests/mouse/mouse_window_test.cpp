// Clicks in a real window: the whole program on SDL's X11 driver under a
// private Xvfb server, clicked through XTEST (xdotool). A click of 40 ms
// must reach the press counts, the event handler and a program that looks
// at the buttons (INT 33h AX=0003h) less often than the click lasts.
// Skipped where Xvfb or xdotool is missing, and in a cross build, whose
// program runs too slowly under its emulator for real-time clicks.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../frontend/xvfb_server.h"

namespace {

TEST(MouseWindow, ShortClicksReachEveryKindOfProgram) {
    if (std::string(TARVIK_BINARY).find("emulated") != std::string::npos)
        GTEST_SKIP() << "real-time clicks need a native build";
    const std::string xdotool = TEST_FindProgram("xdotool");
    if (xdotool.empty()) GTEST_SKIP() << "xdotool is not installed; the real-window check is skipped";
    XvfbServer server;
    const std::string display = server.Start();
    if (display.empty()) GTEST_SKIP() << "Xvfb is not installed; the real-window check is skipped";

    char pattern[] = "/tmp/tarvik_click_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string top = pattern, drive = top + "/c/";
    std::filesystem::create_directory(drive);
    std::filesystem::copy_file(std::string(TARVIK_GUEST_DIR) + "/mouse_click.com", drive + "CLICK.COM");
    std::ofstream(top + "/tarvik.conf") << "[mixer]\nnosound=true\n";

    const pid_t pid = TEST_StartInWindow(display, top, drive, {"click", "exit"});
    ASSERT_GE(pid, 0);
    // The window is found once it is mapped; the first click captures the
    // mouse (autolock), the next three go to the program.
    const std::string x = TEST_Xdotool(display, xdotool);
    const std::string window = "$(" + x + "search --sync --name Tarvik | head -n 1)";
    const std::string clicks = x + "mousemove --sync --window " + window + " 200 150 && sleep 0.5 && " + x +
                               "click 1 && sleep 0.3 && for i in 1 2 3; do " + x + "mousedown 1; sleep 0.04; " + x +
                               "mouseup 1; sleep 0.35; done";
    EXPECT_EQ(std::system(clicks.c_str()), 0);
    int status = 0;
    for (int i = 0; i < 300 && waitpid(pid, &status, WNOHANG) == 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    const std::string results = TEST_ReadFile(drive + "CLICKS.BIN");
    const std::string log = TEST_ReadFile(top + "/log.txt");
    std::filesystem::remove_all(top);
    ASSERT_EQ(results.size(), 10u) << log;
    auto word = [&](size_t i) { return static_cast<uint8_t>(results[2 * i]) | static_cast<uint8_t>(results[2 * i + 1]) << 8; };
    EXPECT_EQ(word(4), 1) << "the program did not see its clicks in time\n" << log;
    EXPECT_EQ(word(0), 3) << "presses seen by AX=0003h";
    EXPECT_EQ(word(1), 3) << "press count of AX=0005h";
    EXPECT_EQ(word(2), 3) << "presses given to the event handler";
    EXPECT_EQ(word(3), 4) << "releases given to the event handler (the capturing click's too)";
}

}  // namespace
