// Guest memory seen by the core: the A20 wrap-around, and paging on with an
// identity map, a remapped page and INVLPG.
#include <gtest/gtest.h>

#include "harness.h"

namespace {

TEST(CpuMemory, A20Wrap) {
    HARNESS_Setup();
    IO_InstallReader(0x92, MEM_ReadPort92, IO_MB);
    IO_InstallWriter(0x92, MEM_WritePort92, IO_MB);
    ASSERT_TRUE(HARNESS_LoadCom("cpu_a20"));
    ASSERT_TRUE(HARNESS_RunUntilHalt());
    const uint32_t res = HARNESS_Linear(HARNESS_SEGMENT, 0x8000);
    EXPECT_EQ(MEM_LoadWord(res + 0), 0x2222);
    EXPECT_EQ(MEM_LoadWord(res + 2), 0x2222);
    EXPECT_EQ(MEM_LoadWord(res + 4), 0x3333);
    EXPECT_TRUE(MEM_GetA20());
}

TEST(CpuMemory, PagingIdentityMapAndInvlpg) {
    HARNESS_Setup();
    ASSERT_TRUE(HARNESS_LoadCom("cpu_paging"));
    ASSERT_TRUE(HARNESS_RunUntilHalt());
    EXPECT_EQ(CPU_State.pmode, 0u);
    EXPECT_EQ(MEM_LoadDword(0x18000), 0xCAFEBABEu);
    EXPECT_EQ(MEM_LoadDword(0x18004), 0xCAFEBABEu);
    EXPECT_EQ(MEM_LoadDword(0x18008), 0x11111111u) << "INVLPG left the old translation";
    EXPECT_EQ(MEM_LoadWord(0x1800C), 0x600D);
    EXPECT_EQ(MEM_LoadDword(0x18010), 0x11111111u) << "the read after the page fault";
    EXPECT_EQ(MEM_LoadWord(0x18014), 1) << "one page fault";
    EXPECT_EQ(PAGING_State.cr2, 0x800000u);
    // The walk set accessed and dirty in the directory and table entries.
    EXPECT_EQ(MEM_LoadDword(0x20004) & 0x60, 0x60u);
    EXPECT_EQ(MEM_LoadDword(0x22000) & 0x60, 0x60u);
}

}  // namespace
