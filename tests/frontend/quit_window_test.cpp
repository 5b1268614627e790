// The quit hotkey in a real window: the whole program on SDL's X11 driver
// under a private Xvfb server, ctrl-F9 typed through XTEST (xdotool) while
// TYPE or a program prints what would take minutes (line feeds in a
// graphics mode, each scrolling the whole screen). Skipped where Xvfb or
// xdotool is missing, and in a cross build, whose program runs too slowly
// under its emulator for a real-time check.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "xvfb_server.h"

namespace {

// Runs the lines in a real window and, half a second after STARTED.TXT
// has appeared, types ctrl-F9 into it: the program must end with status 0
// soon, long before its work is done. prepare fills the folder of C:.
void ExpectCtrlF9Ends(const std::vector<std::string>& lines,
                      const std::function<void(const std::string& drive)>& prepare) {
    if (std::string(TARVIK_BINARY).find("emulated") != std::string::npos)
        GTEST_SKIP() << "a real-time key needs a native build";
    const std::string xdotool = TEST_FindProgram("xdotool");
    if (xdotool.empty()) GTEST_SKIP() << "xdotool is not installed; the real-window check is skipped";
    XvfbServer server;
    const std::string display = server.Start();
    if (display.empty()) GTEST_SKIP() << "Xvfb is not installed; the real-window check is skipped";

    char pattern[] = "/tmp/tarvik_quit_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string top = pattern, drive = top + "/c/";
    std::filesystem::create_directory(drive);
    prepare(drive);
    std::ofstream(top + "/tarvik.conf") << "[mixer]\nnosound=true\n";

    std::vector<std::string> all = lines;
    all.push_back("exit");
    const pid_t pid = TEST_StartInWindow(display, top, drive, all);
    ASSERT_GE(pid, 0);
    // The work has gone on for half a second when the key comes; the
    // pointer in the window gives it the keyboard.
    for (int i = 0; i < 600 && !std::filesystem::exists(drive + "STARTED.TXT"); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(std::filesystem::exists(drive + "STARTED.TXT"));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::string x = TEST_Xdotool(display, xdotool);
    const std::string window = "$(" + x + "search --sync --name Tarvik | head -n 1)";
    const std::string keys = x + "mousemove --sync --window " + window + " 200 150 && sleep 0.2 && " + x + "key ctrl+F9";
    EXPECT_EQ(std::system(keys.c_str()), 0);
    const auto sent = std::chrono::steady_clock::now();
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 400 && !ended; i++) {
        ended = waitpid(pid, &status, WNOHANG) == pid;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    const std::string log = TEST_ReadFile(top + "/log.txt");
    std::filesystem::remove_all(top);
    EXPECT_TRUE(ended) << "the program went on after ctrl-F9\n" << log;
    EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(20));
}

TEST(QuitWindow, CtrlF9EndsALongType) {
    ExpectCtrlF9Ends({"mode12", "echo > started.txt", "type lf.txt"}, [](const std::string& drive) {
        std::ofstream(drive + "MODE12.COM", std::ios::binary) << std::string("\xb8\x12\x00\xcd\x10\xc3", 6);
        std::ofstream(drive + "LF.TXT", std::ios::binary) << std::string(1 << 20, '\n');
    });
}

// A program whose every INT 21h AH=40h call writes 64 KB of line feeds in
// mode 12h: seconds inside one call, a few instructions between calls.
TEST(QuitWindow, CtrlF9EndsAProgramsLongConsoleWrites) {
    ExpectCtrlF9Ends({"conlong 4"}, [](const std::string& drive) {
        std::filesystem::copy_file(std::string(TARVIK_GUEST_DIR) + "/dos_conlong.com", drive + "CONLONG.COM");
    });
}

}  // namespace
