// Deferred arithmetic flags. The cores do not compute CF, PF, AF, ZF, SF and
// OF when an instruction runs: they record its operands, result and an
// operation type in FLAGS_Deferred, and a flag is computed only when it is
// read (get_CF() ... get_PF()) or when the whole FLAGS word is needed
// (FLAGS_Resolve()).
//
// Byte and word operations keep their values in the low 8 or 16 bits of the
// fields. Contract with the cores: INC and DEC first resolve CF into FLAGS;
// ROL and ROR first resolve all flags (they keep ZF, SF, AF and PF); RCL
// writes CF into FLAGS itself; ADC and SBB store the carry they consumed in
// oldcf. A shift or rotate with a masked count of 0 records nothing; RCL and
// RCR by a whole number of turns record a count of 0 (value and CF as they
// were, CF in FLAGS since they resolve first). On entry every core sets type
// 0 and on exit it calls FLAGS_Resolve, so while a callback handler runs
// CPU_State.flags is complete.
#pragma once
#include <cstdint>

#include "cpu.h"

// Operation types (byte, word, dword). 0: FLAGS already holds every flag.
enum : uint32_t {
    FT_NONE = 0,
    FT_ADDb = 1, FT_ADDw, FT_ADDd,
    FT_ORb = 4, FT_ORw, FT_ORd,
    FT_ADCb = 7, FT_ADCw, FT_ADCd,
    FT_SBBb = 10, FT_SBBw, FT_SBBd,
    FT_ANDb = 13, FT_ANDw, FT_ANDd,
    FT_SUBb = 16, FT_SUBw, FT_SUBd,
    FT_XORb = 19, FT_XORw, FT_XORd,
    FT_CMPb = 22, FT_CMPw, FT_CMPd,
    FT_INCb = 25, FT_INCw, FT_INCd,
    FT_DECb = 28, FT_DECw, FT_DECd,
    FT_TESTb = 31, FT_TESTw, FT_TESTd,
    FT_SHLb = 34, FT_SHLw, FT_SHLd,
    FT_SHRb = 37, FT_SHRw, FT_SHRd,
    FT_SARb = 40, FT_SARw, FT_SARd,
    FT_ROLb = 43, FT_ROLw, FT_ROLd,
    FT_RORb = 46, FT_RORw, FT_RORd,
    FT_RCLb = 49, FT_RCLw, FT_RCLd,
    FT_RCRb = 52, FT_RCRw, FT_RCRd,
    FT_NEGb = 55, FT_NEGw, FT_NEGd,
    FT_SHLDw = 58, FT_SHLDd = 59,
    FT_SHRDw = 60, FT_SHRDd = 61,
    FT_COUNT = 62,
};

struct DeferredFlags {
    uint32_t var1;    // operand 1 (SHLD/SHRD word: both operands, see the cores)
    uint32_t var2;    // operand 2, or the shift count (low byte)
    uint32_t result;  // value written back
    uint8_t type;     // FT_* (a byte, so that the per-type tables need no bound)
    uint32_t oldcf;   // carry consumed by ADC / SBB (0 or 1)
};

extern DeferredFlags FLAGS_Deferred;

// 4 (the PF bit) for bytes with an even number of set bits, else 0.
extern const uint16_t FLAGS_ParityTable[256];

// Per type: the result mask of its width, or 0 for the types whose ZF, SF
// and PF are the FLAGS bits (none, rotates); and the sign bit of its width.
// Indexed by the type (the cores record types below 62; the entries from 62
// on are 0).
extern const uint32_t FLAGS_ResultMask[256];
extern const uint32_t FLAGS_SignBit[256];

// Per type: what INC and DEC, which keep CF, do to FLAGS before they record:
// all ones (CF is already the FLAGS bit), ~CF (it is 0), or 0 (it must be
// computed).
extern const uint32_t FLAGS_CarryKeep[256];

// The general computations (every type).
uint32_t FLAGS_ComputeCF();
uint32_t FLAGS_ComputeAF();
uint32_t FLAGS_ComputeZF();
uint32_t FLAGS_ComputeSF();
uint32_t FLAGS_ComputeOF();
uint32_t FLAGS_ComputePF();

// Non-zero when the flag is set (callers test only for zero). The common
// types are answered inline; the rest go to the general computations.
inline uint32_t get_CF() {
    const DeferredFlags& d = FLAGS_Deferred;
    const uint32_t t = d.type;
    // Plain compares instead of a jump table: INC and DEC (25-30) and type 0
    // read FLAGS; ADD, SUB and CMP compare their operands; logic gives 0.
    if (t - FT_INCb < 6 || t == FT_NONE) return CPU_State.flags & FLAG_CF;
    if (t - FT_ADDb < 3) return d.result < d.var1;
    if (t - FT_SUBb < 3 || t - FT_CMPb < 3) return d.var1 < d.var2;
    if (t - FT_ORb < 3 || t - FT_ANDb < 3 || t - FT_XORb < 3 || t - FT_TESTb < 3) return 0;
    return FLAGS_ComputeCF();
}
inline uint32_t get_ZF() {
    const uint32_t t = FLAGS_Deferred.type;
    if (FLAGS_ResultMask[t]) return (FLAGS_Deferred.result & FLAGS_ResultMask[t]) == 0;
    return FLAGS_ComputeZF();
}
inline uint32_t get_SF() {
    const uint32_t t = FLAGS_Deferred.type;
    if (FLAGS_ResultMask[t]) return (FLAGS_Deferred.result & FLAGS_SignBit[t]) != 0;
    return FLAGS_ComputeSF();
}
inline uint32_t get_AF() { return FLAGS_ComputeAF(); }
inline uint32_t get_OF() { return FLAGS_ComputeOF(); }
inline uint32_t get_PF() { return FLAGS_ComputePF(); }

// Writes the recorded operation's flags into CPU_State.flags, sets type 0 and
// returns the FLAGS word. A type above 63 changes nothing.
uint32_t FLAGS_Resolve();

// Records an operation (the cores' common path).
inline void FLAGS_Record(uint32_t type, uint32_t var1, uint32_t var2, uint32_t result) {
    FLAGS_Deferred.var1 = var1;
    FLAGS_Deferred.var2 = var2;
    FLAGS_Deferred.result = result;
    FLAGS_Deferred.type = type;
}
// Records an operation whose flags follow from its result alone (OR, AND,
// XOR, TEST, INC, DEC); the operand fields keep whatever they held.
inline void FLAGS_RecordResult(uint32_t type, uint32_t result) {
    FLAGS_Deferred.result = result;
    FLAGS_Deferred.type = type;
}
