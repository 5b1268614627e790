// String instructions: repeat prefixes bounded by the slice and resumed in the
// next one, 16- and 32-bit addressing, direction, segment overrides, port
// strings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cores.h"

namespace {

constexpr uint32_t kResults = HARNESS_Linear(HARNESS_SEGMENT, 0x8000);

std::vector<uint8_t> port_out;
uint32_t port_in_next = 0;

void PortOut(uint32_t, uint32_t value, uint32_t) { port_out.push_back(static_cast<uint8_t>(value)); }
uint32_t PortIn(uint32_t, uint32_t) { return 0x40 + port_in_next++; }

std::string Text(uint32_t address, uint32_t n) {
    std::string s(n, '\0');
    MEM_CopyToHost(address, s.data(), n);
    return s;
}

// The same program with a long slice and with slices of two cycles, so that
// every repeated instruction is cut and resumed.
class CpuString : public HarnessCoresWith<int32_t> {};

TEST_P(CpuString, Program) {
    HARNESS_Setup();
    port_out.clear();
    port_in_next = 0;
    IO_InstallWriter(0x300, PortOut, IO_MB);
    IO_InstallReader(0x301, PortIn, IO_MB);
    ASSERT_TRUE(HARNESS_LoadCom("cpu_string"));
    std::vector<uint8_t> rom_before(16);
    MEM_CopyToHost(0xF0100, rom_before.data(), 16);
    ASSERT_TRUE(HARNESS_RunUntilHalt(1000000, Param()));
    const std::string text = "tarvik emulator";
    const uint32_t len = static_cast<uint32_t>(text.size());
    EXPECT_EQ(Text(kResults, len), text);
    EXPECT_EQ(MEM_LoadWord(kResults + 16), 0);
    EXPECT_EQ(MEM_LoadWord(kResults + 18), 0x8000 + len);
    EXPECT_EQ(MEM_LoadWord(kResults + 20), 0x5A5A) << "REP STOSW with CX = 0 wrote";
    EXPECT_EQ(MEM_LoadWord(kResults + 22), 0xFFFF) << "REP STOSW with CX = 0 changed CF";
    EXPECT_EQ(MEM_LoadDword(kResults + 26), 0x12340000u);
    EXPECT_EQ(MEM_LoadWord(kResults + 30), 2);  // stopped after the third pair
    EXPECT_EQ(MEM_LoadWord(kResults + 32) & FLAG_ZF, 0u);
    EXPECT_EQ(MEM_LoadWord(kResults + 34), len - 6);  // 'k' is the sixth byte
    const uint32_t text_offset = MEM_LoadWord(kResults + 36) - 6;
    EXPECT_EQ(Text(kResults + 40, 6), text.substr(0, 6));  // MOVSW backwards from text+4
    EXPECT_EQ(MEM_LoadWord(kResults + 48), text_offset - 2);
    EXPECT_EQ(Text(kResults + 52, 8), text.substr(0, 8));
    EXPECT_EQ(MEM_LoadDword(kResults + 60), 0u);
    EXPECT_EQ(MEM_LoadDword(kResults + 64), 0x8000u + 60);
    EXPECT_EQ(port_out, (std::vector<uint8_t>{'Z', 't'}));
    EXPECT_EQ(MEM_LoadByte(kResults + 68), 'Q');
    EXPECT_EQ(MEM_LoadDword(kResults + 70), 0x43424140u);
    EXPECT_EQ(MEM_LoadByte(kResults + 74), 't');
    EXPECT_EQ(MEM_LoadWord(kResults + 75), ('r' << 8) | 'a');
    EXPECT_EQ(Text(kResults + 80, 10), "ABABABABAB");
    const uint32_t seg = HARNESS_Linear(HARNESS_SEGMENT, 0);
    EXPECT_EQ(Text(seg + text_offset + len + 0, 7), "0012345");  // the "shift" text follows the main one
    std::vector<uint8_t> src(64), dst(64);
    MEM_CopyToHost(seg + 0x6FF1, src.data(), 64);
    MEM_CopyToHost(seg + 0x5FF3, dst.data(), 64);
    EXPECT_EQ(src, dst);
    EXPECT_EQ(src[0], 0xA5);
    EXPECT_EQ(src[32], 32);
    EXPECT_EQ(MEM_LoadWord(kResults + 92), 0x0010);
    for (uint32_t off : {0xFFF0u, 0xFFFFu, 0x0000u, 0x000Fu}) EXPECT_EQ(MEM_LoadByte(0x30000 + off), 0x77) << off;
    EXPECT_EQ(MEM_LoadByte(0x30010), 0);
    std::vector<uint8_t> rom_after(16);
    MEM_CopyToHost(0xF0100, rom_after.data(), 16);
    EXPECT_EQ(rom_after, rom_before) << "REP STOSW wrote to ROM";
}

HARNESS_ON_EVERY_CORE_WITH(CpuString, ::testing::Values(100000, 2), std::to_string);

class CpuStringSlice : public HarnessCores {};

// REP MOVSB with CX = 10 and three cycles left moves three bytes, leaves
// CX = 7 and IP at the prefix, and finishes in the next slice.
TEST_P(CpuStringSlice, RepeatCutAtTheSliceAndResumed) {
    HARNESS_Setup();
    // rep movsb / hlt
    HARNESS_Poke(HARNESS_Linear(HARNESS_SEGMENT, HARNESS_OFFSET), {0xF3, 0xA4, 0xF4});
    HARNESS_Poke(HARNESS_Linear(HARNESS_SEGMENT, 0x200), {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'});
    for (SegIndex s : {SEG_ES, SEG_CS, SEG_SS, SEG_DS}) CPU_SetSegReal(s, HARNESS_SEGMENT);
    CPU_State.eip = HARNESS_OFFSET;
    set_si(0x200);
    set_di(0x300);
    set_cx(10);
    CPU_SliceCycles = 3;
    EXPECT_EQ(HARNESS_Core(), 0);
    EXPECT_EQ(reg_cx(), 7);
    EXPECT_EQ(CPU_State.eip, HARNESS_OFFSET);
    EXPECT_EQ(reg_di(), 0x303);
    EXPECT_EQ(CPU_SliceCycles, -1);
    CPU_SliceCycles = 100;
    EXPECT_EQ(HARNESS_Core(), 0);
    EXPECT_EQ(CPU_CoreFunction, CPU_HaltCore);
    EXPECT_EQ(reg_cx(), 0);
    EXPECT_EQ(Text(HARNESS_Linear(HARNESS_SEGMENT, 0x300), 10), "0123456789");
}

// Repeated SCAS and CMPS with counts of up to FFFFFFFFh: a slice ends inside
// such an instruction with EIP at its first prefix and the counters kept, and
// the run resumed slice by slice ends exactly as one uncut run does.
class CpuRepeatCompare : public HarnessCoresWith<int32_t> {};

constexpr uint32_t kCompareCases = 6;

std::vector<uint32_t> RunRepeatCompare(int32_t slice) {
    HARNESS_Setup();
    if (!HARNESS_LoadCom("cpu2_repcompare")) return {};
    if (!HARNESS_RunUntilHalt(2000000, slice)) return {};
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < kCompareCases * 4; ++i) out.push_back(MEM_LoadDword(kResults + 4 * i));
    return out;
}

TEST_P(CpuRepeatCompare, ResumedRunEqualsUncutRun) {
    const std::vector<uint32_t> uncut = RunRepeatCompare(0x40000000);
    ASSERT_EQ(uncut.size(), kCompareCases * 4);
    struct Expect {
        uint32_t ecx, esi, edi, flags_set, flags_clear;
    };
    const Expect expect[kCompareCases] = {
        {0xFFFEDCB9u, 0xBEEF0000u, 0x00012346u, FLAG_ZF, FLAG_CF | FLAG_SF},          // REPNE SCASB a32
        {0xFFFFAFFEu, 0x00014004u, 0x00014004u, FLAG_CF | FLAG_SF, FLAG_ZF},          // REPE CMPSD a32
        {0x77770000u, 0x00014004u, 0xABCDFFFEu, 0, FLAG_ZF | FLAG_CF},                // REPNE SCASW, no match
        {0x00000000u, 0x00014004u, 0x0000C000u, FLAG_ZF, FLAG_CF},                    // REPE SCASD runs out
        {0xFFFF000Fu, 0x00014004u, 0x0000000Fu, FLAG_ZF, FLAG_CF | FLAG_DF},          // REPNE SCASB backwards
        {0xFFFF6FFEu, 0x00019001u, 0x00009001u, 0, FLAG_ZF | FLAG_CF | FLAG_SF},      // REPE FS CMPSB
    };
    for (uint32_t i = 0; i < kCompareCases; ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(uncut[4 * i + 0], expect[i].ecx);
        EXPECT_EQ(uncut[4 * i + 1], expect[i].esi);
        EXPECT_EQ(uncut[4 * i + 2], expect[i].edi);
        EXPECT_EQ(uncut[4 * i + 3] & expect[i].flags_set, expect[i].flags_set);
        EXPECT_EQ(uncut[4 * i + 3] & expect[i].flags_clear, 0u);
    }
    EXPECT_EQ(RunRepeatCompare(Param()), uncut) << "slices of " << Param() << " cycles";
}

HARNESS_ON_EVERY_CORE_WITH(CpuRepeatCompare, ::testing::Values(1000, 3), std::to_string);

// One slice of 1000 cycles runs 1000 elements of a repeated SCAS or CMPS
// whose count is FFFFFFFFh, then ends with EIP at the first prefix.
TEST_P(CpuStringSlice, RepeatedCompareEndsTheSlice) {
    // Memory is zero: REPE runs on over it; REPNE does against AL = FFh, or
    // against a source filled with ones.
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        uint32_t step;  // bytes per element
        uint32_t eax;
        bool ones;      // the source (DS:ESI, 2000h on) filled with ones
    };
    const Case cases[] = {
        {"repne scasb a32", {0xF2, 0x67, 0xAE, 0xF4}, 1, 0xFF, false},
        {"repe scasd a32", {0xF3, 0x66, 0x67, 0xAF, 0xF4}, 4, 0, false},
        {"repe cmpsw a32", {0x67, 0xF3, 0xA7, 0xF4}, 2, 0, false},
        {"repne cmpsb a32 ds", {0x3E, 0xF2, 0x67, 0xA6, 0xF4}, 1, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HARNESS_Setup();
        HARNESS_Poke(HARNESS_Linear(HARNESS_SEGMENT, HARNESS_OFFSET), c.code);
        for (SegIndex s : {SEG_ES, SEG_CS, SEG_SS, SEG_DS}) CPU_SetSegReal(s, HARNESS_SEGMENT);
        CPU_SetSegReal(SEG_ES, 0x3000);
        CPU_State.eip = HARNESS_OFFSET;
        reg_ecx() = 0xFFFFFFFFu;
        reg_esi() = 0x2000;
        reg_edi() = 0;
        // Zeros against zeros: REPE runs on; REPNE stops unless AL differs.
        reg_eax() = c.eax;
        if (c.ones) MEM_CopyFromHost(HARNESS_Linear(HARNESS_SEGMENT, 0x2000), std::string(4000, '\1').data(), 4000);
        CPU_SliceCycles = 1000;
        EXPECT_EQ(HARNESS_Core(), 0);
        EXPECT_EQ(CPU_State.eip, HARNESS_OFFSET) << "EIP at the first prefix";
        EXPECT_EQ(CPU_SliceCycles, -1);
        EXPECT_EQ(reg_ecx(), 0xFFFFFFFFu - 1000);
        EXPECT_EQ(reg_edi(), 1000 * c.step);
        CPU_SliceCycles = 1000;  // the next slice takes the next 1000
        EXPECT_EQ(HARNESS_Core(), 0);
        EXPECT_EQ(CPU_State.eip, HARNESS_OFFSET);
        EXPECT_EQ(reg_ecx(), 0xFFFFFFFFu - 2000);
    }
}

// SCAS without a repeat prefix costs two cycles; a slice of one cycle runs
// one instruction and ends at -1; a slice of 0 runs none.
TEST_P(CpuStringSlice, CycleAccounting) {
    HARNESS_Setup();
    // scasb / nop / hlt
    HARNESS_Poke(HARNESS_Linear(HARNESS_SEGMENT, HARNESS_OFFSET), {0xAE, 0x90, 0xF4});
    for (SegIndex s : {SEG_ES, SEG_CS, SEG_SS, SEG_DS}) CPU_SetSegReal(s, HARNESS_SEGMENT);
    CPU_State.eip = HARNESS_OFFSET;
    CPU_SliceCycles = 0;
    HARNESS_Core();
    EXPECT_EQ(CPU_State.eip, HARNESS_OFFSET);
    CPU_SliceCycles = 2;  // SCASB takes both
    HARNESS_Core();
    EXPECT_EQ(CPU_State.eip, HARNESS_OFFSET + 1u);
    CPU_SliceCycles = 1;  // the NOP
    HARNESS_Core();
    EXPECT_EQ(CPU_State.eip, HARNESS_OFFSET + 2u);
    EXPECT_EQ(CPU_SliceCycles, -1);
}

HARNESS_ON_EVERY_CORE(CpuStringSlice);

}  // namespace
