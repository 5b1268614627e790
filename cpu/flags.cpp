// Deferred flags: each flag computed from the last recorded operation.
#include "flags.h"

#include "cpu.h"

// Works out the arithmetic flags on demand from one recorded operation: its type, operands, result
// and carry-in. The type is looked up as an operation family and a width, and the family selects
// the formula for each flag. Flags the family leaves alone are read from CPU_State.flags, so the
// record and FLAGS together make up the current state. The FLAGS_Compute queries change neither;
// FLAGS_Resolve merges the record into FLAGS and then retires it. Constant tables, indexed by type
// or by result byte, offer the same facts as plain lookups.
DeferredFlags FLAGS_Deferred;

namespace {

// Looks at the low eight bits only and gives 4 for an even number of ones, else 0: 03h has two
// ones and gives 4, 01h gives 0.
constexpr uint16_t ParityOf(unsigned v) {
    unsigned bits = 0;
    for (unsigned i = 0; i < 8; ++i) bits += (v >> i) & 1;
    return (bits & 1) ? 0 : 4;
}

// Operation families of the types.
enum Family : uint8_t {
    F_NONE, F_ADD, F_OR, F_ADC, F_SBB, F_AND, F_SUB, F_XOR, F_CMP, F_INC, F_DEC, F_TEST,
    F_SHL, F_SHR, F_SAR, F_ROL, F_ROR, F_RCL, F_RCR, F_NEG, F_SHLD, F_SHRD
};

struct TypeInfo {
    Family family;
    uint8_t bits;  // 8, 16 or 32
};

// Relies on the numbering of the types: three widths per family in the order listed below, then
// the double shifts with two widths each. Type 20 gives n = 19, so order[6] and widths[1]: a
// 16-bit XOR. Zero and numbers past the end become F_NONE.
constexpr TypeInfo InfoOf(uint32_t type) {
    if (type == 0 || type >= FT_COUNT) return {F_NONE, 32};
    if (type >= FT_SHLDw) {
        const bool dword = (type & 1) != 0;  // 59, 61
        return {type <= FT_SHLDd ? F_SHLD : F_SHRD, static_cast<uint8_t>(dword ? 32 : 16)};
    }
    constexpr Family order[] = {F_ADD, F_OR, F_ADC, F_SBB, F_AND, F_SUB, F_XOR, F_CMP, F_INC, F_DEC,
                                F_TEST, F_SHL, F_SHR, F_SAR, F_ROL, F_ROR, F_RCL, F_RCR, F_NEG};
    const uint32_t n = type - 1;
    constexpr uint8_t widths[] = {8, 16, 32};
    return {order[n / 3], widths[n % 3]};
}

struct InfoTable {
    TypeInfo info[64];
    constexpr InfoTable() : info() {
        for (uint32_t t = 0; t < 64; ++t) info[t] = InfoOf(t);
    }
};

constexpr InfoTable kInfo;

inline TypeInfo Info() {
    const uint32_t t = FLAGS_Deferred.type;
    return t < 64 ? kInfo.info[t] : TypeInfo{F_NONE, 32};
}

// 32 bits need their own case because shifting a 32-bit value by 32 is undefined.
inline uint32_t MaskOf(unsigned bits) { return bits == 32 ? 0xFFFFFFFFu : ((1u << bits) - 1); }
inline uint32_t MsbOf(unsigned bits) { return 1u << (bits - 1); }

bool ComputeCF(const TypeInfo& ti) {
    const DeferredFlags& d = FLAGS_Deferred;
    const uint32_t a = d.var1, b = d.var2, r = d.result;
    const uint32_t n = d.var2 & 0xFF;
    switch (ti.family) {
    // A sum that wrapped is smaller than its first operand: F0h + 20h gives 10h in 8 bits. This
    // needs operands and result recorded without stray bits above the width.
    case F_ADD: return r < a;
    // With a carry-in, adding an all-ones operand returns the first one unchanged (05h + FFh + 1 =
    // 05h), a carry that r < a alone would miss.
    case F_ADC: return r < a || (d.oldcf && r == a);
    case F_SUB:
    case F_CMP: return a < b;
    // The same corner as in ADC: 05h - FFh - 1 gives 05h again, so the borrow shows only in the
    // all-ones second operand.
    case F_SBB: return a < r || (d.oldcf && b == MaskOf(ti.bits));
    case F_OR:
    case F_AND:
    case F_XOR:
    case F_TEST: return false;
    case F_SHL:
        // The count is tested first so that the shift stays within 0 to 31. The last bit shifted
        // out of the top is bit 32 - n.
        if (ti.bits == 32) return n != 0 && n <= 32 && ((a >> (32 - n)) & 1);
        if (n == 0 || n > ti.bits) return false;
        return (a >> (ti.bits - n)) & 1;
    case F_SHLD:
        if (n == 0 || n > 32) return false;
        // Both widths count from bit 32, so a 16-bit SHLD must have its destination in the upper
        // half of var1.
        return (a >> (32 - n)) & 1;
    case F_RCR:
        // n = 0: a whole number of turns, CF is the (resolved) FLAGS bit.
        if (n == 0) break;
        return (a >> (n - 1)) & 1;
    case F_SHR:
    case F_SHRD:
        if (n == 0 || n > 32) return false;
        return (a >> (n - 1)) & 1;
    // Counts may exceed the width: for 80h in 8 bits and a count of 10, the extended value
    // FFFFFF80h supplies bit 9, which is 1.
    case F_SAR: {
        // Sign-extend from the width, then pick bit n - 1 (the sign beyond 31).
        const uint32_t sign = a & MsbOf(ti.bits);
        const uint32_t ext = sign ? (a | ~MaskOf(ti.bits)) : (a & MaskOf(ti.bits));
        if (n == 0) return false;
        if (n - 1 >= 31) return (ext >> 31) & 1;
        return (ext >> (n - 1)) & 1;
    }
    // The bit that went round last is also the carry: it sits at the bottom after ROL and at the
    // top after ROR.
    case F_ROL: return r & 1;
    case F_ROR: return (r & MsbOf(ti.bits)) != 0;
    case F_NEG: return a != 0;
    // These types do not hold the carry in the record; it must already be in FLAGS.
    case F_INC:
    case F_DEC:
    case F_RCL:
    case F_NONE: break;
    }
    return (CPU_State.flags & FLAG_CF) != 0;
}

// AF; `keeps` tells whether the type keeps the FLAGS bit (logic and shifts
// answer 0 to a query but leave FLAGS alone when resolved).
bool ComputeAF(const TypeInfo& ti, bool& keeps) {
    const DeferredFlags& d = FLAGS_Deferred;
    keeps = false;
    switch (ti.family) {
    case F_ADD:
    case F_ADC:
    case F_SUB:
    case F_SBB:
    // The XOR of operands and result leaves the carry into each bit. 0Fh + 01h = 10h gives 1Eh,
    // whose bit 4 is set.
    case F_CMP: return ((d.var1 ^ d.var2 ^ d.result) & 0x10) != 0;
    // A low nibble of 0 after INC can only have come from Fh, and one of Fh after DEC only from 0.
    case F_INC: return (d.result & 0xF) == 0;
    case F_DEC: return (d.result & 0xF) == 0xF;
    case F_NEG: return (d.var1 & 0xF) != 0;
    case F_OR:
    case F_AND:
    case F_XOR:
    case F_TEST:
    case F_SHL:
    case F_SHR:
    case F_SAR:
    case F_SHLD:
    case F_SHRD: keeps = true; return false;
    case F_ROL:
    case F_ROR:
    case F_RCL:
    case F_RCR:
    case F_NONE: break;
    }
    keeps = true;
    return (CPU_State.flags & FLAG_AF) != 0;
}

inline bool IsRotate(Family f) { return f == F_ROL || f == F_ROR || f == F_RCL || f == F_RCR; }

// Rotates do not affect ZF, SF or PF, so these three queries fall back to FLAGS for them as they
// do for F_NONE.
bool ComputeZF(const TypeInfo& ti) {
    if (ti.family == F_NONE || IsRotate(ti.family)) return (CPU_State.flags & FLAG_ZF) != 0;
    return (FLAGS_Deferred.result & MaskOf(ti.bits)) == 0;
}

bool ComputeSF(const TypeInfo& ti) {
    if (ti.family == F_NONE || IsRotate(ti.family)) return (CPU_State.flags & FLAG_SF) != 0;
    return (FLAGS_Deferred.result & MsbOf(ti.bits)) != 0;
}

bool ComputePF(const TypeInfo& ti) {
    if (ti.family == F_NONE || IsRotate(ti.family)) return (CPU_State.flags & FLAG_PF) != 0;
    // Parity covers the low byte even for 16- and 32-bit results.
    return FLAGS_ParityTable[FLAGS_Deferred.result & 0xFF] != 0;
}

bool ComputeOF(const TypeInfo& ti) {
    const DeferredFlags& d = FLAGS_Deferred;
    const uint32_t m = MsbOf(ti.bits);
    const uint32_t a = d.var1, b = d.var2, r = d.result;
    switch (ti.family) {
    case F_ADD:
    // Set when both operands have the same sign and the result has the other: 7Fh + 01h = 80h
    // overflows in 8 bits.
    case F_ADC: return (((a ^ b ^ m) & (b ^ r)) & m) != 0;
    case F_SUB:
    case F_SBB:
    // Set when the operand signs differ and the result's sign is not the first operand's, as in
    // 80h - 01h = 7Fh.
    case F_CMP: return (((a ^ b) & (a ^ r)) & m) != 0;
    // INC overflows only on reaching the lowest negative value, DEC only on leaving it, and NEG
    // only when given it, since it has no positive counterpart.
    case F_INC: return (r & MaskOf(ti.bits)) == m;
    case F_DEC: return (r & MaskOf(ti.bits)) == m - 1;
    case F_NEG: return (a & MaskOf(ti.bits)) == m;
    case F_OR:
    case F_AND:
    case F_XOR:
    case F_TEST:
    case F_SAR: return false;
    case F_SHLD:
        // Bit 31 of var1 is the old top bit of the 16-bit destination, while the result has its
        // top bit at 15.
        if (ti.bits == 16) return ((r >> 15) & 1) != ((a >> 31) & 1);
        return ((a ^ r) & m) != 0;
    case F_SHL:
    case F_SHR:
    case F_SHRD: return ((a ^ r) & m) != 0;
    // Rotates: the one-bit rule applied to the final result, whatever the
    // count. ROL and RCL: the result's top bit against the new CF (bit 0 of
    // the result for ROL, the FLAGS bit RCL wrote); ROR and RCR: the result's
    // two top bits.
    case F_ROL: return ((r & m) != 0) != ((r & 1) != 0);
    case F_RCL: return ((r & m) != 0) != ((CPU_State.flags & FLAG_CF) != 0);
    case F_ROR:
    case F_RCR: return ((r & m) != 0) != ((r & (m >> 1)) != 0);
    case F_NONE: break;
    }
    return (CPU_State.flags & FLAG_OF) != 0;
}

inline void Put(uint32_t& flags, uint32_t bit, bool on) { flags = on ? (flags | bit) : (flags & ~bit); }

// ZF, SF and PF: every family that writes them takes them from the result.
inline void PutResultFlags(uint32_t& flags, const TypeInfo& ti) {
    Put(flags, FLAG_ZF, ComputeZF(ti));
    Put(flags, FLAG_SF, ComputeSF(ti));
    Put(flags, FLAG_PF, ComputePF(ti));
}

}  // namespace

const uint16_t FLAGS_ParityTable[256] = {
#define P4(n) ParityOf(n), ParityOf(n + 1), ParityOf(n + 2), ParityOf(n + 3)
#define P16(n) P4(n), P4(n + 4), P4(n + 8), P4(n + 12)
#define P64(n) P16(n), P16(n + 16), P16(n + 32), P16(n + 48)
    P64(0), P64(64), P64(128), P64(192)
#undef P64
#undef P16
#undef P4
};

namespace {

// A zero mask marks the types whose ZF, SF and PF are in FLAGS rather than in the result. With 256
// entries, every byte value is a valid index, and unused numbers behave like F_NONE.
struct ResultMasks {
    uint32_t mask[256];
    uint32_t sign[256];
    constexpr ResultMasks() : mask(), sign() {
        for (uint32_t t = 0; t < 256; ++t) {
            const TypeInfo ti = InfoOf(t);
            const bool flags_bits = ti.family == F_NONE || ti.family == F_ROL || ti.family == F_ROR ||
                                    ti.family == F_RCL || ti.family == F_RCR;
            mask[t] = flags_bits ? 0 : (ti.bits == 32 ? 0xFFFFFFFFu : ((1u << ti.bits) - 1));
            sign[t] = 1u << (ti.bits - 1);
        }
    }
};

constexpr ResultMasks kMasks;

// Per type: what INC and DEC do to FLAGS before they record (see flags.h).
struct CarryKeeps {
    uint32_t of[256];
    constexpr CarryKeeps() : of() {
        for (uint32_t t = 0; t < 256; ++t) {
            const Family f = InfoOf(t).family;
            // All ones: the carry in FLAGS is already current. The logic types instead mask it
            // out, since their carry is 0, and the remaining types get 0 because their carry
            // depends on the recorded values.
            if (f == F_NONE || f == F_INC || f == F_DEC || f == F_RCL) of[t] = 0xFFFFFFFFu;
            else if (f == F_OR || f == F_AND || f == F_XOR || f == F_TEST) of[t] = ~FLAG_CF;
            else of[t] = 0;
        }
    }
};

constexpr CarryKeeps kCarry;

}  // namespace

// The 256 entries of a per-type table from its constexpr array.
#define T4(a, n) a[n], a[n + 1], a[n + 2], a[n + 3]
#define T16(a, n) T4(a, n), T4(a, n + 4), T4(a, n + 8), T4(a, n + 12)
#define T64(a, n) T16(a, n), T16(a, n + 16), T16(a, n + 32), T16(a, n + 48)
#define T256(a) T64(a, 0), T64(a, 64), T64(a, 128), T64(a, 192)
// The tables are filled from constant expressions, so they are ready before any dynamic
// initialisation runs.
const uint32_t FLAGS_ResultMask[256] = {T256(kMasks.mask)};
const uint32_t FLAGS_SignBit[256] = {T256(kMasks.sign)};
const uint32_t FLAGS_CarryKeep[256] = {T256(kCarry.of)};
#undef T256
#undef T64
#undef T16
#undef T4

uint32_t FLAGS_ComputeCF() { return ComputeCF(Info()) ? FLAG_CF : 0; }
// The queries return the flag at its own bit position in FLAGS, or 0, not a plain 1.
uint32_t FLAGS_ComputeAF() {
    bool keeps;
    const TypeInfo ti = Info();
    const bool v = ComputeAF(ti, keeps);
    // Logic and shift types answer 0; the FLAGS bit stays for FLAGS_Resolve.
    if (keeps && ti.family != F_NONE && !IsRotate(ti.family)) return 0;
    return v ? FLAG_AF : 0;
}
uint32_t FLAGS_ComputeZF() { return ComputeZF(Info()) ? FLAG_ZF : 0; }
uint32_t FLAGS_ComputeSF() { return ComputeSF(Info()) ? FLAG_SF : 0; }
uint32_t FLAGS_ComputeOF() { return ComputeOF(Info()) ? FLAG_OF : 0; }
uint32_t FLAGS_ComputePF() { return ComputePF(Info()) ? FLAG_PF : 0; }

uint32_t FLAGS_Resolve() {
    const uint32_t type = FLAGS_Deferred.type;
    // Such a type is not retired: both FLAGS and the record stay as they are.
    if (type > 63) return CPU_State.flags;
    const TypeInfo ti = Info();
    // Changes collect in a local copy because the Compute functions still read the old
    // CPU_State.flags, for instance the carry RCL needs for its overflow.
    uint32_t f = CPU_State.flags;
    bool keeps = false;
    switch (ti.family) {
    case F_NONE: break;
    case F_ADD:
    case F_ADC:
    case F_SUB:
    case F_SBB:
    case F_CMP:
    case F_NEG:
        Put(f, FLAG_CF, ComputeCF(ti));
        Put(f, FLAG_AF, ComputeAF(ti, keeps));
        Put(f, FLAG_OF, ComputeOF(ti));
        PutResultFlags(f, ti);
        break;
    case F_OR:
    case F_AND:
    case F_XOR:
    case F_TEST:
        // AF is not written here or for the shifts, so FLAGS keeps its former bit.
        Put(f, FLAG_CF, false);
        Put(f, FLAG_OF, false);
        PutResultFlags(f, ti);
        break;
    case F_INC:
    case F_DEC:
        // CF is left out because INC and DEC preserve it.
        Put(f, FLAG_AF, ComputeAF(ti, keeps));
        Put(f, FLAG_OF, ComputeOF(ti));
        PutResultFlags(f, ti);
        break;
    case F_SHL:
    case F_SHR:
    case F_SAR:
    case F_SHLD:
    case F_SHRD:
        Put(f, FLAG_CF, ComputeCF(ti));
        Put(f, FLAG_OF, ComputeOF(ti));
        PutResultFlags(f, ti);
        break;
    case F_ROL:
    case F_ROR:
    case F_RCR:
        Put(f, FLAG_CF, ComputeCF(ti));
        Put(f, FLAG_OF, ComputeOF(ti));
        break;
    // The carry is already in FLAGS, so only OF remains to be merged.
    case F_RCL:
        Put(f, FLAG_OF, ComputeOF(ti));
        break;
    }
    CPU_State.flags = f;
    // From here on queries answer from FLAGS, and a second resolve changes nothing until another
    // operation is recorded.
    FLAGS_Deferred.type = FT_NONE;
    return f;
}
