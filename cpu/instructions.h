// Instruction semantics shared by the decoder cores: arithmetic and logic
// with their deferred-flag records, shifts and rotates, multiplication and
// division, decimal adjust, bit tests and scans, conditions, register and
// memory operands of every width. Every function works on CPU_State,
// FLAGS_Deferred and guest memory only, so any core can use it.
#pragma once
#include <cstdint>

#include "cpu.h"
#include "flags.h"
#include "memory.h"

#define CPU_INLINE inline __attribute__((always_inline))

// ---- Operand widths ----
template <typename T> struct Width;
template <> struct Width<uint8_t> {
    static constexpr uint32_t index = 0, bits = 8, mask = 0xFF, msb = 0x80;
    using Signed = int8_t;
};
template <> struct Width<uint16_t> {
    static constexpr uint32_t index = 1, bits = 16, mask = 0xFFFF, msb = 0x8000;
    using Signed = int16_t;
};
template <> struct Width<uint32_t> {
    static constexpr uint32_t index = 2, bits = 32, mask = 0xFFFFFFFFu, msb = 0x80000000u;
    using Signed = int32_t;
};

// ---- Registers and memory by width ----
// 8-bit register numbers: AL, CL, DL, BL, AH, CH, DH, BH.
template <typename T> CPU_INLINE T RegGet(uint32_t n) {
    if constexpr (sizeof(T) == 1) return CPU_GetByte(n);
    else if constexpr (sizeof(T) == 2) return CPU_GetWord(n);
    else return CPU_State.regs[n];
}
template <typename T> CPU_INLINE void RegSet(uint32_t n, T v) {
    if constexpr (sizeof(T) == 1) CPU_SetByte(n, v);
    else if constexpr (sizeof(T) == 2) CPU_SetWord(n, v);
    else CPU_State.regs[n] = v;
}
template <typename T> CPU_INLINE T MemGet(uint32_t address) {
    if constexpr (sizeof(T) == 1) return MEM_LoadByte(address);
    else if constexpr (sizeof(T) == 2) return MEM_LoadWord(address);
    else return MEM_LoadDword(address);
}
template <typename T> CPU_INLINE void MemSet(uint32_t address, T v) {
    if constexpr (sizeof(T) == 1) MEM_StoreByte(address, v);
    else if constexpr (sizeof(T) == 2) MEM_StoreWord(address, v);
    else MEM_StoreDword(address, v);
}

// ---- Flags helpers ----
// Copies one flag from the deferred state into FLAGS (the record keeps it).
CPU_INLINE void FLAGS_Keep(uint32_t bit, uint32_t value) {
    CPU_State.flags = (CPU_State.flags & ~bit) | (value ? bit : 0);
}
CPU_INLINE void FLAGS_SetBit(uint32_t bit, bool on) {
    CPU_State.flags = on ? (CPU_State.flags | bit) : (CPU_State.flags & ~bit);
}
// SF, ZF and PF of a byte result written straight into FLAGS.
CPU_INLINE void FLAGS_SetSZP8(uint8_t v) {
    FLAGS_SetBit(FLAG_SF, v & 0x80);
    FLAGS_SetBit(FLAG_ZF, v == 0);
    FLAGS_SetBit(FLAG_PF, FLAGS_ParityTable[v] != 0);
}

// Jcc / SETcc / conditions by the low nibble of the opcode; with a constant
// argument the switch folds away.
CPU_INLINE bool CPU_Condition(uint32_t n) {
    switch (n & 0xF) {
    case 0x0: return get_OF();
    case 0x1: return !get_OF();
    case 0x2: return get_CF();
    case 0x3: return !get_CF();
    case 0x4: return get_ZF();
    case 0x5: return !get_ZF();
    case 0x6: return get_CF() || get_ZF();
    case 0x7: return !get_CF() && !get_ZF();
    case 0x8: return get_SF();
    case 0x9: return !get_SF();
    case 0xA: return get_PF();
    case 0xB: return !get_PF();
    case 0xC: return (get_SF() != 0) != (get_OF() != 0);
    case 0xD: return (get_SF() != 0) == (get_OF() != 0);
    case 0xE: return get_ZF() || ((get_SF() != 0) != (get_OF() != 0));
    default: return !get_ZF() && ((get_SF() != 0) == (get_OF() != 0));
    }
}

// ---- Arithmetic and logic (group 1 order: ADD OR ADC SBB AND SUB XOR CMP) ----
enum : int { ALU_ADD = 0, ALU_OR, ALU_ADC, ALU_SBB, ALU_AND, ALU_SUB, ALU_XOR, ALU_CMP };

// Returns the value to write back (CMP: the destination unchanged).
template <int OP, typename T> CPU_INLINE T ALU_Op(T a, T b) {
    constexpr uint32_t type = 1 + 3 * OP + Width<T>::index;
    T r;
    if constexpr (OP == ALU_ADD) r = static_cast<T>(a + b);
    else if constexpr (OP == ALU_OR) r = static_cast<T>(a | b);
    else if constexpr (OP == ALU_AND) r = static_cast<T>(a & b);
    else if constexpr (OP == ALU_SUB || OP == ALU_CMP) r = static_cast<T>(a - b);
    else if constexpr (OP == ALU_XOR) r = static_cast<T>(a ^ b);
    else {
        const uint32_t c = get_CF() ? 1 : 0;
        FLAGS_Deferred.oldcf = c;
        if constexpr (OP == ALU_ADC) r = static_cast<T>(a + b + c);
        else r = static_cast<T>(a - (b + c));
    }
    if constexpr (OP == ALU_OR || OP == ALU_AND || OP == ALU_XOR) FLAGS_RecordResult(type, r);
    else FLAGS_Record(type, a, b, r);
    return OP == ALU_CMP ? a : r;
}

template <typename T> CPU_INLINE T ALU_Dispatch(uint32_t op, T a, T b) {
    switch (op & 7) {
    case ALU_ADD: return ALU_Op<ALU_ADD, T>(a, b);
    case ALU_OR: return ALU_Op<ALU_OR, T>(a, b);
    case ALU_ADC: return ALU_Op<ALU_ADC, T>(a, b);
    case ALU_SBB: return ALU_Op<ALU_SBB, T>(a, b);
    case ALU_AND: return ALU_Op<ALU_AND, T>(a, b);
    case ALU_SUB: return ALU_Op<ALU_SUB, T>(a, b);
    case ALU_XOR: return ALU_Op<ALU_XOR, T>(a, b);
    default: return ALU_Op<ALU_CMP, T>(a, b);
    }
}

template <typename T> CPU_INLINE void ALU_Test(T a, T b) {
    FLAGS_RecordResult(FT_TESTb + Width<T>::index, static_cast<T>(a & b));
}
// INC and DEC keep CF: it goes into FLAGS first, unless the record's CF is
// already the FLAGS bit (after INC, DEC, RCL or with no record); after the
// logic operations it is 0.
__attribute__((noinline)) inline void FLAGS_KeepComputedCF() { FLAGS_Keep(FLAG_CF, get_CF()); }
CPU_INLINE void FLAGS_KeepCF() {
    const uint32_t keep = FLAGS_CarryKeep[FLAGS_Deferred.type];
    if (keep == 0xFFFFFFFFu) return;
    if (__builtin_expect(keep != 0, 1)) CPU_State.flags &= keep;
    else FLAGS_KeepComputedCF();
}
template <typename T> CPU_INLINE T ALU_Inc(T a) {
    FLAGS_KeepCF();
    const T r = static_cast<T>(a + 1);
    FLAGS_RecordResult(FT_INCb + Width<T>::index, r);
    return r;
}
template <typename T> CPU_INLINE T ALU_Dec(T a) {
    FLAGS_KeepCF();
    const T r = static_cast<T>(a - 1);
    FLAGS_RecordResult(FT_DECb + Width<T>::index, r);
    return r;
}
template <typename T> CPU_INLINE T ALU_Neg(T a) {
    const T r = static_cast<T>(0u - a);
    FLAGS_Record(FT_NEGb + Width<T>::index, a, 0, r);
    return r;
}

// ---- Shifts and rotates (group 2 order: ROL ROR RCL RCR SHL SHR SHL SAR) ----
// count is already masked to 5 bits. A count that leaves nothing to do
// records nothing.
template <typename T> inline T ALU_Shift(uint32_t op, T v, uint32_t count) {
    using Wd = Width<T>;
    constexpr uint32_t bits = Wd::bits;
    constexpr uint32_t w = Wd::index;
    const uint32_t a = v;
    if (count == 0) return v;
    switch (op & 7) {
    case 0: {  // ROL
        FLAGS_Resolve();
        const uint32_t n = count & (bits - 1);
        const T r = n ? static_cast<T>((a << n) | (a >> (bits - n))) : v;
        FLAGS_Record(FT_ROLb + w, a, n, r);
        return r;
    }
    case 1: {  // ROR
        FLAGS_Resolve();
        const uint32_t n = count & (bits - 1);
        const T r = n ? static_cast<T>((a >> n) | (a << (bits - n))) : v;
        FLAGS_Record(FT_RORb + w, a, n, r);
        return r;
    }
    // RCL, RCR: a whole number of turns through CF (n = 0 here, the masked
    // count is not 0) keeps the value and CF but still sets OF from them.
    case 2: {  // RCL
        const uint32_t n = bits == 32 ? count : count % (bits + 1);
        const uint64_t cf = (FLAGS_Resolve() & FLAG_CF) ? 1 : 0;
        const uint64_t wide_mask = (uint64_t{1} << (bits + 1)) - 1;
        const uint64_t x = (cf << bits) | a;
        const uint64_t y = ((x << n) | (x >> (bits + 1 - n))) & wide_mask;
        const T r = static_cast<T>(y);
        FLAGS_SetBit(FLAG_CF, (y >> bits) & 1);
        FLAGS_Record(FT_RCLb + w, a, n, r);
        return r;
    }
    case 3: {  // RCR
        const uint32_t n = bits == 32 ? count : count % (bits + 1);
        const uint64_t cf = (FLAGS_Resolve() & FLAG_CF) ? 1 : 0;
        const uint64_t wide_mask = (uint64_t{1} << (bits + 1)) - 1;
        const uint64_t x = (cf << bits) | a;
        const uint64_t y = ((x >> n) | (x << (bits + 1 - n))) & wide_mask;
        const T r = static_cast<T>(y);
        FLAGS_Record(FT_RCRb + w, a, n, r);
        return r;
    }
    case 4:
    case 6: {  // SHL
        const T r = static_cast<T>(a << count);
        FLAGS_Record(FT_SHLb + w, a, count, r);
        return r;
    }
    case 5: {  // SHR
        const T r = static_cast<T>(a >> count);
        FLAGS_Record(FT_SHRb + w, a, count, r);
        return r;
    }
    default: {  // SAR
        const uint32_t n = (bits < 32 && count > bits) ? bits : count;
        const int32_t s = static_cast<typename Wd::Signed>(v);
        const T r = static_cast<T>(s >> (n > 31 ? 31 : n));
        FLAGS_Record(FT_SARb + w, a, n, r);
        return r;
    }
    }
}

// SHLD / SHRD of the destination with bits of the source; count masked to 5 bits.
template <typename T> inline T ALU_Shld(T dest, T src, uint32_t count) {
    if (count == 0) return dest;
    if constexpr (sizeof(T) == 2) {
        const uint32_t op1 = (static_cast<uint32_t>(dest) << 16) | src;
        uint32_t shifted = op1 << count;
        if (count > 16) shifted |= static_cast<uint32_t>(src) << (count - 16);
        const T r = static_cast<T>(shifted >> 16);
        FLAGS_Record(FT_SHLDw, op1, count, r);
        return r;
    } else {
        const T r = (dest << count) | (src >> (32 - count));
        FLAGS_Record(FT_SHLDd, dest, count, r);
        return r;
    }
}
template <typename T> inline T ALU_Shrd(T dest, T src, uint32_t count) {
    if (count == 0) return dest;
    if constexpr (sizeof(T) == 2) {
        const uint32_t op1 = (static_cast<uint32_t>(src) << 16) | dest;
        uint32_t shifted = op1 >> count;
        if (count > 16) shifted |= static_cast<uint32_t>(src) << (32 - count);
        const T r = static_cast<T>(shifted);
        FLAGS_Record(FT_SHRDw, op1, count, r);
        return r;
    } else {
        const T r = (dest >> count) | (src << (32 - count));
        FLAGS_Record(FT_SHRDd, dest, count, r);
        return r;
    }
}

// ---- Multiplication and division ----
template <typename T> inline void ALU_Mul(T src) {
    FLAGS_Resolve();
    bool upper;
    if constexpr (sizeof(T) == 1) {
        const uint32_t r = static_cast<uint32_t>(reg_al()) * src;
        set_ax(r);
        upper = (r & 0xFF00) != 0;
    } else if constexpr (sizeof(T) == 2) {
        const uint32_t r = static_cast<uint32_t>(reg_ax()) * src;
        set_ax(r);
        set_dx(r >> 16);
        upper = (r >> 16) != 0;
    } else {
        const uint64_t r = static_cast<uint64_t>(reg_eax()) * src;
        reg_eax() = static_cast<uint32_t>(r);
        reg_edx() = static_cast<uint32_t>(r >> 32);
        upper = (r >> 32) != 0;
    }
    FLAGS_SetBit(FLAG_CF, upper);
    FLAGS_SetBit(FLAG_OF, upper);
}

template <typename T> inline void ALU_Imul1(T src) {
    FLAGS_Resolve();
    bool overflow;
    using S = typename Width<T>::Signed;
    if constexpr (sizeof(T) == 1) {
        const int32_t r = static_cast<int32_t>(static_cast<int8_t>(reg_al())) * static_cast<S>(src);
        set_ax(static_cast<uint32_t>(r));
        overflow = r != static_cast<int8_t>(r);
    } else if constexpr (sizeof(T) == 2) {
        const int32_t r = static_cast<int32_t>(static_cast<int16_t>(reg_ax())) * static_cast<S>(src);
        set_ax(static_cast<uint32_t>(r));
        set_dx(static_cast<uint32_t>(r) >> 16);
        overflow = r != static_cast<int16_t>(r);
    } else {
        const int64_t r = static_cast<int64_t>(static_cast<int32_t>(reg_eax())) * static_cast<S>(src);
        reg_eax() = static_cast<uint32_t>(r);
        reg_edx() = static_cast<uint32_t>(static_cast<uint64_t>(r) >> 32);
        overflow = r != static_cast<int32_t>(r);
    }
    FLAGS_SetBit(FLAG_CF, overflow);
    FLAGS_SetBit(FLAG_OF, overflow);
}

// Two- and three-operand IMUL: the low half of the signed product.
template <typename T> inline T ALU_Imul2(T a, T b) {
    FLAGS_Resolve();
    using S = typename Width<T>::Signed;
    const int64_t r = static_cast<int64_t>(static_cast<S>(a)) * static_cast<S>(b);
    const bool overflow = r != static_cast<S>(r);
    FLAGS_SetBit(FLAG_CF, overflow);
    FLAGS_SetBit(FLAG_OF, overflow);
    return static_cast<T>(r);
}

// DIV / IDIV: false when the divisor is 0 or the quotient does not fit
// (exception 0; the registers are left unchanged).
template <typename T> inline bool ALU_Div(T src) {
    if (src == 0) return false;
    if constexpr (sizeof(T) == 1) {
        const uint32_t n = reg_ax();
        const uint32_t q = n / src;
        if (q > 0xFF) return false;
        set_al(q);
        set_ah(n % src);
    } else if constexpr (sizeof(T) == 2) {
        const uint32_t n = (static_cast<uint32_t>(reg_dx()) << 16) | reg_ax();
        const uint32_t q = n / src;
        if (q > 0xFFFF) return false;
        set_ax(q);
        set_dx(n % src);
    } else {
        const uint64_t n = (static_cast<uint64_t>(reg_edx()) << 32) | reg_eax();
        const uint64_t q = n / src;
        if (q > 0xFFFFFFFFu) return false;
        reg_eax() = static_cast<uint32_t>(q);
        reg_edx() = static_cast<uint32_t>(n % src);
    }
    return true;
}

template <typename T> inline bool ALU_Idiv(T src) {
    using S = typename Width<T>::Signed;
    const int64_t divisor = static_cast<S>(src);
    if (divisor == 0) return false;
    if constexpr (sizeof(T) == 1) {
        const int64_t n = static_cast<int16_t>(reg_ax());
        const int64_t q = n / divisor;
        if (q < -128 || q > 127) return false;
        set_al(static_cast<uint32_t>(q));
        set_ah(static_cast<uint32_t>(n % divisor));
    } else if constexpr (sizeof(T) == 2) {
        const int64_t n = static_cast<int32_t>((static_cast<uint32_t>(reg_dx()) << 16) | reg_ax());
        const int64_t q = n / divisor;
        if (q < -32768 || q > 32767) return false;
        set_ax(static_cast<uint32_t>(q));
        set_dx(static_cast<uint32_t>(n % divisor));
    } else {
        const int64_t n = static_cast<int64_t>((static_cast<uint64_t>(reg_edx()) << 32) | reg_eax());
        // The most negative dividend by -1 overflows the host's division too.
        if (divisor == -1 && n == INT64_MIN) return false;
        const int64_t q = n / divisor;
        if (q < INT32_MIN || q > INT32_MAX) return false;
        reg_eax() = static_cast<uint32_t>(q);
        reg_edx() = static_cast<uint32_t>(n % divisor);
    }
    return true;
}

// ---- Decimal adjust (flags written into FLAGS, type 0, no resolving) ----
// DAA adds the corrections, DAS subtracts them. Both steps test the original
// AL and CF; CF also takes the carry or borrow of the low step. DAA clears
// CF when the high step does not apply; DAS keeps the low step's borrow.
template <bool Subtract>
inline void ALU_DecimalAdjust() {
    const uint8_t old_al = reg_al();
    const bool old_cf = get_CF();
    const bool af = get_AF();
    uint8_t al = old_al;
    bool cf = false;
    if ((old_al & 0x0F) > 9 || af) {
        al = static_cast<uint8_t>(Subtract ? old_al - 6 : old_al + 6);
        cf = old_cf || (Subtract ? old_al < 6 : old_al > 0xF9);
        FLAGS_SetBit(FLAG_AF, true);
    } else {
        FLAGS_SetBit(FLAG_AF, false);
    }
    if (old_al > 0x99 || old_cf) {
        al = static_cast<uint8_t>(Subtract ? al - 0x60 : al + 0x60);
        cf = true;
    } else if (!Subtract) {
        cf = false;
    }
    FLAGS_SetBit(FLAG_CF, cf);
    set_al(al);
    FLAGS_SetSZP8(al);
    FLAGS_Deferred.type = FT_NONE;
}

inline void ALU_Daa() { ALU_DecimalAdjust<false>(); }
inline void ALU_Das() { ALU_DecimalAdjust<true>(); }

// AAA adds 106h to AX: the carry of AL + 6 reaches AH.
inline void ALU_Aaa() {
    const bool af = get_AF();
    if (af || (reg_al() & 0x0F) > 9) {
        set_ax(reg_ax() + 0x106);
        FLAGS_SetBit(FLAG_AF, true);
        FLAGS_SetBit(FLAG_CF, true);
    } else {
        FLAGS_SetBit(FLAG_AF, false);
        FLAGS_SetBit(FLAG_CF, false);
    }
    set_al(reg_al() & 0x0F);
    FLAGS_Deferred.type = FT_NONE;
}

inline void ALU_Aas() {
    const bool af = get_AF();
    if (af || (reg_al() & 0x0F) > 9) {
        const uint8_t al = reg_al();
        set_ah(reg_ah() - (al < 6 ? 2 : 1));
        set_al((al - 6) & 0x0F);
        FLAGS_SetBit(FLAG_AF, true);
        FLAGS_SetBit(FLAG_CF, true);
    } else {
        FLAGS_SetBit(FLAG_AF, false);
        FLAGS_SetBit(FLAG_CF, false);
    }
    set_al(reg_al() & 0x0F);
    FLAGS_Deferred.type = FT_NONE;
}

// AAM: false for a base of 0 (a divide error; nothing changes).
inline bool ALU_Aam(uint8_t base) {
    if (base == 0) return false;
    const uint8_t al = reg_al();
    set_ah(al / base);
    set_al(al % base);
    FLAGS_SetSZP8(reg_al());
    FLAGS_Deferred.type = FT_NONE;
    return true;
}

inline void ALU_Aad(uint8_t base) {
    const uint8_t old_al = reg_al();
    const uint32_t t = static_cast<uint32_t>(reg_ah()) * base;
    const uint32_t r = (old_al + t) & 0xFFFF;
    set_al(r);
    set_ah(0);
    FLAGS_SetBit(FLAG_AF, ((t >> 3) & 1) != ((r >> 3) & 1));
    FLAGS_SetBit(FLAG_CF, r > 0xFF);
    FLAGS_SetBit(FLAG_OF, ((old_al >> 7) & 1) != ((r >> 7) & 1));
    FLAGS_SetSZP8(reg_al());
    FLAGS_Deferred.type = FT_NONE;
}

// ---- Bit tests and scans ----
// op: 0 BT, 1 BTS, 2 BTR, 3 BTC (0F A3/AB/B3/BB and 0F BA /4-/7 order).
// Returns the new value (BT: unchanged).
template <typename T> CPU_INLINE T ALU_BitOp(uint32_t op, T v, uint32_t bit) {
    FLAGS_Resolve();
    const T m = static_cast<T>(T{1} << (bit & (Width<T>::bits - 1)));
    FLAGS_SetBit(FLAG_CF, (v & m) != 0);
    switch (op & 3) {
    case 1: return static_cast<T>(v | m);
    case 2: return static_cast<T>(v & ~m);
    case 3: return static_cast<T>(v ^ m);
    default: return v;
    }
}

// BSF / BSR: false (ZF set, destination kept) for a zero source.
template <typename T> CPU_INLINE bool ALU_BitScan(bool reverse, T src, T& index) {
    FLAGS_Deferred.type = FT_NONE;
    if (src == 0) {
        FLAGS_SetBit(FLAG_ZF, true);
        return false;
    }
    FLAGS_SetBit(FLAG_ZF, false);
    uint32_t i = 0;
    if (reverse) {
        i = Width<T>::bits - 1;
        while (!((src >> i) & 1)) --i;
    } else {
        while (!((src >> i) & 1)) ++i;
    }
    index = static_cast<T>(i);
    return true;
}

// ---- Flag instructions ----
CPU_INLINE void ALU_Sahf() {
    FLAGS_Keep(FLAG_OF, get_OF());
    FLAGS_Deferred.type = FT_NONE;
    CPU_WriteFlags(reg_ah(), FLAG_SF | FLAG_ZF | FLAG_AF | FLAG_PF | FLAG_CF);
}
CPU_INLINE void ALU_Lahf() { set_ah(FLAGS_Resolve() & 0xFF); }
