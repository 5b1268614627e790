// Translation cache and guest paging: first-megabyte map, page-table walks
// with accessed and dirty bits, remapping, flushes and invalidation.
#include <gtest/gtest.h>

#include <string>

#include "fatal_of.h"
#include "memory.h"
#include "paging.h"

namespace {

constexpr uint32_t DIR = 0x10000;    // page directory
constexpr uint32_t TABLE = 0x11000;  // page table for linear 0-4 MB

// 4 MB of memory; linear 0-4 MB mapped onto itself, paging on.
void IdentityPaging() {
    PAGING_Startup(nullptr);
    MEM_Setup(4);
    MEM_PhysStoreDword(DIR, TABLE | 0x07);
    for (uint32_t i = 0; i < 1024; i++) MEM_PhysStoreDword(TABLE + 4 * i, (i << 12) | 0x07);
    PAGING_LoadCr3(DIR);
    PAGING_SetEnabled(true);
}

TEST(Paging, FirstMegabyteMap) {
    PAGING_Startup(nullptr);
    MEM_Setup(2);  // A20 off
    MEM_PhysStoreByte(0x000010, 0x11);
    MEM_PhysStoreByte(0x100010, 0x22);
    EXPECT_EQ(MEM_LoadByte(0x100010), 0x11);
    PAGING_RemapPage(0x100, 0x100);
    EXPECT_EQ(MEM_LoadByte(0x100010), 0x22);
    PAGING_RemapPage(0x100, 0);
    EXPECT_EQ(MEM_LoadByte(0x100010), 0x11);
    // From page 272 on a remap binds at once.
    MEM_PhysStoreByte(0x1ff000, 0x33);
    PAGING_RemapPage(0x150, 0x1ff);
    EXPECT_EQ(MEM_LoadByte(0x150000), 0x33);
    EXPECT_EQ(PAGING_State.phys[0x150], 0x1ffu);
}

TEST(Paging, IdentityMapSetsAccessedAndDirty) {
    IdentityPaging();
    EXPECT_TRUE(PAGING_Enabled());
    MEM_StoreDword(0x123458, 0xfeedf00d);
    EXPECT_EQ(MEM_PhysLoadDword(0x123458), 0xfeedf00du);
    EXPECT_EQ(MEM_LoadDword(0x123458), 0xfeedf00du);
    EXPECT_EQ(MEM_PhysLoadDword(DIR) & 0x60, 0x60u);
    EXPECT_EQ(MEM_PhysLoadDword(TABLE + 0x123 * 4) & 0x60, 0x60u);
    EXPECT_EQ(MEM_PhysLoadDword(TABLE + 0x124 * 4) & 0x60, 0u);  // untouched page
    EXPECT_EQ(PAGING_ReadCr3(), DIR);
}

TEST(Paging, RemapNeedsFlushOrInvalidate) {
    IdentityPaging();
    MEM_PhysStoreByte(0x200000, 0xaa);
    MEM_PhysStoreByte(0x300000, 0xbb);
    EXPECT_EQ(MEM_LoadByte(0x200000), 0xaa);
    MEM_PhysStoreDword(TABLE + 0x200 * 4, 0x300000 | 0x07);  // linear 200000h -> 300000h
    EXPECT_EQ(MEM_LoadByte(0x200000), 0xaa);                 // still cached
    PAGING_InvalidatePage(0x200abc);
    EXPECT_EQ(MEM_LoadByte(0x200000), 0xbb);
    MEM_PhysStoreDword(TABLE + 0x200 * 4, 0x200000 | 0x07);
    PAGING_LoadCr3(DIR);  // a CR3 load flushes while paging is on
    EXPECT_EQ(MEM_LoadByte(0x200000), 0xaa);

    // Invalidating one page leaves the others bound.
    MEM_LoadByte(0x201000);
    PAGING_InvalidatePage(0x200000);
    EXPECT_EQ(PAGING_State.handler[0x200], &PAGING_InitHandler);
    EXPECT_NE(PAGING_State.read[0x201], nullptr);

    // With paging off, CR3 loads do not flush.
    PAGING_SetEnabled(false);
    MEM_LoadByte(0x202000);
    PAGING_LoadCr3(0x20000);
    EXPECT_NE(PAGING_State.read[0x202], nullptr);
    PAGING_FlushTlb();
    EXPECT_EQ(PAGING_State.read[0x202], nullptr);
    EXPECT_EQ(PAGING_State.link_count, 0u);
}

TEST(Paging, UntouchedTablesReadAsNotPresent) {
    PAGING_Startup(nullptr);
    MEM_Setup(4);
    PAGING_LoadCr3(0x3ff000);  // never touched: all zeros
    PAGING_SetEnabled(true);
    // Without a core to run the guest's handler the fault ends the run cleanly.
    PAGING_FaultStepCore = nullptr;
    const std::string message = FatalOf([] { MEM_LoadByte(0x1000); });
    EXPECT_NE(message.find("Page fault at 1000"), std::string::npos) << message;
    // A directory beyond installed memory is fatal, not a host fault.
    PAGING_LoadCr3(0x800000);
    EXPECT_NE(FatalOf([] { MEM_LoadByte(0x1000); }).find("Reading from illegal page"), std::string::npos);
}

TEST(Paging, ManyPagesFlushAndGoOn) {
    // 12 directory entries share one table mapping every page onto physical
    // page 200h + (page & 0xff): 48 MB of linear space, 12288 pages per pass.
    PAGING_Startup(nullptr);
    MEM_Setup(4);
    for (uint32_t d = 0; d < 12; d++) MEM_PhysStoreDword(DIR + 4 * d, TABLE | 0x07);
    for (uint32_t i = 0; i < 1024; i++) MEM_PhysStoreDword(TABLE + 4 * i, ((0x200 + (i & 0xff)) << 12) | 0x07);
    for (uint32_t p = 0; p < 0x100; p++) MEM_PhysStoreByte((0x200 + p) << 12, static_cast<uint8_t>(p));
    PAGING_LoadCr3(DIR);
    PAGING_SetEnabled(true);
    for (int pass = 0; pass < 3; pass++) {
        for (uint32_t page = 0; page < 12 * 1024; page++) {
            ASSERT_EQ(MEM_LoadByte(page << 12), static_cast<uint8_t>(page & 0xff)) << page;
            ASSERT_LE(PAGING_State.link_count, PAGING_LINKS);
        }
    }
    // Touched again and again, a page stands in the list once.
    PAGING_FlushTlb();
    for (int i = 0; i < 100000; i++) {
        MEM_LoadByte(0x5000);
        PAGING_InvalidatePage(0x5000);
    }
    EXPECT_EQ(PAGING_State.link_count, 1u);
}

}  // namespace
