// The normal decoder core: fetches, decodes and runs guest instructions until
// the slice is spent or an event ends it early. One indexed jump through a
// table of handler labels per instruction (the dispatch index: opcode, + 100h
// after 0Fh, + 200h with a 32-bit operand size).
#include <cstdint>

#include "callback.h"
#include "core_normal_ops.h"
#include "core_normal_string.h"
#include "cpu.h"
#include "ea.h"
#include "flags.h"
#include "fpu.h"
#include "instructions.h"
#include "io.h"
#include "memory.h"
#include "paging.h"
#include "pic.h"
#include "protect.h"

// Interprets guest x86 code one instruction at a time: decode state is set up from CPU_State,
// prefixes are gathered, and a computed goto lands in the handler for the opcode. Handlers read
// and write CPU_State, fetch their remaining bytes through the decode state d, and finish by
// jumping to next_instruction, which charges the slice and decodes again. Handlers that change CS,
// the mode or EIP through CPU_State sync it first and go to restart, which rebuilds d from
// CPU_State. Leaving through the leave label writes EIP and the flags back, while direct returns
// rely on CPU_State being up to date already. TRAP_SkipFlag is raised here after software
// interrupts.
bool TRAP_SkipFlag = false;

// Has nothing to prepare: the jump tables are static constants inside CPU_NormalCore.
void CPU_NormalCoreInit() {}

// Fetches code bytes through the ordinary memory path and hands back, with the value, the read
// entry of the page holding the first byte. A width other than 1 or 2 is taken as a dword. For
// address 12345h the entry returned is that of page 12h.
CodeFetch CODE_FetchMiss(uint32_t address, uint32_t width) {
    uint32_t v;
    // The load has to run before the page entry is read below, because an entry read first could
    // still describe the page as it was before this access bound it.
    if (width == 1) v = MEM_LoadByte(address);
    else if (width == 2) v = MEM_LoadWord(address);
    else v = MEM_LoadDword(address);
    // After the access the page is bound (the access may have bound it).
    return {v, PAGING_State.read[address >> 12]};
}

// The handler labels of the dispatch index, named op_ and the index in three
// hex digits: for both operand sizes with one implementation (B), or for each
// (W, D). The macros take the opcode byte as two hex digits.
#define CASE_B(hex) op_0##hex: op_2##hex
// These macros leave out the last colon, so the place of use supplies it and several can be
// chained in front of one body, as in CASE_B(07): CASE_B(17):. CASE_W(06) becomes label op_006 and
// CASE_D(06) becomes op_206.
#define CASE_W(hex) op_0##hex
#define CASE_D(hex) op_2##hex
// The two-byte forms add 100h to the index: CASE_0F_B(A2) names both op_1A2 and op_3A2, so one
// body serves both operand sizes.
#define CASE_0F_B(hex) op_1##hex: op_3##hex
#define CASE_0F_W(hex) op_1##hex
#define CASE_0F_D(hex) op_3##hex

#define NEXT goto next_instruction
// Ends an instruction that may have changed the memory map. The code window is dropped before the
// next fetch, so that later code bytes are not read through a stale page. The do-while makes the
// two steps act as one statement.
#define IO_NEXT                 \
    do {                        \
        CodeWindowReset(d);     \
        goto next_instruction;  \
    } while (0)

// Runs a string instruction outside this function. It is given the prefixes, the segment override,
// the repeat kind and the addresses of this instruction and the next one, and the position it
// returns becomes the next fetch position. The macro expands to several statements, so it cannot
// stand as the body of an unbraced if.
#define STRING_OP(op, size)                                                                          \
    CodeSetNext(d, CPU_NormalStringOp({d.prefixes, d.override_base, d.repeat_zero,                    \
                                       CPU_InstructionStart(CPU_Instruction), CodeNext(d)},           \
                                      (op), (size)));                                                 \
    NEXT

// Opcodes h0-h5 (h8-hD): E,G / G,E / accumulator,immediate, each as byte and
// word or dword; the opcode's high digit and its six low digits.
#define ALU_BLOCK(h, l0, l1, l2, l3, l4, l5, OP)                      \
    CASE_B(h##l0) : Op_EG<OP, uint8_t>(d); NEXT;                      \
    CASE_W(h##l1) : Op_EG<OP, uint16_t>(d); NEXT;                     \
    CASE_D(h##l1) : Op_EG<OP, uint32_t>(d); NEXT;                     \
    CASE_B(h##l2) : Op_GE<OP, uint8_t>(d); NEXT;                      \
    CASE_W(h##l3) : Op_GE<OP, uint16_t>(d); NEXT;                     \
    CASE_D(h##l3) : Op_GE<OP, uint32_t>(d); NEXT;                     \
    CASE_B(h##l4) : Op_AI<OP, uint8_t>(d); NEXT;                      \
    CASE_W(h##l5) : Op_AI<OP, uint16_t>(d); NEXT;                     \
    CASE_D(h##l5) : Op_AI<OP, uint32_t>(d); NEXT

// Runs instructions until the slice count falls below zero or a handler leaves early. The result
// is 0 except for the callback opcode, which returns its callback number. Locals live across
// handlers because the whole interpreter is one function joined by gotos, so a variable needed
// after a jump to another label must be declared before the first label.
int32_t CPU_NormalCore() {
    // The dispatch index: one handler label per opcode, 0Fh escape and
    // operand size (the labels below, op_000 to op_3FF).
#define DISPATCH_ROW(hi) &&op_##hi##0, &&op_##hi##1, &&op_##hi##2, &&op_##hi##3, &&op_##hi##4, &&op_##hi##5, \
                         &&op_##hi##6, &&op_##hi##7, &&op_##hi##8, &&op_##hi##9, &&op_##hi##A, &&op_##hi##B, \
                         &&op_##hi##C, &&op_##hi##D, &&op_##hi##E, &&op_##hi##F
// Builds 256 entries from one leading digit: DISPATCH_PAGE(1) pastes two more digits to give
// op_100 to op_1FF in order.
#define DISPATCH_PAGE(p) DISPATCH_ROW(p##0), DISPATCH_ROW(p##1), DISPATCH_ROW(p##2), DISPATCH_ROW(p##3), \
                         DISPATCH_ROW(p##4), DISPATCH_ROW(p##5), DISPATCH_ROW(p##6), DISPATCH_ROW(p##7), \
                         DISPATCH_ROW(p##8), DISPATCH_ROW(p##9), DISPATCH_ROW(p##A), DISPATCH_ROW(p##B), \
                         DISPATCH_ROW(p##C), DISPATCH_ROW(p##D), DISPATCH_ROW(p##E), DISPATCH_ROW(p##F)
    // The tables take the address of each label, so an index without a label does not compile, and
    // neither does a label defined twice. Giving an unimplemented opcode a handler therefore means
    // taking its label out of the shared invalid-opcode list near the end. The four pages follow
    // the index: one-byte word forms, two-byte word forms, then the same pair for dwords.
    static const void* const kDispatch[1024] = {DISPATCH_PAGE(0), DISPATCH_PAGE(1), DISPATCH_PAGE(2),
                                                DISPATCH_PAGE(3)};
#undef DISPATCH_PAGE
#undef DISPATCH_ROW
    // Group 1 by reg field: register operands by opcode form (80h, 81h, 81h
    // with a 32-bit operand, 83h, 83h with a 32-bit operand), memory operands
    // by width.
#define GROUP1_ROW(kind, width)                                                                      \
    {&&group1_##kind##_##width##_0, &&group1_##kind##_##width##_1, &&group1_##kind##_##width##_2,  \
     &&group1_##kind##_##width##_3, &&group1_##kind##_##width##_4, &&group1_##kind##_##width##_5,  \
     &&group1_##kind##_##width##_6, &&group1_##kind##_##width##_7}
    // The row is the first argument of GROUP1 and the column is the reg field. Registers need five
    // rows because the immediate is decoded after the jump, so a word operand with a byte
    // immediate needs a body other than a word operand with a word immediate.
    static const void* const kGroup1Register[5][8] = {GROUP1_ROW(reg, 0), GROUP1_ROW(reg, 1), GROUP1_ROW(reg, 2),
                                                      GROUP1_ROW(reg, 3), GROUP1_ROW(reg, 4)};
    // Three rows are enough here: the immediate has already been widened into group_b, so the
    // operand width is the one difference left between the forms.
    static const void* const kGroup1Memory[3][8] = {GROUP1_ROW(mem, 0), GROUP1_ROW(mem, 1), GROUP1_ROW(mem, 2)};
#undef GROUP1_ROW
    CoreDecodeState d;
    uint32_t opcode;
    // These carry the decoded operands from the group 1 opcode handlers across the second computed
    // goto to the bodies that do the arithmetic. Their values mean something just between those
    // two points.
    uint8_t group_rm = 0;        // the operands of group 1
    uint32_t group_a = 0, group_b = 0, group_address = 0;
    // These two values are not cleared between instructions; decode resets the prefix flags
    // instead. Code that uses them must first test PREFIX_SEG or PREFIX_REP, or it would pick up
    // the value left by an earlier instruction.
    d.override_base = 0;
    d.repeat_zero = 0;

restart:
    // The defaults are worked out again on each restart, since a far transfer or interrupt can
    // switch between 16-bit and 32-bit code. With code32 set, an unprefixed opcode 50h dispatches
    // to 250h; otherwise it dispatches to 050h.
    d.default_index = CPU_State.code32 ? 0x200 : 0;
    d.default_prefixes = CPU_State.code32 ? PREFIX_ADDR32 : 0;
    CORE_EnterSegment(CPU_State.seg_base[SEG_CS]);
    // Drops the deferred flag state, so a path that jumps to restart must have settled its flags
    // into CPU_State.flags beforehand or they are lost.
    FLAGS_Deferred.type = FT_NONE;
    // From here on the position in d is the working instruction pointer, and CPU_State.eip lags
    // behind until SyncState or the leave path brings it up to date.
    CodeStart(d, CPU_State.seg_base[SEG_CS], CPU_State.eip);
    // Charges the first instruction after a restart, just as next_instruction charges the later
    // ones. With a count of 3 on entry and no restart, three instructions run and the count ends
    // at -1; with 0 on entry none runs.
    if (--CPU_SliceCycles < 0) goto leave;

decode:
    // Returns the dispatch index and prefixes to the defaults of the code segment, so a prefix
    // acts on one instruction. Prefix handlers must go back to fetch_opcode, not here, or the
    // prefix just recorded would be wiped and the instruction start marked again.
    d.opcode_index = d.default_index;
    d.prefixes = d.default_prefixes;
    CodeMarkStart(d);

fetch_opcode:
    // Reads a prefix, the 0Fh escape or the opcode proper. The value stays in opcode for handlers
    // that share one body and pick a register or operation from it.
    opcode = FetchWindow<1>(d);
    // The sum stays within the 1024 entries: the index holds at most 300h and the byte at most
    // FFh, which gives 3FFh.
    goto* kDispatch[d.opcode_index + opcode];
    // ---- Arithmetic and logic ----
    ALU_BLOCK(0, 0, 1, 2, 3, 4, 5, ALU_ADD);
    // The digits 8 to D place this operation on opcodes 08h to 0Dh, the upper half of the row that
    // ADD begins. As one example, 09h gives op_009 for words and op_209 for dwords.
    ALU_BLOCK(0, 8, 9, A, B, C, D, ALU_OR);
    ALU_BLOCK(1, 0, 1, 2, 3, 4, 5, ALU_ADC);
    ALU_BLOCK(1, 8, 9, A, B, C, D, ALU_SBB);
    ALU_BLOCK(2, 0, 1, 2, 3, 4, 5, ALU_AND);
    ALU_BLOCK(2, 8, 9, A, B, C, D, ALU_SUB);
    ALU_BLOCK(3, 0, 1, 2, 3, 4, 5, ALU_XOR);
    ALU_BLOCK(3, 8, 9, A, B, C, D, ALU_CMP);

    // ---- Segment pushes and pops ----
    CASE_W(06): CPU_PushWord(CPU_State.seg_value[SEG_ES]); NEXT;
    // The mask makes the upper half of the pushed dword zero, whatever seg_value holds above its
    // low 16 bits. The word forms have no need of it.
    CASE_D(06): CPU_PushDword(CPU_State.seg_value[SEG_ES] & 0xFFFF); NEXT;
    CASE_W(0E): CPU_PushWord(CPU_State.seg_value[SEG_CS]); NEXT;
    CASE_D(0E): CPU_PushDword(CPU_State.seg_value[SEG_CS] & 0xFFFF); NEXT;
    CASE_W(16): CPU_PushWord(CPU_State.seg_value[SEG_SS]); NEXT;
    CASE_D(16): CPU_PushDword(CPU_State.seg_value[SEG_SS] & 0xFFFF); NEXT;
    CASE_W(1E): CPU_PushWord(CPU_State.seg_value[SEG_DS]); NEXT;
    CASE_D(1E): CPU_PushDword(CPU_State.seg_value[SEG_DS] & 0xFFFF); NEXT;
    CASE_0F_W(A0): CPU_PushWord(CPU_State.seg_value[SEG_FS]); NEXT;
    CASE_0F_D(A0): CPU_PushDword(CPU_State.seg_value[SEG_FS] & 0xFFFF); NEXT;
    CASE_0F_W(A8): CPU_PushWord(CPU_State.seg_value[SEG_GS]); NEXT;
    CASE_0F_D(A8): CPU_PushDword(CPU_State.seg_value[SEG_GS] & 0xFFFF); NEXT;

    // The low opcode byte is enough to tell the five pops apart even though two of them follow
    // 0Fh, because 07h, 17h, 1Fh, A1h and A9h are all different. A9h takes the default branch.
    CASE_B(07): CASE_B(17): CASE_B(1F): CASE_0F_B(A1): CASE_0F_B(A9): {
        uint32_t seg;
        switch (opcode) {
        case 0x07: seg = SEG_ES; break;
        case 0x17: seg = SEG_SS; break;
        case 0x1F: seg = SEG_DS; break;
        case 0xA1: seg = SEG_FS; break;
        default: seg = SEG_GS; break;
        }
        // The operand size sets how much is popped, a word or a dword, so the two instantiations
        // move the stack pointer by different amounts.
        const bool loaded = (d.opcode_index & 0x200) ? Op_PopSegment<uint32_t>(seg) : Op_PopSegment<uint16_t>(seg);
        if (!loaded) {
            CORE_DeliverSegmentFault();
            // Delivering the fault moves execution to a handler through CPU_State, so the position
            // held in d no longer applies and decoding starts afresh.
            goto restart;
        }
        NEXT;
    }

    // ---- Prefixes ----
    CASE_B(26): d.override_base = CPU_State.seg_base[SEG_ES]; d.prefixes |= PREFIX_SEG; goto fetch_opcode;
    // The base is copied when the prefix is seen, so address decoding needs no segment number
    // later. With several segment prefixes the last one wins, as each overwrites override_base.
    CASE_B(2E): d.override_base = CPU_State.seg_base[SEG_CS]; d.prefixes |= PREFIX_SEG; goto fetch_opcode;
    CASE_B(36): d.override_base = CPU_State.seg_base[SEG_SS]; d.prefixes |= PREFIX_SEG; goto fetch_opcode;
    CASE_B(3E): d.override_base = CPU_State.seg_base[SEG_DS]; d.prefixes |= PREFIX_SEG; goto fetch_opcode;
    CASE_B(64): d.override_base = CPU_State.seg_base[SEG_FS]; d.prefixes |= PREFIX_SEG; goto fetch_opcode;
    CASE_B(65): d.override_base = CPU_State.seg_base[SEG_GS]; d.prefixes |= PREFIX_SEG; goto fetch_opcode;
    // Toggling the default rather than the current index makes a repeated 66h harmless: in 32-bit
    // code 200h becomes 0 the first time and is 0 again the second time. The 0Fh bit cannot be
    // lost here, because a 66h after 0Fh dispatches to a different label.
    CASE_B(66): d.opcode_index = d.default_index ^ 0x200; goto fetch_opcode;
    // Sets the address size to the opposite of the segment's default and keeps the other prefix
    // flags. It works from default_prefixes, so a second 67h does not switch the size back.
    CASE_B(67):
        d.prefixes = (d.prefixes & ~PREFIX_ADDR32) | ((d.default_prefixes & PREFIX_ADDR32) ^ PREFIX_ADDR32);
        goto fetch_opcode;
    // The last of F2h and F3h decides repeat_zero. Instructions that do not look at PREFIX_REP
    // simply run once.
    CASE_B(F2): d.repeat_zero = 0; d.prefixes |= PREFIX_REP; goto fetch_opcode;
    CASE_B(F3): d.repeat_zero = 1; d.prefixes |= PREFIX_REP; goto fetch_opcode;
    CASE_B(F0): goto fetch_opcode;  // LOCK: an ignored prefix
    // Keeps the operand-size bit and adds the two-byte page. In 16-bit code the bytes 66 0F AF
    // give 200h, then 300h, then 3AFh, which is the dword form of IMUL with two operands.
    CASE_B(0F): d.opcode_index |= 0x100; goto fetch_opcode;

    // ---- Decimal adjust ----
    CASE_B(27): ALU_Daa(); NEXT;
    CASE_B(2F): ALU_Das(); NEXT;
    CASE_B(37): ALU_Aaa(); NEXT;
    CASE_B(3F): ALU_Aas(); NEXT;
    // AAM divides AL by its immediate byte, so a zero immediate raises the divide error, vector 0.
    // With AL = 35 and an immediate of 10, AH becomes 3 and AL becomes 5.
    CASE_B(D4): if (!ALU_Aam(Fetchb(d))) FAULT(0); NEXT;
    CASE_B(D5): ALU_Aad(Fetchb(d)); NEXT;

    // ---- INC, DEC, PUSH, POP of general registers ----
    // One body per register, so that each reaches its register directly.
#define EACH_REGISTER(h, half, CASE, BODY) EACH_REGISTER_OF(h, half, CASE, BODY)
// The extra layer under EACH_REGISTER is needed so that LOW_HALF or HIGH_HALF expands into eight
// separate arguments before this macro counts its parameters. The digit lists pair opcode with
// register: in the high half, digit 8 goes with register 0 and F with register 7.
#define EACH_REGISTER_OF(h, l0, l1, l2, l3, l4, l5, l6, l7, CASE, BODY)                          \
    CASE(h##l0) : BODY(0); NEXT; CASE(h##l1) : BODY(1); NEXT; CASE(h##l2) : BODY(2); NEXT;      \
    CASE(h##l3) : BODY(3); NEXT; CASE(h##l4) : BODY(4); NEXT; CASE(h##l5) : BODY(5); NEXT;      \
    CASE(h##l6) : BODY(6); NEXT; CASE(h##l7) : BODY(7); NEXT;
#define LOW_HALF 0, 1, 2, 3, 4, 5, 6, 7
#define HIGH_HALF 8, 9, A, B, C, D, E, F
#define INC16(n) Op_IncReg<uint16_t>(n)
#define INC32(n) Op_IncReg<uint32_t>(n)
#define DEC16(n) Op_DecReg<uint16_t>(n)
#define DEC32(n) Op_DecReg<uint32_t>(n)
// The register is read before the push moves the stack pointer, so PUSH SP stores the value SP had
// before the instruction.
#define PUSH16(n) CPU_PushWord(CPU_GetWord(n))
#define PUSH32(n) CPU_PushDword(CPU_State.regs[n])
// The register is written after the pop has moved the stack pointer, so for register 4 the popped
// value replaces the incremented one. POP32 keeps the same order.
#define POP16(n) CPU_SetWord(n, CPU_PopWord())
#define POP32(n) CPU_State.regs[n] = CPU_PopDword()
    EACH_REGISTER(4, LOW_HALF, CASE_W, INC16)
    EACH_REGISTER(4, LOW_HALF, CASE_D, INC32)
    EACH_REGISTER(4, HIGH_HALF, CASE_W, DEC16)
    EACH_REGISTER(4, HIGH_HALF, CASE_D, DEC32)
    EACH_REGISTER(5, LOW_HALF, CASE_W, PUSH16)
    EACH_REGISTER(5, LOW_HALF, CASE_D, PUSH32)
    EACH_REGISTER(5, HIGH_HALF, CASE_W, POP16)
    EACH_REGISTER(5, HIGH_HALF, CASE_D, POP32)

    // ---- PUSHA, POPA, BOUND, ARPL ----
    CASE_W(60): Op_Pusha<uint16_t>(); NEXT;
    CASE_D(60): Op_Pusha<uint32_t>(); NEXT;
    CASE_W(61): Op_Popa<uint16_t>(); NEXT;
    CASE_D(61): Op_Popa<uint32_t>(); NEXT;
    // BOUND compares a register with a pair of limits in memory, the lower one first and the upper
    // one operand-size bytes after it. A register operand cannot hold the pair and raises vector
    // 6; an index outside the limits raises vector 5.
    CASE_W(62): {
        const uint8_t rm = Fetchb(d);
        if (rm >= 0xC0) FAULT(6);
        const uint32_t a = EA_Decode(d, rm);
        if (Op_OutOfBounds<uint16_t>(CPU_GetWord((rm >> 3) & 7), MEM_LoadWord(a), MEM_LoadWord(a + 2))) FAULT(5);
        NEXT;
    }
    CASE_D(62): {
        const uint8_t rm = Fetchb(d);
        if (rm >= 0xC0) FAULT(6);
        const uint32_t a = EA_Decode(d, rm);
        if (Op_OutOfBounds<uint32_t>(CPU_State.regs[(rm >> 3) & 7], MEM_LoadDword(a), MEM_LoadDword(a + 4))) FAULT(5);
        NEXT;
    }
    // ARPL exists in protected mode alone, so real mode and virtual-8086 mode raise the
    // invalid-opcode fault before the operand byte is fetched.
    CASE_B(63): {
        if (!CPU_State.pmode || (CPU_State.flags & FLAG_VM)) FAULT(6);
        const uint8_t rm = Fetchb(d);
        Op_Arpl(rm, rm < 0xC0 ? EA_Decode(d, rm) : 0);
        NEXT;
    }

    // ---- PUSH immediate, IMUL immediate ----
    CASE_W(68): CPU_PushWord(Fetchw(d)); NEXT;
    CASE_D(68): CPU_PushDword(Fetchd(d)); NEXT;
    // The byte is sign-extended before the push: 6A FF pushes FFFFh here and FFFFFFFFh in the
    // dword form.
    CASE_W(6A): CPU_PushWord(static_cast<uint32_t>(static_cast<int8_t>(Fetchb(d)))); NEXT;
    CASE_D(6A): CPU_PushDword(static_cast<uint32_t>(static_cast<int8_t>(Fetchb(d)))); NEXT;
    // The first type is the operand width and the second the width of the immediate in the code
    // stream, so 6Bh reads one byte where 69h reads a full operand.
    CASE_W(69): Op_Imul3<uint16_t, uint16_t>(d); NEXT;
    CASE_D(69): Op_Imul3<uint32_t, uint32_t>(d); NEXT;
    CASE_W(6B): Op_Imul3<uint16_t, uint8_t>(d); NEXT;
    CASE_D(6B): Op_Imul3<uint32_t, uint8_t>(d); NEXT;

    // ---- String instructions ----
    CASE_B(6C): CodeWindowReset(d); STRING_OP(STR_INS, 1);
    // INS and OUTS reach ports, and a device may change the memory map. The window is dropped
    // ahead of the string routine here, so CodeNext must still give the right address after
    // CodeWindowReset.
    CASE_W(6D): CodeWindowReset(d); STRING_OP(STR_INS, 2);
    CASE_D(6D): CodeWindowReset(d); STRING_OP(STR_INS, 4);
    CASE_B(6E): CodeWindowReset(d); STRING_OP(STR_OUTS, 1);
    CASE_W(6F): CodeWindowReset(d); STRING_OP(STR_OUTS, 2);
    CASE_D(6F): CodeWindowReset(d); STRING_OP(STR_OUTS, 4);
    CASE_B(A4): STRING_OP(STR_MOVS, 1);
    CASE_W(A5): STRING_OP(STR_MOVS, 2);
    CASE_D(A5): STRING_OP(STR_MOVS, 4);
    CASE_B(A6): STRING_OP(STR_CMPS, 1);
    CASE_W(A7): STRING_OP(STR_CMPS, 2);
    CASE_D(A7): STRING_OP(STR_CMPS, 4);
    CASE_B(AA): STRING_OP(STR_STOS, 1);
    CASE_W(AB): STRING_OP(STR_STOS, 2);
    CASE_D(AB): STRING_OP(STR_STOS, 4);
    CASE_B(AC): STRING_OP(STR_LODS, 1);
    CASE_W(AD): STRING_OP(STR_LODS, 2);
    CASE_D(AD): STRING_OP(STR_LODS, 4);
    CASE_B(AE): STRING_OP(STR_SCAS, 1);
    CASE_W(AF): STRING_OP(STR_SCAS, 2);
    CASE_D(AF): STRING_OP(STR_SCAS, 4);

    // ---- Conditional jumps (one case per condition, so each folds) ----
#define JCC_CASES(n)                                                                          \
    CASE_W(7##n) : {                                                                      \
        const uint32_t disp = static_cast<uint32_t>(static_cast<int8_t>(Fetchb(d)));          \
        if (CPU_Condition(0x##n)) JumpRel(d, disp, false);                                        \
        NEXT;                                                                                 \
    }                                                                                         \
    CASE_D(7##n) : {                                                                      \
        const uint32_t disp = static_cast<uint32_t>(static_cast<int8_t>(Fetchb(d)));          \
        if (CPU_Condition(0x##n)) JumpRel(d, disp, true);                                         \
        NEXT;                                                                                 \
    }                                                                                         \
    CASE_0F_W(8##n) : {                                                                   \
        const uint32_t disp = static_cast<uint32_t>(static_cast<int16_t>(Fetchw(d)));         \
        if (CPU_Condition(0x##n)) JumpRel(d, disp, false);                                        \
        NEXT;                                                                                 \
    }                                                                                         \
    CASE_0F_D(8##n) : {                                                                   \
        const uint32_t disp = Fetchd(d);                                                      \
        if (CPU_Condition(0x##n)) JumpRel(d, disp, true);                                         \
        NEXT;                                                                                 \
    }
    // The hex digit serves both as the low digit of the opcode and as the condition number, so 74h
    // and 0F 84h both test condition 4. The displacement is fetched before the test, because a
    // jump not taken must still step over it. A byte of FEh becomes FFFFFFFEh, or -2, which makes
    // a two-byte jump target itself.
    JCC_CASES(0) JCC_CASES(1) JCC_CASES(2) JCC_CASES(3)
    JCC_CASES(4) JCC_CASES(5) JCC_CASES(6) JCC_CASES(7)
    JCC_CASES(8) JCC_CASES(9) JCC_CASES(A) JCC_CASES(B)
    JCC_CASES(C) JCC_CASES(D) JCC_CASES(E) JCC_CASES(F)
#undef JCC_CASES

    // ---- Group 1, TEST, XCHG, MOV ----
    // Group 1 (80h-83h): the operation by the reg field through tables of
    // their own; a register operand's form decodes its immediate after the
    // jump, a memory operand's before it (83h sign-extends its byte).
#define GROUP1(form, T, IMM, width)                                                              \
    group_rm = Fetchb(d);                                                                        \
    if (group_rm >= 0xC0) goto* kGroup1Register[form][(group_rm >> 3) & 7];                     \
    group_address = EA_Decode(d, group_rm);                                                      \
    group_b = static_cast<T>(static_cast<Width<IMM>::Signed>(FetchImm<IMM>(d)));                 \
    group_a = MemGet<T>(group_address);                                                          \
    goto* kGroup1Memory[width][(group_rm >> 3) & 7]
    CASE_B(80): CASE_B(82): GROUP1(0, uint8_t, uint8_t, 0);
    // For a memory operand the displacement bytes come before the immediate, so EA_Decode has to
    // run first. With 83h and an immediate byte of FFh, the signed cast gives -1 and the operand
    // becomes FFFFh for words or FFFFFFFFh for dwords.
    CASE_W(81): GROUP1(1, uint16_t, uint16_t, 1);
    CASE_D(81): GROUP1(2, uint32_t, uint32_t, 2);
    CASE_W(83): GROUP1(3, uint16_t, uint8_t, 1);
    CASE_D(83): GROUP1(4, uint32_t, uint8_t, 2);
#undef GROUP1
#define GROUP1_REGISTER(form, T, IMM, OP)                                                        \
    group1_reg_##form##_##OP : {                                                                 \
        const T imm = static_cast<T>(static_cast<Width<IMM>::Signed>(FetchImm<IMM>(d)));         \
        const T v = ALU_Op<OP, T>(RegGet<T>(group_rm & 7), imm);                                 \
        if constexpr (OP != ALU_CMP) RegSet<T>(group_rm & 7, v);                                 \
        NEXT;                                                                                    \
    }
#define GROUP1_MEMORY(T, width, OP)                                                              \
    group1_mem_##width##_##OP : {                                                                \
        const T v = ALU_Op<OP, T>(static_cast<T>(group_a), static_cast<T>(group_b));             \
        if constexpr (OP != ALU_CMP) MemSet<T>(group_address, v);                                \
        NEXT;                                                                                    \
    }
#define GROUP1_EACH(M, ...)                                                                      \
    M(__VA_ARGS__, 0) M(__VA_ARGS__, 1) M(__VA_ARGS__, 2) M(__VA_ARGS__, 3)                      \
    M(__VA_ARGS__, 4) M(__VA_ARGS__, 5) M(__VA_ARGS__, 6) M(__VA_ARGS__, 7)
    // The last macro argument is the reg field and is also passed as the operation to ALU_Op, so
    // the ALU_ constants must be numbered in reg-field order. CMP sets flags and skips the
    // write-back, which for a memory operand also means the location is not stored to.
    GROUP1_EACH(GROUP1_REGISTER, 0, uint8_t, uint8_t)
    GROUP1_EACH(GROUP1_REGISTER, 1, uint16_t, uint16_t)
    GROUP1_EACH(GROUP1_REGISTER, 2, uint32_t, uint32_t)
    GROUP1_EACH(GROUP1_REGISTER, 3, uint16_t, uint8_t)
    GROUP1_EACH(GROUP1_REGISTER, 4, uint32_t, uint8_t)
    GROUP1_EACH(GROUP1_MEMORY, uint8_t, 0)
    GROUP1_EACH(GROUP1_MEMORY, uint16_t, 1)
    GROUP1_EACH(GROUP1_MEMORY, uint32_t, 2)
#undef GROUP1_EACH
#undef GROUP1_MEMORY
#undef GROUP1_REGISTER
    CASE_B(84): Op_TestEG<uint8_t>(d); NEXT;
    CASE_W(85): Op_TestEG<uint16_t>(d); NEXT;
    CASE_D(85): Op_TestEG<uint32_t>(d); NEXT;
    CASE_B(86): Op_XchgEG<uint8_t>(d); NEXT;
    CASE_W(87): Op_XchgEG<uint16_t>(d); NEXT;
    CASE_D(87): Op_XchgEG<uint32_t>(d); NEXT;
    CASE_B(88): Op_MovEG<uint8_t>(d); NEXT;
    CASE_W(89): Op_MovEG<uint16_t>(d); NEXT;
    CASE_D(89): Op_MovEG<uint32_t>(d); NEXT;
    CASE_B(8A): Op_MovGE<uint8_t>(d); NEXT;
    CASE_W(8B): Op_MovGE<uint16_t>(d); NEXT;
    CASE_D(8B): Op_MovGE<uint32_t>(d); NEXT;

    // Segment registers are numbered 0 to 5, so reg fields 6 and 7 are invalid. A register
    // destination with a 32-bit operand gets the selector zero-extended; a memory destination
    // receives a word at either operand size.
    CASE_W(8C): CASE_D(8C): {
        const uint8_t rm = Fetchb(d);
        const uint32_t seg = (rm >> 3) & 7;
        if (seg > 5) FAULT(6);
        const uint32_t sel = CPU_State.seg_value[seg] & 0xFFFF;
        if (rm >= 0xC0) {
            if (d.opcode_index & 0x200) CPU_State.regs[rm & 7] = sel;
            else CPU_SetWord(rm & 7, sel);
        } else {
            MEM_StoreWord(EA_Decode(d, rm), static_cast<uint16_t>(sel));
        }
        NEXT;
    }
    // LEA takes the offset from EA_Offset, without a segment base, and does not touch memory. The
    // operand size decides whether the whole register or its low word is written. A register
    // operand has no address, hence the fault.
    CASE_W(8D): CASE_D(8D): {
        const uint8_t rm = Fetchb(d);
        if (rm >= 0xC0) FAULT(6);
        const uint32_t off = EA_Offset(d, rm);
        if (d.opcode_index & 0x200) CPU_State.regs[(rm >> 3) & 7] = off;
        else CPU_SetWord((rm >> 3) & 7, off);
        NEXT;
    }
    CASE_W(8E): CASE_D(8E): {
        const uint8_t rm = Fetchb(d);
        const uint32_t seg = (rm >> 3) & 7;
        // CS can be changed by far transfers but not by MOV, so it is refused together with the
        // undefined numbers 6 and 7, before the selector is read.
        if (seg == SEG_CS || seg > 5) FAULT(6);
        const uint32_t sel = rm >= 0xC0 ? CPU_GetWord(rm & 7) : MEM_LoadWord(EA_Decode(d, rm));
        // If the count is 0 at this point, it becomes 1, next_instruction lowers it to 0 and one
        // more instruction is decoded. Without the extra cycle it would reach -1 and the loop
        // would leave between loading SS and loading SP.
        if (seg == SEG_SS) CPU_SliceCycles += 1;  // the next instruction runs before any interrupt
        SEG_LOAD(seg, sel);
        NEXT;
    }
    // POP r/m: the pop comes before the address, so an ESP-based address
    // sees the incremented ESP; only reg field 0 is defined.
    CASE_W(8F): {
        const uint8_t rm = Fetchb(d);
        if (rm & 0x38) FAULT(6);
        const uint16_t v = CPU_PopWord();
        if (rm >= 0xC0) CPU_SetWord(rm & 7, v);
        else MEM_StoreWord(EA_Decode(d, rm), v);
        NEXT;
    }
    CASE_D(8F): {
        const uint8_t rm = Fetchb(d);
        if (rm & 0x38) FAULT(6);
        const uint32_t v = CPU_PopDword();
        if (rm >= 0xC0) CPU_State.regs[rm & 7] = v;
        else MEM_StoreDword(EA_Decode(d, rm), v);
        NEXT;
    }

    // ---- XCHG with AX, NOP, conversions ----
    CASE_B(90): NEXT;
    // The low three opcode bits name the register to swap with AX. Its old value is saved first,
    // since the next line overwrites it.
    CASE_W(91): CASE_W(92): CASE_W(93): CASE_W(94):
    CASE_W(95): CASE_W(96): CASE_W(97): {
        const uint32_t n = opcode & 7;
        const uint16_t t = CPU_GetWord(n);
        CPU_SetWord(n, reg_ax());
        set_ax(t);
        NEXT;
    }
    CASE_D(91): CASE_D(92): CASE_D(93): CASE_D(94):
    CASE_D(95): CASE_D(96): CASE_D(97): {
        const uint32_t n = opcode & 7;
        const uint32_t t = CPU_State.regs[n];
        CPU_State.regs[n] = reg_eax();
        reg_eax() = t;
        NEXT;
    }
    // Sign-extends AL into AX: 80h becomes FF80h and 7Fh becomes 007Fh. The dword form does the
    // same from AX into EAX.
    CASE_W(98): set_ax(static_cast<uint32_t>(static_cast<int8_t>(reg_al()))); NEXT;
    CASE_D(98): reg_eax() = static_cast<uint32_t>(static_cast<int16_t>(reg_ax())); NEXT;
    // Fills DX with copies of the sign bit of AX, so DX:AX holds the same signed number: AX =
    // 8000h gives DX = FFFFh.
    CASE_W(99): set_dx((reg_ax() & 0x8000) ? 0xFFFF : 0); NEXT;
    CASE_D(99): reg_edx() = (reg_eax() & 0x80000000u) ? 0xFFFFFFFFu : 0; NEXT;

    // ---- Far CALL / JMP immediate ----
    CASE_W(9A): CASE_D(9A): CASE_W(EA): CASE_D(EA): {
        const bool op32 = (d.opcode_index & 0x200) != 0;
        const bool call = opcode == 0x9A;
        const uint32_t offset = op32 ? Fetchd(d) : Fetchw(d);
        const uint32_t selector = Fetchw(d);
        SyncState(d);
        if (call) CPU_FarCall(op32, selector, offset, Length(d));
        else CPU_FarJump(op32, selector, offset, Length(d));
        goto restart;
    }
    CASE_B(9B): NEXT;  // WAIT

    // ---- PUSHF, POPF, SAHF, LAHF ----
    CASE_W(9C): CPU_PushWord(FLAGS_Resolve()); NEXT;
    CASE_D(9C): CPU_PushDword(FLAGS_Resolve()); NEXT;
    CASE_W(9D): CASE_D(9D): {
        // The privilege test comes before the pop, so a refused POPF raises vector 13 with the
        // stack pointer unmoved.
        if (PopfFaults()) FAULT(13);
        if (d.opcode_index & 0x200) Op_Popf<uint32_t>();
        else Op_Popf<uint16_t>();
        // A trap flag that has just been set hands execution to the trap core, and leaving now
        // makes the caller continue there. If interrupts are enabled and one is pending, the loop
        // also leaves, so it need not wait for the slice to run out.
        if (CPU_State.flags & FLAG_TF) {
            CPU_CoreFunction = CPU_TrapCore;
            goto leave;
        }
        if ((CPU_State.flags & FLAG_IF) && PIC_PendingMask) goto leave;
        NEXT;
    }
    CASE_B(9E): ALU_Sahf(); NEXT;
    CASE_B(9F): ALU_Lahf(); NEXT;

    // ---- MOV with a direct offset ----
    CASE_B(A0): {
        // The address size, not the operand size, sets the width of the offset. In 32-bit code A0h
        // is followed by four offset bytes, or by two when 67h precedes it.
        const uint32_t off = (d.prefixes & PREFIX_ADDR32) ? Fetchd(d) : Fetchw(d);
        set_al(MEM_LoadByte(EA_Base(d, false) + off));
        NEXT;
    }
    CASE_W(A1): {
        const uint32_t off = (d.prefixes & PREFIX_ADDR32) ? Fetchd(d) : Fetchw(d);
        set_ax(MEM_LoadWord(EA_Base(d, false) + off));
        NEXT;
    }
    CASE_D(A1): {
        const uint32_t off = (d.prefixes & PREFIX_ADDR32) ? Fetchd(d) : Fetchw(d);
        reg_eax() = MEM_LoadDword(EA_Base(d, false) + off);
        NEXT;
    }
    CASE_B(A2): {
        const uint32_t off = (d.prefixes & PREFIX_ADDR32) ? Fetchd(d) : Fetchw(d);
        MEM_StoreByte(EA_Base(d, false) + off, reg_al());
        NEXT;
    }
    CASE_W(A3): {
        const uint32_t off = (d.prefixes & PREFIX_ADDR32) ? Fetchd(d) : Fetchw(d);
        MEM_StoreWord(EA_Base(d, false) + off, reg_ax());
        NEXT;
    }
    CASE_D(A3): {
        const uint32_t off = (d.prefixes & PREFIX_ADDR32) ? Fetchd(d) : Fetchw(d);
        MEM_StoreDword(EA_Base(d, false) + off, reg_eax());
        NEXT;
    }
    CASE_B(A8): ALU_Test<uint8_t>(reg_al(), Fetchb(d)); NEXT;
    CASE_W(A9): ALU_Test<uint16_t>(reg_ax(), Fetchw(d)); NEXT;
    CASE_D(A9): ALU_Test<uint32_t>(reg_eax(), Fetchd(d)); NEXT;

    // ---- MOV register, immediate ----
#define MOV8(n) CPU_SetByte(n, Fetchb(d))
#define MOV16(n) CPU_SetWord(n, Fetchw(d))
#define MOV32(n) CPU_State.regs[n] = Fetchd(d)
    EACH_REGISTER(B, LOW_HALF, CASE_B, MOV8)
    EACH_REGISTER(B, HIGH_HALF, CASE_W, MOV16)
    EACH_REGISTER(B, HIGH_HALF, CASE_D, MOV32)
#undef MOV8
#undef MOV16
#undef MOV32
#undef INC16
#undef INC32
#undef DEC16
#undef DEC32
#undef PUSH16
#undef PUSH32
#undef POP16
#undef POP32
#undef LOW_HALF
#undef HIGH_HALF
#undef EACH_REGISTER
#undef EACH_REGISTER_OF

    // ---- Group 2 shifts ----
    CASE_B(C0): Op_Grp2<uint8_t, 0>(d); NEXT;
    // The second template argument tells where the count comes from: 0 for an immediate byte, 1
    // for a fixed count of one, 2 for CL.
    CASE_W(C1): Op_Grp2<uint16_t, 0>(d); NEXT;
    CASE_D(C1): Op_Grp2<uint32_t, 0>(d); NEXT;
    CASE_B(D0): Op_Grp2<uint8_t, 1>(d); NEXT;
    CASE_W(D1): Op_Grp2<uint16_t, 1>(d); NEXT;
    CASE_D(D1): Op_Grp2<uint32_t, 1>(d); NEXT;
    CASE_B(D2): Op_Grp2<uint8_t, 2>(d); NEXT;
    CASE_W(D3): Op_Grp2<uint16_t, 2>(d); NEXT;
    CASE_D(D3): Op_Grp2<uint32_t, 2>(d); NEXT;

    // ---- Near returns ----
    CASE_W(C2): {
        const uint32_t bytes = Fetchw(d);
        JumpTo(d, Op_RetImm<uint16_t>(bytes), true);
        NEXT;
    }
    CASE_D(C2): {
        const uint32_t bytes = Fetchw(d);
        JumpTo(d, Op_RetImm<uint32_t>(bytes), true);
        NEXT;
    }
    CASE_W(C3): JumpTo(d, CPU_PopWord(), true); NEXT;
    CASE_D(C3): JumpTo(d, CPU_PopDword(), true); NEXT;

    // ---- LES, LDS, LSS, LFS, LGS ----
    CASE_W(C4): CASE_D(C4): CASE_W(C5): CASE_D(C5):
    CASE_0F_W(B2): CASE_0F_D(B2): CASE_0F_W(B4): CASE_0F_D(B4):
    CASE_0F_W(B5): CASE_0F_D(B5): {
        // The low opcode byte identifies the segment register even though LSS, LFS and LGS follow
        // 0Fh, because the five byte values differ.
        const uint8_t op = opcode;
        uint32_t seg;
        switch (op) {
        case 0xC4: seg = SEG_ES; break;
        case 0xC5: seg = SEG_DS; break;
        case 0xB2: seg = SEG_SS; break;
        case 0xB4: seg = SEG_FS; break;
        default: seg = SEG_GS; break;
        }
        const uint8_t rm = Fetchb(d);
        if (rm >= 0xC0) FAULT(6);
        const uint32_t a = EA_Decode(d, rm);
        const bool op32 = (d.opcode_index & 0x200) != 0;
        const uint32_t offset = op32 ? MEM_LoadDword(a) : MEM_LoadWord(a);
        // The far pointer stores its offset first, so the selector lies 2 bytes further on for a
        // 16-bit offset and 4 for a 32-bit one.
        const uint32_t selector = MEM_LoadWord(a + (op32 ? 4 : 2));
        // Both parts of the pointer are in hand before the segment is loaded, and the general
        // register is written last. A segment load that goes to a fault therefore leaves the
        // register with its old value.
        SEG_LOAD(seg, selector);
        if (op32) CPU_State.regs[(rm >> 3) & 7] = offset;
        else CPU_SetWord((rm >> 3) & 7, offset);
        NEXT;
    }
    CASE_B(C6): if (!Op_MovEI<uint8_t>(d)) FAULT(6); NEXT;
    CASE_W(C7): if (!Op_MovEI<uint16_t>(d)) FAULT(6); NEXT;
    CASE_D(C7): if (!Op_MovEI<uint32_t>(d)) FAULT(6); NEXT;

    // ---- ENTER, LEAVE ----
    CASE_W(C8): CASE_D(C8): {
        // ENTER encodes its frame size as a word and then its nesting level as a byte, so the two
        // fetches must keep this order at both operand sizes.
        const uint32_t bytes = Fetchw(d);
        const uint32_t level = Fetchb(d);
        if (d.opcode_index & 0x200) Op_Enter<uint32_t>(bytes, level);
        else Op_Enter<uint16_t>(bytes, level);
        NEXT;
    }
    CASE_W(C9): Op_Leave<uint16_t>(); NEXT;
    CASE_D(C9): Op_Leave<uint32_t>(); NEXT;

    // ---- Far returns, interrupts, IRET ----
    CASE_W(CA): CASE_D(CA): {
        const uint32_t bytes = Fetchw(d);
        SyncState(d);
        CPU_FarReturn((d.opcode_index & 0x200) != 0, bytes, Length(d));
        goto restart;
    }
    CASE_W(CB): CASE_D(CB):
        SyncState(d);
        CPU_FarReturn((d.opcode_index & 0x200) != 0, 0, Length(d));
        goto restart;
    CASE_B(CC):
        SyncState(d);
        // INT3, like INTO below, passes CPU_INT_NO_IOPL, while INT n does not: in virtual-8086
        // mode the processor checks the I/O privilege level for INT n but not for these two.
        CPU_EnterInterrupt(3, CPU_INT_SOFTWARE | CPU_INT_NO_IOPL, Length(d));
        TRAP_SkipFlag = true;
        goto restart;
    CASE_B(CD): {
        const uint32_t vector = Fetchb(d);
        SyncState(d);
        CPU_EnterInterrupt(vector, CPU_INT_SOFTWARE, Length(d));
        TRAP_SkipFlag = true;
        goto restart;
    }
    // With the overflow flag clear, INTO is an ordinary one-byte instruction, and neither the
    // state sync nor the restart is needed.
    CASE_B(CE):
        if (!get_OF()) NEXT;
        SyncState(d);
        CPU_EnterInterrupt(4, CPU_INT_SOFTWARE | CPU_INT_NO_IOPL, Length(d));
        TRAP_SkipFlag = true;
        goto restart;
    CASE_W(CF): {
        SyncState(d);
        // The return sets a new EIP in CPU_State. The early exits therefore call CORE_Leave
        // directly: going through the leave label would overwrite that EIP with the position just
        // after the IRET. The 32-bit form follows the same rule.
        CPU_InterruptReturn(false, Length(d));
        if ((CPU_State.flags & FLAG_IF) && PIC_PendingMask) return CORE_Leave(0);
        if (CPU_State.flags & FLAG_TF) {
            CPU_CoreFunction = CPU_TrapCore;
            return CORE_Leave(0);
        }
        goto restart;
    }
    CASE_D(CF): {
        SyncState(d);
        CPU_InterruptReturn(true, Length(d));
        if (CPU_State.flags & FLAG_TF) {
            CPU_CoreFunction = CPU_TrapCore;
            return CORE_Leave(0);
        }
        if ((CPU_State.flags & FLAG_IF) && PIC_PendingMask) return CORE_Leave(0);
        goto restart;
    }

    // ---- SALC, XLAT, FPU escapes ----
    CASE_B(D6): set_al(get_CF() ? 0xFF : 0); NEXT;
    CASE_B(D7): Op_Xlat(EA_Base(d, false), (d.prefixes & PREFIX_ADDR32) != 0); NEXT;
    CASE_B(D8): CASE_B(D9): CASE_B(DA): CASE_B(DB):
    CASE_B(DC): CASE_B(DD): CASE_B(DE): CASE_B(DF): {
        // The low three bits give the escape number, so D8h is 0 and DFh is 7. A memory operand is
        // decoded even where the FPU operation may not use it, which keeps the fetch position
        // right; register forms pass address 0.
        const uint32_t esc = opcode & 7;
        const uint8_t rm = Fetchb(d);
        Op_FpuEscape(esc, rm, rm < 0xC0 ? EA_Decode(d, rm) : 0);
        NEXT;
    }

    // ---- LOOP, JCXZ ----
    CASE_B(E0): CASE_B(E1): CASE_B(E2): CASE_B(E3): {
        const uint32_t op = opcode;
        const uint32_t disp = static_cast<uint32_t>(static_cast<int8_t>(Fetchb(d)));
        if (Op_LoopTaken(op, (d.prefixes & PREFIX_ADDR32) != 0)) JumpRel(d, disp, (d.opcode_index & 0x200) != 0);
        NEXT;
    }

    // ---- Port I/O (a device may remap memory: the code window goes) ----
    CASE_B(E4): set_al(IO_ReadB(Fetchb(d))); IO_NEXT;
    // The immediate forms can name ports 0 to 255, the DX forms the full 16-bit port range. Output
    // forms reset the window as well, since a write to a device can change the mapping just as a
    // read can.
    CASE_W(E5): set_ax(IO_ReadW(Fetchb(d))); IO_NEXT;
    CASE_D(E5): reg_eax() = IO_ReadD(Fetchb(d)); IO_NEXT;
    CASE_B(E6): IO_WriteB(Fetchb(d), reg_al()); IO_NEXT;
    CASE_W(E7): IO_WriteW(Fetchb(d), reg_ax()); IO_NEXT;
    CASE_D(E7): IO_WriteD(Fetchb(d), reg_eax()); IO_NEXT;
    CASE_B(EC): set_al(IO_ReadB(reg_dx())); IO_NEXT;
    CASE_W(ED): set_ax(IO_ReadW(reg_dx())); IO_NEXT;
    CASE_D(ED): reg_eax() = IO_ReadD(reg_dx()); IO_NEXT;
    CASE_B(EE): IO_WriteB(reg_dx(), reg_al()); IO_NEXT;
    CASE_W(EF): IO_WriteW(reg_dx(), reg_ax()); IO_NEXT;
    CASE_D(EF): IO_WriteD(reg_dx(), reg_eax()); IO_NEXT;

    // ---- Near CALL and JMP ----
    CASE_W(E8): {
        const uint32_t disp = static_cast<uint32_t>(static_cast<int16_t>(Fetchw(d)));
        // CurrentEip has moved past the displacement by now, so it is the return address, and it
        // must be pushed before JumpRel changes it. A 16-bit call at 100h with displacement 10h is
        // 3 bytes long: it pushes 103h and continues at 113h.
        CPU_PushWord(CurrentEip(d));
        JumpRel(d, disp, false);
        NEXT;
    }
    CASE_D(E8): {
        const uint32_t disp = Fetchd(d);
        CPU_PushDword(CurrentEip(d));
        JumpRel(d, disp, true);
        NEXT;
    }
    CASE_W(E9): {
        const uint32_t disp = static_cast<uint32_t>(static_cast<int16_t>(Fetchw(d)));
        JumpRel(d, disp, false);
        NEXT;
    }
    CASE_D(E9): {
        const uint32_t disp = Fetchd(d);
        JumpRel(d, disp, true);
        NEXT;
    }
    CASE_W(EB): JumpRel(d, static_cast<uint32_t>(static_cast<int8_t>(Fetchb(d))), false); NEXT;
    CASE_D(EB): JumpRel(d, static_cast<uint32_t>(static_cast<int8_t>(Fetchb(d))), true); NEXT;

    // ---- HLT, CMC, group 3, flag instructions ----
    CASE_B(F4):
        SyncState(d);
        // CPU_Halt receives the length of the instruction and settles CPU_State, so the direct
        // return is used here rather than the leave label, which would store EIP again.
        CPU_Halt(Length(d));
        return CORE_Leave(0);
    // The pending flags have to be worked out before the carry is edited; otherwise a later
    // FLAGS_Resolve could replace the edited carry with the one from an earlier arithmetic
    // instruction.
    CASE_B(F5): FLAGS_Resolve(); CPU_State.flags ^= FLAG_CF; NEXT;
    CASE_B(F6): if (!Op_Grp3<uint8_t>(d)) FAULT(0); NEXT;
    CASE_W(F7): if (!Op_Grp3<uint16_t>(d)) FAULT(0); NEXT;
    CASE_D(F7): if (!Op_Grp3<uint32_t>(d)) FAULT(0); NEXT;
    CASE_B(F8): FLAGS_Resolve(); CPU_State.flags &= ~FLAG_CF; NEXT;
    CASE_B(F9): FLAGS_Resolve(); CPU_State.flags |= FLAG_CF; NEXT;
    CASE_B(FA):
        SyncState(d);
        // A true result means execution must carry on from CPU_State instead of from d, so the
        // decoder restarts; otherwise the next instruction follows in the same window.
        if (CPU_ClearIF(Length(d))) goto restart;
        NEXT;
    CASE_B(FB):
        SyncState(d);
        if (CPU_SetIF(Length(d))) goto restart;
        if (PIC_PendingMask) goto leave;
        NEXT;
    // string_step mirrors the direction flag as +1 or -1, so the two must change together. The
    // direction flag is not one of the arithmetic flags computed late, which is why no
    // FLAGS_Resolve comes first.
    CASE_B(FC): CPU_State.flags &= ~FLAG_DF; CPU_State.string_step = 1; NEXT;
    CASE_B(FD): CPU_State.flags |= FLAG_DF; CPU_State.string_step = -1; NEXT;

    // ---- Group 4: INC/DEC byte, the callback opcode ----
    CASE_B(FE): {
        const uint8_t rm = Fetchb(d);
        const uint32_t op = (rm >> 3) & 7;
        // Reg field 7 marks the host callback, whose word-sized number follows the operand byte
        // directly, with no address decoding. The bytes FE 38 05 00 give (38h >> 3) & 7 = 7 and
        // number 5.
        if (op == 7) {
            const uint32_t number = Fetchw(d);
            // Only numbers with a handler reach the host.
            if (!CALLBACK_IsRegistered(number)) FAULT(6);
            SyncState(d);
            // Hands the number to the caller as the return value, which the other exits set to 0.
            return CORE_Leave(static_cast<int32_t>(number));
        }
        if (op > 1) FAULT(6);
        if (rm >= 0xC0) {
            const uint8_t v = CPU_GetByte(rm & 7);
            CPU_SetByte(rm & 7, op ? ALU_Dec<uint8_t>(v) : ALU_Inc<uint8_t>(v));
        } else {
            const uint32_t a = EA_Decode(d, rm);
            const uint8_t v = MEM_LoadByte(a);
            MEM_StoreByte(a, op ? ALU_Dec<uint8_t>(v) : ALU_Inc<uint8_t>(v));
        }
        NEXT;
    }

    // ---- Group 5 ----
    CASE_W(FF): CASE_D(FF): {
        const bool op32 = (d.opcode_index & 0x200) != 0;
        const uint8_t rm = Fetchb(d);
        const uint32_t op = (rm >> 3) & 7;
        if (op == 7) FAULT(6);
        // Far CALL and far JMP take their target from a pointer in memory, so a register operand
        // is invalid for them.
        if ((op == 3 || op == 5) && rm >= 0xC0) FAULT(6);
        uint32_t a = 0;
        uint32_t v;
        if (rm >= 0xC0) {
            v = op32 ? CPU_State.regs[rm & 7] : CPU_GetWord(rm & 7);
        } else {
            a = EA_Decode(d, rm);
            // The far forms leave v at 0 and read their pointer in the default branch, since it is
            // longer than one operand. The other operations need the value now, before a push can
            // move the stack pointer or overwrite the memory it came from.
            v = (op == 3 || op == 5) ? 0 : (op32 ? MEM_LoadDword(a) : MEM_LoadWord(a));
        }
        switch (op) {
        case 0:
        case 1: {
            uint32_t r;
            if (op32) r = op ? ALU_Dec<uint32_t>(v) : ALU_Inc<uint32_t>(v);
            else r = op ? ALU_Dec<uint16_t>(static_cast<uint16_t>(v)) : ALU_Inc<uint16_t>(static_cast<uint16_t>(v));
            if (rm >= 0xC0) {
                if (op32) CPU_State.regs[rm & 7] = r;
                else CPU_SetWord(rm & 7, r);
            } else if (op32) {
                MEM_StoreDword(a, r);
            } else {
                MEM_StoreWord(a, static_cast<uint16_t>(r));
            }
            NEXT;
        }
        case 2:
            // The return address is pushed before JumpTo changes the position. The target in v was
            // read earlier, so a call through a stack address uses the stack as it stood before
            // the push.
            if (op32) CPU_PushDword(CurrentEip(d));
            else CPU_PushWord(CurrentEip(d));
            JumpTo(d, v, op32);
            NEXT;
        case 4: JumpTo(d, v, op32); NEXT;
        case 6:
            if (op32) CPU_PushDword(v);
            else CPU_PushWord(v);
            NEXT;
        default: {  // 3, 5: far CALL / JMP through memory
            // Both parts are read before SyncState and the transfer, because the far call pushes
            // onto the stack and could overwrite the memory that holds the pointer.
            const uint32_t offset = op32 ? MEM_LoadDword(a) : MEM_LoadWord(a);
            const uint32_t selector = MEM_LoadWord(a + (op32 ? 4 : 2));
            SyncState(d);
            if (op == 3) CPU_FarCall(op32, selector, offset, Length(d));
            else CPU_FarJump(op32, selector, offset, Length(d));
            goto restart;
        }
        }
    }

    // ==== Two-byte opcodes ====
    // ---- Group 6: SLDT, STR, LLDT, LTR, VERR, VERW ----
    CASE_0F_B(00): {
        const uint8_t rm = Fetchb(d);
        // Reg fields 6 and 7 have no instruction in this group and fault before address bytes are
        // decoded.
        if (((rm >> 3) & 7) >= 6) FAULT(6);
        Op_Group6(rm, rm < 0xC0 ? EA_Decode(d, rm) : 0);
        NEXT;
    }
    // ---- Group 7: SGDT, SIDT, LGDT, LIDT, SMSW, LMSW, INVLPG ----
    CASE_0F_B(01): {
        const uint8_t rm = Fetchb(d);
        switch (Op_Group7(rm, rm < 0xC0 ? EA_Decode(d, rm) : 0, (d.opcode_index & 0x200) != 0)) {
        // A change to CR0 ends the run, so the caller can act on the new mode; the leave path
        // stores the EIP of the next instruction. A change of mapping needs less: the code window
        // is dropped and decoding goes on.
        case SYS_CR0_CHANGED: goto leave;
        case SYS_MAPPING: CodeWindowReset(d); NEXT;
        default: NEXT;
        }
    }
    // ---- LAR, LSL ----
    CASE_0F_B(02): CASE_0F_B(03): {
        const bool lar = opcode == 0x02;
        const uint8_t rm = Fetchb(d);
        // LAR and LSL report their result in the zero flag alone, so the other flags must be
        // worked out from pending arithmetic first to keep their values.
        FLAGS_Resolve();
        const uint32_t sel = rm >= 0xC0 ? CPU_GetWord(rm & 7) : MEM_LoadWord(EA_Decode(d, rm));
        Op_AccessOrLimit(lar, sel, (rm >> 3) & 7, (d.opcode_index & 0x200) != 0);
        NEXT;
    }
    CASE_0F_B(06): NEXT;  // CLTS
    // ---- MOV to and from control and debug registers ----
    CASE_0F_B(20): CASE_0F_B(22): {
        const bool to_cr = opcode == 0x22;
        const uint8_t rm = Fetchb(d);
        if (rm < 0xC0) {
            // Called for its effect on the fetch position: it steps over the address bytes so that
            // the next instruction is found. The address itself is not used.
            EA_Decode(d, rm);
            NEXT;
        }
        const uint32_t cr = (rm >> 3) & 7;
        if (to_cr) {
            CPU_WriteControlReg(cr, CPU_State.regs[rm & 7]);
            // A control register can turn paging on or off or select other page tables, so the
            // page behind the current code window may no longer be the right one.
            CodeWindowReset(d);
        } else {
            CPU_State.regs[rm & 7] = CPU_ReadControlReg(cr);
        }
        NEXT;
    }
    CASE_0F_B(21): CASE_0F_B(23): {
        const uint8_t rm = Fetchb(d);
        if (rm < 0xC0) EA_Decode(d, rm);
        NEXT;
    }

    // ---- SETcc ----
    CASE_0F_B(90): CASE_0F_B(91): CASE_0F_B(92): CASE_0F_B(93):
    CASE_0F_B(94): CASE_0F_B(95): CASE_0F_B(96): CASE_0F_B(97):
    CASE_0F_B(98): CASE_0F_B(99): CASE_0F_B(9A): CASE_0F_B(9B):
    CASE_0F_B(9C): CASE_0F_B(9D): CASE_0F_B(9E): CASE_0F_B(9F): {
        const uint32_t cond = opcode;
        const uint8_t rm = Fetchb(d);
        // The full opcode byte is passed as the condition, where the conditional jumps pass just
        // its low digit, so CPU_Condition has to accept both. The stored byte is exactly 1 or 0.
        const uint8_t v = CPU_Condition(cond) ? 1 : 0;
        if (rm >= 0xC0) CPU_SetByte(rm & 7, v);
        else MEM_StoreByte(EA_Decode(d, rm), v);
        NEXT;
    }

    CASE_0F_B(A2): CPU_Identify(); NEXT;

    // ---- Bit tests, double shifts, IMUL ----
    CASE_0F_W(A3): Op_BitEG<uint16_t>(d, 0); NEXT;
    // The second argument numbers the operation: 0 test, 1 set, 2 reset, 3 complement. It equals
    // bits 3 and 4 of the opcode, as in B3h >> 3 = 16h, whose low two bits are 2.
    CASE_0F_D(A3): Op_BitEG<uint32_t>(d, 0); NEXT;
    CASE_0F_W(AB): Op_BitEG<uint16_t>(d, 1); NEXT;
    CASE_0F_D(AB): Op_BitEG<uint32_t>(d, 1); NEXT;
    CASE_0F_W(B3): Op_BitEG<uint16_t>(d, 2); NEXT;
    CASE_0F_D(B3): Op_BitEG<uint32_t>(d, 2); NEXT;
    CASE_0F_W(BB): Op_BitEG<uint16_t>(d, 3); NEXT;
    CASE_0F_D(BB): Op_BitEG<uint32_t>(d, 3); NEXT;
    // The first flag selects the direction, true for SHLD and false for SHRD. The second selects
    // the count, true for an immediate byte and false for CL.
    CASE_0F_W(A4): Op_DoubleShift<uint16_t, true, true>(d); NEXT;
    CASE_0F_D(A4): Op_DoubleShift<uint32_t, true, true>(d); NEXT;
    CASE_0F_W(A5): Op_DoubleShift<uint16_t, true, false>(d); NEXT;
    CASE_0F_D(A5): Op_DoubleShift<uint32_t, true, false>(d); NEXT;
    CASE_0F_W(AC): Op_DoubleShift<uint16_t, false, true>(d); NEXT;
    CASE_0F_D(AC): Op_DoubleShift<uint32_t, false, true>(d); NEXT;
    CASE_0F_W(AD): Op_DoubleShift<uint16_t, false, false>(d); NEXT;
    CASE_0F_D(AD): Op_DoubleShift<uint32_t, false, false>(d); NEXT;
    CASE_0F_W(AF): Op_Imul2<uint16_t>(d); NEXT;
    CASE_0F_D(AF): Op_Imul2<uint32_t>(d); NEXT;

    // ---- MOVZX, MOVSX ----
    CASE_0F_W(B6): Op_MovExtend<uint16_t, uint8_t, false>(d); NEXT;
    // The template arguments are the destination type, the source type and whether to sign-extend.
    // For a source byte of 80h, B6h gives 80h while BEh gives FFFFFF80h in the dword form.
    CASE_0F_D(B6): Op_MovExtend<uint32_t, uint8_t, false>(d); NEXT;
    // A word source already fills a word destination, leaving nothing to extend, so this is a
    // plain move; BFh with a 16-bit operand is treated the same way.
    CASE_0F_W(B7): Op_MovGE<uint16_t>(d); NEXT;
    CASE_0F_D(B7): Op_MovExtend<uint32_t, uint16_t, false>(d); NEXT;
    CASE_0F_W(BE): Op_MovExtend<uint16_t, uint8_t, true>(d); NEXT;
    CASE_0F_D(BE): Op_MovExtend<uint32_t, uint8_t, true>(d); NEXT;
    CASE_0F_W(BF): Op_MovGE<uint16_t>(d); NEXT;
    CASE_0F_D(BF): Op_MovExtend<uint32_t, uint16_t, true>(d); NEXT;

    // ---- Group 8: BT, BTS, BTR, BTC with an immediate ----
    CASE_0F_W(BA): CASE_0F_D(BA): {
        const bool op32 = (d.opcode_index & 0x200) != 0;
        const uint8_t rm = Fetchb(d);
        const uint32_t op = (rm >> 3) & 7;
        // The operations here are reg fields 4 to 7, not the 0 to 3 used for the register-indexed
        // forms; lower fields are invalid. Field 4 is BT, which sets the carry and skips the
        // write-back in the branches below, so memory that is merely tested is not stored to.
        if (op < 4) FAULT(6);
        if (rm >= 0xC0) {
            const uint32_t bit = Fetchb(d);
            if (op32) {
                const uint32_t r = ALU_BitOp<uint32_t>(op, CPU_State.regs[rm & 7], bit);
                if (op != 4) CPU_State.regs[rm & 7] = r;
            } else {
                const uint16_t r = ALU_BitOp<uint16_t>(op, CPU_GetWord(rm & 7), bit);
                if (op != 4) CPU_SetWord(rm & 7, r);
            }
        } else {
            const uint32_t a = EA_Decode(d, rm);
            // The bit number follows the address bytes in the code stream, so it can be fetched
            // only after EA_Decode has consumed them.
            const uint32_t bit = Fetchb(d);
            if (op32) {
                const uint32_t r = ALU_BitOp<uint32_t>(op, MEM_LoadDword(a), bit);
                if (op != 4) MEM_StoreDword(a, r);
            } else {
                const uint16_t r = ALU_BitOp<uint16_t>(op, MEM_LoadWord(a), bit);
                if (op != 4) MEM_StoreWord(a, r);
            }
        }
        NEXT;
    }
    CASE_0F_W(BC): Op_BitScan<uint16_t>(d, false); NEXT;
    // The last argument selects the direction: false scans up from bit 0 (BSF), true scans down
    // from the top bit (BSR).
    CASE_0F_D(BC): Op_BitScan<uint32_t>(d, false); NEXT;
    CASE_0F_W(BD): Op_BitScan<uint16_t>(d, true); NEXT;
    CASE_0F_D(BD): Op_BitScan<uint32_t>(d, true); NEXT;

    // ---- BSWAP (the whole register, whatever the operand size) ----
    CASE_0F_B(C8): CASE_0F_B(C9): CASE_0F_B(CA): CASE_0F_B(CB):
    CASE_0F_B(CC): CASE_0F_B(CD): CASE_0F_B(CE): CASE_0F_B(CF): {
        uint32_t& r = CPU_State.regs[opcode & 7];
        // Each term moves one byte to its mirrored place. For 12345678h the terms are 12h, 3400h,
        // 560000h and 78000000h, which combine to 78563412h.
        r = (r >> 24) | ((r >> 8) & 0xFF00u) | ((r << 8) & 0xFF0000u) | (r << 24);
        NEXT;
    }

    // F1h and the 0Fh opcodes not implemented, for both operand sizes.
    op_0F1: op_104: op_105: op_107: op_108: op_109: op_10A: op_10B: op_10C: op_10D:
    op_10E: op_10F: op_110: op_111: op_112: op_113: op_114: op_115: op_116: op_117:
    op_118: op_119: op_11A: op_11B: op_11C: op_11D: op_11E: op_11F: op_124: op_125:
    op_126: op_127: op_128: op_129: op_12A: op_12B: op_12C: op_12D: op_12E: op_12F:
    op_130: op_131: op_132: op_133: op_134: op_135: op_136: op_137: op_138: op_139:
    op_13A: op_13B: op_13C: op_13D: op_13E: op_13F: op_140: op_141: op_142: op_143:
    op_144: op_145: op_146: op_147: op_148: op_149: op_14A: op_14B: op_14C: op_14D:
    op_14E: op_14F: op_150: op_151: op_152: op_153: op_154: op_155: op_156: op_157:
    op_158: op_159: op_15A: op_15B: op_15C: op_15D: op_15E: op_15F: op_160: op_161:
    op_162: op_163: op_164: op_165: op_166: op_167: op_168: op_169: op_16A: op_16B:
    op_16C: op_16D: op_16E: op_16F: op_170: op_171: op_172: op_173: op_174: op_175:
    op_176: op_177: op_178: op_179: op_17A: op_17B: op_17C: op_17D: op_17E: op_17F:
    op_1A6: op_1A7: op_1AA: op_1AE: op_1B0: op_1B1: op_1B8: op_1B9: op_1C0: op_1C1:
    op_1C2: op_1C3: op_1C4: op_1C5: op_1C6: op_1C7: op_1D0: op_1D1: op_1D2: op_1D3:
    op_1D4: op_1D5: op_1D6: op_1D7: op_1D8: op_1D9: op_1DA: op_1DB: op_1DC: op_1DD:
    op_1DE: op_1DF: op_1E0: op_1E1: op_1E2: op_1E3: op_1E4: op_1E5: op_1E6: op_1E7:
    op_1E8: op_1E9: op_1EA: op_1EB: op_1EC: op_1ED: op_1EE: op_1EF: op_1F0: op_1F1:
    op_1F2: op_1F3: op_1F4: op_1F5: op_1F6: op_1F7: op_1F8: op_1F9: op_1FA: op_1FB:
    op_1FC: op_1FD: op_1FE: op_1FF: op_2F1: op_304: op_305: op_307: op_308: op_309:
    op_30A: op_30B: op_30C: op_30D: op_30E: op_30F: op_310: op_311: op_312: op_313:
    op_314: op_315: op_316: op_317: op_318: op_319: op_31A: op_31B: op_31C: op_31D:
    op_31E: op_31F: op_324: op_325: op_326: op_327: op_328: op_329: op_32A: op_32B:
    op_32C: op_32D: op_32E: op_32F: op_330: op_331: op_332: op_333: op_334: op_335:
    op_336: op_337: op_338: op_339: op_33A: op_33B: op_33C: op_33D: op_33E: op_33F:
    op_340: op_341: op_342: op_343: op_344: op_345: op_346: op_347: op_348: op_349:
    op_34A: op_34B: op_34C: op_34D: op_34E: op_34F: op_350: op_351: op_352: op_353:
    op_354: op_355: op_356: op_357: op_358: op_359: op_35A: op_35B: op_35C: op_35D:
    op_35E: op_35F: op_360: op_361: op_362: op_363: op_364: op_365: op_366: op_367:
    op_368: op_369: op_36A: op_36B: op_36C: op_36D: op_36E: op_36F: op_370: op_371:
    op_372: op_373: op_374: op_375: op_376: op_377: op_378: op_379: op_37A: op_37B:
    op_37C: op_37D: op_37E: op_37F: op_3A6: op_3A7: op_3AA: op_3AE: op_3B0: op_3B1:
    op_3B8: op_3B9: op_3C0: op_3C1: op_3C2: op_3C3: op_3C4: op_3C5: op_3C6: op_3C7:
    op_3D0: op_3D1: op_3D2: op_3D3: op_3D4: op_3D5: op_3D6: op_3D7: op_3D8: op_3D9:
    op_3DA: op_3DB: op_3DC: op_3DD: op_3DE: op_3DF: op_3E0: op_3E1: op_3E2: op_3E3:
    op_3E4: op_3E5: op_3E6: op_3E7: op_3E8: op_3E9: op_3EA: op_3EB: op_3EC: op_3ED:
    op_3EE: op_3EF: op_3F0: op_3F1: op_3F2: op_3F3: op_3F4: op_3F5: op_3F6: op_3F7:
    op_3F8: op_3F9: op_3FA: op_3FB: op_3FC: op_3FD: op_3FE: op_3FF:
        FAULT(6);

next_instruction:
    // Lowers the count and carries on while it is still zero or more, which is the expected case.
    // Going to decode rather than restart keeps the code window and the deferred flags, so
    // straight-line code avoids that setup.
    if (__builtin_expect(--CPU_SliceCycles >= 0, 1)) goto decode;

leave:
    // Writes back what the loop kept elsewhere: the position in d becomes EIP and the deferred
    // flags are folded into CPU_State.flags. A handler that has already put a new EIP in CPU_State
    // must not come here without passing through restart, which loads that EIP into d.
    CPU_State.eip = CurrentEip(d);
    FLAGS_Resolve();
    return CORE_Leave(0);
}
