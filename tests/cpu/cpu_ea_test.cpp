// Effective addresses: every 16-bit ModRM form and every 32-bit ModRM/SIB
// form, with and without a segment override, against the reference formula.
// Each form runs as guest code (LEA for the offset, MOV for the segment)
// built here byte by byte; code runs at 1000:0100h.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "cores.h"

namespace {

// Builds each addressing form twice over, as instruction bytes and as the offset and default
// segment it should produce, then lets the guest confirm both. Form16 and Form32 produce a Form
// from the fixed register values, and CheckForm turns it into LEA and MOV instructions that
// RunCode executes. The three data segments lie 64 KB apart, so one offset reaches a different
// place through each. Wraps uses its own register values for sums that overflow.
constexpr uint16_t kDataSeg = 0x2000;   // DS
constexpr uint16_t kStackSeg = 0x3000;  // SS
constexpr uint16_t kExtraSeg = 0x4000;  // ES, the override
// Indexed by register number, the same number that ModRM and SIB encode, so the order must not
// change. RunCode loads these values and the reference formulas read them, which keeps both sides
// in step.
constexpr uint32_t kRegs[8] = {0x00000010, 0x00000020, 0x00000040, 0x00001234,
                               0x00000800, 0x00000400, 0x00000200, 0x00000030};
// Negative on purpose of the check: zero extension would add 85h instead of subtracting 7Bh.
constexpr uint8_t kDisp8 = 0x85;  // -7Bh
constexpr uint16_t kDisp16 = 0x1F00;
constexpr uint32_t kDisp32 = 0x00001000;

// The first operand byte is a ModRM byte with reg field 0, which CheckForm relies on to select EAX
// or AX.
struct Form {
    std::vector<uint8_t> operand;  // ModRM, SIB, displacement
    uint32_t offset;               // reference offset
    bool stack;                    // default segment SS
};

// Encodes a 16-bit form and computes its address. For mod 1, rm 2 the bytes are 42h 85h and the
// offset is BP + SI - 7Bh = 400h + 200h - 7Bh = 585h, in SS.
Form Form16(uint8_t mod, uint8_t rm) {
    const uint32_t bx = kRegs[REG_EBX] & 0xFFFF, bp = kRegs[REG_EBP] & 0xFFFF;
    const uint32_t si = kRegs[REG_ESI] & 0xFFFF, di = kRegs[REG_EDI] & 0xFFFF;
    Form f;
    f.operand.push_back(static_cast<uint8_t>((mod << 6) | rm));
    uint32_t off = 0;
    // BP as a base selects SS, but rm 6 with mod 0 is a bare disp16 and stays in DS.
    f.stack = rm == 2 || rm == 3 || (rm == 6 && mod != 0);
    switch (rm) {
    case 0: off = bx + si; break;
    case 1: off = bx + di; break;
    case 2: off = bp + si; break;
    case 3: off = bp + di; break;
    case 4: off = si; break;
    case 5: off = di; break;
    case 6: off = mod == 0 ? kDisp16 : bp; break;
    default: off = bx; break;
    }
    if (mod == 0 && rm == 6) {
        f.operand.push_back(kDisp16 & 0xFF);
        f.operand.push_back(kDisp16 >> 8);
    } else if (mod == 1) {
        f.operand.push_back(kDisp8);
        off += static_cast<uint32_t>(static_cast<int8_t>(kDisp8));
    } else if (mod == 2) {
        f.operand.push_back(kDisp16 & 0xFF);
        f.operand.push_back(kDisp16 >> 8);
        off += kDisp16;
    }
    // 16-bit addressing drops the carry or borrow: [DI-7Bh] with DI = 30h gives FFB5h, not
    // FFFFFFB5h.
    f.offset = off & 0xFFFF;
    return f;
}

void PushDword(std::vector<uint8_t>& v, uint32_t x) {
    // Low byte first, so 00001000h becomes 00 10 00 00.
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

// The SIB argument counts only when rm is 4. With mod 0 and SIB 8Bh the base is EBX, the index ECX
// and the scale 4, giving 1234h + 20h * 4 = 12B4h in DS.
Form Form32(uint8_t mod, uint8_t rm, uint8_t sib) {
    Form f;
    f.operand.push_back(static_cast<uint8_t>((mod << 6) | rm));
    uint32_t off = 0;
    f.stack = false;
    if (rm == 4) {
        f.operand.push_back(sib);
        const uint32_t base = sib & 7, index = (sib >> 3) & 7, scale = sib >> 6;
        // Base 5 with mod 0 means a disp32 and no base register; with mod 1 or 2 it is EBP.
        if (base == 5 && mod == 0) {
            PushDword(f.operand, kDisp32);
            off = kDisp32;
        } else {
            off = kRegs[base];
            // Only the base picks SS; EBP used as an index leaves the default at DS.
            f.stack = base == 4 || base == 5;
        }
        // Index 4 means no index, so ESP is never scaled.
        if (index != 4) off += kRegs[index] << scale;
    } else if (rm == 5 && mod == 0) {
        PushDword(f.operand, kDisp32);
        off = kDisp32;
    } else {
        off = kRegs[rm];
        f.stack = rm == 5;
    }
    if (mod == 1) {
        f.operand.push_back(kDisp8);
        off += static_cast<uint32_t>(static_cast<int8_t>(kDisp8));
    } else if (mod == 2) {
        PushDword(f.operand, kDisp32);
        off += kDisp32;
    }
    f.offset = off;
    return f;
}

// Runs prefixes + opcode + operand + HLT at 1000:0100h with the register set.
void RunCode(const std::vector<uint8_t>& code) {
    std::vector<uint8_t> bytes = code;
    bytes.push_back(0xF4);
    HARNESS_Poke(HARNESS_Linear(HARNESS_SEGMENT, HARNESS_OFFSET), bytes);
    // Reloaded for every run because the previous LEA or MOV overwrote EAX, which many forms use
    // as base or index.
    for (uint32_t r = 0; r < 8; ++r) CPU_State.regs[r] = kRegs[r];
    CPU_SetSegReal(SEG_CS, HARNESS_SEGMENT);
    CPU_SetSegReal(SEG_DS, kDataSeg);
    CPU_SetSegReal(SEG_SS, kStackSeg);
    CPU_SetSegReal(SEG_ES, kExtraSeg);
    CPU_State.eip = HARNESS_OFFSET;
    // The previous HLT left the halt core selected, so the decoder must be put back before running
    // again.
    CPU_CoreFunction = HARNESS_Core;
    ASSERT_TRUE(HARNESS_RunUntilHalt(10));
}

// LEA gives the offset; MOV from the same form reads a marker that tells the
// segment used (1111h DS, 2222h SS, 3333h ES).
void CheckForm(const Form& f, bool addr32, const char* what) {
    std::vector<uint8_t> lea;
    if (addr32) lea.push_back(0x67);
    // The 66h prefix makes LEA write all of EAX, so stray upper bits of a 16-bit offset would
    // show.
    lea.push_back(0x66);
    lea.push_back(0x8D);
    lea.insert(lea.end(), f.operand.begin(), f.operand.end());
    lea[lea.size() - f.operand.size()] |= 0 << 3;  // reg field 0: EAX
    RunCode(lea);
    EXPECT_EQ(CPU_State.regs[REG_EAX], f.offset) << what;

    // The markers are stored again before each MOV. The linear sum may wrap: offset FFFFFF95h from
    // base 20000h lands at 1FF95h.
    for (bool override : {false, true}) {
        const uint32_t seg_base = override ? kExtraSeg << 4 : (f.stack ? kStackSeg : kDataSeg) << 4;
        const uint16_t marker = override ? 0x3333 : (f.stack ? 0x2222 : 0x1111);
        // All three candidate places get their own marker.
        for (auto [base, value] : {std::pair<uint32_t, uint16_t>{kDataSeg << 4, 0x1111},
                                   {kStackSeg << 4, 0x2222}, {kExtraSeg << 4, 0x3333}})
            MEM_StoreWord(base + f.offset, value);
        std::vector<uint8_t> mov;
        if (override) mov.push_back(0x26);
        if (addr32) mov.push_back(0x67);
        mov.push_back(0x8B);
        mov.push_back(static_cast<uint8_t>(f.operand[0] & ~0x38));  // reg field 0: AX
        mov.insert(mov.end(), f.operand.begin() + 1, f.operand.end());
        RunCode(mov);
        EXPECT_EQ(reg_ax(), marker) << what << (override ? " with ES override" : "") << " at "
                                    << std::hex << seg_base + f.offset;
    }
}

class CpuEffectiveAddress : public HarnessCores {};

TEST_P(CpuEffectiveAddress, Every16BitForm) {
    HARNESS_Setup();
    // mod 3 is left out because it names a register and has no address.
    for (uint8_t mod = 0; mod < 3; ++mod)
        for (uint8_t rm = 0; rm < 8; ++rm) {
            const std::string what = "mod " + std::to_string(mod) + " rm " + std::to_string(rm);
            CheckForm(Form16(mod, rm), false, what.c_str());
        }
}

TEST_P(CpuEffectiveAddress, Every32BitFormAndSib) {
    HARNESS_Setup();
    for (uint8_t mod = 0; mod < 3; ++mod)
        for (uint8_t rm = 0; rm < 8; ++rm) {
            // Only rm 4 has a SIB byte, so the 32-bit test covers 3 * (7 + 256) = 789 forms.
            const int sibs = rm == 4 ? 256 : 1;
            for (int sib = 0; sib < sibs; ++sib) {
                const std::string what =
                    "mod " + std::to_string(mod) + " rm " + std::to_string(rm) + " sib " + std::to_string(sib);
                CheckForm(Form32(mod, rm, static_cast<uint8_t>(sib)), true, what.c_str());
            }
        }
}

// The edge cases: 16-bit wrap, [SI-1] with SI = 0, 32-bit wrap of the offset.
TEST_P(CpuEffectiveAddress, Wraps) {
    HARNESS_Setup();
    // Expected values are full EAX: FFFFh + 2 must give 1, not 10001h, and [SI-1] must give
    // 0000FFFFh.
    struct Case {
        std::vector<uint8_t> code;
        uint32_t bx, si, eax;
        uint32_t expect;
    } cases[] = {
        {{0x66, 0x8D, 0x00}, 0xFFFF, 0x0002, 0, 0x0001},                        // lea eax, [bx+si]
        {{0x66, 0x8D, 0x44, 0xFF}, 0, 0, 0, 0xFFFF},                            // lea eax, [si-1]
        {{0x67, 0x66, 0x8D, 0x40, 0x02}, 0, 0, 0xFFFFFFFFu, 0x00000001},        // lea eax, [eax+2]
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = c.code;
        bytes.push_back(0xF4);
        HARNESS_Poke(HARNESS_Linear(HARNESS_SEGMENT, HARNESS_OFFSET), bytes);
        // CS is the only segment set, since LEA computes an offset without reading memory.
        CPU_SetSegReal(SEG_CS, HARNESS_SEGMENT);
        CPU_State.eip = HARNESS_OFFSET;
        CPU_State.regs[REG_EBX] = c.bx;
        CPU_State.regs[REG_ESI] = c.si;
        CPU_State.regs[REG_EAX] = c.eax;
        CPU_CoreFunction = HARNESS_Core;
        ASSERT_TRUE(HARNESS_RunUntilHalt(10));
        EXPECT_EQ(CPU_State.regs[REG_EAX], c.expect);
    }
}

HARNESS_ON_EVERY_CORE(CpuEffectiveAddress);

}  // namespace
