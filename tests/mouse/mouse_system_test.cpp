// The driver inside the whole program, started from the shell.
#include "../e2e/e2e.h"

namespace {

class MouseSystemTest : public e2e::E2eTest {};

TEST_F(MouseSystemTest, DriverAnswersInTheRunningSystem) {
    Install("mouse_dos", "MOUSE.COM");
    e2e::RunResult r = Run({"mouse", "exit"});
    EXPECT_EQ(r.status, 0) << r.log;
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(Read("MOUSE.TXT"), "PASS");
}

}  // namespace
