// The 387 instructions that complete the x87 set: FINCSTP, FDECSTP, FBLD,
// FXTRACT, FPREM1 and FYL2XP1, driven by a guest program.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fpu.h"
#include "fpu_results.h"

namespace {

// The guest program fpu_387 runs to its halt on the core under test, and the tests then compare
// the result block it filled. SetUp repeats the run for each test, so none depends on another.
class Fpu387 : public HarnessCores {
protected:
    void SetUp() override {
        HarnessCores::SetUp();
        HARNESS_Setup();
        FPU_Init(nullptr);
        ASSERT_TRUE(HARNESS_LoadCom("fpu_387"));
        ASSERT_TRUE(HARNESS_RunUntilHalt());
    }
};

TEST_P(Fpu387, StackTopMovesWithoutTags) {
    EXPECT_EQ(R64(0), 3.0);
    EXPECT_EQ(R64(8), 2.0) << "FDECSTP reached the register still tagged valid";
    EXPECT_EQ((W(16) >> 11) & 7, 7u);
    EXPECT_EQ(R64(18), 1.0) << "fld1 / fldz / fincstp / fstp";
}

TEST_P(Fpu387, PackedDecimalLoad) {
    EXPECT_EQ(R64(26), -987654321012345.0);
    const uint8_t image[10] = {0x45, 0x23, 0x01, 0x21, 0x43, 0x65, 0x87, 0x09, 0x00, 0x80};
    for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(B(34 + i), image[i]) << i;
}

TEST_P(Fpu387, ExtractRemainderAndLogarithm) {
    // FXTRACT results, significand before exponent: 1.25 and 3 make 10, -1.5 and -2 make -0.375. A
    // zero gives the exponent minus infinity.
    EXPECT_EQ(R64(44), 1.25);
    EXPECT_EQ(R64(52), 3.0);
    EXPECT_EQ(R64(60), -1.5);
    EXPECT_EQ(R64(68), -2.0);
    EXPECT_EQ(R64(76), 0.0);
    EXPECT_EQ(R64(84), -std::numeric_limits<double>::infinity());
    // The quotient's low three bits go to C0 (4), C3 (2) and C1 (1), so q = 3 sets C3 and C1. C2
    // stays clear once the reduction is complete.
    constexpr uint32_t kConditions = FPU_SW_C0 | FPU_SW_C1 | FPU_SW_C2 | FPU_SW_C3;
    EXPECT_EQ(R64(94), -1.0);
    EXPECT_EQ(W(92) & kConditions, FPU_SW_C0) << "q = 4";
    EXPECT_EQ(R64(104), 1.0);
    EXPECT_EQ(W(102) & kConditions, FPU_SW_C3) << "q = 2";
    EXPECT_EQ(R64(114), 1.0);
    EXPECT_EQ(W(112) & kConditions, FPU_SW_C3 | FPU_SW_C1) << "FPREM: q = 3";
    EXPECT_EQ(R64(122), 2.0);
    EXPECT_DOUBLE_EQ(R64(130), std::log1p(1.0e-10) / std::log(2.0));
    EXPECT_EQ(W(138) & 0x3800u, 0u);
}

HARNESS_ON_EVERY_CORE(Fpu387);

}  // namespace
