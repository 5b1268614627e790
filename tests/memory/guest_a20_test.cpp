// The A20 gate driven by a guest program through port 92h.
#include <gtest/gtest.h>

#include "../cpu/cores.h"

namespace {

class GuestA20 : public HarnessCores {};

TEST_P(GuestA20, Port92GatesTheWrap) {
    HARNESS_Setup(2);
    IO_InstallReader(0x92, MEM_ReadPort92, IO_MB);
    IO_InstallWriter(0x92, MEM_WritePort92, IO_MB);
    ASSERT_TRUE(HARNESS_LoadCom("mem_a20"));
    ASSERT_TRUE(HARNESS_RunUntilHalt());
    EXPECT_EQ(reg_si(), 0) << "first failed check";
    EXPECT_EQ(reg_bx(), 7);
    EXPECT_FALSE(MEM_GetA20());
    // The word across the megabyte: its high byte reached 100000h, its low
    // byte hit the ROM at FFFFFh and was dropped.
    EXPECT_EQ(MEM_PhysLoadDword(0x100000) & 0xff, 0x44u);
    EXPECT_EQ(MEM_PhysLoadDword(0xffffc) >> 24, 0u);
}

HARNESS_ON_EVERY_CORE(GuestA20);

}  // namespace
