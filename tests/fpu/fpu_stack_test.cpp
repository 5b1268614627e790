// x87 stack, status and tag words, comparisons, the memory formats and the
// environment and state images, driven by guest programs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "fpu_results.h"
#include "fpu.h"

namespace {

void RunProgram(const char* stem) {
    HARNESS_Setup();
    FPU_Init(nullptr);
    ASSERT_TRUE(HARNESS_LoadCom(stem));
    ASSERT_TRUE(HARNESS_RunUntilHalt());
}

class FpuStack : public HarnessCores {};

TEST_P(FpuStack, StackStatusAndComparisons) {
    RunProgram("fpu_stack");
    EXPECT_EQ(W(0), 0x0000u);  // FNINIT status word
    EXPECT_EQ(W(2), 0x037Fu);  // and control word
    // FLD1, FLD1, FADDP: top 7 (one value left), physical register 7 holds
    // 2.0, register 6 (popped) empty
    EXPECT_EQ(W(4) & 0x3800u, 0x3800u);
    EXPECT_EQ(W(6), 0x037Fu);
    EXPECT_EQ(W(10), 0x3FFFu);
    EXPECT_EQ(R64(20), 2.0);
    EXPECT_EQ(W(28), 0x2800u);  // three pushes: top 5
    EXPECT_EQ(W(30), 0x2800u);
    EXPECT_EQ(W(32), 0x7D00u);  // FCOM with empty ST(1): C3 C2 C0, top 7
    EXPECT_EQ(W(34) & (FLAG_CF | FLAG_ZF | FLAG_PF), FLAG_CF);  // 1 < 2
    EXPECT_EQ(W(36) & (FLAG_CF | FLAG_ZF | FLAG_PF), FLAG_ZF);  // 1 == 1
    EXPECT_EQ(W(38) & (FLAG_CF | FLAG_ZF | FLAG_PF), 0u);       // 1 > 0.5
    EXPECT_EQ(W(40), 0x0000u);                                  // FCOMP popped: top 0
    EXPECT_EQ(W(42), 0x0000u);                                  // FCOMPP 3 vs 1, two pops
    EXPECT_EQ(W(44), 0x0100u);                                  // FUCOMPP 1 vs 3
    EXPECT_EQ(W(46), 0x3900u);                                  // FTST of -2: C0, top 7
    EXPECT_EQ(W(48), 0x4100u);                                  // FXAM empty: C3 C0
    EXPECT_EQ(W(50), 0x7800u);                                  // FXAM +0: C3
    EXPECT_EQ(W(52), 0x3600u);                                  // FXAM -3: C2 C1
    EXPECT_EQ(W(288), 0x7500u);                                 // FCOM against a freed register
}

TEST_P(FpuStack, OverflowAndUnderflowAreNotDetected) {
    RunProgram("fpu_stack");
    EXPECT_EQ(W(290), 0x3800u);  // nine pushes: top 7, no flags
    EXPECT_EQ(R64(292), 3.0);
    EXPECT_EQ(R64(300), 3.0);    // the popped-empty register still holds 3.0
    EXPECT_EQ(W(308), 0x0000u);  // top 0, no flags
}

TEST_P(FpuStack, MemoryFormats) {
    RunProgram("fpu_stack");
    EXPECT_EQ(static_cast<int16_t>(W(54)), -12345);
    EXPECT_EQ(static_cast<int32_t>(D(56)), -123456789);
    EXPECT_EQ(static_cast<int64_t>(Q(60)), static_cast<int64_t>(static_cast<double>(-1234567890123456789LL)));
    EXPECT_EQ(R32(68), 1.25f);
    EXPECT_EQ(R64(72), 1.25);
    EXPECT_EQ(D(80), 0x7F800000u);  // 3e39 overflows a single: +infinity
    EXPECT_NEAR(R64(84) / -1.5e-300, 1.0, 1e-15);
    // 1.0 as m80real; 0.0 with exponent 3C00h and the integer bit, read back as 0.0
    const uint8_t one80[10] = {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F};
    const uint8_t zero80[10] = {0, 0, 0, 0, 0, 0, 0, 0x80, 0x00, 0x3C};
    for (uint32_t i = 0; i < 10; ++i) {
        EXPECT_EQ(B(92 + i), one80[i]) << i;
        EXPECT_EQ(B(102 + i), zero80[i]) << i;
    }
    EXPECT_EQ(R64(112), 0.0);
    // FBSTP -1234.0: 34 12, seven zero bytes, 80h
    const uint8_t bcd[10] = {0x34, 0x12, 0, 0, 0, 0, 0, 0, 0, 0x80};
    for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(B(120 + i), bcd[i]) << i;
    uint64_t n = static_cast<uint64_t>(static_cast<double>(987654321098765432LL));
    for (uint32_t i = 0; i < 9; ++i) {
        const uint32_t lo = n % 10;
        n /= 10;
        const uint32_t hi = n % 10;
        n /= 10;
        EXPECT_EQ(B(130 + i), (hi << 4) | lo) << i;
    }
    EXPECT_EQ(B(139), 0u);
}

TEST_P(FpuStack, SaveRestoreAndRegisterMoves) {
    RunProgram("fpu_stack");
    // FSAVE image (16-bit): cw, sw with top 5, tags of registers 5-7 valid
    EXPECT_EQ(W(140), 0x037Fu);
    EXPECT_EQ(W(142), 0x2800u);
    EXPECT_EQ(W(144), 0x03FFu);
    // ST(0) = 3.0 as the first 80-bit register of the image
    EXPECT_EQ(D(154 + 4), 0xC0000000u);
    EXPECT_EQ(W(154 + 8), 0x4000u);
    EXPECT_EQ(W(234), 0x2800u);  // FRSTOR brought top 5 back
    EXPECT_EQ(R64(236), 3.0);
    EXPECT_EQ(R64(244), 2.0);
    EXPECT_EQ(R64(252), 1.0);
    EXPECT_EQ(W(260) & 0x3800u, 0u);
    EXPECT_EQ(W(262), 0x0B7Fu);
    EXPECT_EQ(R64(264), 1.0);
    EXPECT_EQ(R64(272), 2.0);
    EXPECT_EQ(R64(280), 1.0);
}

HARNESS_ON_EVERY_CORE(FpuStack);

}  // namespace
