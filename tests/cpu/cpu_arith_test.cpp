// Decimal adjust, multiply and divide, bit tests and scans, SETcc, sign and
// zero extension, XLAT, BSWAP, SALC, double shifts through memory.
#include <gtest/gtest.h>

#include "cores.h"

namespace {

// Runs the guest program cpu_arith to HLT and compares the results and saved FLAGS words it left
// at offset 8000h of the harness segment. W, D and B take byte offsets into that area, so each
// check here depends on where the guest stores the value. Setup, load and run have to succeed in
// that order before memory is read.
constexpr uint32_t kResults = HARNESS_Linear(HARNESS_SEGMENT, 0x8000);

uint32_t W(uint32_t off) { return MEM_LoadWord(kResults + off); }
uint32_t D(uint32_t off) { return MEM_LoadDword(kResults + off); }
uint32_t B(uint32_t off) { return MEM_LoadByte(kResults + off); }

class CpuArith : public HarnessCores {};

TEST_P(CpuArith, Program) {
    HARNESS_Setup();
    ASSERT_TRUE(HARNESS_LoadCom("cpu_arith"));
    ASSERT_TRUE(HARNESS_RunUntilHalt());
    EXPECT_EQ(B(0), 0x42u);
    // FLAGS words are masked to the bits under test, so a difference in another flag does not fail
    // the check.
    EXPECT_EQ(W(2) & (FLAG_AF | FLAG_CF | FLAG_PF), FLAG_AF | FLAG_PF);  // 42h has even parity
    EXPECT_EQ(B(4), 0x29u);
    EXPECT_EQ(W(6), 0x0107u);
    EXPECT_EQ(W(8) & (FLAG_AF | FLAG_CF), FLAG_AF | FLAG_CF);
    EXPECT_EQ(W(10), 0x000Fu);
    EXPECT_EQ(W(12) & (FLAG_AF | FLAG_CF), FLAG_AF | FLAG_CF);
    EXPECT_EQ(W(14), 0x0603u);
    EXPECT_EQ(W(16), 0xF600u);
    // Offset 100 lies past the end of the other results, so this entry is out of sequence.
    EXPECT_EQ(W(100) & (FLAG_CF | FLAG_OF), FLAG_OF);
    EXPECT_EQ(W(18), 0x0043u);
    EXPECT_EQ(W(20), 40000u);
    EXPECT_EQ(W(22) & (FLAG_CF | FLAG_OF), FLAG_CF | FLAG_OF);
    EXPECT_EQ(W(24) & (FLAG_CF | FLAG_OF), 0u);
    EXPECT_EQ(W(26) & (FLAG_CF | FLAG_OF), FLAG_CF | FLAG_OF);
    EXPECT_EQ(W(28), 0x8000u);
    EXPECT_EQ(D(32), 0x34567800u);
    EXPECT_EQ(D(36), 0x12u);
    // Negative results are compared as two's complement: -142 is FFFFFF72h.
    EXPECT_EQ(D(40), static_cast<uint32_t>(-142));
    EXPECT_EQ(D(44), static_cast<uint32_t>(-6));
    EXPECT_EQ(W(48), 0x5555u);
    EXPECT_EQ(W(50), 1u);
    EXPECT_EQ(W(52), 1u);
    EXPECT_EQ(W(54), 14u);
    EXPECT_EQ(W(56), 0x1234u);
    EXPECT_EQ(W(58) & FLAG_ZF, FLAG_ZF);
    EXPECT_EQ(B(60), 1u);
    EXPECT_EQ(D(62), 0x10u);
    EXPECT_EQ(B(66), 1u);
    EXPECT_EQ(B(67), 1u);
    EXPECT_EQ(B(68), 0u);
    EXPECT_EQ(B(69), 1u);
    // Results are packed without alignment, so this dword starts right after the byte at 69.
    EXPECT_EQ(D(70), 0xF0u);
    EXPECT_EQ(D(74), 0xFFFFFFF0u);
    EXPECT_EQ(W(78), 0xFF80u);
    EXPECT_EQ(W(80), 0xFFFFu);
    EXPECT_EQ(D(82), 0xFFFFFF80u);
    EXPECT_EQ(D(86), 0xFFFFFFFFu);
    EXPECT_EQ(B(90), static_cast<uint32_t>('c'));
    EXPECT_EQ(D(92), 0x44332211u);
    EXPECT_EQ(B(96), 0xFFu);
    EXPECT_EQ(W(98), 0x2345u);
}

HARNESS_ON_EVERY_CORE(CpuArith);

}  // namespace
