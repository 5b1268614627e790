// Protected-mode guest programs: each switches to protected mode, runs its
// checks, returns to real mode and halts with EAX = 0 (or the number of the
// first failed check), EBX = checks made, EDX = 600Dh.
#include <gtest/gtest.h>

#include <string>

#include "../cpu/harness.h"
#include "protect.h"

namespace {

struct Program {
    const char* stem;
    uint32_t min_checks;  // guards against a program that silently skips its work
};

class PmodeProgram : public ::testing::TestWithParam<Program> {};

TEST_P(PmodeProgram, PassesEveryCheck) {
    const Program& p = GetParam();
    HARNESS_Setup();
    ASSERT_TRUE(HARNESS_LoadCom(p.stem));
    ASSERT_TRUE(HARNESS_RunUntilHalt());
    EXPECT_EQ(CPU_State.pmode, 0u);
    EXPECT_EQ(CPU_State.regs[REG_EDX], 0x600Du) << "did not reach its end";
    EXPECT_EQ(CPU_State.regs[REG_EAX], 0u) << "first failed check";
    EXPECT_GE(CPU_State.regs[REG_EBX], p.min_checks);
}

INSTANTIATE_TEST_SUITE_P(Guest, PmodeProgram,
                         ::testing::Values(Program{"pmode_segments", 20}, Program{"pmode_lar", 140},
                                           Program{"pmode_interrupts", 30}, Program{"pmode_v86", 30},
                                           Program{"pmode_task", 30}, Program{"pmode_code16", 25}),
                         [](const ::testing::TestParamInfo<Program>& info) { return std::string(info.param.stem); });

// An unsupported case ends the emulation with its fatal text.
TEST(PmodeFatal, RetfWithImmediateToOuterLevel) {
    HARNESS_Setup();
    ASSERT_TRUE(HARNESS_LoadCom("pmode_fatal"));
    std::string text;
    try {
        HARNESS_RunUntilHalt();
    } catch (const char* message) {
        text = message;
    }
    EXPECT_EQ(text, "RETF outer level with immediate value\n");
}

}  // namespace
