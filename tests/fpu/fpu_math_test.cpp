// x87 arithmetic, integer rounding, FRNDINT, FPREM, FSCALE and the
// transcendental instructions, driven by a guest program.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "fpu_results.h"
#include "fpu.h"

namespace {

// SetUp runs the guest program fpu_math to its halt on the core under test, and each test reads
// its own part of the result block. Offsets here and in the guest program have to agree, because
// nothing in the block labels a value.
class FpuMath : public HarnessCores {
protected:
    void SetUp() override {
        HarnessCores::SetUp();
        HARNESS_Setup();
        FPU_Init(nullptr);
        ASSERT_TRUE(HARNESS_LoadCom("fpu_math"));
        ASSERT_TRUE(HARNESS_RunUntilHalt());
    }
};

TEST_P(FpuMath, Arithmetic) {
    EXPECT_EQ(R64(0), 4.0);
    EXPECT_EQ(R64(8), -8.0);
    EXPECT_EQ(R64(16), -0.03125);
    EXPECT_EQ(R64(24), -8.0);
    EXPECT_EQ(W(276) & 0x3800u, 0u);
}

TEST_P(FpuMath, IntegerStoresByRoundingMode) {
    struct Case {
        double value;
        int32_t nearest, down, up, zero;
    };
    // Nearest sends a tie to the even neighbour: 2.5 becomes 2 but 3.5 becomes 4. The negative
    // values tell down from zero: -1.25 gives -2 and -1.
    const Case cases[] = {
        {2.5, 2, 2, 3, 2},   {3.5, 4, 3, 4, 3},    {-2.5, -2, -3, -2, -2},
        {1.75, 2, 1, 2, 1},  {-1.25, -1, -2, -1, -1}, {0.5, 0, 0, 1, 0},
    };
    for (uint32_t i = 0; i < 6; ++i) {
        // Four dwords per case: the last case starts at 112 and ends just before the word at 128.
        const uint32_t base = 32 + 16 * i;
        EXPECT_EQ(static_cast<int32_t>(D(base + 0)), cases[i].nearest) << cases[i].value;
        EXPECT_EQ(static_cast<int32_t>(D(base + 4)), cases[i].down) << cases[i].value;
        EXPECT_EQ(static_cast<int32_t>(D(base + 8)), cases[i].up) << cases[i].value;
        EXPECT_EQ(static_cast<int32_t>(D(base + 12)), cases[i].zero) << cases[i].value;
    }
    EXPECT_EQ(static_cast<int16_t>(W(128)), -2);
    // A double holds 10^18 exactly, as 2^18 times the 42-bit number 5^18.
    EXPECT_EQ(static_cast<int64_t>(Q(130)), 1000000000000000000LL);
    EXPECT_EQ(R64(138), -2.0);  // FRNDINT, nearest
    EXPECT_EQ(R64(146), -3.0);  // FRNDINT, down
}

TEST_P(FpuMath, RemainderScaleAndTranscendentals) {
    EXPECT_EQ(W(154), 0x7200u);  // FPREM 7 by 2: q = 3 -> C3, C1; top 6
    EXPECT_EQ(R64(156), 1.0);
    EXPECT_EQ(R64(164), 12.0);
    EXPECT_DOUBLE_EQ(R64(172), std::sqrt(2.0));
    // An absolute bound, because a comparison in units of the last place would reject even 1e-16
    // against zero.
    EXPECT_NEAR(R64(180), 0.0, 1e-15);
    EXPECT_EQ(R64(188), 1.0);
    EXPECT_DOUBLE_EQ(R64(196), std::cos(1.5));
    EXPECT_DOUBLE_EQ(R64(204), std::sin(1.5));
    EXPECT_EQ(R64(212), 1.0);
    EXPECT_DOUBLE_EQ(R64(220), std::tan(1.5));
    EXPECT_DOUBLE_EQ(R64(228), std::atan(1.0));
    EXPECT_DOUBLE_EQ(R64(236), 9.0);
    EXPECT_DOUBLE_EQ(R64(244), std::sqrt(2.0) - 1.0);
    EXPECT_DOUBLE_EQ(R64(252), 3.14159265358979323846);
    EXPECT_DOUBLE_EQ(R64(260), 1.44269504088896340736);
    EXPECT_EQ(R64(268), 2.0);
}

HARNESS_ON_EVERY_CORE(FpuMath);

}  // namespace
