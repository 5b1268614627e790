/*
 * Runs the shell twice, once with plain commands and once with typed keys, and prints the screen
 * and log, checking only the exit status.
 */
#include "e2e.h"

namespace e2e {
namespace {

TEST_F(E2eTest, Smoke) {
    InstallScreen();
    RunResult r = Run({"@echo off", "cls", "echo hello", "dir", "screen", "exit"});
    EXPECT_EQ(r.status, 0) << r.log;
    std::cout << ScreenText() << r.log;
}

TEST_F(E2eTest, KeysSmoke) {
    InstallScreen();
    InstallKeys(Typed("echo typed\rscreen\rexit\r"));
    RunResult r = Run({"cls", "keys"}, true, {}, 20);
    EXPECT_EQ(r.status, 0) << r.log;
    std::cout << ScreenText() << r.log;
}

}  // namespace
}  // namespace e2e
