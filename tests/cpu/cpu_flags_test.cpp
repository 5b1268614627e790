// Every deferred-flag type and width against the host processor: a guest
// program runs a table of operations and stores the results and FLAGS; the
// same operations run natively on the x86 host give the reference, compared
// on the flags the processor defines for each case (the undefined ones, such
// as AF after logic and shifts or OF after multi-bit shifts, are left out).
// Fixed cases from the deferred-flag rules are checked on every host.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "cores.h"

namespace {

enum Op {
    ADD, OR, ADC, SBB, AND, SUB, XOR, CMP, TEST, INC, DEC, NEG, ROL, ROR, RCL, RCR, SHL, SHR, SAR, SHLD, SHRD,
    DAA, DAS, AAA, AAS  // on AL or AX whatever the width
};

struct Case {
    uint32_t op, width;  // width 0 byte, 1 word, 2 dword
    uint32_t flags;      // FLAGS before
    uint32_t a, b, c;    // EAX, EDX, CL
};

struct Outcome {
    uint32_t result;
    uint32_t flags;
};

constexpr uint32_t kArith = FLAG_CF | FLAG_PF | FLAG_AF | FLAG_ZF | FLAG_SF | FLAG_OF;
constexpr uint32_t kCasesOffset = 0x4000;
constexpr uint32_t kCountOffset = 0x3FFE;
constexpr uint32_t kResultOffset = 0xC000;

std::vector<Outcome> RunGuest(const std::vector<Case>& cases) {
    HARNESS_Setup();
    EXPECT_TRUE(HARNESS_LoadCom("cpu_flags"));
    const uint32_t base = HARNESS_Linear(HARNESS_SEGMENT, 0);
    MEM_StoreWord(base + kCountOffset, static_cast<uint16_t>(cases.size()));
    for (size_t i = 0; i < cases.size(); ++i) {
        const uint32_t e = base + kCasesOffset + 16 * static_cast<uint32_t>(i);
        MEM_StoreWord(e, static_cast<uint16_t>(cases[i].op * 3 + cases[i].width));
        MEM_StoreWord(e + 2, static_cast<uint16_t>(cases[i].flags | 2));
        MEM_StoreDword(e + 4, cases[i].a);
        MEM_StoreDword(e + 8, cases[i].b);
        MEM_StoreDword(e + 12, cases[i].c);
    }
    EXPECT_TRUE(HARNESS_RunUntilHalt());
    std::vector<Outcome> out(cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const uint32_t r = base + kResultOffset + 8 * static_cast<uint32_t>(i);
        out[i] = {MEM_LoadDword(r), MEM_LoadWord(r + 4) & kArith};
    }
    return out;
}

uint32_t WidthMask(uint32_t w) { return w == 0 ? 0xFF : w == 1 ? 0xFFFF : 0xFFFFFFFFu; }
uint32_t WidthBits(uint32_t w) { return w == 0 ? 8 : w == 1 ? 16 : 32; }

// The flags the processor defines for the case.
[[maybe_unused]] uint32_t DefinedFlags(const Case& c) {
    const uint32_t bits = WidthBits(c.width);
    const uint32_t n = c.c & 0x1F;
    switch (c.op) {
    case OR: case AND: case XOR: case TEST: return kArith & ~FLAG_AF;
    case ROL: case ROR:
        if (n == 0) return kArith;
        return n == 1 ? kArith : kArith & ~FLAG_OF;
    case RCL: case RCR: return n <= 1 ? kArith : kArith & ~FLAG_OF;
    case SHL: case SHR: case SAR: case SHLD: case SHRD:
        if (n == 0) return kArith;
        if (n >= bits && bits < 32) return FLAG_ZF | FLAG_SF | FLAG_PF;
        return n == 1 ? kArith & ~FLAG_AF : kArith & ~(FLAG_AF | FLAG_OF);
    default: return kArith;
    }
}

#if defined(__x86_64__)
Outcome RunNative(const Case& c) {
    uint64_t f = c.flags & kArith;
    uint64_t a = c.a, d = c.b, cx = c.c;
#define NATIVE(insn)                                                                      \
    asm volatile(".intel_syntax noprefix\n push %[f]\n popfq\n " insn "\n pushfq\n pop %[f]\n" \
                 ".att_syntax prefix\n"                                                    \
                 : [f] "+r"(f), "+a"(a)                                                    \
                 : "d"(d), "c"(cx)                                                         \
                 : "cc", "memory")
    switch (c.op * 3 + c.width) {
    case 0: NATIVE("add al, dl"); break;
    case 1: NATIVE("add ax, dx"); break;
    case 2: NATIVE("add eax, edx"); break;
    case 3: NATIVE("or al, dl"); break;
    case 4: NATIVE("or ax, dx"); break;
    case 5: NATIVE("or eax, edx"); break;
    case 6: NATIVE("adc al, dl"); break;
    case 7: NATIVE("adc ax, dx"); break;
    case 8: NATIVE("adc eax, edx"); break;
    case 9: NATIVE("sbb al, dl"); break;
    case 10: NATIVE("sbb ax, dx"); break;
    case 11: NATIVE("sbb eax, edx"); break;
    case 12: NATIVE("and al, dl"); break;
    case 13: NATIVE("and ax, dx"); break;
    case 14: NATIVE("and eax, edx"); break;
    case 15: NATIVE("sub al, dl"); break;
    case 16: NATIVE("sub ax, dx"); break;
    case 17: NATIVE("sub eax, edx"); break;
    case 18: NATIVE("xor al, dl"); break;
    case 19: NATIVE("xor ax, dx"); break;
    case 20: NATIVE("xor eax, edx"); break;
    case 21: NATIVE("cmp al, dl"); break;
    case 22: NATIVE("cmp ax, dx"); break;
    case 23: NATIVE("cmp eax, edx"); break;
    case 24: NATIVE("test al, dl"); break;
    case 25: NATIVE("test ax, dx"); break;
    case 26: NATIVE("test eax, edx"); break;
    case 27: NATIVE("inc al"); break;
    case 28: NATIVE("inc ax"); break;
    case 29: NATIVE("inc eax"); break;
    case 30: NATIVE("dec al"); break;
    case 31: NATIVE("dec ax"); break;
    case 32: NATIVE("dec eax"); break;
    case 33: NATIVE("neg al"); break;
    case 34: NATIVE("neg ax"); break;
    case 35: NATIVE("neg eax"); break;
    case 36: NATIVE("rol al, cl"); break;
    case 37: NATIVE("rol ax, cl"); break;
    case 38: NATIVE("rol eax, cl"); break;
    case 39: NATIVE("ror al, cl"); break;
    case 40: NATIVE("ror ax, cl"); break;
    case 41: NATIVE("ror eax, cl"); break;
    case 42: NATIVE("rcl al, cl"); break;
    case 43: NATIVE("rcl ax, cl"); break;
    case 44: NATIVE("rcl eax, cl"); break;
    case 45: NATIVE("rcr al, cl"); break;
    case 46: NATIVE("rcr ax, cl"); break;
    case 47: NATIVE("rcr eax, cl"); break;
    case 48: NATIVE("shl al, cl"); break;
    case 49: NATIVE("shl ax, cl"); break;
    case 50: NATIVE("shl eax, cl"); break;
    case 51: NATIVE("shr al, cl"); break;
    case 52: NATIVE("shr ax, cl"); break;
    case 53: NATIVE("shr eax, cl"); break;
    case 54: NATIVE("sar al, cl"); break;
    case 55: NATIVE("sar ax, cl"); break;
    case 56: NATIVE("sar eax, cl"); break;
    case 58: NATIVE("shld ax, dx, cl"); break;
    case 59: NATIVE("shld eax, edx, cl"); break;
    case 61: NATIVE("shrd ax, dx, cl"); break;
    case 62: NATIVE("shrd eax, edx, cl"); break;
    default: break;
    }
#undef NATIVE
    return {static_cast<uint32_t>(a), static_cast<uint32_t>(f) & kArith};
}
#endif

[[maybe_unused]] std::vector<Case> TableOfCases() {
    const uint32_t values[] = {0, 1, 2, 0x0F, 0x10, 0x7F, 0x80, 0x81, 0xFF, 0x100, 0x7FFF, 0x8000, 0xFFFF,
                               0x10000, 0x7FFFFFFF, 0x80000000u, 0x80000001u, 0xFFFFFFFFu, 0x12345678, 0xEDCBA987u};
    const uint32_t counts[] = {0, 1, 2, 3, 7, 8, 9, 15, 16, 17, 31, 32, 33};
    std::vector<Case> cases;
    std::mt19937 rng(12345);
    for (uint32_t op = ADD; op <= SHRD; ++op) {
        for (uint32_t w = 0; w < 3; ++w) {
            if ((op == SHLD || op == SHRD) && w == 0) continue;
            const bool shift = op >= ROL;
            for (uint32_t flags : {0u, kArith}) {
                for (uint32_t a : values) {
                    if (shift) {
                        for (uint32_t n : counts) {
                            if ((op == SHLD || op == SHRD) && w == 1 && (n & 0x1F) > 16) continue;
                            cases.push_back({op, w, flags, a, static_cast<uint32_t>(rng()), n});
                        }
                    } else if (op == INC || op == DEC || op == NEG) {
                        cases.push_back({op, w, flags, a, 0, 0});
                    } else {
                        for (uint32_t b : values) cases.push_back({op, w, flags, a, b, 0});
                    }
                }
            }
        }
    }
    return cases;
}

class CpuFlags : public HarnessCores {};

#if defined(__x86_64__)
TEST_P(CpuFlags, EveryTypeAndWidthMatchesTheHostProcessor) {
    const std::vector<Case> all = TableOfCases();
    size_t failures = 0;
    // The guest table holds up to 2000 cases at a time.
    for (size_t start = 0; start < all.size(); start += 2000) {
        const std::vector<Case> cases(all.begin() + start, all.begin() + std::min(all.size(), start + 2000));
        const std::vector<Outcome> got = RunGuest(cases);
        for (size_t i = 0; i < cases.size() && failures < 20; ++i) {
            const Case& c = cases[i];
            const Outcome want = RunNative(c);
            const uint32_t mask = DefinedFlags(c);
            const uint32_t rmask = WidthMask(c.width);
            const bool ok = ((got[i].result ^ want.result) & rmask) == 0 && ((got[i].flags ^ want.flags) & mask) == 0;
            if (!ok) ++failures;
            EXPECT_TRUE(ok) << "op " << c.op << " width " << c.width << std::hex << " flags " << c.flags << " a " << c.a
                            << " b " << c.b << " c " << c.c << ": result " << got[i].result << " want " << want.result
                            << ", flags " << got[i].flags << " want " << want.flags << " (mask " << mask << ")";
        }
    }
}
#endif

// Cases whose every flag the deferred-flag rules fix, undefined ones included.
TEST_P(CpuFlags, FixedRules) {
    struct Fixed {
        Case c;
        uint32_t result, flags;
    } table[] = {
        // ADD byte 80h + 80h: CF, ZF, OF, PF set; SF, AF clear.
        {{ADD, 0, 0, 0x80, 0x80, 0}, 0x00, FLAG_CF | FLAG_ZF | FLAG_OF | FLAG_PF},
        // OR with AF set before keeps AF.
        {{OR, 0, FLAG_AF, 0x80, 0x00, 0}, 0x80, FLAG_SF | FLAG_AF},
        // SHLD word 8000h:0000h by 1: OF and CF set, ZF and PF set.
        {{SHLD, 1, 0, 0x8000, 0x0000, 1}, 0x0000, FLAG_OF | FLAG_CF | FLAG_ZF | FLAG_PF},
        // ROL byte 80h by 1: CF and OF set, the other flags keep their values.
        {{ROL, 0, FLAG_ZF | FLAG_SF | FLAG_AF | FLAG_PF, 0x80, 0, 1}, 0x01,
         FLAG_CF | FLAG_OF | FLAG_ZF | FLAG_SF | FLAG_AF | FLAG_PF},
        {{ROL, 0, 0, 0x80, 0, 1}, 0x01, FLAG_CF | FLAG_OF},
        // SAR byte 80h by 1: CF, OF clear; SF, PF set.
        {{SAR, 0, FLAG_CF | FLAG_OF, 0x80, 0, 1}, 0xC0, FLAG_SF | FLAG_PF},
        // SHL dword 80000000h by 1: CF, ZF, OF, PF set.
        {{SHL, 2, 0, 0x80000000u, 0, 1}, 0, FLAG_CF | FLAG_ZF | FLAG_OF | FLAG_PF},
        // SAR AL, 20 by the sign; SHL by more than the width clears CF.
        {{SAR, 0, 0, 0x80, 0, 20}, 0xFF, FLAG_CF | FLAG_SF | FLAG_PF},
        {{SHL, 0, FLAG_CF, 0x01, 0, 9}, 0x00, FLAG_ZF | FLAG_PF},
        // ROL AL, 8 leaves AL but records a rotation of 0: CF = bit 0.
        {{ROL, 0, 0, 0x81, 0, 8}, 0x81, FLAG_CF},
        // RCR word by 17 and RCL byte by 9 keep the value and CF; OF from the
        // unchanged value is 0 here (whole turns: the table below).
        {{RCR, 1, FLAG_CF, 0x1234, 0, 17}, 0x1234, FLAG_CF},
        {{RCL, 0, 0, 0x55, 0, 9}, 0x55, 0},
        // Counts 0 and 20h leave every flag.
        {{ROL, 0, kArith, 0x12, 0, 0x20}, 0x12, kArith},
        // NEG 0: ZF, PF; CF and AF clear. NEG 1: CF, AF, SF, PF.
        {{NEG, 0, kArith, 0x00, 0, 0}, 0x00, FLAG_ZF | FLAG_PF},
        {{NEG, 0, 0, 0x01, 0, 0}, 0xFF, FLAG_CF | FLAG_AF | FLAG_SF | FLAG_PF},
        // DEC 10h sets AF, DEC 11h clears it; CF stays.
        {{DEC, 0, FLAG_CF, 0x10, 0, 0}, 0x0F, FLAG_CF | FLAG_AF | FLAG_PF},
        {{DEC, 0, FLAG_AF, 0x11, 0, 0}, 0x10, 0},
        // ADC / SBB with the carry in and B all ones.
        {{ADC, 0, FLAG_CF, 0x05, 0xFF, 0}, 0x05, FLAG_CF | FLAG_AF | FLAG_PF},
        {{SBB, 0, FLAG_CF, 0x05, 0xFF, 0}, 0x05, FLAG_CF | FLAG_AF | FLAG_PF},
    };
    std::vector<Case> cases;
    for (const Fixed& f : table) cases.push_back(f.c);
    const std::vector<Outcome> got = RunGuest(cases);
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(got[i].result & WidthMask(cases[i].width), table[i].result) << "case " << i;
        EXPECT_EQ(got[i].flags, table[i].flags) << "case " << i;
    }
}

// Results recorded on real processors for the decimal adjusts and for
// rotates by more than one bit (OF by the one-bit rule applied to the final
// result). Undefined flags the instructions leave alone keep the value they
// started with (0 here).
TEST_P(CpuFlags, ProcessorResultsOfDecimalAdjustAndRotates) {
    struct Mended {
        Case c;
        uint32_t result, flags;
    } table[] = {
        // DAA: both steps test the original AL and CF; CF takes the low step's carry.
        {{DAA, 0, 0, 0xFF, 0, 0}, 0x65, FLAG_CF | FLAG_AF | FLAG_PF},
        {{DAA, 0, 0, 0x3C, 0, 0}, 0x42, FLAG_AF | FLAG_PF},
        {{DAA, 0, 0, 0x9A, 0, 0}, 0x00, FLAG_CF | FLAG_AF | FLAG_ZF | FLAG_PF},
        {{DAA, 0, 0, 0x99, 0, 0}, 0x99, FLAG_SF | FLAG_PF},
        {{DAA, 0, FLAG_CF, 0x00, 0, 0}, 0x60, FLAG_CF | FLAG_PF},
        // DAS: the low step's borrow stays in CF.
        {{DAS, 0, FLAG_AF, 0x00, 0, 0}, 0xFA, FLAG_CF | FLAG_AF | FLAG_SF | FLAG_PF},
        {{DAS, 0, FLAG_AF, 0x05, 0, 0}, 0xFF, FLAG_CF | FLAG_AF | FLAG_SF | FLAG_PF},
        {{DAS, 0, 0, 0x2F, 0, 0}, 0x29, FLAG_AF},
        {{DAS, 0, 0, 0x9A, 0, 0}, 0x34, FLAG_CF | FLAG_AF},
        // AAA adds 106h to AX: AL + 6 carries into AH.
        {{AAA, 1, 0, 0xDFFC, 0, 0}, 0xE102, FLAG_CF | FLAG_AF},
        {{AAA, 1, 0, 0x00FA, 0, 0}, 0x0200, FLAG_CF | FLAG_AF},
        {{AAA, 1, FLAG_AF, 0x0011, 0, 0}, 0x0107, FLAG_CF | FLAG_AF},
        {{AAA, 1, FLAG_CF, 0x0105, 0, 0}, 0x0105, 0},
        {{AAS, 1, FLAG_AF, 0x0205, 0, 0}, 0x000F, FLAG_CF | FLAG_AF},
        // Rotates by more than one bit: ROL and RCL compare the result's top
        // bit with the new CF, ROR and RCR the result's two top bits.
        {{ROL, 0, 0, 0xED, 0, 0xFF}, 0xF6, FLAG_OF},
        {{ROL, 0, 0, 0x02, 0, 7}, 0x01, FLAG_CF | FLAG_OF},
        {{ROL, 0, 0, 0x7F, 0, 7}, 0xBF, FLAG_CF},
        {{ROR, 0, 0, 0x01, 0, 2}, 0x40, FLAG_OF},
        {{ROR, 2, 0, 0x00000003u, 0, 2}, 0xC0000000u, FLAG_CF},
        {{RCL, 0, 0, 0x40, 0, 2}, 0x00, FLAG_CF | FLAG_OF},
        {{RCL, 1, 0, 0x2000, 0, 3}, 0x0000, FLAG_CF | FLAG_OF},
        {{RCR, 1, FLAG_CF, 0x0001, 0, 2}, 0xC000, 0},
        {{RCR, 2, 0, 0x00000001u, 0, 1}, 0x00000000u, FLAG_CF},
        // RCL and RCR by a whole number of turns (9, 18, 27 for bytes, 17 for
        // words): value and CF stay, OF by the same rule on the unchanged
        // value. C0 D5 52 (RCL CH, 52h) with CH = FEh and CF set clears OF.
        {{RCL, 0, FLAG_CF | FLAG_OF, 0xFE, 0, 0x52}, 0xFE, FLAG_CF},
        {{RCL, 0, 0, 0x80, 0, 9}, 0x80, FLAG_OF},
        {{RCL, 0, kArith, 0x80, 0, 27}, 0x80, kArith & ~FLAG_OF},
        {{RCL, 1, FLAG_CF, 0x1234, 0, 17}, 0x1234, FLAG_CF | FLAG_OF},
        {{RCR, 0, FLAG_CF, 0x40, 0, 18}, 0x40, FLAG_CF | FLAG_OF},
        {{RCR, 0, kArith, 0xC0, 0, 9}, 0xC0, kArith & ~FLAG_OF},
        {{RCR, 1, 0, 0x4000, 0, 17}, 0x4000, FLAG_OF},
        {{RCR, 1, FLAG_CF | FLAG_OF, 0xC000, 0, 0x31}, 0xC000, FLAG_CF},
        // A masked count of 0 changes no flag; one past a whole turn is a
        // one-bit rotate.
        {{RCL, 2, FLAG_CF | FLAG_OF, 0x80000000u, 0, 0x20}, 0x80000000u, FLAG_CF | FLAG_OF},
        {{RCR, 0, FLAG_OF, 0x01, 0, 0x40}, 0x01, FLAG_OF},
        {{RCL, 1, 0, 0x8000, 0, 18}, 0x0000, FLAG_CF | FLAG_OF},
        {{RCR, 0, FLAG_CF, 0x01, 0, 10}, 0x80, FLAG_CF | FLAG_OF},
        {{RCL, 2, 0, 0x00000002u, 0, 31}, 0x00000000u, FLAG_CF | FLAG_OF},
    };
    std::vector<Case> cases;
    for (const Mended& m : table) cases.push_back(m.c);
    const std::vector<Outcome> got = RunGuest(cases);
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(got[i].result & WidthMask(cases[i].width), table[i].result) << "case " << i;
        EXPECT_EQ(got[i].flags, table[i].flags) << "case " << i;
    }
}

HARNESS_ON_EVERY_CORE(CpuFlags);

}  // namespace
