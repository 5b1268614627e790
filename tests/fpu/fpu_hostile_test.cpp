// Hostile x87 values and images: NaN, infinities and out-of-range values as
// integers and BCD, extreme 80-bit exponents, garbage environments and state
// images, and every register and memory form run over hostile state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "fpu_results.h"
#include "fpu.h"

namespace {

void RunHostile() {
    HARNESS_Setup();
    FPU_Init(nullptr);
    ASSERT_TRUE(HARNESS_LoadCom("fpu_hostile"));
    ASSERT_TRUE(HARNESS_RunUntilHalt());
}

// BCD image of a magnitude below 10^19 with a sign.
void ExpectBcd(uint32_t off, uint64_t n, bool negative) {
    for (uint32_t i = 0; i < 9; ++i) {
        const uint32_t lo = n % 10;
        n /= 10;
        const uint32_t hi = n % 10;
        n /= 10;
        EXPECT_EQ(B(off + i), (hi << 4) | lo) << off << " byte " << i;
    }
    EXPECT_EQ(B(off + 9), (n % 10) | (negative ? 0x80u : 0u)) << off;
}
void ExpectBcdIndefinite(uint32_t off) {
    for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(B(off + i), 0u) << off;
    EXPECT_EQ(B(off + 7), 0xC0u) << off;
    EXPECT_EQ(B(off + 8), 0xFFu) << off;
    EXPECT_EQ(B(off + 9), 0xFFu) << off;
}

class FpuHostile : public HarnessCores {};

TEST_P(FpuHostile, IntegerAndBcdStoresOfHostileValues) {
    RunHostile();
    constexpr int64_t kNone = INT64_MIN;  // integer indefinite
    struct Case {
        const char* name;
        uint16_t m16;
        uint32_t m32;
        int64_t m64;
    };
    const Case cases[8] = {
        {"NaN", 0x8000, 0x80000000u, kNone},
        {"+inf", 0x8000, 0x80000000u, kNone},
        {"1e10", 0x8000, 0x80000000u, 10000000000LL},
        {"-1e10", 0x8000, 0x80000000u, -10000000000LL},
        {"40000", 0x9C40, 40000u, 40000},
        {"1e19", 0x8000, 0x80000000u, kNone},
        {"-99999999999999", 0x8000, 0x80000000u, -99999999999999LL},
        {"9.9e18", 0x8000, 0x80000000u, kNone},
    };
    for (uint32_t i = 0; i < 8; ++i) {
        const uint32_t off = 14 * i;
        EXPECT_EQ(W(off), cases[i].m16) << cases[i].name;
        EXPECT_EQ(D(off + 2), cases[i].m32) << cases[i].name;
        EXPECT_EQ(static_cast<int64_t>(Q(off + 6)), cases[i].m64) << cases[i].name;
    }
    ExpectBcdIndefinite(112);  // NaN
    ExpectBcdIndefinite(122);  // +inf
    ExpectBcd(132, 10000000000ULL, false);
    ExpectBcd(142, 10000000000ULL, true);
    ExpectBcd(152, 40000, false);
    ExpectBcdIndefinite(162);  // 1e19: twenty digits
    ExpectBcd(172, 99999999999999ULL, true);
    ExpectBcd(182, 9900000000000000000ULL, false);
}

TEST_P(FpuHostile, ExtremeExtendedImages) {
    RunHostile();
    EXPECT_EQ(R64(192), std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(R64(200)));
    EXPECT_EQ(R64(208), std::numeric_limits<double>::infinity());
    EXPECT_EQ(R64(216), 0.0);
    EXPECT_EQ(R64(224), 0.0);
    EXPECT_EQ(Q(232), 0x3FFFFFFFFFFFFFFFull);  // low 11 significand bits dropped
    // +inf and the indefinite NaN keep the all-ones exponent
    EXPECT_EQ(Q(240), 0x8000000000000000ull);
    EXPECT_EQ(W(248), 0x7FFFu);
    EXPECT_EQ(Q(250), 0xC000000000000000ull);
    EXPECT_EQ(W(258), 0xFFFFu);
}

TEST_P(FpuHostile, NaNCompareExamineAndHugeOperands) {
    RunHostile();
    EXPECT_EQ(W(260), 0x7D00u);  // 1 vs NaN: unordered, top 7
    EXPECT_EQ(W(262), 0x3B00u);  // FXAM of the (negative) indefinite: NaN class C0, C1
    EXPECT_EQ(W(264), 0x3F00u);  // FXAM of -inf: C2 C0, C1
    EXPECT_EQ(R64(266), std::fmod(1e300, 3.0));
    EXPECT_TRUE(std::isnan(R64(274)));
    EXPECT_EQ(R64(282), 1e300);
    EXPECT_TRUE(std::isnan(R64(290)));
    EXPECT_EQ(R64(298), std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(R64(306)));
    EXPECT_EQ(D(314), 0x7F800000u);
}

TEST_P(FpuHostile, GarbageEnvironmentAndStateImages) {
    RunHostile();
    EXPECT_EQ(W(318), 0xFFFFu);  // status word loaded as is, top 7
    EXPECT_EQ(R64(320), 2.0);
    // FRSTOR of program bytes: ST(i) from the 80-bit image at 10Eh + 10 i
    const uint32_t image = HARNESS_Linear(HARNESS_SEGMENT, 0x100 + 14);
    for (uint32_t i = 0; i < 8; ++i) {
        const uint32_t a = image + 10 * i;
        const uint64_t sig = uint64_t{MEM_LoadDword(a)} | (uint64_t{MEM_LoadDword(a + 4)} << 32);
        const double expected = FPU_ExtendedToDouble(sig, MEM_LoadWord(a + 8));
        EXPECT_EQ(Q(328 + 8 * i), Bits(expected)) << i;
    }
    EXPECT_EQ(W(392), 0u);
}

// Every register form and every memory form run over random registers,
// tags, top and control words: the state stays in range and nothing
// touches memory outside the operand.
TEST(FpuForms, EveryFormOverRandomState) {
    HARNESS_Setup();
    FPU_Init(nullptr);
    std::mt19937_64 rng(20261221);
    const double specials[] = {0.0, -0.0, 1.0, -1.0, 1e300, -1e300, 5e-324,
                               std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::quiet_NaN(), 9.3e18, -2147483648.5};
    constexpr uint32_t kOperand = 0x20000;
    static void (*const reg_forms[8])(uint8_t) = {FPU_Esc0Reg, FPU_Esc1Reg, FPU_Esc2Reg, FPU_Esc3Reg,
                                                  FPU_Esc4Reg, FPU_Esc5Reg, FPU_Esc6Reg, FPU_Esc7Reg};
    static void (*const mem_forms[8])(uint8_t, uint32_t) = {FPU_Esc0Mem, FPU_Esc1Mem, FPU_Esc2Mem,
                                                            FPU_Esc3Mem, FPU_Esc4Mem, FPU_Esc5Mem,
                                                            FPU_Esc6Mem, FPU_Esc7Mem};
    auto scramble = [&]() {
        for (uint32_t i = 0; i < 8; ++i) {
            const uint64_t pick = rng();
            if (pick & 1) {
                FPU_State.regs[i] = specials[(pick >> 1) % std::size(specials)];
            } else {
                const uint64_t bits = rng();
                std::memcpy(&FPU_State.regs[i], &bits, sizeof(bits));
            }
            FPU_State.tags[i] = static_cast<uint8_t>(rng() & 3);
        }
        FPU_State.top = static_cast<uint8_t>(rng() & 7);
        FPU_State.rounding = static_cast<uint8_t>(rng() & 3);
        for (uint32_t i = 0; i < 128; ++i) MEM_StoreByte(kOperand + i, static_cast<uint8_t>(rng()));
    };
    for (uint32_t i = 0; i < 16; ++i) {
        MEM_StoreByte(kOperand - 16 + i, 0xA5);
        MEM_StoreByte(kOperand + 128 + i, 0x5A);
    }
    for (uint32_t round = 0; round < 20; ++round) {
        for (uint32_t esc = 0; esc < 8; ++esc) {
            for (uint32_t modrm = 0xC0; modrm <= 0xFF; ++modrm) {
                scramble();
                CPU_State.code32 = rng() & 1;
                reg_forms[esc](static_cast<uint8_t>(modrm));
                ASSERT_LT(FPU_State.top, 8u);
            }
            for (uint32_t r = 0; r < 8; ++r) {
                scramble();
                CPU_State.code32 = rng() & 1;
                const uint8_t modrm = static_cast<uint8_t>(r << 3);
                mem_forms[esc](modrm, kOperand);
                ASSERT_LT(FPU_State.top, 8u);
                for (uint32_t i = 0; i < 8; ++i) ASSERT_LE(FPU_State.tags[i], 3u);
            }
        }
    }
    for (uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(MEM_LoadByte(kOperand - 16 + i), 0xA5u);
        EXPECT_EQ(MEM_LoadByte(kOperand + 128 + i), 0x5Au);
    }
}

// The environment image of 32-bit code: control, status and tag words as
// dwords at 0, 4 and 8; the state's registers start at 28. The reserved
// opcodes DB E4h-E7h change nothing, as on a 387: a guest cannot stop the
// emulation with them.
TEST(FpuForms, ThirtyTwoBitImagesAndReservedOpcodes) {
    HARNESS_Setup();
    FPU_Init(nullptr);
    CPU_State.code32 = 1;
    constexpr uint32_t kImage = 0x30000;
    for (uint32_t i = 0; i < 112; ++i) MEM_StoreByte(kImage + i, 0xEE);
    FPU_Esc1Reg(0xE8);              // FLD1
    FPU_Esc5Mem(0x30, kImage);      // FSAVE
    EXPECT_EQ(MEM_LoadDword(kImage), 0x037Fu);
    EXPECT_EQ(MEM_LoadDword(kImage + 4), 0x3800u);
    EXPECT_EQ(MEM_LoadDword(kImage + 8), 0x3FFFu);
    EXPECT_EQ(MEM_LoadByte(kImage + 12), 0xEEu);  // other fields are left alone
    EXPECT_EQ(MEM_LoadWord(kImage + 28 + 8), 0x3FFFu);
    EXPECT_EQ(MEM_LoadByte(kImage + 108), 0xEEu);
    FPU_Esc3Reg(0xE3);              // FNINIT
    FPU_Esc5Mem(0x20, kImage);      // FRSTOR
    EXPECT_EQ(FPU_State.top, 7u);
    EXPECT_EQ(FPU_State.regs[7], 1.0);
    EXPECT_EQ(FPU_State.tags[7], 0u);
    EXPECT_EQ(FPU_State.tags[6], 3u);
    FPU_Esc1Reg(0xEE);              // FLDZ
    const FpuState before = FPU_State;
    for (uint8_t modrm = 0xE4; modrm <= 0xE7; ++modrm) EXPECT_NO_THROW(FPU_Esc3Reg(modrm)) << int{modrm};
    EXPECT_EQ(std::memcmp(&before, &FPU_State, sizeof(before)), 0);
}

HARNESS_ON_EVERY_CORE(FpuHostile);

}  // namespace
