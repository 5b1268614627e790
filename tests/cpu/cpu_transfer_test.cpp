// Stack and control transfers, a host callback reached by INT, and the
// mended forms: RET imm16 within the stack mask, LOCK as an ignored prefix,
// ROL/ROR resolving the previous flags.
#include <gtest/gtest.h>

#include "cores.h"

namespace {

// Works out to 18000h (1000h * 16 + 8000h), so the guest program has to store its results at
// offset 8000h of the segment it is loaded into.
constexpr uint32_t kResults = HARNESS_Linear(HARNESS_SEGMENT, 0x8000);

// Returns 0 because HARNESS_RunUntilHalt gives up with false on any other handler result.
uint32_t SetCarryHandler() {
    set_ax(0x5A5A);
    CALLBACK_SetFrameCF(1);
    return 0;
}

class CpuTransfer : public HarnessCores {};

TEST_P(CpuTransfer, StackCallsAndInterrupts) {
    HARNESS_Setup();
    const uint32_t number = CALLBACK_AllocateHandler();
    ASSERT_TRUE(CALLBACK_Setup(number, SetCarryHandler, CB_IRET, "test carry"));
    // Vector 61h lies at 184h, offset word first and segment word at 186h. It is written after
    // HARNESS_Setup, which sets guest memory up afresh, and before the guest runs INT.
    MEM_StoreWord(0x61 * 4, static_cast<uint16_t>(16 * number));
    MEM_StoreWord(0x61 * 4 + 2, CALLBACK_SEGMENT);
    ASSERT_TRUE(HARNESS_LoadCom("cpu_transfer"));
    ASSERT_TRUE(HARNESS_RunUntilHalt());

    EXPECT_EQ(MEM_LoadWord(kResults + 0), 0xAAAA);
    EXPECT_EQ(MEM_LoadWord(kResults + 2), 0x4321);
    EXPECT_EQ(MEM_LoadWord(kResults + 4), 0x5A5A);
    EXPECT_EQ(MEM_LoadWord(kResults + 6), 0xFFFF) << "CF set by the callback";
    // Read as a dword so that a carry out of the low 16 bits would show, for example as 00010012h.
    EXPECT_EQ(MEM_LoadDword(kResults + 12), 0x00000012u) << "RET imm16 adds inside SP";
    // The guest's own stack pointer is the reference, so the expected values below are distances
    // from it and not fixed addresses.
    const uint16_t sp = MEM_LoadWord(kResults + 16);
    EXPECT_EQ(MEM_LoadWord(kResults + 18), sp);
    const uint16_t regs[] = {1, 2, 3, 4, 7, 8};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(MEM_LoadWord(kResults + 20 + 2 * i), regs[i]) << i;
    EXPECT_EQ(MEM_LoadWord(kResults + 32), sp);
    EXPECT_EQ(MEM_LoadWord(kResults + 34), sp - 2 - 4 - 2 - 8);
    EXPECT_EQ(MEM_LoadWord(kResults + 36), sp - 2);
    EXPECT_EQ(MEM_LoadWord(kResults + 38), sp);
    EXPECT_EQ(MEM_LoadDword(kResults + 40), 0x1234FFFEu);
    EXPECT_EQ(MEM_LoadWord(kResults + 44), 0x7777);
    EXPECT_EQ(MEM_LoadWord(kResults + 46), 0x42) << "LOCK kept the ES override";
    EXPECT_EQ(MEM_LoadWord(kResults + 48), 0);
    const uint16_t flags = MEM_LoadWord(kResults + 50);
    EXPECT_EQ(flags & FLAG_PF, 0u) << "ROL kept a stale PF";
    EXPECT_EQ(flags & (FLAG_CF | FLAG_OF), FLAG_CF | FLAG_OF);
}

HARNESS_ON_EVERY_CORE(CpuTransfer);

}  // namespace
