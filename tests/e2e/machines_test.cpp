// The whole program on the Hercules, CGA and Tandy machine types: the shell
// starts and runs programs, and MEM reports the conventional memory below
// the machine's video memory (512 KB on Tandy).
#include "e2e.h"

namespace e2e {
namespace {

class MachineTest : public E2eTest {
protected:
    // The free conventional memory MEM shows on the text screen at B8000h.
    int MemKb(const char* machine) {
        InstallScreen();
        RunResult r = Run({"@echo off", "cls", "mem", "screen", "exit"}, true, {"-machine", machine});
        EXPECT_EQ(r.status, 0) << r.log;
        EXPECT_FALSE(r.timed_out);
        for (const std::string& row : ScreenRows()) {
            const size_t at = row.find(" Kb free conventional memory");
            if (at != std::string::npos && at >= 1) return std::stoi(row.substr(0, at));
        }
        ADD_FAILURE() << "no MEM line on the screen of " << machine;
        return -1;
    }
};

TEST_F(MachineTest, MemoryEndsBelowTheVideoMemory) {
    const int cga = MemKb("cga");
    EXPECT_GT(cga, 560);
    EXPECT_LT(cga, 640);
    const int tandy = MemKb("tandy");
    EXPECT_GT(tandy, 440);
    EXPECT_LT(tandy, 512);
    EXPECT_EQ(cga - tandy, 128);
}

TEST_F(MachineTest, HerculesRunsPrograms) {
    Install("shell_args", "P.COM");
    RunResult r = Run({"p one two", "exit"}, true, {"-machine", "hercules"});
    EXPECT_EQ(r.status, 0) << r.log;
    EXPECT_FALSE(r.timed_out);
    EXPECT_TRUE(Exists("ARGS.TXT"));
}

}  // namespace
}  // namespace e2e
