// Stack and control transfers, a host callback reached by INT, and the
// mended forms: RET imm16 within the stack mask, LOCK as an ignored prefix,
// ROL/ROR resolving the previous flags.
#include <gtest/gtest.h>

#include <vector>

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

// ENTER by operand size, stack size and nesting level. Memory around the
// stack holds the low byte of each linear address, so a frame pointer copied
// from [BP-n] reads as its own address bytes. With a 16-bit stack only SP and
// BP move (wrapping at 64K) and the upper halves stay; the frame pointer
// pushed last is the value loaded into BP or EBP.
TEST_P(CpuTransfer, EnterFrames) {
    struct Slot {
        uint32_t offset, value;  // in SS, a word or a dword by the operand size
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> code;  // the ENTER; a HLT follows
        bool code32, stack32;
        uint32_t esp, ebp, esp_after, ebp_after;
        std::vector<Slot> stack;
    } table[] = {
        {"32-bit operand, 16-bit stack, level 24h (4)", {0xC8, 0x08, 0x00, 0x24}, true, false,
         0x00010000, 0x0001FFEC, 0x0001FFE4, 0x0001FFFC,
         {{0xFFFC, 0x0001FFEC}, {0xFFF8, 0xEBEAE9E8}, {0xFFF4, 0xE7E6E5E4}, {0xFFF0, 0xE3E2E1E0},
          {0xFFEC, 0x0001FFFC}}},
        {"32-bit operand, 16-bit stack, level 1: the upper half of EBP stays", {0x66, 0xC8, 0x04, 0x00, 0x01},
         false, false, 0x12340010, 0x5678ABCD, 0x12340004, 0x5678000C,
         {{0x000C, 0x5678ABCD}, {0x0008, 0x5678000C}}},
        {"32-bit operand, 16-bit stack, level 0: SP wraps", {0x66, 0xC8, 0x10, 0x00, 0x00}, false, false,
         0xABCD0004, 0x11112222, 0xABCDFFF0, 0x11110000, {{0x0000, 0x11112222}}},
        {"32-bit operand, 32-bit stack, level 2", {0x66, 0xC8, 0x00, 0x01, 0x02}, false, true,
         0x00021000, 0x00020F80, 0x00020EF4, 0x00020FFC,
         {{0x20FFC, 0x00020F80}, {0x20FF8, 0x7F7E7D7C}, {0x20FF4, 0x00020FFC}}},
        {"16-bit operand, 32-bit stack, level 3", {0xC8, 0x08, 0x00, 0x03}, false, true,
         0x00021000, 0x00020F80, 0x00020FF0, 0x00020FFE,
         {{0x20FFE, 0x0F80}, {0x20FFC, 0x7F7E}, {0x20FFA, 0x7D7C}, {0x20FF8, 0x0FFE}}},
        {"16-bit operand, 16-bit stack, level 3", {0xC8, 0x08, 0x00, 0x03}, false, false,
         0x55550100, 0x66660200, 0x555500F0, 0x666600FE,
         {{0x00FE, 0x0200}, {0x00FC, 0xFFFE}, {0x00FA, 0xFDFC}, {0x00F8, 0x00FE}}},
        {"16-bit operand, 16-bit stack, level 21h (1)", {0xC8, 0x02, 0x00, 0x21}, false, false,
         0x00000100, 0x00000200, 0x000000FA, 0x000000FE, {{0x00FE, 0x0200}, {0x00FC, 0x00FE}}},
        {"16-bit operand, 16-bit stack, BP wraps", {0xC8, 0x00, 0x00, 0x02}, false, false,
         0x00000100, 0x00000000, 0x000000FA, 0x000000FE, {{0x00FE, 0x0000}, {0x00FC, 0xFFFE}, {0x00FA, 0x00FE}}},
    };
    const uint32_t ss = HARNESS_Linear(HARNESS_SEGMENT, 0);
    for (const Case& c : table) {
        SCOPED_TRACE(c.what);
        HARNESS_Setup();
        for (uint32_t a = ss; a < ss + 0x22000; ++a) MEM_StoreByte(a, static_cast<uint8_t>(a));
        std::vector<uint8_t> code = c.code;
        code.push_back(0xF4);
        HARNESS_Poke(HARNESS_Linear(HARNESS_SEGMENT, HARNESS_OFFSET), code);
        for (SegIndex s : {SEG_ES, SEG_CS, SEG_SS, SEG_DS}) CPU_SetSegReal(s, HARNESS_SEGMENT);
        CPU_State.eip = HARNESS_OFFSET;
        CPU_State.code32 = c.code32;
        CPU_State.stack32 = c.stack32;
        CPU_State.stack_mask = c.stack32 ? 0xFFFFFFFFu : 0xFFFFu;
        CPU_State.regs[REG_ESP] = c.esp;
        CPU_State.regs[REG_EBP] = c.ebp;
        CPU_CoreFunction = HARNESS_Core;
        ASSERT_TRUE(HARNESS_RunUntilHalt(10));
        EXPECT_EQ(CPU_State.regs[REG_ESP], c.esp_after);
        EXPECT_EQ(CPU_State.regs[REG_EBP], c.ebp_after);
        const bool op32 = c.code32 != (c.code[0] == 0x66);
        for (const Slot& slot : c.stack) {
            const uint32_t got = op32 ? MEM_LoadDword(ss + slot.offset) : MEM_LoadWord(ss + slot.offset);
            EXPECT_EQ(got, slot.value) << std::hex << "at SS:" << slot.offset;
        }
    }
}

HARNESS_ON_EVERY_CORE(CpuTransfer);

}  // namespace
