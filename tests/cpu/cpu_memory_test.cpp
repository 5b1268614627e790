// Guest memory seen by the core: the A20 wrap-around, and paging on with an
// identity map, a remapped page and INVLPG.
#include <gtest/gtest.h>

#include "cores.h"

namespace {

class CpuMemory : public HarnessCores {};

TEST_P(CpuMemory, A20Wrap) {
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

TEST_P(CpuMemory, PagingIdentityMapAndInvlpg) {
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

// The flags of a CMP right before a load that takes a page fault: the
// handler's frame holds them, and after its IRET the program reads them
// again, both resolved (PUSHF) and through conditions (SETcc).
TEST_P(CpuMemory, FlagsSurviveAPageFault) {
    HARNESS_Setup();
    ASSERT_TRUE(HARNESS_LoadCom("cpu2_pfflags"));
    ASSERT_TRUE(HARNESS_RunUntilHalt());
    EXPECT_EQ(CPU_State.pmode, 0u);
    EXPECT_EQ(MEM_LoadWord(0x18008), 2) << "two page faults";
    EXPECT_EQ(MEM_LoadWord(0x18010) & FLAGS_ARITH, FLAG_OF | FLAG_AF) << "first frame";
    EXPECT_EQ(MEM_LoadWord(0x18012) & FLAGS_ARITH, FLAG_ZF | FLAG_PF) << "second frame";
    EXPECT_EQ(MEM_LoadWord(0x18000) & FLAGS_ARITH, FLAG_OF | FLAG_AF) << "PUSHF after the first fault";
    EXPECT_EQ(MEM_LoadByte(0x18002), 1) << "SETO after the first fault";
    EXPECT_EQ(MEM_LoadByte(0x18003), 1) << "SETNZ after the first fault";
    EXPECT_EQ(MEM_LoadWord(0x18004) & FLAGS_ARITH, FLAG_ZF | FLAG_PF) << "PUSHF after the second fault";
    EXPECT_EQ(MEM_LoadByte(0x18006), 1) << "SETNC after the second fault";
    EXPECT_EQ(MEM_LoadByte(0x18007), 1) << "SETZ after the second fault";
}

// The guest's page-fault handler sees the faulting instruction's first
// prefix in its frame, with error code 2 and CR2; a handler that returns to
// it completes the access (accessed and dirty set in the entry), one that
// moves the frame's IP on skips the instruction, which then has no effect.
TEST_P(CpuMemory, PageFaultFrameAndSkippingHandlers) {
    HARNESS_Setup();
    ASSERT_TRUE(HARNESS_LoadCom("cpu_pfframe"));
    ASSERT_TRUE(HARNESS_RunUntilHalt());
    EXPECT_EQ(CPU_State.pmode, 0u);
    EXPECT_EQ(MEM_LoadWord(0x18014), 0x600D) << "did not reach its end";
    const uint32_t base = HARNESS_Linear(HARNESS_SEGMENT, 0);
    const uint32_t expect = base + MEM_LoadWord(base + 0x102);
    const uint32_t count = MEM_LoadWord(base + 0x104);
    ASSERT_EQ(MEM_LoadWord(0x18000), count) << "one fault per case";
    const uint32_t cr2[] = {0x400000, 0x401008, 0x402000, 0x403000};
    for (uint32_t i = 0; i < count; ++i) {
        EXPECT_EQ(MEM_LoadWord(0x18100 + 8 * i), MEM_LoadWord(expect + 2 * i)) << "frame IP of fault " << i;
        EXPECT_EQ(MEM_LoadWord(0x18102 + 8 * i), 2u) << "error code of fault " << i;
        EXPECT_EQ(MEM_LoadDword(0x18104 + 8 * i), cr2[i]) << "CR2 of fault " << i;
    }
    EXPECT_EQ(MEM_LoadDword(0x18004), 0xCAFEBABEu) << "the read after the fixed entry";
    EXPECT_EQ(MEM_LoadDword(0x18008), 0x55AA55AAu) << "the write after the fixed entry";
    EXPECT_EQ(MEM_LoadDword(0x1800C), 0x12345678u) << "the skipped read changed EBX";
    EXPECT_EQ(MEM_LoadDword(0x18010), 1u) << "the skipped ADD wrote";
    for (uint32_t entry : {0x22000u, 0x22004u}) EXPECT_EQ(MEM_LoadDword(entry) & 0x60, 0x60u) << std::hex << entry;
    EXPECT_EQ(MEM_LoadDword(0x20004) & 0x60, 0x60u);
    EXPECT_EQ(PAGING_State.fault_count, 0u);
    EXPECT_FALSE(PAGING_State.abandoned);
}

HARNESS_ON_EVERY_CORE(CpuMemory);

}  // namespace
