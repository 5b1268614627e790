// Exceptions raised by the normal core: divide errors (including the most
// negative 64-bit dividend by -1 and AAM 0), BOUND, and invalid encodings that raise
// exception 6 with IP at the instruction's first prefix.
#include <gtest/gtest.h>

#include "cores.h"

namespace {

class CpuFaults : public HarnessCores {};

TEST_P(CpuFaults, ExceptionsPointAtTheInstruction) {
    HARNESS_Setup();
    ASSERT_TRUE(HARNESS_LoadCom("cpu_faults"));
    ASSERT_TRUE(HARNESS_RunUntilHalt());
    const uint32_t base = HARNESS_Linear(HARNESS_SEGMENT, 0);
    const uint32_t expect = base + MEM_LoadWord(base + 0x102);
    const uint32_t count = MEM_LoadWord(base + 0x104);
    ASSERT_GT(count, 10u);
    ASSERT_EQ(MEM_LoadWord(base + 0x7FFE), count);
    for (uint32_t i = 0; i < count; ++i) {
        EXPECT_EQ(MEM_LoadWord(base + 0x8000 + 4 * i), MEM_LoadWord(expect + 4 * i)) << "entry " << i;
        EXPECT_EQ(MEM_LoadByte(base + 0x8002 + 4 * i), MEM_LoadWord(expect + 4 * i + 2)) << "entry " << i;
    }
    EXPECT_EQ(MEM_LoadWord(base + 0x8100), 0x1000);  // DIV left AX alone
    EXPECT_EQ(MEM_LoadWord(base + 0x8102), 0x0025);  // so did AAM 0
    EXPECT_EQ(MEM_LoadWord(base + 0x8104), MEM_LoadWord(base + 0x8106)) << "8F /1 popped";
    EXPECT_EQ(MEM_LoadDword(base + 0x8108), 0x12345678u);
    EXPECT_EQ(MEM_LoadWord(base + 0x810C), 0u) << "C7 /7 stored";
}

HARNESS_ON_EVERY_CORE(CpuFaults);

}  // namespace
