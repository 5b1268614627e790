// Exceptions raised by the normal core: divide errors (including the most
// negative 64-bit dividend by -1), BOUND, and invalid encodings that raise
// exception 6 with IP at the instruction's first prefix.
#include <gtest/gtest.h>

#include "harness.h"

namespace {

TEST(CpuFaults, ExceptionsPointAtTheInstruction) {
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
}

}  // namespace
