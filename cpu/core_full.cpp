// The full decoder core: decodes by table. Every opcode, by operand size and
// the 0Fh escape, has one four-byte entry whose stages say how the
// instruction starts (load), which operands its ModRM byte names (form),
// what is computed from them (operation) and where the result goes (save);
// the opcodes whose ModRM reg field picks the operation take a second entry
// from a group table. The semantics are the normal core's (instructions.h,
// core_normal_ops.h, the string executor); only the decoding differs. All
// decode state lives in the call, so a run nested inside one of its memory
// accesses (a page fault's handler, which this core always runs) has its own.
#include <cstdint>
#include <type_traits>

#include "callback.h"
#include "core_normal_ops.h"
#include "core_normal_string.h"
#include "cpu.h"
#include "ea.h"
#include "flags.h"
#include "instructions.h"
#include "memory.h"
#include "paging.h"
#include "pic.h"
#include "protect.h"

// Nothing to do at run time: kTables is a constexpr object, so both tables are complete before the
// first instruction is decoded.
void CPU_FullCoreInit() {}

namespace {

// ---- Stage codes ----

// How an instruction starts. The prefixes and the whole instructions (from
// L_POPSEG16 on) need no further stage.
enum Load : uint8_t {
    // Its value is 0, which is also what BuildTables starts each entry with. An opcode that no
    // line there fills in therefore raises exception 6 without an entry of its own.
    L_ILLEGAL,                  // exception 6
    L_MODRM,                    // ModRM byte and address, then the form
    L_MODRM_LEA,                // ModRM byte, op1 = the offset without a base (memory only)
    L_POP16_MODRM, L_POP32_MODRM,  // POP r/m: reg field 0 only; the pop comes before the address
    L_IMM8, L_IMM16, L_IMM32,   // op1 = immediate
    L_SIMM8, L_SIMM16,          // op1 = immediate sign-extended (PUSH imm8, rel8, rel16)
    L_FAR16, L_FAR32,           // op1 = offset, op2 = selector
    L_MOFFS,                    // address = override or DS base + offset of the address size
    L_REG8, L_REG16, L_REG32,   // op1 = register named by the form
    L_ACC8, L_ACC16, L_ACC32,   // op1 = AL, AX or EAX, op2 = immediate of that width
    L_POP16, L_POP32,           // op1 = popped value
    L_SREG,                     // op1 = selector of the segment named by the form
    L_FLAGS,                    // op1 = the resolved FLAGS
    // prefixes
    L_SEG, L_OPSIZE, L_ADDRSIZE, L_REPZ, L_REPNZ, L_LOCK, L_ESCAPE,
    // whole instructions
    L_POPSEG16, L_POPSEG32,     // segment named by the form
    L_STRING,                   // operation = STR_*, form = element width
    L_PUSHA16, L_PUSHA32, L_POPA16, L_POPA32,
    L_POPF16, L_POPF32, L_IRET16, L_IRET32,
    L_DAA, L_DAS, L_AAA, L_AAS, L_CBW, L_CWDE, L_CWD, L_CDQ, L_SALC, L_XLAT, L_SAHF, L_LAHF,
    L_CLI, L_STI, L_STC, L_CLC, L_CMC, L_CLD, L_STD, L_NOP,
    L_ENTER16, L_ENTER32, L_LEAVE16, L_LEAVE32,
    L_RETF16, L_RETF32, L_RETFIMM16, L_RETFIMM32,
    L_INT3, L_INTO, L_HLT, L_CPUID, L_BSWAP,
};

// Operand patterns of the ModRM instructions (E: register or memory by the
// rm field, G: register by the reg field; a pair X, Y puts X into op1 and Y
// into op2).
enum Form : uint8_t {
    F_NONE,                         // the operation works on the ModRM byte and address itself
    // The order byte, word, dword is relied on: the group 3 loop in BuildTables computes F_Eb +
    // wd, F_EbIb + wd and S_Eb + wd, and the same for O_NOTb, O_MULb, O_IMULb, O_DIVb and O_IDIVb.
    // A value inserted inside one of these triples would silently select a wrong width.
    F_Eb, F_Ew, F_Ed,
    F_Gb, F_Gw, F_Gd,
    F_EbGb, F_EwGw, F_EdGd,
    F_GbEb, F_GwEw, F_GdEd,
    F_EbIb, F_EwIw, F_EdId,         // the immediate follows the address
    F_EwIbs, F_EdIbs,               // imm8 sign-extended
    F_EwIb, F_EdIb,                 // imm8 zero-extended (0F BAh)
    F_Ib0, F_Iw0, F_Id0,            // MOV r/m, imm: reg field 0 only
    F_CALLBACK,                     // op1 = the callback number after the address
    F_EbZ, F_EbS, F_EwZ, F_EwS,     // E extended into op1 (MOVZX, MOVSX)
    F_EwGwBit, F_EdGdBit,           // op2 = G, the address moved by its signed bit offset, op1 = E
    F_EwGwIb, F_EwGwCL, F_EdGdIb, F_EdGdCL,  // SHLD / SHRD: op1 = E, op2 = G, count
    F_FAR16, F_FAR32,               // memory only: op1 = offset, op2 = selector
    F_BOUND16, F_BOUND32,           // memory only: op1 = lower, op2 = upper bound
    F_SREG,                         // op1 = selector named by the reg field (0-5)
    F_SREG_Ew,                      // MOV Sreg, Ew: ES, SS, DS, FS, GS only; op1 = Ew
    F_GROUP,                        // entry from the group table by the reg field
    F_GROUP_IB, F_GROUP_CL, F_GROUP_1,  // the same with op2 = shift count
};

// Operations. 1-61 are the deferred-flag types of flags.h (the result
// replaces op1); the rest follow.
enum Operation : uint8_t {
    O_NONE = 0,
    O_NOTb = 64, O_NOTw, O_NOTd,
    O_MULb, O_MULw, O_MULd, O_IMULb, O_IMULw, O_IMULd,
    O_DIVb, O_DIVw, O_DIVd, O_IDIVb, O_IDIVw, O_IDIVd,
    O_IMUL2w, O_IMUL2d,             // op1 = low half of op1 * op2 (signed)
    O_SHLDw, O_SHLDd, O_SHRDw, O_SHRDd,
    O_BTw, O_BTSw, O_BTRw, O_BTCw, O_BTd, O_BTSd, O_BTRd, O_BTCd,
    O_BSFw, O_BSFd, O_BSRw, O_BSRd,
    // Stands for 16 consecutive values, which is why O_LOOPNE is set to O_COND + 16. Condition 5,
    // for example, is O_COND + 5, built in BuildTables from the low four bits of the opcode.
    O_COND,                         // O_COND + n: condition n of Jcc / SETcc
    O_LOOPNE = O_COND + 16, O_LOOPE, O_LOOP, O_JCXZ,
    O_XCHG_ACC16, O_XCHG_ACC32,
    O_CALL_REL16, O_CALL_REL32,     // push the next EIP (the save jumps)
    O_CALL_ABS16, O_CALL_ABS32,
    O_CALLF16, O_CALLF32, O_JMPF16, O_JMPF32,
    O_RET_IMM16, O_RET_IMM32,
    O_LOAD8, O_LOAD16, O_LOAD32,    // op1 = memory at the address
    O_STORE8, O_STORE16, O_STORE32, // AL, AX or EAX to the address
    O_IN8, O_IN16, O_IN32, O_OUT8, O_OUT16, O_OUT32,  // port op1, AL / AX / EAX
    O_INT, O_AAM, O_AAD, O_BOUND16, O_BOUND32, O_ARPL,
    // The position is the meaning here: the save stage computes the segment as e.op - O_LES. O_LSS
    // gives 2 and O_LGS gives 5, the x86 numbers of SS and GS. The CS place has no opcode but must
    // stay, or the later ones would each load the wrong segment.
    O_LES, O_LCS_unused, O_LSS, O_LDS, O_LFS, O_LGS,  // by segment number from O_LES
    O_CALLBACK,
    O_GROUP6, O_GROUP7_16, O_GROUP7_32, O_LAR16, O_LAR32, O_LSL16, O_LSL32,
    O_FROM_CR, O_TO_CR, O_FROM_DR,
    O_FPU,                          // the save byte is the escape number
    O_INVALID,                      // an empty group entry: exception 6
};

// Where the result goes.
enum Save : uint8_t {
    S_NONE,
    S_Eb, S_Ew, S_Ed, S_Gb, S_Gw, S_Gd,
    S_EwSel32,                      // MOV r/m, Sreg, 32-bit: a register zero-extended, memory a word
    S_XCHGb, S_XCHGw, S_XCHGd,      // G = op1, E = op2
    S_REG8, S_REG16, S_REG32,       // the register named by the form
    S_PUSH16, S_PUSH32,
    S_SREG,                         // load the segment named by the reg field
    S_LSEG16, S_LSEG32,             // load the operation's segment with op2, op1 to G
    S_JMP16, S_JMP32,               // relative jump by op1
    S_JCC16, S_JCC32,               // the same when the condition holds
    S_JMPABS,                       // EIP = op1
    S_SETCC,                        // Eb = the condition
};

// The bytes change meaning with the load stage. form is an operand pattern after L_MODRM, but a
// register number for L_REG16, a segment for L_SREG and an element width for L_STRING. op is a
// group number when form is F_GROUP or one of its shift variants, and save is the escape number
// when op is O_FPU.
struct FullEntry {
    uint8_t load, op, save, form;
};

// ---- The tables ----

constexpr uint8_t Type(uint32_t family, uint32_t width) { return static_cast<uint8_t>(1 + 3 * family + width); }
// Families 0 to 7 are the ALU opcode blocks in order, so INC starts at 8. Type packs family and
// width into one number: INC word is 1 + 3 * 8 + 1 = 26, and NEG dword is 1 + 3 * 18 + 2 = 57, the
// highest number the operation switch passes to Arith.
enum : uint32_t { FAM_INC = 8, FAM_DEC, FAM_TEST, FAM_SHL, FAM_SHR, FAM_SAR, FAM_ROL, FAM_ROR, FAM_RCL, FAM_RCR, FAM_NEG };

// The opcode index is the byte plus 100h after the 0Fh escape plus 200h for 32-bit operands, so
// 0Fh A4h with 32-bit operands is entry 3A4h. The group index is the group number times 8 plus the
// ModRM reg field.
struct FullTables {
    FullEntry opcode[1024];
    FullEntry group[16 * 8];
};

constexpr FullTables BuildTables() {
    FullTables t{};
    // One-byte opcodes in both halves, or by operand size (w: 16-bit, d: 32-bit).
    auto both = [&](uint32_t op, FullEntry e) { t.opcode[op] = e; t.opcode[0x200 + op] = e; };
    auto w = [&](uint32_t op, FullEntry e) { t.opcode[op] = e; };
    auto d = [&](uint32_t op, FullEntry e) { t.opcode[0x200 + op] = e; };
    auto both0f = [&](uint32_t op, FullEntry e) { t.opcode[0x100 + op] = e; t.opcode[0x300 + op] = e; };
    auto w0f = [&](uint32_t op, FullEntry e) { t.opcode[0x100 + op] = e; };
    auto d0f = [&](uint32_t op, FullEntry e) { t.opcode[0x300 + op] = e; };
    auto group = [&](uint32_t g, uint32_t reg, FullEntry e) { t.group[g * 8 + reg] = e; };

    // ALU blocks 00h-3Dh: E,G / G,E / accumulator,immediate.
    for (uint32_t fam = 0; fam < 8; ++fam) {
        const uint32_t base = fam * 8;
        const bool cmp = fam == 7;
        both(base + 0, {L_MODRM, Type(fam, 0), uint8_t(cmp ? S_NONE : S_Eb), F_EbGb});
        w(base + 1, {L_MODRM, Type(fam, 1), uint8_t(cmp ? S_NONE : S_Ew), F_EwGw});
        d(base + 1, {L_MODRM, Type(fam, 2), uint8_t(cmp ? S_NONE : S_Ed), F_EdGd});
        both(base + 2, {L_MODRM, Type(fam, 0), uint8_t(cmp ? S_NONE : S_Gb), F_GbEb});
        w(base + 3, {L_MODRM, Type(fam, 1), uint8_t(cmp ? S_NONE : S_Gw), F_GwEw});
        d(base + 3, {L_MODRM, Type(fam, 2), uint8_t(cmp ? S_NONE : S_Gd), F_GdEd});
        both(base + 4, {L_ACC8, Type(fam, 0), uint8_t(cmp ? S_NONE : S_REG8), REG_EAX});
        w(base + 5, {L_ACC16, Type(fam, 1), uint8_t(cmp ? S_NONE : S_REG16), REG_EAX});
        d(base + 5, {L_ACC32, Type(fam, 2), uint8_t(cmp ? S_NONE : S_REG32), REG_EAX});
    }
    // Segment pushes and pops, prefixes, decimal adjust.
    const uint8_t push_seg[4][2] = {{0x06, SEG_ES}, {0x0E, SEG_CS}, {0x16, SEG_SS}, {0x1E, SEG_DS}};
    for (const auto& p : push_seg) {
        w(p[0], {L_SREG, 0, S_PUSH16, p[1]});
        d(p[0], {L_SREG, 0, S_PUSH32, p[1]});
    }
    w0f(0xA0, {L_SREG, 0, S_PUSH16, SEG_FS});
    d0f(0xA0, {L_SREG, 0, S_PUSH32, SEG_FS});
    w0f(0xA8, {L_SREG, 0, S_PUSH16, SEG_GS});
    d0f(0xA8, {L_SREG, 0, S_PUSH32, SEG_GS});
    // CS is absent because its place, 0Fh, is the escape to the two-byte opcodes.
    const uint8_t pop_seg[3][2] = {{0x07, SEG_ES}, {0x17, SEG_SS}, {0x1F, SEG_DS}};
    for (const auto& p : pop_seg) {
        w(p[0], {L_POPSEG16, 0, 0, p[1]});
        d(p[0], {L_POPSEG32, 0, 0, p[1]});
    }
    w0f(0xA1, {L_POPSEG16, 0, 0, SEG_FS});
    d0f(0xA1, {L_POPSEG32, 0, 0, SEG_FS});
    w0f(0xA9, {L_POPSEG16, 0, 0, SEG_GS});
    d0f(0xA9, {L_POPSEG32, 0, 0, SEG_GS});
    both(0x26, {L_SEG, 0, 0, SEG_ES});
    both(0x2E, {L_SEG, 0, 0, SEG_CS});
    both(0x36, {L_SEG, 0, 0, SEG_SS});
    both(0x3E, {L_SEG, 0, 0, SEG_DS});
    both(0x64, {L_SEG, 0, 0, SEG_FS});
    both(0x65, {L_SEG, 0, 0, SEG_GS});
    both(0x66, {L_OPSIZE, 0, 0, 0});
    both(0x67, {L_ADDRSIZE, 0, 0, 0});
    both(0xF0, {L_LOCK, 0, 0, 0});
    both(0xF2, {L_REPNZ, 0, 0, 0});
    both(0xF3, {L_REPZ, 0, 0, 0});
    both(0x0F, {L_ESCAPE, 0, 0, 0});
    both(0x27, {L_DAA, 0, 0, 0});
    both(0x2F, {L_DAS, 0, 0, 0});
    both(0x37, {L_AAA, 0, 0, 0});
    both(0x3F, {L_AAS, 0, 0, 0});
    // INC, DEC, PUSH, POP of the general registers.
    for (uint8_t n = 0; n < 8; ++n) {
        w(0x40 + n, {L_REG16, Type(FAM_INC, 1), S_REG16, n});
        d(0x40 + n, {L_REG32, Type(FAM_INC, 2), S_REG32, n});
        w(0x48 + n, {L_REG16, Type(FAM_DEC, 1), S_REG16, n});
        d(0x48 + n, {L_REG32, Type(FAM_DEC, 2), S_REG32, n});
        w(0x50 + n, {L_REG16, 0, S_PUSH16, n});
        d(0x50 + n, {L_REG32, 0, S_PUSH32, n});
        w(0x58 + n, {L_POP16, 0, S_REG16, n});
        d(0x58 + n, {L_POP32, 0, S_REG32, n});
    }
    w(0x60, {L_PUSHA16, 0, 0, 0});
    d(0x60, {L_PUSHA32, 0, 0, 0});
    w(0x61, {L_POPA16, 0, 0, 0});
    d(0x61, {L_POPA32, 0, 0, 0});
    w(0x62, {L_MODRM, O_BOUND16, S_NONE, F_BOUND16});
    d(0x62, {L_MODRM, O_BOUND32, S_NONE, F_BOUND32});
    both(0x63, {L_MODRM, O_ARPL, S_NONE, F_NONE});
    w(0x68, {L_IMM16, 0, S_PUSH16, 0});
    d(0x68, {L_IMM32, 0, S_PUSH32, 0});
    w(0x69, {L_MODRM, O_IMUL2w, S_Gw, F_EwIw});
    d(0x69, {L_MODRM, O_IMUL2d, S_Gd, F_EdId});
    w(0x6A, {L_SIMM8, 0, S_PUSH16, 0});
    d(0x6A, {L_SIMM8, 0, S_PUSH32, 0});
    w(0x6B, {L_MODRM, O_IMUL2w, S_Gw, F_EwIbs});
    d(0x6B, {L_MODRM, O_IMUL2d, S_Gd, F_EdIbs});
    // String instructions: operation STR_*, form the element width.
    const uint8_t strings[7][2] = {{0x6C, STR_INS}, {0x6E, STR_OUTS}, {0xA4, STR_MOVS}, {0xA6, STR_CMPS},
                                   {0xAA, STR_STOS}, {0xAC, STR_LODS}, {0xAE, STR_SCAS}};
    // The even opcode is the byte form whatever the operand size. The odd one has width 2 in the
    // lower half and 4 in the upper: A5h moves words or dwords.
    for (const auto& s : strings) {
        both(s[0], {L_STRING, s[1], 0, 1});
        w(s[0] + 1, {L_STRING, s[1], 0, 2});
        d(s[0] + 1, {L_STRING, s[1], 0, 4});
    }
    // Conditional jumps and SETcc.
    for (uint8_t n = 0; n < 16; ++n) {
        w(0x70 + n, {L_SIMM8, uint8_t(O_COND + n), S_JCC16, 0});
        d(0x70 + n, {L_SIMM8, uint8_t(O_COND + n), S_JCC32, 0});
        // The near displacement has the width of the operand size. A 16-bit one is sign-extended
        // so that backward jumps work, while a 32-bit one already fills op1.
        w0f(0x80 + n, {L_SIMM16, uint8_t(O_COND + n), S_JCC16, 0});
        d0f(0x80 + n, {L_IMM32, uint8_t(O_COND + n), S_JCC32, 0});
        both0f(0x90 + n, {L_MODRM, uint8_t(O_COND + n), S_SETCC, F_NONE});
    }
    // Groups 1 (80h-83h).
    both(0x80, {L_MODRM, 0, 0, F_GROUP});
    both(0x82, {L_MODRM, 0, 0, F_GROUP});
    // The second byte is a group number here, not an operation. 83h with reg field 5 goes to group
    // 3 in 16-bit mode, entry 3 * 8 + 5 = 29, which is SUB word with a sign-extended byte. Group 4
    // is its dword twin.
    w(0x81, {L_MODRM, 1, 0, F_GROUP});
    d(0x81, {L_MODRM, 2, 0, F_GROUP});
    w(0x83, {L_MODRM, 3, 0, F_GROUP});
    d(0x83, {L_MODRM, 4, 0, F_GROUP});
    // Group entries are read from the form stage on, so their load byte is never looked at and
    // stays 0.
    for (uint8_t fam = 0; fam < 8; ++fam) {
        const bool cmp = fam == 7;
        group(0, fam, {0, Type(fam, 0), uint8_t(cmp ? S_NONE : S_Eb), F_EbIb});
        group(1, fam, {0, Type(fam, 1), uint8_t(cmp ? S_NONE : S_Ew), F_EwIw});
        group(2, fam, {0, Type(fam, 2), uint8_t(cmp ? S_NONE : S_Ed), F_EdId});
        group(3, fam, {0, Type(fam, 1), uint8_t(cmp ? S_NONE : S_Ew), F_EwIbs});
        group(4, fam, {0, Type(fam, 2), uint8_t(cmp ? S_NONE : S_Ed), F_EdIbs});
    }
    // TEST, XCHG, MOV.
    both(0x84, {L_MODRM, Type(FAM_TEST, 0), S_NONE, F_EbGb});
    w(0x85, {L_MODRM, Type(FAM_TEST, 1), S_NONE, F_EwGw});
    d(0x85, {L_MODRM, Type(FAM_TEST, 2), S_NONE, F_EdGd});
    both(0x86, {L_MODRM, 0, S_XCHGb, F_EbGb});
    w(0x87, {L_MODRM, 0, S_XCHGw, F_EwGw});
    d(0x87, {L_MODRM, 0, S_XCHGd, F_EdGd});
    both(0x88, {L_MODRM, 0, S_Eb, F_Gb});
    w(0x89, {L_MODRM, 0, S_Ew, F_Gw});
    d(0x89, {L_MODRM, 0, S_Ed, F_Gd});
    both(0x8A, {L_MODRM, 0, S_Gb, F_Eb});
    w(0x8B, {L_MODRM, 0, S_Gw, F_Ew});
    d(0x8B, {L_MODRM, 0, S_Gd, F_Ed});
    w(0x8C, {L_MODRM, 0, S_Ew, F_SREG});
    d(0x8C, {L_MODRM, 0, S_EwSel32, F_SREG});
    w(0x8D, {L_MODRM_LEA, 0, S_Gw, 0});
    d(0x8D, {L_MODRM_LEA, 0, S_Gd, 0});
    both(0x8E, {L_MODRM, 0, S_SREG, F_SREG_Ew});
    w(0x8F, {L_POP16_MODRM, 0, S_Ew, 0});
    d(0x8F, {L_POP32_MODRM, 0, S_Ed, 0});
    both(0x90, {L_NOP, 0, 0, 0});
    // Starts at 1 because 90h, the exchange of the accumulator with itself, is already entered as
    // L_NOP.
    for (uint8_t n = 1; n < 8; ++n) {
        w(0x90 + n, {L_REG16, O_XCHG_ACC16, S_REG16, n});
        d(0x90 + n, {L_REG32, O_XCHG_ACC32, S_REG32, n});
    }
    w(0x98, {L_CBW, 0, 0, 0});
    d(0x98, {L_CWDE, 0, 0, 0});
    w(0x99, {L_CWD, 0, 0, 0});
    d(0x99, {L_CDQ, 0, 0, 0});
    w(0x9A, {L_FAR16, O_CALLF16, S_NONE, 0});
    d(0x9A, {L_FAR32, O_CALLF32, S_NONE, 0});
    both(0x9B, {L_NOP, 0, 0, 0});
    w(0x9C, {L_FLAGS, 0, S_PUSH16, 0});
    d(0x9C, {L_FLAGS, 0, S_PUSH32, 0});
    w(0x9D, {L_POPF16, 0, 0, 0});
    d(0x9D, {L_POPF32, 0, 0, 0});
    both(0x9E, {L_SAHF, 0, 0, 0});
    both(0x9F, {L_LAHF, 0, 0, 0});
    both(0xA0, {L_MOFFS, O_LOAD8, S_REG8, REG_EAX});
    w(0xA1, {L_MOFFS, O_LOAD16, S_REG16, REG_EAX});
    d(0xA1, {L_MOFFS, O_LOAD32, S_REG32, REG_EAX});
    both(0xA2, {L_MOFFS, O_STORE8, S_NONE, 0});
    w(0xA3, {L_MOFFS, O_STORE16, S_NONE, 0});
    d(0xA3, {L_MOFFS, O_STORE32, S_NONE, 0});
    both(0xA8, {L_ACC8, Type(FAM_TEST, 0), S_NONE, REG_EAX});
    w(0xA9, {L_ACC16, Type(FAM_TEST, 1), S_NONE, REG_EAX});
    d(0xA9, {L_ACC32, Type(FAM_TEST, 2), S_NONE, REG_EAX});
    for (uint8_t n = 0; n < 8; ++n) {
        both(0xB0 + n, {L_IMM8, 0, S_REG8, n});
        w(0xB8 + n, {L_IMM16, 0, S_REG16, n});
        d(0xB8 + n, {L_IMM32, 0, S_REG32, n});
    }
    // Group 2: shifts and rotates (groups 5, 6, 7 by width).
    both(0xC0, {L_MODRM, 5, 0, F_GROUP_IB});
    both(0xD0, {L_MODRM, 5, 0, F_GROUP_1});
    both(0xD2, {L_MODRM, 5, 0, F_GROUP_CL});
    w(0xC1, {L_MODRM, 6, 0, F_GROUP_IB});
    w(0xD1, {L_MODRM, 6, 0, F_GROUP_1});
    w(0xD3, {L_MODRM, 6, 0, F_GROUP_CL});
    d(0xC1, {L_MODRM, 7, 0, F_GROUP_IB});
    d(0xD1, {L_MODRM, 7, 0, F_GROUP_1});
    d(0xD3, {L_MODRM, 7, 0, F_GROUP_CL});
    // Indexed by the reg field. Places 4 and 6 both hold SHL, so the two encodings behave alike.
    const uint32_t shift_family[8] = {FAM_ROL, FAM_ROR, FAM_RCL, FAM_RCR, FAM_SHL, FAM_SHR, FAM_SHL, FAM_SAR};
    for (uint8_t reg = 0; reg < 8; ++reg) {
        group(5, reg, {0, Type(shift_family[reg], 0), S_Eb, F_Eb});
        group(6, reg, {0, Type(shift_family[reg], 1), S_Ew, F_Ew});
        group(7, reg, {0, Type(shift_family[reg], 2), S_Ed, F_Ed});
    }
    // Near returns, LES / LDS, MOV r/m, imm, ENTER, LEAVE, far returns, INT.
    w(0xC2, {L_IMM16, O_RET_IMM16, S_JMPABS, 0});
    // The byte count after the opcode is a word in both operand sizes, so L_IMM16 is right in the
    // 32-bit half too. The operation then replaces the count in op1 with the popped return
    // address.
    d(0xC2, {L_IMM16, O_RET_IMM32, S_JMPABS, 0});
    w(0xC3, {L_POP16, 0, S_JMPABS, 0});
    d(0xC3, {L_POP32, 0, S_JMPABS, 0});
    w(0xC4, {L_MODRM, O_LES, S_LSEG16, F_FAR16});
    d(0xC4, {L_MODRM, O_LES, S_LSEG32, F_FAR32});
    w(0xC5, {L_MODRM, O_LDS, S_LSEG16, F_FAR16});
    d(0xC5, {L_MODRM, O_LDS, S_LSEG32, F_FAR32});
    both(0xC6, {L_MODRM, 0, S_Eb, F_Ib0});
    w(0xC7, {L_MODRM, 0, S_Ew, F_Iw0});
    d(0xC7, {L_MODRM, 0, S_Ed, F_Id0});
    w(0xC8, {L_ENTER16, 0, 0, 0});
    d(0xC8, {L_ENTER32, 0, 0, 0});
    w(0xC9, {L_LEAVE16, 0, 0, 0});
    d(0xC9, {L_LEAVE32, 0, 0, 0});
    w(0xCA, {L_RETFIMM16, 0, 0, 0});
    d(0xCA, {L_RETFIMM32, 0, 0, 0});
    w(0xCB, {L_RETF16, 0, 0, 0});
    d(0xCB, {L_RETF32, 0, 0, 0});
    both(0xCC, {L_INT3, 0, 0, 0});
    both(0xCD, {L_IMM8, O_INT, S_NONE, 0});
    both(0xCE, {L_INTO, 0, 0, 0});
    w(0xCF, {L_IRET16, 0, 0, 0});
    d(0xCF, {L_IRET32, 0, 0, 0});
    both(0xD4, {L_IMM8, O_AAM, S_NONE, 0});
    both(0xD5, {L_IMM8, O_AAD, S_NONE, 0});
    both(0xD6, {L_SALC, 0, 0, 0});
    both(0xD7, {L_XLAT, 0, 0, 0});
    // The escape number travels in the save byte. That works because O_FPU jumps straight to
    // next_instruction; if it fell through to the save switch, the number would be taken for a
    // save code and overwrite an operand.
    for (uint8_t esc = 0; esc < 8; ++esc) both(0xD8 + esc, {L_MODRM, O_FPU, esc, F_NONE});
    // LOOP, JCXZ, port I/O, near CALL and JMP, far JMP.
    const uint8_t loops[4] = {O_LOOPNE, O_LOOPE, O_LOOP, O_JCXZ};
    for (uint8_t n = 0; n < 4; ++n) {
        w(0xE0 + n, {L_SIMM8, loops[n], S_JCC16, 0});
        d(0xE0 + n, {L_SIMM8, loops[n], S_JCC32, 0});
    }
    both(0xE4, {L_IMM8, O_IN8, S_NONE, 0});
    w(0xE5, {L_IMM8, O_IN16, S_NONE, 0});
    d(0xE5, {L_IMM8, O_IN32, S_NONE, 0});
    both(0xE6, {L_IMM8, O_OUT8, S_NONE, 0});
    w(0xE7, {L_IMM8, O_OUT16, S_NONE, 0});
    d(0xE7, {L_IMM8, O_OUT32, S_NONE, 0});
    // The port number in DX is a word whatever the width of the data, so L_REG16 is used in all
    // six entries. Both this form and the immediate one leave the port in op1, which lets them
    // share the operations.
    both(0xEC, {L_REG16, O_IN8, S_NONE, REG_EDX});
    w(0xED, {L_REG16, O_IN16, S_NONE, REG_EDX});
    d(0xED, {L_REG16, O_IN32, S_NONE, REG_EDX});
    both(0xEE, {L_REG16, O_OUT8, S_NONE, REG_EDX});
    w(0xEF, {L_REG16, O_OUT16, S_NONE, REG_EDX});
    d(0xEF, {L_REG16, O_OUT32, S_NONE, REG_EDX});
    w(0xE8, {L_SIMM16, O_CALL_REL16, S_JMP16, 0});
    d(0xE8, {L_IMM32, O_CALL_REL32, S_JMP32, 0});
    w(0xE9, {L_SIMM16, 0, S_JMP16, 0});
    d(0xE9, {L_IMM32, 0, S_JMP32, 0});
    w(0xEA, {L_FAR16, O_JMPF16, S_NONE, 0});
    d(0xEA, {L_FAR32, O_JMPF32, S_NONE, 0});
    w(0xEB, {L_SIMM8, 0, S_JMP16, 0});
    d(0xEB, {L_SIMM8, 0, S_JMP32, 0});
    // HLT, flag instructions, groups 3, 4 and 5.
    both(0xF4, {L_HLT, 0, 0, 0});
    both(0xF5, {L_CMC, 0, 0, 0});
    both(0xF8, {L_CLC, 0, 0, 0});
    both(0xF9, {L_STC, 0, 0, 0});
    both(0xFA, {L_CLI, 0, 0, 0});
    both(0xFB, {L_STI, 0, 0, 0});
    both(0xFC, {L_CLD, 0, 0, 0});
    both(0xFD, {L_STD, 0, 0, 0});
    both(0xF6, {L_MODRM, 8, 0, F_GROUP});
    w(0xF7, {L_MODRM, 9, 0, F_GROUP});
    d(0xF7, {L_MODRM, 10, 0, F_GROUP});
    for (uint8_t g = 8; g <= 10; ++g) {
        const uint8_t wd = g - 8;  // byte, word, dword
        const uint8_t e = uint8_t(F_Eb + wd);
        // TEST is the one member of this group with an immediate, so the instruction's length
        // depends on the reg field. The immediate is therefore fetched by the group entry's form,
        // not by the entry of F6h or F7h.
        group(g, 0, {0, Type(FAM_TEST, wd), S_NONE, uint8_t(F_EbIb + wd)});
        group(g, 1, {0, Type(FAM_TEST, wd), S_NONE, uint8_t(F_EbIb + wd)});
        group(g, 2, {0, uint8_t(O_NOTb + wd), uint8_t(S_Eb + wd), e});
        group(g, 3, {0, Type(FAM_NEG, wd), uint8_t(S_Eb + wd), e});
        group(g, 4, {0, uint8_t(O_MULb + wd), S_NONE, e});
        group(g, 5, {0, uint8_t(O_IMULb + wd), S_NONE, e});
        group(g, 6, {0, uint8_t(O_DIVb + wd), S_NONE, e});
        group(g, 7, {0, uint8_t(O_IDIVb + wd), S_NONE, e});
    }
    both(0xFE, {L_MODRM, 11, 0, F_GROUP});
    group(11, 0, {0, Type(FAM_INC, 0), S_Eb, F_Eb});
    group(11, 1, {0, Type(FAM_DEC, 0), S_Eb, F_Eb});
    // These have to be written out. An untouched group entry would be all zero, and since the load
    // byte is not used there it would mean O_NONE with S_NONE: an instruction that does nothing
    // instead of raising exception 6.
    for (uint8_t reg = 2; reg < 7; ++reg) group(11, reg, {0, O_INVALID, S_NONE, F_NONE});
    // This is the decoding side of the stubs made by WriteCallbackOpcode. Their second byte, 38h,
    // has mod 0, reg 7 and rm 0, an address form without displacement in 16-bit and 32-bit
    // addressing, so the next two bytes are the callback number.
    group(11, 7, {0, O_CALLBACK, S_NONE, F_CALLBACK});
    w(0xFF, {L_MODRM, 12, 0, F_GROUP});
    d(0xFF, {L_MODRM, 13, 0, F_GROUP});
    for (uint8_t g = 12; g <= 13; ++g) {
        const bool op32 = g == 13;
        const uint8_t e = op32 ? F_Ed : F_Ew;
        group(g, 0, {0, Type(FAM_INC, op32 ? 2 : 1), uint8_t(op32 ? S_Ed : S_Ew), e});
        group(g, 1, {0, Type(FAM_DEC, op32 ? 2 : 1), uint8_t(op32 ? S_Ed : S_Ew), e});
        group(g, 2, {0, uint8_t(op32 ? O_CALL_ABS32 : O_CALL_ABS16), S_JMPABS, e});
        group(g, 3, {0, uint8_t(op32 ? O_CALLF32 : O_CALLF16), S_NONE, uint8_t(op32 ? F_FAR32 : F_FAR16)});
        group(g, 4, {0, 0, S_JMPABS, e});
        group(g, 5, {0, uint8_t(op32 ? O_JMPF32 : O_JMPF16), S_NONE, uint8_t(op32 ? F_FAR32 : F_FAR16)});
        group(g, 6, {0, 0, uint8_t(op32 ? S_PUSH32 : S_PUSH16), e});
        group(g, 7, {0, O_INVALID, S_NONE, F_NONE});
    }

    // ---- Two-byte opcodes ----
    both0f(0x00, {L_MODRM, O_GROUP6, S_NONE, F_NONE});
    w0f(0x01, {L_MODRM, O_GROUP7_16, S_NONE, F_NONE});
    d0f(0x01, {L_MODRM, O_GROUP7_32, S_NONE, F_NONE});
    w0f(0x02, {L_MODRM, O_LAR16, S_NONE, F_NONE});
    d0f(0x02, {L_MODRM, O_LAR32, S_NONE, F_NONE});
    w0f(0x03, {L_MODRM, O_LSL16, S_NONE, F_NONE});
    d0f(0x03, {L_MODRM, O_LSL32, S_NONE, F_NONE});
    both0f(0x06, {L_NOP, 0, 0, 0});
    both0f(0x20, {L_MODRM, O_FROM_CR, S_NONE, F_NONE});
    both0f(0x21, {L_MODRM, O_FROM_DR, S_NONE, F_NONE});
    both0f(0x22, {L_MODRM, O_TO_CR, S_NONE, F_NONE});
    both0f(0x23, {L_MODRM, O_NONE, S_NONE, F_NONE});
    both0f(0xA2, {L_CPUID, 0, 0, 0});
    const uint8_t bit_ops[4] = {0xA3, 0xAB, 0xB3, 0xBB};
    // k runs through BT, BTS, BTR and BTC. BT, k = 0, only tests the bit and so saves nothing; the
    // others write the changed operand back. The same order gives reg fields 4 to 7 of 0Fh BAh,
    // where the bit number is an immediate.
    for (uint8_t k = 0; k < 4; ++k) {
        w0f(bit_ops[k], {L_MODRM, uint8_t(O_BTw + k), uint8_t(k ? S_Ew : S_NONE), F_EwGwBit});
        d0f(bit_ops[k], {L_MODRM, uint8_t(O_BTd + k), uint8_t(k ? S_Ed : S_NONE), F_EdGdBit});
        group(14, 4 + k, {0, uint8_t(O_BTw + k), uint8_t(k ? S_Ew : S_NONE), F_EwIb});
        group(15, 4 + k, {0, uint8_t(O_BTd + k), uint8_t(k ? S_Ed : S_NONE), F_EdIb});
    }
    for (uint8_t reg = 0; reg < 4; ++reg) {
        group(14, reg, {0, O_INVALID, S_NONE, F_NONE});
        group(15, reg, {0, O_INVALID, S_NONE, F_NONE});
    }
    w0f(0xBA, {L_MODRM, 14, 0, F_GROUP});
    d0f(0xBA, {L_MODRM, 15, 0, F_GROUP});
    w0f(0xA4, {L_MODRM, O_SHLDw, S_Ew, F_EwGwIb});
    d0f(0xA4, {L_MODRM, O_SHLDd, S_Ed, F_EdGdIb});
    w0f(0xA5, {L_MODRM, O_SHLDw, S_Ew, F_EwGwCL});
    d0f(0xA5, {L_MODRM, O_SHLDd, S_Ed, F_EdGdCL});
    w0f(0xAC, {L_MODRM, O_SHRDw, S_Ew, F_EwGwIb});
    d0f(0xAC, {L_MODRM, O_SHRDd, S_Ed, F_EdGdIb});
    w0f(0xAD, {L_MODRM, O_SHRDw, S_Ew, F_EwGwCL});
    d0f(0xAD, {L_MODRM, O_SHRDd, S_Ed, F_EdGdCL});
    w0f(0xAF, {L_MODRM, O_IMUL2w, S_Gw, F_GwEw});
    d0f(0xAF, {L_MODRM, O_IMUL2d, S_Gd, F_GdEd});
    const uint8_t seg_loads[3][2] = {{0xB2, O_LSS}, {0xB4, O_LFS}, {0xB5, O_LGS}};
    for (const auto& l : seg_loads) {
        w0f(l[0], {L_MODRM, l[1], S_LSEG16, F_FAR16});
        d0f(l[0], {L_MODRM, l[1], S_LSEG32, F_FAR32});
    }
    w0f(0xB6, {L_MODRM, 0, S_Gw, F_EbZ});
    d0f(0xB6, {L_MODRM, 0, S_Gd, F_EbZ});
    // With a 16-bit destination a word source needs no extension, so MOVZX and MOVSX are both
    // plain loads here. In the 32-bit half they differ: F_EwZ against F_EwS.
    w0f(0xB7, {L_MODRM, 0, S_Gw, F_Ew});
    d0f(0xB7, {L_MODRM, 0, S_Gd, F_EwZ});
    w0f(0xBE, {L_MODRM, 0, S_Gw, F_EbS});
    d0f(0xBE, {L_MODRM, 0, S_Gd, F_EbS});
    w0f(0xBF, {L_MODRM, 0, S_Gw, F_Ew});
    d0f(0xBF, {L_MODRM, 0, S_Gd, F_EwS});
    w0f(0xBC, {L_MODRM, O_BSFw, S_Gw, F_Ew});
    d0f(0xBC, {L_MODRM, O_BSFd, S_Gd, F_Ed});
    w0f(0xBD, {L_MODRM, O_BSRw, S_Gw, F_Ew});
    d0f(0xBD, {L_MODRM, O_BSRd, S_Gd, F_Ed});
    for (uint8_t n = 0; n < 8; ++n) both0f(0xC8 + n, {L_BSWAP, 0, 0, n});
    return t;
}

constexpr FullTables kTables = BuildTables();
constexpr const FullEntry* FULL_OpcodeTable = kTables.opcode;
constexpr const FullEntry* FULL_GroupTable = kTables.group;

// ---- Operand helpers ----

template <typename T> CPU_INLINE T GetE(uint8_t rm, uint32_t ea) {
    // A ModRM byte from C0h up has mod 3 and names a register. ea is then not computed for this
    // instruction and may hold an earlier address, so it must not be used without this test.
    return rm >= 0xC0 ? RegGet<T>(rm & 7) : MemGet<T>(ea);
}
template <typename T> CPU_INLINE void SetE(uint8_t rm, uint32_t ea, T v) {
    if (rm >= 0xC0) RegSet<T>(rm & 7, v);
    else MemSet<T>(ea, v);
}
template <typename T> CPU_INLINE T GetG(uint8_t rm) { return RegGet<T>((rm >> 3) & 7); }
template <typename T> CPU_INLINE void SetG(uint8_t rm, T v) { RegSet<T>((rm >> 3) & 7, v); }

// The deferred-flag type operations, by type number.
template <uint32_t TYPE> CPU_INLINE uint32_t Arith(uint32_t a, uint32_t b) {
    // Undoes Type: number 24 gives family 23 / 3 = 7 and width 23 % 3 = 2, which is CMP dword.
    // Both are compile-time constants, so each instance contains a single operation.
    constexpr uint32_t family = (TYPE - 1) / 3;
    constexpr uint32_t width = (TYPE - 1) % 3;
    using T = std::conditional_t<width == 0, uint8_t, std::conditional_t<width == 1, uint16_t, uint32_t>>;
    if constexpr (family < 8) return ALU_Op<static_cast<int>(family), T>(static_cast<T>(a), static_cast<T>(b));
    else if constexpr (family == FAM_INC) return ALU_Inc<T>(static_cast<T>(a));
    else if constexpr (family == FAM_DEC) return ALU_Dec<T>(static_cast<T>(a));
    else if constexpr (family == FAM_TEST) {
        // TEST changes nothing but the flags; the first operand is handed back so that op1 keeps
        // its value.
        ALU_Test<T>(static_cast<T>(a), static_cast<T>(b));
        return a;
    } else if constexpr (family == FAM_NEG) return ALU_Neg<T>(static_cast<T>(a));
    else {
        // group 2 order: ROL ROR RCL RCR SHL SHR (SHL) SAR
        constexpr uint32_t op = family == FAM_ROL   ? 0
                                : family == FAM_ROR ? 1
                                : family == FAM_RCL ? 2
                                : family == FAM_RCR ? 3
                                : family == FAM_SHL ? 4
                                : family == FAM_SHR ? 5
                                                    : 7;
        // Here b is the shift count. The F_GROUP_IB, F_GROUP_CL and F_GROUP_1 forms have already
        // masked it to 1 to 31, so a count of 0 does not arrive through them.
        return ALU_Shift<T>(op, static_cast<T>(a), b);
    }
}

template <typename T> CPU_INLINE uint32_t BitOp(uint32_t k, uint32_t v, uint32_t bit) {
    return ALU_BitOp<T>(k, static_cast<T>(v), bit);
}

}  // namespace


#define ARITH_CASE(t) \
    case t: op1 = Arith<t>(op1, op2); break;
#define ARITH_CASES3(t) ARITH_CASE(t) ARITH_CASE(t + 1) ARITH_CASE(t + 2)

// Runs guest instructions until the slice is used up, an interrupt should be taken, the CPU halts
// or a callback is met. Each instruction passes load, form, operation and save, which hand their
// values on in rm, ea, op1, op2 and cond. The callback case leaves through CORE_Leave with the
// callback number, the others shown here with 0.
int32_t CPU_FullCore() {
    CoreDecodeState d;
    FullEntry e;
    uint8_t rm = 0;
    uint32_t ea = 0;
    uint32_t op1 = 0, op2 = 0;
    bool cond = false;
    // These two are not cleared for each instruction. What decode resets is d.prefixes, whose
    // PREFIX_SEG and PREFIX_REP bits are set together with them and tell whether they count.
    d.override_base = 0;
    d.repeat_zero = 0;

restart:
    // Read again at each restart, since far transfers, interrupts and returns can switch between
    // 16-bit and 32-bit code as well as change CS. Code that has changed CS:EIP in CPU_State must
    // therefore come back here and not go to next_instruction, which would carry on with the old
    // decode position.
    d.default_index = CPU_State.code32 ? 0x200 : 0;
    d.default_prefixes = CPU_State.code32 ? PREFIX_ADDR32 : 0;
    CORE_EnterSegment(CPU_State.seg_base[SEG_CS]);
    FLAGS_Deferred.type = FT_NONE;
    CodeStart(d, CPU_State.seg_base[SEG_CS], CPU_State.eip);
    // One cycle is taken before each instruction, here or at next_instruction. With 3 left the
    // counter goes to 2, 1 and 0, each time running an instruction, and at -1 the slice ends:
    // three instructions in all.
    if (--CPU_SliceCycles < 0) goto leave;

decode:
    d.opcode_index = d.default_index;
    d.prefixes = d.default_prefixes;
    CodeMarkStart(d);

fetch_opcode:
    // The entry is copied because the group forms replace it with one from the group table.
    // Prefixes come back to this line with the index already changed, so the byte after 66h or 0Fh
    // is looked up in the right quarter of the table.
    e = FULL_OpcodeTable[d.opcode_index + Fetchb(d)];
    switch (e.load) {
    // ---- Prefixes: update the decode state, fetch the next byte ----
    case L_SEG:
        // With several segment prefixes the last one wins, as each overwrites the base.
        d.override_base = CPU_State.seg_base[e.form];
        d.prefixes |= PREFIX_SEG;
        goto fetch_opcode;
    // Computed from the default and not from the current index, so a doubled 66h acts like a
    // single one. In 16-bit code both give 0 ^ 200h = 200h, while toggling the current index would
    // end at 0 again. The address-size prefix below is handled in the same way.
    case L_OPSIZE: d.opcode_index = d.default_index ^ 0x200; goto fetch_opcode;
    case L_ADDRSIZE:
        d.prefixes = (d.prefixes & ~PREFIX_ADDR32) | ((d.default_prefixes & PREFIX_ADDR32) ^ PREFIX_ADDR32);
        goto fetch_opcode;
    case L_REPNZ: d.repeat_zero = 0; d.prefixes |= PREFIX_REP; goto fetch_opcode;
    case L_REPZ: d.repeat_zero = 1; d.prefixes |= PREFIX_REP; goto fetch_opcode;
    case L_LOCK: goto fetch_opcode;
    // Adds to the index instead of replacing it, so the operand size chosen by an earlier 66h
    // prefix is kept for the two-byte opcode.
    case L_ESCAPE: d.opcode_index |= 0x100; goto fetch_opcode;

    // ---- Loads that go on to the form or the operation ----
    case L_MODRM:
        rm = Fetchb(d);
        // The address is decoded at once because its SIB and displacement bytes come before any
        // immediate. The form stage can then fetch the immediate from where the address ended.
        if (rm < 0xC0) ea = EA_Decode(d, rm);
        goto form;
    case L_MODRM_LEA:
        rm = Fetchb(d);
        if (rm >= 0xC0) FAULT(6);
        op1 = EA_Offset(d, rm);
        goto operation;
    case L_POP16_MODRM:
    case L_POP32_MODRM:
        rm = Fetchb(d);
        // Checked before the pop, so that an illegal encoding does not move the stack pointer.
        // Because the pop in turn precedes EA_Decode, an address based on ESP uses the value after
        // the pop.
        if (rm & 0x38) FAULT(6);
        op1 = e.load == L_POP32_MODRM ? CPU_PopDword() : CPU_PopWord();
        if (rm < 0xC0) ea = EA_Decode(d, rm);
        goto operation;
    case L_IMM8: op1 = Fetchb(d); goto operation;
    case L_IMM16: op1 = Fetchw(d); goto operation;
    case L_IMM32: op1 = Fetchd(d); goto operation;
    case L_SIMM8: op1 = static_cast<uint32_t>(static_cast<int8_t>(Fetchb(d))); goto operation;
    case L_SIMM16: op1 = static_cast<uint32_t>(static_cast<int16_t>(Fetchw(d))); goto operation;
    case L_FAR16: op1 = Fetchw(d); op2 = Fetchw(d); goto operation;
    case L_FAR32: op1 = Fetchd(d); op2 = Fetchw(d); goto operation;
    case L_MOFFS:
        // The offset's width follows the address size, not the operand size: in 16-bit code A1h
        // takes a two-byte offset, and a 66h prefix widens the loaded value but not the offset.
        ea = EA_Base(d, false) + ((d.prefixes & PREFIX_ADDR32) ? Fetchd(d) : Fetchw(d));
        goto operation;
    case L_REG8: op1 = CPU_GetByte(e.form); goto operation;
    case L_REG16: op1 = CPU_GetWord(e.form); goto operation;
    case L_REG32: op1 = CPU_State.regs[e.form]; goto operation;
    case L_ACC8: op1 = reg_al(); op2 = Fetchb(d); goto operation;
    case L_ACC16: op1 = reg_ax(); op2 = Fetchw(d); goto operation;
    case L_ACC32: op1 = reg_eax(); op2 = Fetchd(d); goto operation;
    case L_POP16: op1 = CPU_PopWord(); goto operation;
    case L_POP32: op1 = CPU_PopDword(); goto operation;
    case L_SREG: op1 = CPU_State.seg_value[e.form] & 0xFFFF; goto operation;
    case L_FLAGS: op1 = FLAGS_Resolve(); goto operation;

    // ---- Whole instructions ----
    case L_POPSEG16:
    case L_POPSEG32: {
        const bool loaded = e.load == L_POPSEG32 ? Op_PopSegment<uint32_t>(e.form) : Op_PopSegment<uint16_t>(e.form);
        // The failed load is delivered as an exception, which gives the CPU a new place to run
        // from, so decoding has to start afresh.
        if (!loaded) {
            CORE_DeliverSegmentFault();
            goto restart;
        }
        goto next_instruction;
    }
    case L_STRING:
        if (e.op == STR_INS || e.op == STR_OUTS) CodeWindowReset(d);  // a device may remap memory
        // The executor receives the address of this instruction and that of the following one, and
        // what it returns becomes the decode position. It therefore decides where execution goes
        // on, and the position must be taken from its result.
        CodeSetNext(d, CPU_NormalStringOp({d.prefixes, d.override_base, d.repeat_zero,
                                           CPU_InstructionStart(CPU_Instruction), CodeNext(d)},
                                          e.op, e.form));
        goto next_instruction;
    case L_PUSHA16: Op_Pusha<uint16_t>(); goto next_instruction;
    case L_PUSHA32: Op_Pusha<uint32_t>(); goto next_instruction;
    case L_POPA16: Op_Popa<uint16_t>(); goto next_instruction;
    case L_POPA32: Op_Popa<uint32_t>(); goto next_instruction;
    case L_POPF16:
    case L_POPF32:
        // TF is not looked at: this core never single-steps.
        if (PopfFaults()) FAULT(13);
        if (e.load == L_POPF32) Op_Popf<uint32_t>();
        else Op_Popf<uint16_t>();
        // POPF may just have enabled interrupts. Ending the slice lets a waiting request be served
        // now; leave stores the EIP behind the POPF first, so the guest resumes after it.
        if ((CPU_State.flags & FLAG_IF) && PIC_PendingMask) goto leave;
        goto next_instruction;
    case L_IRET16:
    case L_IRET32:
        SyncState(d);
        CPU_InterruptReturn(e.load == L_IRET32, Length(d));
        // Does not go through leave, unlike POPF above: that label stores CurrentEip(d), the
        // position in the old code, and would overwrite the EIP that the interrupt return has just
        // loaded.
        if ((CPU_State.flags & FLAG_IF) && PIC_PendingMask) return CORE_Leave(0);
        goto restart;
    case L_DAA: ALU_Daa(); goto next_instruction;
    case L_DAS: ALU_Das(); goto next_instruction;
    case L_AAA: ALU_Aaa(); goto next_instruction;
    case L_AAS: ALU_Aas(); goto next_instruction;
    // Sign extension through the cast: AL = 80h becomes FFFFFF80h, of which AX receives FF80h.
    case L_CBW: set_ax(static_cast<uint32_t>(static_cast<int8_t>(reg_al()))); goto next_instruction;
    case L_CWDE: reg_eax() = static_cast<uint32_t>(static_cast<int16_t>(reg_ax())); goto next_instruction;
    case L_CWD: set_dx((reg_ax() & 0x8000) ? 0xFFFF : 0); goto next_instruction;
    case L_CDQ: reg_edx() = (reg_eax() & 0x80000000u) ? 0xFFFFFFFFu : 0; goto next_instruction;
    case L_SALC: set_al(get_CF() ? 0xFF : 0); goto next_instruction;
    case L_XLAT: Op_Xlat(EA_Base(d, false), (d.prefixes & PREFIX_ADDR32) != 0); goto next_instruction;
    case L_SAHF: ALU_Sahf(); goto next_instruction;
    case L_LAHF: ALU_Lahf(); goto next_instruction;
    case L_CLI:
        SyncState(d);
        // A true result means that decoding cannot simply go on, so CS:EIP is taken from CPU_State
        // again at restart.
        if (CPU_ClearIF(Length(d))) goto restart;
        goto next_instruction;
    case L_STI:
        // The slice goes on: a pending request is delivered after a later
        // instruction.
        SyncState(d);
        if (CPU_SetIF(Length(d))) goto restart;
        goto next_instruction;
    // The deferred flags must be resolved before the bit is touched. Otherwise a later resolve
    // would work CF out from the previous arithmetic instruction and undo the change. CLC and CMC
    // depend on the same order.
    case L_STC: FLAGS_Resolve(); CPU_State.flags |= FLAG_CF; goto next_instruction;
    case L_CLC: FLAGS_Resolve(); CPU_State.flags &= ~FLAG_CF; goto next_instruction;
    case L_CMC: FLAGS_Resolve(); CPU_State.flags ^= FLAG_CF; goto next_instruction;
    // string_step mirrors DF as +1 or -1, so the flag and the step have to change together; STD
    // does the reverse.
    case L_CLD: CPU_State.flags &= ~FLAG_DF; CPU_State.string_step = 1; goto next_instruction;
    case L_STD: CPU_State.flags |= FLAG_DF; CPU_State.string_step = -1; goto next_instruction;
    case L_NOP: goto next_instruction;
    case L_ENTER16:
    case L_ENTER32: {
        // The two operands are fetched in separate statements to fix their order in the code
        // stream: first the word with the frame size, then the byte with the nesting level.
        const uint32_t bytes = Fetchw(d);
        const uint32_t level = Fetchb(d);
        if (e.load == L_ENTER32) Op_Enter<uint32_t>(bytes, level);
        else Op_Enter<uint16_t>(bytes, level);
        goto next_instruction;
    }
    case L_LEAVE16: Op_Leave<uint16_t>(); goto next_instruction;
    case L_LEAVE32: Op_Leave<uint32_t>(); goto next_instruction;
    case L_RETF16:
    case L_RETF32:
        SyncState(d);
        CPU_FarReturn(e.load == L_RETF32, 0, Length(d));
        goto restart;
    case L_RETFIMM16:
    case L_RETFIMM32: {
        const uint32_t bytes = Fetchw(d);
        SyncState(d);
        CPU_FarReturn(e.load == L_RETFIMM32, bytes, Length(d));
        goto restart;
    }
    case L_INT3:
        SyncState(d);
        CPU_EnterInterrupt(3, CPU_INT_SOFTWARE | CPU_INT_NO_IOPL, Length(d));
        TRAP_SkipFlag = true;
        goto restart;
    case L_INTO:
        if (!get_OF()) goto next_instruction;
        SyncState(d);
        CPU_EnterInterrupt(4, CPU_INT_SOFTWARE | CPU_INT_NO_IOPL, Length(d));
        TRAP_SkipFlag = true;
        goto restart;
    case L_HLT:
        SyncState(d);
        CPU_Halt(Length(d));
        // Returns directly because SyncState and CPU_Halt have already dealt with the CPU state;
        // going through leave would store the decode position over EIP.
        return CORE_Leave(0);
    case L_CPUID: CPU_Identify(); goto next_instruction;
    case L_BSWAP: {
        uint32_t& r = CPU_State.regs[e.form];
        // Reverses the four bytes: 12345678h gives 12h, 3400h, 560000h and 78000000h, together
        // 78563412h.
        r = (r >> 24) | ((r >> 8) & 0xFF00u) | ((r << 8) & 0xFF0000u) | (r << 24);
        goto next_instruction;
    }
    default:  // L_ILLEGAL
        FAULT(6);
    }

form:
    switch (e.form) {
    case F_NONE: break;
    case F_Eb: op1 = GetE<uint8_t>(rm, ea); break;
    case F_Ew: op1 = GetE<uint16_t>(rm, ea); break;
    case F_Ed: op1 = GetE<uint32_t>(rm, ea); break;
    case F_Gb: op1 = GetG<uint8_t>(rm); break;
    case F_Gw: op1 = GetG<uint16_t>(rm); break;
    case F_Gd: op1 = GetG<uint32_t>(rm); break;
    case F_EbGb: op1 = GetE<uint8_t>(rm, ea); op2 = GetG<uint8_t>(rm); break;
    case F_EwGw: op1 = GetE<uint16_t>(rm, ea); op2 = GetG<uint16_t>(rm); break;
    case F_EdGd: op1 = GetE<uint32_t>(rm, ea); op2 = GetG<uint32_t>(rm); break;
    case F_GbEb: op1 = GetG<uint8_t>(rm); op2 = GetE<uint8_t>(rm, ea); break;
    case F_GwEw: op1 = GetG<uint16_t>(rm); op2 = GetE<uint16_t>(rm, ea); break;
    case F_GdEd: op1 = GetG<uint32_t>(rm); op2 = GetE<uint32_t>(rm, ea); break;
    case F_EbIb: op2 = Fetchb(d); op1 = GetE<uint8_t>(rm, ea); break;
    case F_EwIw: op2 = Fetchw(d); op1 = GetE<uint16_t>(rm, ea); break;
    case F_EdId: op2 = Fetchd(d); op1 = GetE<uint32_t>(rm, ea); break;
    case F_EwIbs:
        // The byte is extended to the operand's width: FFh becomes FFFFh here and FFFFFFFFh in the
        // dword form, so 83h can add or subtract small negative numbers.
        op2 = static_cast<uint16_t>(static_cast<int8_t>(Fetchb(d)));
        op1 = GetE<uint16_t>(rm, ea);
        break;
    case F_EdIbs:
        op2 = static_cast<uint32_t>(static_cast<int8_t>(Fetchb(d)));
        op1 = GetE<uint32_t>(rm, ea);
        break;
    case F_EwIb: op2 = Fetchb(d); op1 = GetE<uint16_t>(rm, ea); break;
    case F_EdIb: op2 = Fetchb(d); op1 = GetE<uint32_t>(rm, ea); break;
    case F_Ib0:
        // Reg fields 1 to 7 are not defined for these opcodes and fault before the immediate is
        // read or memory is written.
        if (rm & 0x38) FAULT(6);
        op1 = Fetchb(d);
        break;
    case F_Iw0:
        if (rm & 0x38) FAULT(6);
        op1 = Fetchw(d);
        break;
    case F_Id0:
        if (rm & 0x38) FAULT(6);
        op1 = Fetchd(d);
        break;
    case F_CALLBACK: op1 = Fetchw(d); break;
    case F_EbZ: op1 = GetE<uint8_t>(rm, ea); break;
    case F_EbS: op1 = static_cast<uint32_t>(static_cast<int8_t>(GetE<uint8_t>(rm, ea))); break;
    case F_EwZ: op1 = GetE<uint16_t>(rm, ea); break;
    case F_EwS: op1 = static_cast<uint32_t>(static_cast<int16_t>(GetE<uint16_t>(rm, ea))); break;
    case F_EwGwBit:
        op2 = GetG<uint16_t>(rm);
        // The bit offset is signed and may reach outside the addressed word. The arithmetic shift
        // rounds down: offset 35 gives 2 words, so ea + 4, and offset -1 gives -1, so ea - 2. As
        // ea itself is moved, the save stage writes back the same word that was read. A register
        // operand stays where it is.
        if (rm < 0xC0) ea += static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(op2)) >> 4) * 2;
        op1 = GetE<uint16_t>(rm, ea);
        break;
    case F_EdGdBit:
        op2 = GetG<uint32_t>(rm);
        // The dword version: offset 70 gives 70 >> 5 = 2, so the dword at ea + 8 is used.
        if (rm < 0xC0) ea += static_cast<uint32_t>(static_cast<int32_t>(op2) >> 5) * 4;
        op1 = GetE<uint32_t>(rm, ea);
        break;
    // SHLD / SHRD: a count of 0 reads and writes nothing.
    case F_EwGwIb:
    case F_EwGwCL:
        // op2 carries the count here, so the operation stage reads the G register itself. The
        // immediate is fetched before the test for 0, which keeps the decode position right when
        // the instruction is skipped.
        op2 = (e.form == F_EwGwIb ? Fetchb(d) : reg_cl()) & 0x1F;
        if (!op2) goto next_instruction;
        op1 = GetE<uint16_t>(rm, ea);
        break;
    case F_EdGdIb:
    case F_EdGdCL:
        op2 = (e.form == F_EdGdIb ? Fetchb(d) : reg_cl()) & 0x1F;
        if (!op2) goto next_instruction;
        op1 = GetE<uint32_t>(rm, ea);
        break;
    case F_FAR16:
        if (rm >= 0xC0) FAULT(6);
        op1 = MEM_LoadWord(ea);
        op2 = MEM_LoadWord(ea + 2);
        break;
    case F_FAR32:
        if (rm >= 0xC0) FAULT(6);
        op1 = MEM_LoadDword(ea);
        // A 32-bit far pointer takes six bytes, the offset first and the selector word at + 4. The
        // 16-bit one above has its selector at + 2.
        op2 = MEM_LoadWord(ea + 4);
        break;
    case F_BOUND16:
        if (rm >= 0xC0) FAULT(6);
        op1 = MEM_LoadWord(ea);
        op2 = MEM_LoadWord(ea + 2);
        break;
    case F_BOUND32:
        if (rm >= 0xC0) FAULT(6);
        op1 = MEM_LoadDword(ea);
        op2 = MEM_LoadDword(ea + 4);
        break;
    case F_SREG:
        // There are six segment registers, so reg fields 6 and 7 name none. The check also keeps
        // the index inside the registers that exist.
        if (((rm >> 3) & 7) > 5) FAULT(6);
        op1 = CPU_State.seg_value[(rm >> 3) & 7] & 0xFFFF;
        break;
    case F_SREG_Ew: {
        const uint32_t seg = (rm >> 3) & 7;
        // CS can be changed by far transfers alone, so a MOV to it is illegal; SEG_LOAD in the
        // save stage relies on this having been refused.
        if (seg == SEG_CS || seg > 5) FAULT(6);
        op1 = GetE<uint16_t>(rm, ea);
        break;
    }
    case F_GROUP:
        // From here on the group entry supplies operation, save and form, while rm and ea stay as
        // decoded. No group entry has a group form itself, so this jump happens at most once per
        // instruction.
        e = FULL_GroupTable[e.op * 8 + ((rm >> 3) & 7)];
        goto form;
    // Shifts and rotates: a masked count of 0 reads and writes nothing.
    case F_GROUP_IB:
    case F_GROUP_CL:
    case F_GROUP_1:
        // The count is cut to five bits: 33 shifts by 1, and 32 becomes 0, which leaves operand
        // and flags alone. It is computed while e is still the opcode's own entry, because the
        // next lookup replaces e.form. The group entries then use F_Eb, F_Ew or F_Ed, which set
        // op1 and leave the count in op2.
        op2 = (e.form == F_GROUP_IB ? Fetchb(d) : e.form == F_GROUP_CL ? reg_cl() : 1) & 0x1F;
        if (!op2) goto next_instruction;
        e = FULL_GroupTable[e.op * 8 + ((rm >> 3) & 7)];
        goto form;
    default: break;
    }

operation:
    switch (e.op) {
    case O_NONE: break;
    ARITH_CASES3(1) ARITH_CASES3(4) ARITH_CASES3(7) ARITH_CASES3(10) ARITH_CASES3(13) ARITH_CASES3(16)
    ARITH_CASES3(19) ARITH_CASES3(22) ARITH_CASES3(25) ARITH_CASES3(28) ARITH_CASES3(31) ARITH_CASES3(34)
    ARITH_CASES3(37) ARITH_CASES3(40) ARITH_CASES3(43) ARITH_CASES3(46) ARITH_CASES3(49) ARITH_CASES3(52)
    ARITH_CASES3(55)
    case O_NOTb:
    case O_NOTw:
    // The bits above the operand's width are inverted too, but the save casts them away: for a
    // byte 05h, op1 becomes FFFFFFFAh and FAh is stored.
    case O_NOTd: op1 = ~op1; break;
    case O_MULb: ALU_Mul<uint8_t>(static_cast<uint8_t>(op1)); break;
    case O_MULw: ALU_Mul<uint16_t>(static_cast<uint16_t>(op1)); break;
    case O_MULd: ALU_Mul<uint32_t>(op1); break;
    case O_IMULb: ALU_Imul1<uint8_t>(static_cast<uint8_t>(op1)); break;
    case O_IMULw: ALU_Imul1<uint16_t>(static_cast<uint16_t>(op1)); break;
    case O_IMULd: ALU_Imul1<uint32_t>(op1); break;
    // False means that there is no valid quotient, and exception 0 is raised. As with the
    // multiplications above, the results go to fixed registers inside the ALU function, so the
    // entries have S_NONE.
    case O_DIVb: if (!ALU_Div<uint8_t>(static_cast<uint8_t>(op1))) FAULT(0); break;
    case O_DIVw: if (!ALU_Div<uint16_t>(static_cast<uint16_t>(op1))) FAULT(0); break;
    case O_DIVd: if (!ALU_Div<uint32_t>(op1)) FAULT(0); break;
    case O_IDIVb: if (!ALU_Idiv<uint8_t>(static_cast<uint8_t>(op1))) FAULT(0); break;
    case O_IDIVw: if (!ALU_Idiv<uint16_t>(static_cast<uint16_t>(op1))) FAULT(0); break;
    case O_IDIVd: if (!ALU_Idiv<uint32_t>(op1)) FAULT(0); break;
    case O_IMUL2w: op1 = ALU_Imul2<uint16_t>(static_cast<uint16_t>(op1), static_cast<uint16_t>(op2)); break;
    case O_IMUL2d: op1 = ALU_Imul2<uint32_t>(op1, op2); break;
    case O_SHLDw: op1 = ALU_Shld<uint16_t>(static_cast<uint16_t>(op1), GetG<uint16_t>(rm), op2); break;
    case O_SHLDd: op1 = ALU_Shld<uint32_t>(op1, GetG<uint32_t>(rm), op2); break;
    case O_SHRDw: op1 = ALU_Shrd<uint16_t>(static_cast<uint16_t>(op1), GetG<uint16_t>(rm), op2); break;
    case O_SHRDd: op1 = ALU_Shrd<uint32_t>(op1, GetG<uint32_t>(rm), op2); break;
    case O_BTw:
    case O_BTSw:
    case O_BTRw:
    case O_BTCw: op1 = BitOp<uint16_t>(e.op - O_BTw, op1, op2); break;
    case O_BTd:
    case O_BTSd:
    case O_BTRd:
    case O_BTCd: op1 = BitOp<uint32_t>(e.op - O_BTd, op1, op2); break;
    case O_BSFw:
    case O_BSRw: {
        // This core resolves the flags first: the flags BSF and BSR leave
        // undefined are those of the instruction before.
        FLAGS_Resolve();
        uint16_t index = 0;
        // When no bit is found the save is skipped, so the destination register keeps its old
        // value.
        if (!ALU_BitScan<uint16_t>(e.op == O_BSRw, static_cast<uint16_t>(op1), index)) goto next_instruction;
        op1 = index;
        break;
    }
    case O_BSFd:
    case O_BSRd: {
        FLAGS_Resolve();
        uint32_t index = 0;
        if (!ALU_BitScan<uint32_t>(e.op == O_BSRd, op1, index)) goto next_instruction;
        op1 = index;
        break;
    }
    case O_COND + 0x0: cond = CPU_Condition(0x0); break;
    case O_COND + 0x1: cond = CPU_Condition(0x1); break;
    case O_COND + 0x2: cond = CPU_Condition(0x2); break;
    case O_COND + 0x3: cond = CPU_Condition(0x3); break;
    case O_COND + 0x4: cond = CPU_Condition(0x4); break;
    case O_COND + 0x5: cond = CPU_Condition(0x5); break;
    case O_COND + 0x6: cond = CPU_Condition(0x6); break;
    case O_COND + 0x7: cond = CPU_Condition(0x7); break;
    case O_COND + 0x8: cond = CPU_Condition(0x8); break;
    case O_COND + 0x9: cond = CPU_Condition(0x9); break;
    case O_COND + 0xA: cond = CPU_Condition(0xA); break;
    case O_COND + 0xB: cond = CPU_Condition(0xB); break;
    case O_COND + 0xC: cond = CPU_Condition(0xC); break;
    case O_COND + 0xD: cond = CPU_Condition(0xD); break;
    case O_COND + 0xE: cond = CPU_Condition(0xE); break;
    case O_COND + 0xF: cond = CPU_Condition(0xF); break;
    case O_LOOPNE:
    case O_LOOPE:
    case O_LOOP:
    // Rebuilds the opcode that Op_LoopTaken expects: O_JCXZ is three places after O_LOOPNE and
    // gives E3h. The address size, not the operand size, chooses between CX and ECX.
    case O_JCXZ: cond = Op_LoopTaken(0xE0 + (e.op - O_LOOPNE), (d.prefixes & PREFIX_ADDR32) != 0); break;
    case O_XCHG_ACC16: {
        // The accumulator receives the other register's value here, and its own old value goes
        // into op1, which S_REG16 then stores in that register.
        const uint32_t t = op1;
        op1 = reg_ax();
        set_ax(t);
        break;
    }
    case O_XCHG_ACC32: {
        const uint32_t t = op1;
        op1 = reg_eax();
        reg_eax() = t;
        break;
    }
    case O_CALL_REL16:
    // All bytes of the instruction have been fetched by now, so CurrentEip is the return address.
    // The target is already in op1, so a CALL through SP or through stack memory uses the value
    // from before the push.
    case O_CALL_ABS16: CPU_PushWord(CurrentEip(d)); break;
    case O_CALL_REL32:
    case O_CALL_ABS32: CPU_PushDword(CurrentEip(d)); break;
    case O_CALLF16:
    case O_CALLF32:
        SyncState(d);
        CPU_FarCall(e.op == O_CALLF32, op2, op1, Length(d));
        goto restart;
    case O_JMPF16:
    case O_JMPF32:
        SyncState(d);
        CPU_FarJump(e.op == O_JMPF32, op2, op1, Length(d));
        goto restart;
    case O_RET_IMM16: op1 = Op_RetImm<uint16_t>(op1); break;
    case O_RET_IMM32: op1 = Op_RetImm<uint32_t>(op1); break;
    case O_LOAD8: op1 = MEM_LoadByte(ea); break;
    case O_LOAD16: op1 = MEM_LoadWord(ea); break;
    case O_LOAD32: op1 = MEM_LoadDword(ea); break;
    case O_STORE8: MEM_StoreByte(ea, reg_al()); break;
    case O_STORE16: MEM_StoreWord(ea, reg_ax()); break;
    case O_STORE32: MEM_StoreDword(ea, reg_eax()); break;
    // Port I/O: a device may remap memory, so the code window goes.
    case O_IN8: set_al(IO_ReadB(op1)); CodeWindowReset(d); break;
    case O_IN16: set_ax(IO_ReadW(op1)); CodeWindowReset(d); break;
    case O_IN32: reg_eax() = IO_ReadD(op1); CodeWindowReset(d); break;
    case O_OUT8: IO_WriteB(op1, reg_al()); CodeWindowReset(d); break;
    case O_OUT16: IO_WriteW(op1, reg_ax()); CodeWindowReset(d); break;
    case O_OUT32: IO_WriteD(op1, reg_eax()); CodeWindowReset(d); break;
    case O_INT:
        SyncState(d);
        CPU_EnterInterrupt(op1, CPU_INT_SOFTWARE, Length(d));
        TRAP_SkipFlag = true;
        goto restart;
    case O_AAM: if (!ALU_Aam(static_cast<uint8_t>(op1))) FAULT(0); break;
    case O_AAD: ALU_Aad(static_cast<uint8_t>(op1)); break;
    case O_BOUND16:
        if (Op_OutOfBounds<uint16_t>(GetG<uint16_t>(rm), static_cast<uint16_t>(op1), static_cast<uint16_t>(op2)))
            FAULT(5);
        break;
    case O_BOUND32:
        if (Op_OutOfBounds<uint32_t>(GetG<uint32_t>(rm), op1, op2)) FAULT(5);
        break;
    case O_ARPL:
        if (!CPU_State.pmode || (CPU_State.flags & FLAG_VM)) FAULT(6);
        Op_Arpl(rm, ea);
        break;
    case O_CALLBACK:
        // Only numbers with a handler reach the host.
        if (!CALLBACK_IsRegistered(op1)) FAULT(6);
        SyncState(d);
        // Hands the number to the caller of the core, which can tell it from the 0 of an ordinary
        // end because CALLBACK_AllocateHandler starts at 1.
        return CORE_Leave(static_cast<int32_t>(op1));
    case O_GROUP6:
        if (((rm >> 3) & 7) >= 6) FAULT(6);
        Op_Group6(rm, ea);
        break;
    case O_GROUP7_16:
    case O_GROUP7_32:
        // A changed CR0 does not end the slice in this core.
        if (Op_Group7(rm, ea, e.op == O_GROUP7_32) != SYS_DONE) CodeWindowReset(d);
        break;
    case O_LAR16:
    case O_LAR32:
    case O_LSL16:
    case O_LSL32: {
        FLAGS_Resolve();
        const uint32_t sel = GetE<uint16_t>(rm, ea);
        // Both choices rest on the enum order LAR16, LAR32, LSL16, LSL32: up to O_LAR32 it is an
        // access-rights query, after that a limit query. The selector is read as a word in both
        // operand sizes.
        Op_AccessOrLimit(e.op <= O_LAR32, sel, (rm >> 3) & 7, e.op == O_LAR32 || e.op == O_LSL32);
        break;
    }
    case O_FROM_CR:
        if (rm >= 0xC0) CPU_State.regs[rm & 7] = CPU_ReadControlReg((rm >> 3) & 7);
        break;
    case O_TO_CR:
        if (rm >= 0xC0) {
            CPU_WriteControlReg((rm >> 3) & 7, CPU_State.regs[rm & 7]);
            // A new control register value can change how addresses are translated, so the code
            // window must be looked up again before the next fetch.
            CodeWindowReset(d);
        }
        break;
    case O_FROM_DR:
        // There are no debug registers: this core reads them as 0.
        if (rm >= 0xC0) CPU_State.regs[rm & 7] = 0;
        break;
    case O_FPU: Op_FpuEscape(e.save, rm, ea); goto next_instruction;
    case O_INVALID: FAULT(6);
    default: break;
    }

    switch (e.save) {
    case S_NONE: break;
    // op1 is 32 bits wide for all operations; the casts cut it to the operand's width. A byte
    // addition that overflowed or a NOT thus stores its low 8 bits.
    case S_Eb: SetE<uint8_t>(rm, ea, static_cast<uint8_t>(op1)); break;
    case S_Ew: SetE<uint16_t>(rm, ea, static_cast<uint16_t>(op1)); break;
    case S_Ed: SetE<uint32_t>(rm, ea, op1); break;
    case S_Gb: SetG<uint8_t>(rm, static_cast<uint8_t>(op1)); break;
    case S_Gw: SetG<uint16_t>(rm, static_cast<uint16_t>(op1)); break;
    case S_Gd: SetG<uint32_t>(rm, op1); break;
    case S_EwSel32:
        if (rm >= 0xC0) CPU_State.regs[rm & 7] = op1;
        else MEM_StoreWord(ea, static_cast<uint16_t>(op1));
        break;
    case S_XCHGb:
        SetG<uint8_t>(rm, static_cast<uint8_t>(op1));
        SetE<uint8_t>(rm, ea, static_cast<uint8_t>(op2));
        break;
    case S_XCHGw:
        SetG<uint16_t>(rm, static_cast<uint16_t>(op1));
        SetE<uint16_t>(rm, ea, static_cast<uint16_t>(op2));
        break;
    case S_XCHGd:
        SetG<uint32_t>(rm, op1);
        SetE<uint32_t>(rm, ea, op2);
        break;
    case S_REG8: CPU_SetByte(e.form, op1); break;
    case S_REG16: CPU_SetWord(e.form, op1); break;
    case S_REG32: CPU_State.regs[e.form] = op1; break;
    case S_PUSH16: CPU_PushWord(op1); break;
    case S_PUSH32: CPU_PushDword(op1); break;
    case S_SREG: {
        const uint32_t seg = (rm >> 3) & 7;
        // Makes up for the decrement at next_instruction. With the counter at 0 the slice would
        // end right after this load; raised to 1 it returns to 0 and one more instruction runs,
        // normally the one that loads the matching stack pointer.
        if (seg == SEG_SS) CPU_SliceCycles += 1;  // the next instruction runs before any interrupt
        SEG_LOAD(seg, op1);
        break;
    }
    case S_LSEG16:
    case S_LSEG32:
        // The segment is loaded before the register is written, so op1 reaches G only once
        // SEG_LOAD has gone through.
        SEG_LOAD(e.op - O_LES, op2);
        if (e.save == S_LSEG32) SetG<uint32_t>(rm, op1);
        else SetG<uint16_t>(rm, static_cast<uint16_t>(op1));
        break;
    case S_JMP16: JumpRel(d, op1, false); break;
    case S_JMP32: JumpRel(d, op1, true); break;
    case S_JCC16: if (cond) JumpRel(d, op1, false); break;
    case S_JCC32: if (cond) JumpRel(d, op1, true); break;
    // op1 is already a complete EIP and not a displacement. The 16-bit returns and jumps bring a
    // zero-extended word, so the wide form of JumpTo suits both sizes.
    case S_JMPABS: JumpTo(d, op1, true); break;
    case S_SETCC: SetE<uint8_t>(rm, ea, cond ? 1 : 0); break;
    default: break;
    }

next_instruction:
    if (__builtin_expect(--CPU_SliceCycles >= 0, 1)) goto decode;

leave:
    // The position was kept in d while the slice ran, so EIP has to be written back before the
    // core returns. Resolving the flags as well leaves no deferred result behind, which matters
    // because the next run begins by setting the deferred type to FT_NONE.
    CPU_State.eip = CurrentEip(d);
    FLAGS_Resolve();
    return CORE_Leave(0);
}
