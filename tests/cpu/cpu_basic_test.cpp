// Real-mode guest programs run through the normal core until HLT.
#include <gtest/gtest.h>

#include <string>

#include "cores.h"

namespace {

// Loads cpu_basic, runs it to HLT, then checks the results stored from offset 8000h along with the
// final SP and flags. A failed load or run ends the test before any result is compared.
constexpr uint32_t kResults = HARNESS_Linear(HARNESS_SEGMENT, 0x8000);

class CpuBasic : public HarnessCores {};

TEST_P(CpuBasic, CommonInstructions) {
    HARNESS_Setup();
    ASSERT_TRUE(HARNESS_LoadCom("cpu_basic"));
    ASSERT_TRUE(HARNESS_RunUntilHalt());
    EXPECT_EQ(MEM_LoadWord(kResults + 0), 0x2345);
    EXPECT_EQ(MEM_LoadWord(kResults + 2), 55);
    EXPECT_EQ(MEM_LoadWord(kResults + 4), 49);
    EXPECT_EQ(MEM_LoadWord(kResults + 6), 0xBEEF);
    EXPECT_EQ(MEM_LoadDword(kResults + 12), 0x23456789u);
    // The seventh byte stays zero and terminates the six copied.
    char text[7] = {};
    MEM_CopyToHost(kResults + 16, text, 6);
    EXPECT_STREQ(text, "tarvik");
    EXPECT_EQ(reg_sp(), 0xFFFE);
    EXPECT_EQ(CPU_State.flags & (FLAG_IF | FLAGS_ALWAYS_SET), FLAG_IF | FLAGS_ALWAYS_SET);
}

HARNESS_ON_EVERY_CORE(CpuBasic);

}  // namespace
