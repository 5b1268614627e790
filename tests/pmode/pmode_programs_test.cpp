// Protected-mode guest programs: each switches to protected mode, runs its
// checks, returns to real mode and halts with EAX = 0 (or the number of the
// first failed check), EBX = checks made, EDX = 600Dh.
#include <gtest/gtest.h>

#include <string>

#include "../cpu/cores.h"
#include "protect.h"

namespace {

struct Program {
    const char* stem;
    uint32_t min_checks;  // guards against a program that silently skips its work
    // The first check the full core fails by design: pmode_v86 ends with a
    // single-step trap in virtual-8086 mode, and the full core never
    // single-steps (cpu_cores_test); every check before it must pass.
    uint32_t full_core_failure = 0;
};

class PmodeProgram : public HarnessCoresWith<Program> {};

TEST_P(PmodeProgram, PassesEveryCheck) {
    const Program& p = Param();
    HARNESS_Setup();
    ASSERT_TRUE(HARNESS_LoadCom(p.stem));
    ASSERT_TRUE(HARNESS_RunUntilHalt());
    EXPECT_EQ(CPU_State.pmode, 0u);
    EXPECT_EQ(CPU_State.regs[REG_EDX], 0x600Du) << "did not reach its end";
    const bool full = std::get<0>(GetParam()).core == CPU_FullCore;
    EXPECT_EQ(CPU_State.regs[REG_EAX], full ? p.full_core_failure : 0u) << "first failed check";
    EXPECT_GE(CPU_State.regs[REG_EBX], p.min_checks);
}

std::string StemOf(const Program& p) { return p.stem; }
void PrintTo(const Program& p, std::ostream* os) { *os << p.stem; }

HARNESS_ON_EVERY_CORE_WITH(PmodeProgram,
                           ::testing::Values(Program{"pmode_segments", 20}, Program{"pmode_lar", 140},
                                             Program{"pmode_interrupts", 30}, Program{"pmode_v86", 30, 64},
                                             Program{"pmode_task", 30}, Program{"pmode_code16", 25},
                                             Program{"pmode_faults", 225}, Program{"pmode_gates", 55}),
                           StemOf);

// A fault while entering the double fault shuts the processor down, which
// ends the emulation with its fatal text.
class PmodeFatal : public HarnessCores {};

TEST_P(PmodeFatal, FaultEnteringTheDoubleFaultShutsDown) {
    HARNESS_Setup();
    ASSERT_TRUE(HARNESS_LoadCom("pmode_fatal"));
    std::string text;
    try {
        HARNESS_RunUntilHalt();
    } catch (const char* message) {
        text = message;
    }
    EXPECT_EQ(text, "CPU shutdown: exception 13 while entering a double fault\n");
}

HARNESS_ON_EVERY_CORE(PmodeFatal);

}  // namespace
