// The normal decoder core: fetches, decodes and runs guest instructions until
// the slice is spent or an event ends it early. One switch over the dispatch
// index (opcode + 100h after 0Fh + 200h with a 32-bit operand size).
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

bool TRAP_SkipFlag = false;

void CPU_NormalCoreInit() {}

CodeFetch CODE_FetchMiss(uint32_t address, uint32_t width) {
    uint32_t v;
    if (width == 1) v = MEM_LoadByte(address);
    else if (width == 2) v = MEM_LoadWord(address);
    else v = MEM_LoadDword(address);
    // After the access the page is bound (the access may have bound it).
    return {v, PAGING_State.read[address >> 12]};
}


// Dispatch cases for both operand sizes with one implementation, or each.
#define CASE_B(op) case (op): case (op) + 0x200
#define CASE_W(op) case (op)
#define CASE_D(op) case (op) + 0x200
#define CASE_0F_B(op) case 0x100 + (op): case 0x300 + (op)
#define CASE_0F_W(op) case 0x100 + (op)
#define CASE_0F_D(op) case 0x300 + (op)

#define NEXT goto next_instruction
#define IO_NEXT                 \
    do {                        \
        CodeWindowReset(d);     \
        goto next_instruction;  \
    } while (0)
#define FAULT(n)            \
    do {                    \
        CORE_RaiseFault(d.instruction_start, d.cs_base, (n)); \
        goto restart;       \
    } while (0)
#define SEG_LOAD(seg, value)                          \
    do {                                              \
        if (CPU_SetSegGeneral(static_cast<SegIndex>(seg), (value))) {      \
            CORE_DeliverSegmentFault(d.instruction_start, d.cs_base);                   \
            goto restart;                             \
        }                                             \
    } while (0)

#define STRING_OP(op, size)                                                                     \
    d.next = CPU_NormalStringOp({d.prefixes, d.override_base, d.repeat_zero, d.instruction_start, d.next}, \
                                (op), (size));                                                  \
    NEXT

#define ALU_BLOCK(base, OP)                                           \
    CASE_B(base + 0) : Op_EG<OP, uint8_t>(d); NEXT;                   \
    CASE_W(base + 1) : Op_EG<OP, uint16_t>(d); NEXT;                  \
    CASE_D(base + 1) : Op_EG<OP, uint32_t>(d); NEXT;                  \
    CASE_B(base + 2) : Op_GE<OP, uint8_t>(d); NEXT;                   \
    CASE_W(base + 3) : Op_GE<OP, uint16_t>(d); NEXT;                  \
    CASE_D(base + 3) : Op_GE<OP, uint32_t>(d); NEXT;                  \
    CASE_B(base + 4) : Op_AI<OP, uint8_t>(d); NEXT;                   \
    CASE_W(base + 5) : Op_AI<OP, uint16_t>(d); NEXT;                  \
    CASE_D(base + 5) : Op_AI<OP, uint32_t>(d); NEXT

int32_t CPU_NormalCore() {
    CoreDecodeState d;
    uint32_t opcode;
    d.override_base = 0;
    d.repeat_zero = 0;

restart:
    CodeWindowReset(d);
    d.default_index = CPU_State.code32 ? 0x200 : 0;
    d.default_prefixes = CPU_State.code32 ? PREFIX_ADDR32 : 0;
    d.cs_base = CPU_State.seg_base[SEG_CS];
    CORE_EnterSegment(d.cs_base);
    {
        const int32_t old = CPU_SliceCycles;
        CPU_SliceCycles = old - 1;
        FLAGS_Deferred.type = FT_NONE;
        d.next = d.cs_base + CPU_State.eip;
        if (old <= 0) goto leave;
    }

decode:
    d.opcode_index = d.default_index;
    d.prefixes = d.default_prefixes;
    d.instruction_start = d.next;
    CPU_Instruction.start = d.next;

fetch_opcode:
    opcode = Fetchb(d);
    switch ((d.opcode_index + opcode) & 0x3FF) {
    // ---- Arithmetic and logic ----
    ALU_BLOCK(0x00, ALU_ADD);
    ALU_BLOCK(0x08, ALU_OR);
    ALU_BLOCK(0x10, ALU_ADC);
    ALU_BLOCK(0x18, ALU_SBB);
    ALU_BLOCK(0x20, ALU_AND);
    ALU_BLOCK(0x28, ALU_SUB);
    ALU_BLOCK(0x30, ALU_XOR);
    ALU_BLOCK(0x38, ALU_CMP);

    // ---- Segment pushes and pops ----
    CASE_W(0x06): CPU_PushWord(CPU_State.seg_value[SEG_ES]); NEXT;
    CASE_D(0x06): CPU_PushDword(CPU_State.seg_value[SEG_ES] & 0xFFFF); NEXT;
    CASE_W(0x0E): CPU_PushWord(CPU_State.seg_value[SEG_CS]); NEXT;
    CASE_D(0x0E): CPU_PushDword(CPU_State.seg_value[SEG_CS] & 0xFFFF); NEXT;
    CASE_W(0x16): CPU_PushWord(CPU_State.seg_value[SEG_SS]); NEXT;
    CASE_D(0x16): CPU_PushDword(CPU_State.seg_value[SEG_SS] & 0xFFFF); NEXT;
    CASE_W(0x1E): CPU_PushWord(CPU_State.seg_value[SEG_DS]); NEXT;
    CASE_D(0x1E): CPU_PushDword(CPU_State.seg_value[SEG_DS] & 0xFFFF); NEXT;
    CASE_0F_W(0xA0): CPU_PushWord(CPU_State.seg_value[SEG_FS]); NEXT;
    CASE_0F_D(0xA0): CPU_PushDword(CPU_State.seg_value[SEG_FS] & 0xFFFF); NEXT;
    CASE_0F_W(0xA8): CPU_PushWord(CPU_State.seg_value[SEG_GS]); NEXT;
    CASE_0F_D(0xA8): CPU_PushDword(CPU_State.seg_value[SEG_GS] & 0xFFFF); NEXT;

    CASE_B(0x07): CASE_B(0x17): CASE_B(0x1F): CASE_0F_B(0xA1): CASE_0F_B(0xA9): {
        uint32_t seg;
        switch (opcode) {
        case 0x07: seg = SEG_ES; break;
        case 0x17: seg = SEG_SS; break;
        case 0x1F: seg = SEG_DS; break;
        case 0xA1: seg = SEG_FS; break;
        default: seg = SEG_GS; break;
        }
        const bool loaded = (d.opcode_index & 0x200) ? Op_PopSegment<uint32_t>(seg) : Op_PopSegment<uint16_t>(seg);
        if (!loaded) {
            CORE_DeliverSegmentFault(d.instruction_start, d.cs_base);
            goto restart;
        }
        NEXT;
    }

    // ---- Prefixes ----
    CASE_B(0x26): d.override_base = CPU_State.seg_base[SEG_ES]; d.prefixes |= PREFIX_SEG; goto fetch_opcode;
    CASE_B(0x2E): d.override_base = CPU_State.seg_base[SEG_CS]; d.prefixes |= PREFIX_SEG; goto fetch_opcode;
    CASE_B(0x36): d.override_base = CPU_State.seg_base[SEG_SS]; d.prefixes |= PREFIX_SEG; goto fetch_opcode;
    CASE_B(0x3E): d.override_base = CPU_State.seg_base[SEG_DS]; d.prefixes |= PREFIX_SEG; goto fetch_opcode;
    CASE_B(0x64): d.override_base = CPU_State.seg_base[SEG_FS]; d.prefixes |= PREFIX_SEG; goto fetch_opcode;
    CASE_B(0x65): d.override_base = CPU_State.seg_base[SEG_GS]; d.prefixes |= PREFIX_SEG; goto fetch_opcode;
    CASE_B(0x66): d.opcode_index = d.default_index ^ 0x200; goto fetch_opcode;
    CASE_B(0x67):
        d.prefixes = (d.prefixes & ~PREFIX_ADDR32) | ((d.default_prefixes & PREFIX_ADDR32) ^ PREFIX_ADDR32);
        goto fetch_opcode;
    CASE_B(0xF2): d.repeat_zero = 0; d.prefixes |= PREFIX_REP; goto fetch_opcode;
    CASE_B(0xF3): d.repeat_zero = 1; d.prefixes |= PREFIX_REP; goto fetch_opcode;
    CASE_B(0xF0): goto fetch_opcode;  // LOCK: an ignored prefix
    CASE_B(0x0F): d.opcode_index |= 0x100; goto fetch_opcode;

    // ---- Decimal adjust ----
    CASE_B(0x27): ALU_Daa(); NEXT;
    CASE_B(0x2F): ALU_Das(); NEXT;
    CASE_B(0x37): ALU_Aaa(); NEXT;
    CASE_B(0x3F): ALU_Aas(); NEXT;
    CASE_B(0xD4): if (!ALU_Aam(Fetchb(d))) FAULT(0); NEXT;
    CASE_B(0xD5): ALU_Aad(Fetchb(d)); NEXT;

    // ---- INC, DEC, PUSH, POP of general registers ----
    CASE_W(0x40): CASE_W(0x41): CASE_W(0x42): CASE_W(0x43):
    CASE_W(0x44): CASE_W(0x45): CASE_W(0x46): CASE_W(0x47):
        Op_IncReg<uint16_t>(opcode & 7); NEXT;
    CASE_D(0x40): CASE_D(0x41): CASE_D(0x42): CASE_D(0x43):
    CASE_D(0x44): CASE_D(0x45): CASE_D(0x46): CASE_D(0x47):
        Op_IncReg<uint32_t>(opcode & 7); NEXT;
    CASE_W(0x48): CASE_W(0x49): CASE_W(0x4A): CASE_W(0x4B):
    CASE_W(0x4C): CASE_W(0x4D): CASE_W(0x4E): CASE_W(0x4F):
        Op_DecReg<uint16_t>(opcode & 7); NEXT;
    CASE_D(0x48): CASE_D(0x49): CASE_D(0x4A): CASE_D(0x4B):
    CASE_D(0x4C): CASE_D(0x4D): CASE_D(0x4E): CASE_D(0x4F):
        Op_DecReg<uint32_t>(opcode & 7); NEXT;
    CASE_W(0x50): CASE_W(0x51): CASE_W(0x52): CASE_W(0x53):
    CASE_W(0x54): CASE_W(0x55): CASE_W(0x56): CASE_W(0x57):
        CPU_PushWord(CPU_State.regs[opcode & 7]); NEXT;
    CASE_D(0x50): CASE_D(0x51): CASE_D(0x52): CASE_D(0x53):
    CASE_D(0x54): CASE_D(0x55): CASE_D(0x56): CASE_D(0x57):
        CPU_PushDword(CPU_State.regs[opcode & 7]); NEXT;
    CASE_W(0x58): CASE_W(0x59): CASE_W(0x5A): CASE_W(0x5B):
    CASE_W(0x5C): CASE_W(0x5D): CASE_W(0x5E): CASE_W(0x5F): {
        const uint32_t n = opcode & 7;
        const uint16_t v = CPU_PopWord();
        CPU_SetWord(n, v);
        NEXT;
    }
    CASE_D(0x58): CASE_D(0x59): CASE_D(0x5A): CASE_D(0x5B):
    CASE_D(0x5C): CASE_D(0x5D): CASE_D(0x5E): CASE_D(0x5F): {
        const uint32_t n = opcode & 7;
        const uint32_t v = CPU_PopDword();
        CPU_State.regs[n] = v;
        NEXT;
    }

    // ---- PUSHA, POPA, BOUND, ARPL ----
    CASE_W(0x60): Op_Pusha<uint16_t>(); NEXT;
    CASE_D(0x60): Op_Pusha<uint32_t>(); NEXT;
    CASE_W(0x61): Op_Popa<uint16_t>(); NEXT;
    CASE_D(0x61): Op_Popa<uint32_t>(); NEXT;
    CASE_W(0x62): {
        const uint8_t rm = Fetchb(d);
        if (rm >= 0xC0) FAULT(6);
        const uint32_t a = EA_Decode(d, rm);
        if (Op_OutOfBounds<uint16_t>(CPU_GetWord((rm >> 3) & 7), MEM_LoadWord(a), MEM_LoadWord(a + 2))) FAULT(5);
        NEXT;
    }
    CASE_D(0x62): {
        const uint8_t rm = Fetchb(d);
        if (rm >= 0xC0) FAULT(6);
        const uint32_t a = EA_Decode(d, rm);
        if (Op_OutOfBounds<uint32_t>(CPU_State.regs[(rm >> 3) & 7], MEM_LoadDword(a), MEM_LoadDword(a + 4))) FAULT(5);
        NEXT;
    }
    CASE_B(0x63): {
        if (!CPU_State.pmode || (CPU_State.flags & FLAG_VM)) FAULT(6);
        const uint8_t rm = Fetchb(d);
        Op_Arpl(rm, rm < 0xC0 ? EA_Decode(d, rm) : 0);
        NEXT;
    }

    // ---- PUSH immediate, IMUL immediate ----
    CASE_W(0x68): CPU_PushWord(Fetchw(d)); NEXT;
    CASE_D(0x68): CPU_PushDword(Fetchd(d)); NEXT;
    CASE_W(0x6A): CPU_PushWord(static_cast<uint32_t>(static_cast<int8_t>(Fetchb(d)))); NEXT;
    CASE_D(0x6A): CPU_PushDword(static_cast<uint32_t>(static_cast<int8_t>(Fetchb(d)))); NEXT;
    CASE_W(0x69): Op_Imul3<uint16_t, uint16_t>(d); NEXT;
    CASE_D(0x69): Op_Imul3<uint32_t, uint32_t>(d); NEXT;
    CASE_W(0x6B): Op_Imul3<uint16_t, uint8_t>(d); NEXT;
    CASE_D(0x6B): Op_Imul3<uint32_t, uint8_t>(d); NEXT;

    // ---- String instructions ----
    CASE_B(0x6C): CodeWindowReset(d); STRING_OP(STR_INS, 1);
    CASE_W(0x6D): CodeWindowReset(d); STRING_OP(STR_INS, 2);
    CASE_D(0x6D): CodeWindowReset(d); STRING_OP(STR_INS, 4);
    CASE_B(0x6E): CodeWindowReset(d); STRING_OP(STR_OUTS, 1);
    CASE_W(0x6F): CodeWindowReset(d); STRING_OP(STR_OUTS, 2);
    CASE_D(0x6F): CodeWindowReset(d); STRING_OP(STR_OUTS, 4);
    CASE_B(0xA4): STRING_OP(STR_MOVS, 1);
    CASE_W(0xA5): STRING_OP(STR_MOVS, 2);
    CASE_D(0xA5): STRING_OP(STR_MOVS, 4);
    CASE_B(0xA6): STRING_OP(STR_CMPS, 1);
    CASE_W(0xA7): STRING_OP(STR_CMPS, 2);
    CASE_D(0xA7): STRING_OP(STR_CMPS, 4);
    CASE_B(0xAA): STRING_OP(STR_STOS, 1);
    CASE_W(0xAB): STRING_OP(STR_STOS, 2);
    CASE_D(0xAB): STRING_OP(STR_STOS, 4);
    CASE_B(0xAC): STRING_OP(STR_LODS, 1);
    CASE_W(0xAD): STRING_OP(STR_LODS, 2);
    CASE_D(0xAD): STRING_OP(STR_LODS, 4);
    CASE_B(0xAE): STRING_OP(STR_SCAS, 1);
    CASE_W(0xAF): STRING_OP(STR_SCAS, 2);
    CASE_D(0xAF): STRING_OP(STR_SCAS, 4);

    // ---- Conditional jumps (one case per condition, so each folds) ----
#define JCC_CASES(n)                                                                          \
    CASE_W(0x70 + n) : {                                                                      \
        const uint32_t disp = static_cast<uint32_t>(static_cast<int8_t>(Fetchb(d)));          \
        if (CPU_Condition(n)) JumpRel(d, disp, false);                                        \
        NEXT;                                                                                 \
    }                                                                                         \
    CASE_D(0x70 + n) : {                                                                      \
        const uint32_t disp = static_cast<uint32_t>(static_cast<int8_t>(Fetchb(d)));          \
        if (CPU_Condition(n)) JumpRel(d, disp, true);                                         \
        NEXT;                                                                                 \
    }                                                                                         \
    CASE_0F_W(0x80 + n) : {                                                                   \
        const uint32_t disp = static_cast<uint32_t>(static_cast<int16_t>(Fetchw(d)));         \
        if (CPU_Condition(n)) JumpRel(d, disp, false);                                        \
        NEXT;                                                                                 \
    }                                                                                         \
    CASE_0F_D(0x80 + n) : {                                                                   \
        const uint32_t disp = Fetchd(d);                                                      \
        if (CPU_Condition(n)) JumpRel(d, disp, true);                                         \
        NEXT;                                                                                 \
    }
    JCC_CASES(0x0) JCC_CASES(0x1) JCC_CASES(0x2) JCC_CASES(0x3)
    JCC_CASES(0x4) JCC_CASES(0x5) JCC_CASES(0x6) JCC_CASES(0x7)
    JCC_CASES(0x8) JCC_CASES(0x9) JCC_CASES(0xA) JCC_CASES(0xB)
    JCC_CASES(0xC) JCC_CASES(0xD) JCC_CASES(0xE) JCC_CASES(0xF)
#undef JCC_CASES

    // ---- Group 1, TEST, XCHG, MOV ----
    CASE_B(0x80): CASE_B(0x82): Op_Grp1<uint8_t, uint8_t>(d); NEXT;
    CASE_W(0x81): Op_Grp1<uint16_t, uint16_t>(d); NEXT;
    CASE_D(0x81): Op_Grp1<uint32_t, uint32_t>(d); NEXT;
    CASE_W(0x83): Op_Grp1<uint16_t, uint8_t>(d); NEXT;
    CASE_D(0x83): Op_Grp1<uint32_t, uint8_t>(d); NEXT;
    CASE_B(0x84): Op_TestEG<uint8_t>(d); NEXT;
    CASE_W(0x85): Op_TestEG<uint16_t>(d); NEXT;
    CASE_D(0x85): Op_TestEG<uint32_t>(d); NEXT;
    CASE_B(0x86): Op_XchgEG<uint8_t>(d); NEXT;
    CASE_W(0x87): Op_XchgEG<uint16_t>(d); NEXT;
    CASE_D(0x87): Op_XchgEG<uint32_t>(d); NEXT;
    CASE_B(0x88): Op_MovEG<uint8_t>(d); NEXT;
    CASE_W(0x89): Op_MovEG<uint16_t>(d); NEXT;
    CASE_D(0x89): Op_MovEG<uint32_t>(d); NEXT;
    CASE_B(0x8A): Op_MovGE<uint8_t>(d); NEXT;
    CASE_W(0x8B): Op_MovGE<uint16_t>(d); NEXT;
    CASE_D(0x8B): Op_MovGE<uint32_t>(d); NEXT;

    CASE_W(0x8C): CASE_D(0x8C): {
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
    CASE_W(0x8D): CASE_D(0x8D): {
        const uint8_t rm = Fetchb(d);
        if (rm >= 0xC0) FAULT(6);
        const uint32_t off = EA_Offset(d, rm);
        if (d.opcode_index & 0x200) CPU_State.regs[(rm >> 3) & 7] = off;
        else CPU_SetWord((rm >> 3) & 7, off);
        NEXT;
    }
    CASE_W(0x8E): CASE_D(0x8E): {
        const uint8_t rm = Fetchb(d);
        const uint32_t seg = (rm >> 3) & 7;
        if (seg == SEG_CS || seg > 5) FAULT(6);
        const uint32_t sel = rm >= 0xC0 ? CPU_GetWord(rm & 7) : MEM_LoadWord(EA_Decode(d, rm));
        if (seg == SEG_SS) CPU_SliceCycles += 1;  // the next instruction runs before any interrupt
        SEG_LOAD(seg, sel);
        NEXT;
    }
    // POP r/m: the pop comes before the address, so an ESP-based address
    // sees the incremented ESP; only reg field 0 is defined.
    CASE_W(0x8F): {
        const uint8_t rm = Fetchb(d);
        if (rm & 0x38) FAULT(6);
        const uint16_t v = CPU_PopWord();
        if (rm >= 0xC0) CPU_SetWord(rm & 7, v);
        else MEM_StoreWord(EA_Decode(d, rm), v);
        NEXT;
    }
    CASE_D(0x8F): {
        const uint8_t rm = Fetchb(d);
        if (rm & 0x38) FAULT(6);
        const uint32_t v = CPU_PopDword();
        if (rm >= 0xC0) CPU_State.regs[rm & 7] = v;
        else MEM_StoreDword(EA_Decode(d, rm), v);
        NEXT;
    }

    // ---- XCHG with AX, NOP, conversions ----
    CASE_B(0x90): NEXT;
    CASE_W(0x91): CASE_W(0x92): CASE_W(0x93): CASE_W(0x94):
    CASE_W(0x95): CASE_W(0x96): CASE_W(0x97): {
        const uint32_t n = opcode & 7;
        const uint16_t t = CPU_GetWord(n);
        CPU_SetWord(n, reg_ax());
        set_ax(t);
        NEXT;
    }
    CASE_D(0x91): CASE_D(0x92): CASE_D(0x93): CASE_D(0x94):
    CASE_D(0x95): CASE_D(0x96): CASE_D(0x97): {
        const uint32_t n = opcode & 7;
        const uint32_t t = CPU_State.regs[n];
        CPU_State.regs[n] = reg_eax();
        reg_eax() = t;
        NEXT;
    }
    CASE_W(0x98): set_ax(static_cast<uint32_t>(static_cast<int8_t>(reg_al()))); NEXT;
    CASE_D(0x98): reg_eax() = static_cast<uint32_t>(static_cast<int16_t>(reg_ax())); NEXT;
    CASE_W(0x99): set_dx((reg_ax() & 0x8000) ? 0xFFFF : 0); NEXT;
    CASE_D(0x99): reg_edx() = (reg_eax() & 0x80000000u) ? 0xFFFFFFFFu : 0; NEXT;

    // ---- Far CALL / JMP immediate ----
    CASE_W(0x9A): CASE_D(0x9A): CASE_W(0xEA): CASE_D(0xEA): {
        const bool op32 = (d.opcode_index & 0x200) != 0;
        const bool call = opcode == 0x9A;
        const uint32_t offset = op32 ? Fetchd(d) : Fetchw(d);
        const uint32_t selector = Fetchw(d);
        SyncState(d);
        if (call) CPU_FarCall(op32, selector, offset, Length(d));
        else CPU_FarJump(op32, selector, offset, Length(d));
        goto restart;
    }
    CASE_B(0x9B): NEXT;  // WAIT

    // ---- PUSHF, POPF, SAHF, LAHF ----
    CASE_W(0x9C): CPU_PushWord(FLAGS_Resolve()); NEXT;
    CASE_D(0x9C): CPU_PushDword(FLAGS_Resolve()); NEXT;
    CASE_W(0x9D): CASE_D(0x9D): {
        if (PopfFaults()) FAULT(13);
        if (d.opcode_index & 0x200) Op_Popf<uint32_t>();
        else Op_Popf<uint16_t>();
        if (CPU_State.flags & FLAG_TF) {
            CPU_CoreFunction = CPU_TrapCore;
            goto leave;
        }
        if ((CPU_State.flags & FLAG_IF) && PIC_PendingMask) goto leave;
        NEXT;
    }
    CASE_B(0x9E): ALU_Sahf(); NEXT;
    CASE_B(0x9F): ALU_Lahf(); NEXT;

    // ---- MOV with a direct offset ----
    CASE_B(0xA0): {
        const uint32_t off = (d.prefixes & PREFIX_ADDR32) ? Fetchd(d) : Fetchw(d);
        set_al(MEM_LoadByte(EA_Base(d, false) + off));
        NEXT;
    }
    CASE_W(0xA1): {
        const uint32_t off = (d.prefixes & PREFIX_ADDR32) ? Fetchd(d) : Fetchw(d);
        set_ax(MEM_LoadWord(EA_Base(d, false) + off));
        NEXT;
    }
    CASE_D(0xA1): {
        const uint32_t off = (d.prefixes & PREFIX_ADDR32) ? Fetchd(d) : Fetchw(d);
        reg_eax() = MEM_LoadDword(EA_Base(d, false) + off);
        NEXT;
    }
    CASE_B(0xA2): {
        const uint32_t off = (d.prefixes & PREFIX_ADDR32) ? Fetchd(d) : Fetchw(d);
        MEM_StoreByte(EA_Base(d, false) + off, reg_al());
        NEXT;
    }
    CASE_W(0xA3): {
        const uint32_t off = (d.prefixes & PREFIX_ADDR32) ? Fetchd(d) : Fetchw(d);
        MEM_StoreWord(EA_Base(d, false) + off, reg_ax());
        NEXT;
    }
    CASE_D(0xA3): {
        const uint32_t off = (d.prefixes & PREFIX_ADDR32) ? Fetchd(d) : Fetchw(d);
        MEM_StoreDword(EA_Base(d, false) + off, reg_eax());
        NEXT;
    }
    CASE_B(0xA8): ALU_Test<uint8_t>(reg_al(), Fetchb(d)); NEXT;
    CASE_W(0xA9): ALU_Test<uint16_t>(reg_ax(), Fetchw(d)); NEXT;
    CASE_D(0xA9): ALU_Test<uint32_t>(reg_eax(), Fetchd(d)); NEXT;

    // ---- MOV register, immediate ----
    CASE_B(0xB0): CASE_B(0xB1): CASE_B(0xB2): CASE_B(0xB3):
    CASE_B(0xB4): CASE_B(0xB5): CASE_B(0xB6): CASE_B(0xB7): {
        const uint32_t n = opcode & 7;
        CPU_SetByte(n, Fetchb(d));
        NEXT;
    }
    CASE_W(0xB8): CASE_W(0xB9): CASE_W(0xBA): CASE_W(0xBB):
    CASE_W(0xBC): CASE_W(0xBD): CASE_W(0xBE): CASE_W(0xBF): {
        const uint32_t n = opcode & 7;
        CPU_SetWord(n, Fetchw(d));
        NEXT;
    }
    CASE_D(0xB8): CASE_D(0xB9): CASE_D(0xBA): CASE_D(0xBB):
    CASE_D(0xBC): CASE_D(0xBD): CASE_D(0xBE): CASE_D(0xBF): {
        const uint32_t n = opcode & 7;
        CPU_State.regs[n] = Fetchd(d);
        NEXT;
    }

    // ---- Group 2 shifts ----
    CASE_B(0xC0): Op_Grp2<uint8_t, 0>(d); NEXT;
    CASE_W(0xC1): Op_Grp2<uint16_t, 0>(d); NEXT;
    CASE_D(0xC1): Op_Grp2<uint32_t, 0>(d); NEXT;
    CASE_B(0xD0): Op_Grp2<uint8_t, 1>(d); NEXT;
    CASE_W(0xD1): Op_Grp2<uint16_t, 1>(d); NEXT;
    CASE_D(0xD1): Op_Grp2<uint32_t, 1>(d); NEXT;
    CASE_B(0xD2): Op_Grp2<uint8_t, 2>(d); NEXT;
    CASE_W(0xD3): Op_Grp2<uint16_t, 2>(d); NEXT;
    CASE_D(0xD3): Op_Grp2<uint32_t, 2>(d); NEXT;

    // ---- Near returns ----
    CASE_W(0xC2): {
        const uint32_t bytes = Fetchw(d);
        JumpTo(d, Op_RetImm<uint16_t>(bytes), true);
        NEXT;
    }
    CASE_D(0xC2): {
        const uint32_t bytes = Fetchw(d);
        JumpTo(d, Op_RetImm<uint32_t>(bytes), true);
        NEXT;
    }
    CASE_W(0xC3): JumpTo(d, CPU_PopWord(), true); NEXT;
    CASE_D(0xC3): JumpTo(d, CPU_PopDword(), true); NEXT;

    // ---- LES, LDS, LSS, LFS, LGS ----
    CASE_W(0xC4): CASE_D(0xC4): CASE_W(0xC5): CASE_D(0xC5):
    CASE_0F_W(0xB2): CASE_0F_D(0xB2): CASE_0F_W(0xB4): CASE_0F_D(0xB4):
    CASE_0F_W(0xB5): CASE_0F_D(0xB5): {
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
        const uint32_t selector = MEM_LoadWord(a + (op32 ? 4 : 2));
        SEG_LOAD(seg, selector);
        if (op32) CPU_State.regs[(rm >> 3) & 7] = offset;
        else CPU_SetWord((rm >> 3) & 7, offset);
        NEXT;
    }
    CASE_B(0xC6): if (!Op_MovEI<uint8_t>(d)) FAULT(6); NEXT;
    CASE_W(0xC7): if (!Op_MovEI<uint16_t>(d)) FAULT(6); NEXT;
    CASE_D(0xC7): if (!Op_MovEI<uint32_t>(d)) FAULT(6); NEXT;

    // ---- ENTER, LEAVE ----
    CASE_W(0xC8): CASE_D(0xC8): {
        const uint32_t bytes = Fetchw(d);
        const uint32_t level = Fetchb(d);
        if (d.opcode_index & 0x200) Op_Enter<uint32_t>(bytes, level);
        else Op_Enter<uint16_t>(bytes, level);
        NEXT;
    }
    CASE_W(0xC9): Op_Leave<uint16_t>(); NEXT;
    CASE_D(0xC9): Op_Leave<uint32_t>(); NEXT;

    // ---- Far returns, interrupts, IRET ----
    CASE_W(0xCA): CASE_D(0xCA): {
        const uint32_t bytes = Fetchw(d);
        SyncState(d);
        CPU_FarReturn((d.opcode_index & 0x200) != 0, bytes, Length(d));
        goto restart;
    }
    CASE_W(0xCB): CASE_D(0xCB):
        SyncState(d);
        CPU_FarReturn((d.opcode_index & 0x200) != 0, 0, Length(d));
        goto restart;
    CASE_B(0xCC):
        SyncState(d);
        CPU_EnterInterrupt(3, CPU_INT_SOFTWARE | CPU_INT_NO_IOPL, Length(d));
        TRAP_SkipFlag = true;
        goto restart;
    CASE_B(0xCD): {
        const uint32_t vector = Fetchb(d);
        SyncState(d);
        CPU_EnterInterrupt(vector, CPU_INT_SOFTWARE, Length(d));
        TRAP_SkipFlag = true;
        goto restart;
    }
    CASE_B(0xCE):
        if (!get_OF()) NEXT;
        SyncState(d);
        CPU_EnterInterrupt(4, CPU_INT_SOFTWARE | CPU_INT_NO_IOPL, Length(d));
        TRAP_SkipFlag = true;
        goto restart;
    CASE_W(0xCF): {
        SyncState(d);
        CPU_InterruptReturn(false, Length(d));
        if ((CPU_State.flags & FLAG_IF) && PIC_PendingMask) return CORE_Leave(0);
        if (CPU_State.flags & FLAG_TF) {
            CPU_CoreFunction = CPU_TrapCore;
            return CORE_Leave(0);
        }
        goto restart;
    }
    CASE_D(0xCF): {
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
    CASE_B(0xD6): set_al(get_CF() ? 0xFF : 0); NEXT;
    CASE_B(0xD7): Op_Xlat(EA_Base(d, false), (d.prefixes & PREFIX_ADDR32) != 0); NEXT;
    CASE_B(0xD8): CASE_B(0xD9): CASE_B(0xDA): CASE_B(0xDB):
    CASE_B(0xDC): CASE_B(0xDD): CASE_B(0xDE): CASE_B(0xDF): {
        const uint32_t esc = opcode & 7;
        const uint8_t rm = Fetchb(d);
        Op_FpuEscape(esc, rm, rm < 0xC0 ? EA_Decode(d, rm) : 0);
        NEXT;
    }

    // ---- LOOP, JCXZ ----
    CASE_B(0xE0): CASE_B(0xE1): CASE_B(0xE2): CASE_B(0xE3): {
        const uint32_t op = opcode;
        const uint32_t disp = static_cast<uint32_t>(static_cast<int8_t>(Fetchb(d)));
        if (Op_LoopTaken(op, (d.prefixes & PREFIX_ADDR32) != 0)) JumpRel(d, disp, (d.opcode_index & 0x200) != 0);
        NEXT;
    }

    // ---- Port I/O (a device may remap memory: the code window goes) ----
    CASE_B(0xE4): set_al(IO_ReadB(Fetchb(d))); IO_NEXT;
    CASE_W(0xE5): set_ax(IO_ReadW(Fetchb(d))); IO_NEXT;
    CASE_D(0xE5): reg_eax() = IO_ReadD(Fetchb(d)); IO_NEXT;
    CASE_B(0xE6): IO_WriteB(Fetchb(d), reg_al()); IO_NEXT;
    CASE_W(0xE7): IO_WriteW(Fetchb(d), reg_ax()); IO_NEXT;
    CASE_D(0xE7): IO_WriteD(Fetchb(d), reg_eax()); IO_NEXT;
    CASE_B(0xEC): set_al(IO_ReadB(reg_dx())); IO_NEXT;
    CASE_W(0xED): set_ax(IO_ReadW(reg_dx())); IO_NEXT;
    CASE_D(0xED): reg_eax() = IO_ReadD(reg_dx()); IO_NEXT;
    CASE_B(0xEE): IO_WriteB(reg_dx(), reg_al()); IO_NEXT;
    CASE_W(0xEF): IO_WriteW(reg_dx(), reg_ax()); IO_NEXT;
    CASE_D(0xEF): IO_WriteD(reg_dx(), reg_eax()); IO_NEXT;

    // ---- Near CALL and JMP ----
    CASE_W(0xE8): {
        const uint32_t disp = static_cast<uint32_t>(static_cast<int16_t>(Fetchw(d)));
        CPU_PushWord(CurrentEip(d));
        JumpRel(d, disp, false);
        NEXT;
    }
    CASE_D(0xE8): {
        const uint32_t disp = Fetchd(d);
        CPU_PushDword(CurrentEip(d));
        JumpRel(d, disp, true);
        NEXT;
    }
    CASE_W(0xE9): {
        const uint32_t disp = static_cast<uint32_t>(static_cast<int16_t>(Fetchw(d)));
        JumpRel(d, disp, false);
        NEXT;
    }
    CASE_D(0xE9): {
        const uint32_t disp = Fetchd(d);
        JumpRel(d, disp, true);
        NEXT;
    }
    CASE_W(0xEB): CASE_D(0xEB): {
        const uint32_t disp = static_cast<uint32_t>(static_cast<int8_t>(Fetchb(d)));
        JumpRel(d, disp, (d.opcode_index & 0x200) != 0);
        NEXT;
    }

    // ---- HLT, CMC, group 3, flag instructions ----
    CASE_B(0xF4):
        SyncState(d);
        CPU_Halt(Length(d));
        return CORE_Leave(0);
    CASE_B(0xF5): FLAGS_Resolve(); CPU_State.flags ^= FLAG_CF; NEXT;
    CASE_B(0xF6): if (!Op_Grp3<uint8_t>(d)) FAULT(0); NEXT;
    CASE_W(0xF7): if (!Op_Grp3<uint16_t>(d)) FAULT(0); NEXT;
    CASE_D(0xF7): if (!Op_Grp3<uint32_t>(d)) FAULT(0); NEXT;
    CASE_B(0xF8): FLAGS_Resolve(); CPU_State.flags &= ~FLAG_CF; NEXT;
    CASE_B(0xF9): FLAGS_Resolve(); CPU_State.flags |= FLAG_CF; NEXT;
    CASE_B(0xFA):
        SyncState(d);
        if (CPU_ClearIF(Length(d))) goto restart;
        NEXT;
    CASE_B(0xFB):
        SyncState(d);
        if (CPU_SetIF(Length(d))) goto restart;
        if (PIC_PendingMask) goto leave;
        NEXT;
    CASE_B(0xFC): CPU_State.flags &= ~FLAG_DF; CPU_State.string_step = 1; NEXT;
    CASE_B(0xFD): CPU_State.flags |= FLAG_DF; CPU_State.string_step = -1; NEXT;

    // ---- Group 4: INC/DEC byte, the callback opcode ----
    CASE_B(0xFE): {
        const uint8_t rm = Fetchb(d);
        const uint32_t op = (rm >> 3) & 7;
        if (op == 7) {
            const uint32_t number = MEM_LoadWord(d.next);
            d.next += 2;
            // Only numbers with a handler reach the host.
            if (!CALLBACK_IsRegistered(number)) FAULT(6);
            SyncState(d);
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
    CASE_W(0xFF): CASE_D(0xFF): {
        const bool op32 = (d.opcode_index & 0x200) != 0;
        const uint8_t rm = Fetchb(d);
        const uint32_t op = (rm >> 3) & 7;
        if (op == 7) FAULT(6);
        if ((op == 3 || op == 5) && rm >= 0xC0) FAULT(6);
        uint32_t a = 0;
        uint32_t v;
        if (rm >= 0xC0) {
            v = op32 ? CPU_State.regs[rm & 7] : CPU_GetWord(rm & 7);
        } else {
            a = EA_Decode(d, rm);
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
    CASE_0F_B(0x00): {
        const uint8_t rm = Fetchb(d);
        if (((rm >> 3) & 7) >= 6) FAULT(6);
        Op_Group6(rm, rm < 0xC0 ? EA_Decode(d, rm) : 0);
        NEXT;
    }
    // ---- Group 7: SGDT, SIDT, LGDT, LIDT, SMSW, LMSW, INVLPG ----
    CASE_0F_B(0x01): {
        const uint8_t rm = Fetchb(d);
        switch (Op_Group7(rm, rm < 0xC0 ? EA_Decode(d, rm) : 0, (d.opcode_index & 0x200) != 0)) {
        case SYS_CR0_CHANGED: goto leave;
        case SYS_MAPPING: CodeWindowReset(d); NEXT;
        default: NEXT;
        }
    }
    // ---- LAR, LSL ----
    CASE_0F_B(0x02): CASE_0F_B(0x03): {
        const bool lar = opcode == 0x02;
        const uint8_t rm = Fetchb(d);
        FLAGS_Resolve();
        const uint32_t sel = rm >= 0xC0 ? CPU_GetWord(rm & 7) : MEM_LoadWord(EA_Decode(d, rm));
        Op_AccessOrLimit(lar, sel, (rm >> 3) & 7, (d.opcode_index & 0x200) != 0);
        NEXT;
    }
    CASE_0F_B(0x06): NEXT;  // CLTS
    // ---- MOV to and from control and debug registers ----
    CASE_0F_B(0x20): CASE_0F_B(0x22): {
        const bool to_cr = opcode == 0x22;
        const uint8_t rm = Fetchb(d);
        if (rm < 0xC0) {
            EA_Decode(d, rm);
            NEXT;
        }
        const uint32_t cr = (rm >> 3) & 7;
        if (to_cr) {
            CPU_WriteControlReg(cr, CPU_State.regs[rm & 7]);
            CodeWindowReset(d);
        } else {
            CPU_State.regs[rm & 7] = CPU_ReadControlReg(cr);
        }
        NEXT;
    }
    CASE_0F_B(0x21): CASE_0F_B(0x23): {
        const uint8_t rm = Fetchb(d);
        if (rm < 0xC0) EA_Decode(d, rm);
        NEXT;
    }

    // ---- SETcc ----
    CASE_0F_B(0x90): CASE_0F_B(0x91): CASE_0F_B(0x92): CASE_0F_B(0x93):
    CASE_0F_B(0x94): CASE_0F_B(0x95): CASE_0F_B(0x96): CASE_0F_B(0x97):
    CASE_0F_B(0x98): CASE_0F_B(0x99): CASE_0F_B(0x9A): CASE_0F_B(0x9B):
    CASE_0F_B(0x9C): CASE_0F_B(0x9D): CASE_0F_B(0x9E): CASE_0F_B(0x9F): {
        const uint32_t cond = opcode;
        const uint8_t rm = Fetchb(d);
        const uint8_t v = CPU_Condition(cond) ? 1 : 0;
        if (rm >= 0xC0) CPU_SetByte(rm & 7, v);
        else MEM_StoreByte(EA_Decode(d, rm), v);
        NEXT;
    }

    CASE_0F_B(0xA2): CPU_Identify(); NEXT;

    // ---- Bit tests, double shifts, IMUL ----
    CASE_0F_W(0xA3): Op_BitEG<uint16_t>(d, 0); NEXT;
    CASE_0F_D(0xA3): Op_BitEG<uint32_t>(d, 0); NEXT;
    CASE_0F_W(0xAB): Op_BitEG<uint16_t>(d, 1); NEXT;
    CASE_0F_D(0xAB): Op_BitEG<uint32_t>(d, 1); NEXT;
    CASE_0F_W(0xB3): Op_BitEG<uint16_t>(d, 2); NEXT;
    CASE_0F_D(0xB3): Op_BitEG<uint32_t>(d, 2); NEXT;
    CASE_0F_W(0xBB): Op_BitEG<uint16_t>(d, 3); NEXT;
    CASE_0F_D(0xBB): Op_BitEG<uint32_t>(d, 3); NEXT;
    CASE_0F_W(0xA4): Op_DoubleShift<uint16_t, true, true>(d); NEXT;
    CASE_0F_D(0xA4): Op_DoubleShift<uint32_t, true, true>(d); NEXT;
    CASE_0F_W(0xA5): Op_DoubleShift<uint16_t, true, false>(d); NEXT;
    CASE_0F_D(0xA5): Op_DoubleShift<uint32_t, true, false>(d); NEXT;
    CASE_0F_W(0xAC): Op_DoubleShift<uint16_t, false, true>(d); NEXT;
    CASE_0F_D(0xAC): Op_DoubleShift<uint32_t, false, true>(d); NEXT;
    CASE_0F_W(0xAD): Op_DoubleShift<uint16_t, false, false>(d); NEXT;
    CASE_0F_D(0xAD): Op_DoubleShift<uint32_t, false, false>(d); NEXT;
    CASE_0F_W(0xAF): Op_Imul2<uint16_t>(d); NEXT;
    CASE_0F_D(0xAF): Op_Imul2<uint32_t>(d); NEXT;

    // ---- MOVZX, MOVSX ----
    CASE_0F_W(0xB6): Op_MovExtend<uint16_t, uint8_t, false>(d); NEXT;
    CASE_0F_D(0xB6): Op_MovExtend<uint32_t, uint8_t, false>(d); NEXT;
    CASE_0F_W(0xB7): Op_MovGE<uint16_t>(d); NEXT;
    CASE_0F_D(0xB7): Op_MovExtend<uint32_t, uint16_t, false>(d); NEXT;
    CASE_0F_W(0xBE): Op_MovExtend<uint16_t, uint8_t, true>(d); NEXT;
    CASE_0F_D(0xBE): Op_MovExtend<uint32_t, uint8_t, true>(d); NEXT;
    CASE_0F_W(0xBF): Op_MovGE<uint16_t>(d); NEXT;
    CASE_0F_D(0xBF): Op_MovExtend<uint32_t, uint16_t, true>(d); NEXT;

    // ---- Group 8: BT, BTS, BTR, BTC with an immediate ----
    CASE_0F_W(0xBA): CASE_0F_D(0xBA): {
        const bool op32 = (d.opcode_index & 0x200) != 0;
        const uint8_t rm = Fetchb(d);
        const uint32_t op = (rm >> 3) & 7;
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
    CASE_0F_W(0xBC): Op_BitScan<uint16_t>(d, false); NEXT;
    CASE_0F_D(0xBC): Op_BitScan<uint32_t>(d, false); NEXT;
    CASE_0F_W(0xBD): Op_BitScan<uint16_t>(d, true); NEXT;
    CASE_0F_D(0xBD): Op_BitScan<uint32_t>(d, true); NEXT;

    // ---- BSWAP (the whole register, whatever the operand size) ----
    CASE_0F_B(0xC8): CASE_0F_B(0xC9): CASE_0F_B(0xCA): CASE_0F_B(0xCB):
    CASE_0F_B(0xCC): CASE_0F_B(0xCD): CASE_0F_B(0xCE): CASE_0F_B(0xCF): {
        uint32_t& r = CPU_State.regs[opcode & 7];
        r = (r >> 24) | ((r >> 8) & 0xFF00u) | ((r << 8) & 0xFF0000u) | (r << 24);
        NEXT;
    }

    case 0x3D0 ... 0x3FF:  // 0Fh D0h-FFh with a 32-bit operand size
    default:
        // F1h, the 0Fh opcodes not implemented, and every index above 3CFh.
        FAULT(6);
    }

next_instruction: {
    const int32_t old = CPU_SliceCycles;
    CPU_SliceCycles = old - 1;
    if (old > 0) goto decode;
}

leave:
    CPU_State.eip = CurrentEip(d);
    FLAGS_Resolve();
    return CORE_Leave(0);
}
