// x87 floating-point unit: register stack of host doubles, the escape
// decoders and the memory formats. No exceptions are raised and there is no
// precision control; the exception flags of the status word are never set by
// arithmetic. Every guest value is converted without host undefined
// behaviour: integer stores of NaN or out-of-range values give the integer
// indefinite, BCD stores of values too wide give the BCD indefinite.
#include "fpu.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "cpu.h"
#include "memory.h"
#include "support.h"

FpuState FPU_State;

namespace {

FpuState& F = FPU_State;

constexpr uint32_t kOperand = 8;  // the ninth register: memory operand of the arithmetic group

inline uint32_t StIndex(uint32_t i) { return (F.top + i) & 7; }
inline double& ST(uint32_t i) { return F.regs[StIndex(i)]; }

inline uint64_t DoubleBits(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}
inline double BitsDouble(uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// The real indefinite: negative quiet NaN, the result of invalid operations.
inline double QuietNaN() { return BitsDouble(0xFFF8000000000000ull); }
inline double Infinity() { return std::numeric_limits<double>::infinity(); }

// IEEE division without relying on the host's trap settings for a zero divisor.
double Divide(double a, double b) {
    if (b == 0.0) {
        if (std::isnan(a)) return a;
        if (a == 0.0) return QuietNaN();
        return std::signbit(a) != std::signbit(b) ? -Infinity() : Infinity();
    }
    return a / b;
}

// ---- Stack ----

void FPU_Push(double value) {
    F.top = (F.top - 1) & 7;
    F.regs[F.top] = value;
    F.tags[F.top] = FPU_TAG_VALID;
}

void FPU_Pop() {
    F.tags[F.top] = FPU_TAG_EMPTY;
    F.top = (F.top + 1) & 7;
}

}  // namespace

void FPU_Reset() {
    F.cw = 0x037F;
    F.rounding = 0;
    F.mask = 0x3F;
    F.sw = 0;
    F.top = 0;
    for (uint32_t i = 0; i < 8; ++i) F.tags[i] = FPU_TAG_EMPTY;
    F.tags[kOperand] = FPU_TAG_VALID;
}

void FPU_Init(Section*) {
    for (double& r : F.regs) r = 0.0;
    FPU_Reset();
}

namespace {

void SetControlWord(uint16_t cw) {
    F.cw = cw;
    F.rounding = (cw >> 10) & 3;
    F.mask = cw & 0x3F;
}

uint16_t StatusWord() {
    F.sw = static_cast<uint16_t>((F.sw & ~0x3800u) | ((F.top & 7u) << 11));
    return F.sw;
}

inline void SetConditions(uint16_t mask, uint16_t value) {
    F.sw = static_cast<uint16_t>((F.sw & ~mask) | value);
}

// Compares two physical registers (a is ST(0)). Empty registers and NaNs are
// unordered: C3, C2 and C0 set. C1 is kept.
void FPU_Compare(uint32_t a, uint32_t b) {
    constexpr uint16_t kAll = FPU_SW_C0 | FPU_SW_C2 | FPU_SW_C3;
    const double x = F.regs[a];
    const double y = F.regs[b];
    if (F.tags[a] != FPU_TAG_VALID || F.tags[b] != FPU_TAG_VALID || std::isnan(x) || std::isnan(y)) {
        SetConditions(kAll, kAll);
    } else if (x < y) {
        SetConditions(kAll, FPU_SW_C0);
    } else if (x == y) {
        SetConditions(kAll, FPU_SW_C3);
    } else {
        SetConditions(kAll, 0);
    }
}

// The arithmetic group with physical registers: dst is the destination and
// first operand (ST(0) for D8h), src the second. 2 and 3 compare dst with src.
void Arithmetic(uint32_t r, uint32_t dst, uint32_t src) {
    double& d = F.regs[dst];
    const double s = F.regs[src];
    switch (r & 7) {
    case 0: d = d + s; break;
    case 1: d = d * s; break;
    case 2: FPU_Compare(dst, src); break;
    case 3: FPU_Compare(dst, src); FPU_Pop(); break;
    case 4: d = d - s; break;
    case 5: d = s - d; break;
    case 6: d = Divide(d, s); break;
    default: d = Divide(s, d); break;
    }
}

// The register forms of DCh and DEh: ST(i) is the destination, ST(0) the source.
void ArithmeticToSt(uint32_t r, uint32_t i) {
    const uint32_t st0 = StIndex(0);
    const uint32_t sti = StIndex(i);
    if (r == 2 || r == 3) {
        FPU_Compare(st0, sti);
        if (r == 3) FPU_Pop();
        return;
    }
    // Subtraction and division run the other way round than with ST(0) as destination.
    Arithmetic(r >= 4 ? (r ^ 1) : r, sti, st0);
}

// Rounds to an integral value by the rounding control. Non-finite values
// come back unchanged.
double FPU_RoundInt(double x) {
    if (!std::isfinite(x)) return x;
    switch (F.rounding & 3) {
    case 0: {
        const double down = std::floor(x);
        const double f = x - down;
        if (f > 0.5) return down + 1.0;
        if (f < 0.5) return down;
        return std::fmod(down, 2.0) == 0.0 ? down : down + 1.0;
    }
    case 1: return std::floor(x);
    case 2: return std::ceil(x);
    default: return std::trunc(x);
    }
}

// FIST/FISTP: the value rounded by the rounding control, converted to a
// signed integer of the given range; NaN and out-of-range values give the
// integer indefinite (the lowest value of the range).
int64_t FPU_StoreInt(double x, double low, double high_exclusive, int64_t indefinite) {
    const double r = FPU_RoundInt(x);
    if (!(r >= low && r < high_exclusive)) return indefinite;
    return static_cast<int64_t>(r);
}

int32_t StoreInt32(double x) {
    return static_cast<int32_t>(FPU_StoreInt(x, -2147483648.0, 2147483648.0, INT32_MIN));
}

// The 16-bit store keeps the low 16 bits of the 32-bit conversion; values
// beyond 32 bits give the 16-bit integer indefinite 8000h.
uint16_t StoreInt16(double x) {
    const int64_t v = FPU_StoreInt(x, -2147483648.0, 2147483648.0, INT64_MIN);
    if (v == INT64_MIN) return 0x8000;
    return static_cast<uint16_t>(static_cast<uint32_t>(v));
}

int64_t StoreInt64(double x) {
    return FPU_StoreInt(x, -9223372036854775808.0, 9223372036854775808.0, INT64_MIN);
}

// double -> single without the host conversion's undefined cases: values
// beyond the single range round to the largest single or to infinity.
float ToSingle(double x) {
    if (std::isfinite(x) && std::fabs(x) > static_cast<double>(FLT_MAX)) {
        // Halfway between FLT_MAX and 2^128: below it rounds to FLT_MAX.
        constexpr double kHalfway = 0x1.ffffffp127;
        const float m = std::fabs(x) < kHalfway ? FLT_MAX : std::numeric_limits<float>::infinity();
        return std::signbit(x) ? -m : m;
    }
    return static_cast<float>(x);
}

// ---- Memory formats ----

double LoadReal32(uint32_t address) {
    const uint32_t bits = MEM_LoadDword(address);
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return static_cast<double>(value);
}
void StoreReal32(uint32_t address, double x) {
    const float value = ToSingle(x);
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    MEM_StoreDword(address, bits);
}
double LoadReal64(uint32_t address) {
    const uint64_t lo = MEM_LoadDword(address);
    const uint64_t hi = MEM_LoadDword(address + 4);
    return BitsDouble(lo | (hi << 32));
}
void StoreReal64(uint32_t address, double x) {
    const uint64_t bits = DoubleBits(x);
    MEM_StoreDword(address, static_cast<uint32_t>(bits));
    MEM_StoreDword(address + 4, static_cast<uint32_t>(bits >> 32));
}
int64_t LoadInt64(uint32_t address) {
    const uint64_t lo = MEM_LoadDword(address);
    const uint64_t hi = MEM_LoadDword(address + 4);
    return static_cast<int64_t>(lo | (hi << 32));
}
void StoreInt64Mem(uint32_t address, int64_t v) {
    const uint64_t bits = static_cast<uint64_t>(v);
    MEM_StoreDword(address, static_cast<uint32_t>(bits));
    MEM_StoreDword(address + 4, static_cast<uint32_t>(bits >> 32));
}

double FPU_Load80(uint32_t address) {
    const uint64_t lo = MEM_LoadDword(address);
    const uint64_t hi = MEM_LoadDword(address + 4);
    return FPU_ExtendedToDouble(lo | (hi << 32), MEM_LoadWord(address + 8));
}

void FPU_Store80(uint32_t address, double x) {
    uint64_t significand;
    uint16_t sign_exponent;
    FPU_DoubleToExtended(x, significand, sign_exponent);
    MEM_StoreDword(address, static_cast<uint32_t>(significand));
    MEM_StoreDword(address + 4, static_cast<uint32_t>(significand >> 32));
    MEM_StoreWord(address + 8, sign_exponent);
}

// FBLD: eighteen digits, two per byte, least significant byte first, and the
// sign in bit 7 of byte 9. A nibble above 9 counts with its value (the
// processor leaves such images undefined).
double FPU_LoadBcd(uint32_t address) {
    uint64_t n = 0;
    for (int i = 8; i >= 0; --i) {
        const uint32_t byte = MEM_LoadByte(address + static_cast<uint32_t>(i));
        n = n * 10 + (byte >> 4);
        n = n * 10 + (byte & 0x0F);
    }
    const double magnitude = static_cast<double>(n);
    return (MEM_LoadByte(address + 9) & 0x80) ? -magnitude : magnitude;
}

// FBSTP: the digits of the integer part, two per byte, least significant
// byte first; byte 9 holds a nineteenth digit and the sign in bit 7. NaN,
// infinities and magnitudes of 20 digits or more store the BCD indefinite.
void FPU_StoreBcd(uint32_t address, double x) {
    const double magnitude = std::trunc(std::fabs(x));
    if (!(magnitude < 1e19)) {
        for (uint32_t i = 0; i < 7; ++i) MEM_StoreByte(address + i, 0x00);
        MEM_StoreByte(address + 7, 0xC0);
        MEM_StoreByte(address + 8, 0xFF);
        MEM_StoreByte(address + 9, 0xFF);
        return;
    }
    uint64_t n = static_cast<uint64_t>(magnitude);
    for (uint32_t i = 0; i < 9; ++i) {
        const uint32_t low = static_cast<uint32_t>(n % 10);
        n /= 10;
        const uint32_t high = static_cast<uint32_t>(n % 10);
        n /= 10;
        MEM_StoreByte(address + i, static_cast<uint8_t>((high << 4) | low));
    }
    MEM_StoreByte(address + 9, static_cast<uint8_t>((n % 10) | (std::signbit(x) ? 0x80 : 0x00)));
}

uint16_t FPU_TagWordGet() {
    uint16_t word = 0;
    for (uint32_t i = 0; i < 8; ++i) word = static_cast<uint16_t>(word | ((F.tags[i] & 3u) << (2 * i)));
    return word;
}

void FPU_TagWordSet(uint16_t word) {
    for (uint32_t i = 0; i < 8; ++i) F.tags[i] = static_cast<uint8_t>((word >> (2 * i)) & 3);
}

// The environment image's layout follows the code segment's size.
uint32_t EnvironmentSize() { return CPU_State.code32 ? 28 : 14; }

void FPU_StoreEnv(uint32_t address) {
    const uint16_t sw = StatusWord();
    if (CPU_State.code32) {
        MEM_StoreDword(address, F.cw);
        MEM_StoreDword(address + 4, sw);
        MEM_StoreDword(address + 8, FPU_TagWordGet());
    } else {
        MEM_StoreWord(address, F.cw);
        MEM_StoreWord(address + 2, sw);
        MEM_StoreWord(address + 4, FPU_TagWordGet());
    }
}

void FPU_LoadEnv(uint32_t address) {
    uint16_t cw, sw, tags;
    if (CPU_State.code32) {
        cw = static_cast<uint16_t>(MEM_LoadDword(address));
        sw = static_cast<uint16_t>(MEM_LoadDword(address + 4));
        tags = static_cast<uint16_t>(MEM_LoadDword(address + 8));
    } else {
        cw = MEM_LoadWord(address);
        sw = MEM_LoadWord(address + 2);
        tags = MEM_LoadWord(address + 4);
    }
    SetControlWord(cw);
    F.sw = sw;
    F.top = (sw >> 11) & 7;
    FPU_TagWordSet(tags);
}

void FPU_SaveState(uint32_t address) {
    FPU_StoreEnv(address);
    const uint32_t base = address + EnvironmentSize();
    for (uint32_t i = 0; i < 8; ++i) FPU_Store80(base + 10 * i, ST(i));
}

void FPU_RestoreState(uint32_t address) {
    FPU_LoadEnv(address);
    const uint32_t base = address + EnvironmentSize();
    for (uint32_t i = 0; i < 8; ++i) ST(i) = FPU_Load80(base + 10 * i);
}

// ---- Special instructions ----

void FPU_Examine() {
    constexpr uint16_t kAll = FPU_SW_C0 | FPU_SW_C1 | FPU_SW_C2 | FPU_SW_C3;
    const uint32_t st0 = StIndex(0);
    if (F.tags[st0] != FPU_TAG_VALID) {
        SetConditions(FPU_SW_C0 | FPU_SW_C3, FPU_SW_C0 | FPU_SW_C3);
        return;
    }
    const double x = F.regs[st0];
    const uint16_t sign = std::signbit(x) ? FPU_SW_C1 : 0;
    uint16_t cls;
    if (std::isnan(x)) cls = FPU_SW_C0;
    else if (std::isinf(x)) cls = FPU_SW_C2 | FPU_SW_C0;
    else if (x == 0.0) cls = FPU_SW_C3;
    else cls = FPU_SW_C2;
    SetConditions(kAll, static_cast<uint16_t>(sign | cls));
}

// The condition bits of a remainder: C0, C3 and C1 take bits 2, 1 and 0 of
// the quotient; C2 is clear (the remainder is always complete).
void SetQuotientBits(uint32_t low_bits) {
    uint16_t c = 0;
    if (low_bits & 4) c |= FPU_SW_C0;
    if (low_bits & 2) c |= FPU_SW_C3;
    if (low_bits & 1) c |= FPU_SW_C1;
    SetConditions(FPU_SW_C0 | FPU_SW_C1 | FPU_SW_C2 | FPU_SW_C3, c);
}

// Partial remainder, always complete: q = ST(0) / ST(1) truncated, C0, C3 and
// C1 take bits 2, 1 and 0 of q.
void FPU_PartialRemainder() {
    double& x = ST(0);
    const double y = ST(1);
    const double q = std::trunc(Divide(x, y));
    uint32_t low_bits = 0;
    if (std::fabs(q) < 9223372036854775808.0) {
        const int64_t qi = static_cast<int64_t>(q);
        x = x - static_cast<double>(qi) * y;
        low_bits = static_cast<uint32_t>(static_cast<uint64_t>(qi) & 7);
    } else {
        // Quotients beyond 64 bits (and NaN, infinities, zero divisors): the
        // exact remainder, and the quotient's low bits as far as a double holds them.
        if (std::isfinite(q)) low_bits = static_cast<uint32_t>(std::fmod(std::fabs(q), 8.0));
        x = std::fmod(x, y);
    }
    SetQuotientBits(low_bits);
}

// FPREM1: the IEEE remainder (quotient rounded to the nearest integer, ties
// to even), exact and always complete; the quotient's low bits as in FPREM.
void FPU_IeeeRemainder() {
    double& x = ST(0);
    const double y = ST(1);
    int quotient = 0;
    const double r = std::remquo(x, y, &quotient);
    const bool defined = std::isfinite(x) && !std::isnan(y) && y != 0.0;
    x = r;
    SetQuotientBits(defined ? static_cast<uint32_t>(quotient < 0 ? -quotient : quotient) & 7 : 0);
}

// FXTRACT: ST(0) becomes its unbiased exponent and the significand (the
// value scaled into [1, 2), with its sign) is pushed. Zero gives an exponent
// of minus infinity, infinity one of plus infinity; NaN gives NaN twice.
void FPU_Extract() {
    const double x = ST(0);
    double exponent, significand;
    if (std::isnan(x)) {
        exponent = significand = x;
    } else if (std::isinf(x)) {
        exponent = Infinity();
        significand = x;
    } else if (x == 0.0) {
        exponent = -Infinity();
        significand = x;
    } else {
        int e = 0;
        significand = std::frexp(x, &e) * 2.0;
        exponent = static_cast<double>(e - 1);
    }
    ST(0) = exponent;
    FPU_Push(significand);
}

// FINCSTP / FDECSTP: the stack top moves, no tag changes; C1 is cleared.
void FPU_MoveTop(uint32_t step) {
    F.top = (F.top + step) & 7;
    F.sw &= static_cast<uint16_t>(~FPU_SW_C1);
}

// FRNDINT: rounded through a 64-bit integer; values too large for one are
// integral already and stay.
void FPU_RoundToInteger() {
    double& x = ST(0);
    const double r = FPU_RoundInt(x);
    if (std::fabs(r) < 9223372036854775808.0) x = static_cast<double>(static_cast<int64_t>(r));
}

// FSCALE: ST(0) * 2^trunc(ST(1)); the exponent is clamped far beyond the
// double range, so the result is the same as unclamped.
void FPU_Scale() {
    double& x = ST(0);
    const double n = std::trunc(ST(1));
    if (std::isnan(n)) {
        x = x + n;
        return;
    }
    const double clamped = std::fmax(-8192.0, std::fmin(8192.0, n));
    x = std::ldexp(x, static_cast<int>(clamped));
}

}  // namespace

// ---- Conversions of the 80-bit format ----

// Built from bit fields, never from host long double bytes. The significand
// keeps its top 53 bits (the integer bit is implied); exponents beyond the
// double range saturate to infinity or zero.
double FPU_ExtendedToDouble(uint64_t significand, uint16_t sign_exponent) {
    const uint64_t sign = static_cast<uint64_t>(sign_exponent >> 15) << 63;
    const int32_t exponent = sign_exponent & 0x7FFF;
    const uint64_t fraction = (significand >> 11) & ((uint64_t{1} << 52) - 1);
    if (exponent == 0) return BitsDouble(sign);
    if (exponent == 0x7FFF) {
        if ((significand << 1) == 0) return BitsDouble(sign | (uint64_t{0x7FF} << 52));
        return BitsDouble(sign | (uint64_t{0x7FF} << 52) | (uint64_t{1} << 51) | fraction);
    }
    const int32_t e = exponent - 16383;
    if (e > 1023) return BitsDouble(sign | (uint64_t{0x7FF} << 52));
    if (e < -1023) return BitsDouble(sign);
    return BitsDouble(sign | (static_cast<uint64_t>(1023 + e) << 52) | fraction);
}

// Exponent = the double's exponent field + 3C00h, integer bit always set, the
// 52 fraction bits at 11-62. Infinities and NaNs keep the all-ones exponent.
void FPU_DoubleToExtended(double value, uint64_t& significand, uint16_t& sign_exponent) {
    const uint64_t bits = DoubleBits(value);
    const uint32_t sign = static_cast<uint32_t>(bits >> 63);
    const uint32_t exponent = static_cast<uint32_t>(bits >> 52) & 0x7FF;
    const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
    significand = (uint64_t{1} << 63) | (fraction << 11);
    const uint32_t e80 = exponent == 0x7FF ? 0x7FFF : exponent + 0x3C00;
    sign_exponent = static_cast<uint16_t>((sign << 15) | e80);
}

// ---- Register forms ----

void FPU_Esc0Reg(uint8_t modrm) {
    Arithmetic((modrm >> 3) & 7, StIndex(0), StIndex(modrm & 7));
}

void FPU_Esc1Reg(uint8_t modrm) {
    const uint32_t r = (modrm >> 3) & 7;
    const uint32_t i = modrm & 7;
    switch (r) {
    case 0: {  // FLD ST(i)
        const double v = ST(i);
        FPU_Push(v);
        break;
    }
    case 1: {  // FXCH ST(i)
        const uint32_t a = StIndex(0), b = StIndex(i);
        std::swap(F.regs[a], F.regs[b]);
        std::swap(F.tags[a], F.tags[b]);
        break;
    }
    case 2: break;  // FNOP
    case 3: {       // FSTP ST(i)
        const uint32_t a = StIndex(0), b = StIndex(i);
        F.regs[b] = F.regs[a];
        F.tags[b] = F.tags[a];
        FPU_Pop();
        break;
    }
    case 4:
        switch (i) {
        case 0: ST(0) = -ST(0); break;             // FCHS
        case 1: ST(0) = std::fabs(ST(0)); break;   // FABS
        case 4:                                    // FTST
            F.regs[kOperand] = 0.0;
            F.tags[kOperand] = FPU_TAG_VALID;
            FPU_Compare(StIndex(0), kOperand);
            break;
        case 5: FPU_Examine(); break;              // FXAM
        default: break;
        }
        break;
    case 5: {
        static const double kConstants[7] = {
            1.0,                    // FLD1
            3.3219280948873622,     // FLDL2T
            1.4426950408889634,     // FLDL2E
            3.1415926535897931,     // FLDPI
            0.30102999566398120,    // FLDLG2
            0.69314718055994531,    // FLDLN2
            0.0,                    // FLDZ
        };
        if (i < 7) FPU_Push(kConstants[i]);
        break;
    }
    case 6:
        switch (i) {
        case 0: ST(0) = std::pow(2.0, ST(0)) - 1.0; break;  // F2XM1
        case 1:                                             // FYL2X
            ST(1) = ST(1) * std::log(ST(0)) / std::log(2.0);
            FPU_Pop();
            break;
        case 2:  // FPTAN
            ST(0) = std::tan(ST(0));
            FPU_Push(1.0);
            F.sw &= static_cast<uint16_t>(~FPU_SW_C2);
            break;
        case 3:  // FPATAN
            ST(1) = std::atan2(ST(1), ST(0));
            FPU_Pop();
            F.sw &= static_cast<uint16_t>(~FPU_SW_C2);
            break;
        case 4: FPU_Extract(); break;         // FXTRACT
        case 5: FPU_IeeeRemainder(); break;   // FPREM1
        case 6: FPU_MoveTop(7); break;        // FDECSTP
        default: FPU_MoveTop(1); break;       // FINCSTP
        }
        break;
    default:
        switch (i) {
        case 0: FPU_PartialRemainder(); break;        // FPREM
        case 1:                                       // FYL2XP1
            ST(1) = ST(1) * std::log1p(ST(0)) / std::log(2.0);
            FPU_Pop();
            break;
        case 2: ST(0) = std::sqrt(ST(0)); break;      // FSQRT
        case 3: {                                     // FSINCOS
            const double x = ST(0);
            ST(0) = std::sin(x);
            FPU_Push(std::cos(x));
            F.sw &= static_cast<uint16_t>(~FPU_SW_C2);
            break;
        }
        case 4: FPU_RoundToInteger(); break;          // FRNDINT
        case 5: FPU_Scale(); break;                   // FSCALE
        case 6:                                       // FSIN
            ST(0) = std::sin(ST(0));
            F.sw &= static_cast<uint16_t>(~FPU_SW_C2);
            break;
        case 7:                                       // FCOS
            ST(0) = std::cos(ST(0));
            F.sw &= static_cast<uint16_t>(~FPU_SW_C2);
            break;
        default: break;
        }
        break;
    }
}

void FPU_Esc2Reg(uint8_t modrm) {
    if (modrm == 0xE9) {  // FUCOMPP
        FPU_Compare(StIndex(0), StIndex(1));
        FPU_Pop();
        FPU_Pop();
    }
}

void FPU_Esc3Reg(uint8_t modrm) {
    const uint32_t r = (modrm >> 3) & 7;
    const uint32_t i = modrm & 7;
    if (r != 4) return;
    switch (i) {
    case 2: F.sw &= 0x7F00; break;  // FNCLEX
    case 3: FPU_Reset(); break;     // FNINIT
    default: break;  // FENI, FDISI, FSETPM and the reserved E5h-E7h do nothing
    }
}

void FPU_Esc4Reg(uint8_t modrm) {
    ArithmeticToSt((modrm >> 3) & 7, modrm & 7);
}

void FPU_Esc5Reg(uint8_t modrm) {
    const uint32_t r = (modrm >> 3) & 7;
    const uint32_t i = modrm & 7;
    const uint32_t a = StIndex(0), b = StIndex(i);
    switch (r) {
    case 0: F.tags[b] = FPU_TAG_EMPTY; break;  // FFREE
    case 1:                                     // FXCH
        std::swap(F.regs[a], F.regs[b]);
        std::swap(F.tags[a], F.tags[b]);
        break;
    case 2:
    case 3:  // FST / FSTP ST(i)
        F.regs[b] = F.regs[a];
        F.tags[b] = F.tags[a];
        if (r == 3) FPU_Pop();
        break;
    case 4:
    case 5:  // FUCOM / FUCOMP
        FPU_Compare(a, b);
        if (r == 5) FPU_Pop();
        break;
    default: break;
    }
}

void FPU_Esc6Reg(uint8_t modrm) {
    const uint32_t r = (modrm >> 3) & 7;
    const uint32_t i = modrm & 7;
    if (r == 3) {
        if (i == 1) {  // FCOMPP
            FPU_Compare(StIndex(0), StIndex(1));
            FPU_Pop();
        }
        FPU_Pop();
        return;
    }
    ArithmeticToSt(r, i);
    FPU_Pop();
}

void FPU_Esc7Reg(uint8_t modrm) {
    const uint32_t r = (modrm >> 3) & 7;
    const uint32_t i = modrm & 7;
    const uint32_t a = StIndex(0), b = StIndex(i);
    switch (r) {
    case 1:  // FXCH
        std::swap(F.regs[a], F.regs[b]);
        std::swap(F.tags[a], F.tags[b]);
        break;
    case 2:
    case 3:  // FSTP ST(i)
        F.regs[b] = F.regs[a];
        F.tags[b] = F.tags[a];
        FPU_Pop();
        break;
    case 4:
        if (i == 0) set_ax(StatusWord());  // FNSTSW AX
        break;
    default: break;
    }
}

// ---- Memory forms ----

namespace {

// The arithmetic group's memory forms: the operand goes to the ninth register.
void ArithmeticMem(uint8_t modrm, double operand) {
    F.regs[kOperand] = operand;
    F.tags[kOperand] = FPU_TAG_VALID;
    Arithmetic((modrm >> 3) & 7, StIndex(0), kOperand);
}

}  // namespace

void FPU_Esc0Mem(uint8_t modrm, uint32_t address) {
    ArithmeticMem(modrm, LoadReal32(address));
}

void FPU_Esc1Mem(uint8_t modrm, uint32_t address) {
    switch ((modrm >> 3) & 7) {
    case 0: FPU_Push(LoadReal32(address)); break;  // FLD m32real
    case 2: StoreReal32(address, ST(0)); break;    // FST
    case 3:                                        // FSTP
        StoreReal32(address, ST(0));
        FPU_Pop();
        break;
    case 4: FPU_LoadEnv(address); break;                    // FLDENV
    case 5: SetControlWord(MEM_LoadWord(address)); break;   // FLDCW
    case 6: FPU_StoreEnv(address); break;                   // FSTENV
    case 7: MEM_StoreWord(address, F.cw); break;            // FSTCW
    default: break;
    }
}

void FPU_Esc2Mem(uint8_t modrm, uint32_t address) {
    ArithmeticMem(modrm, static_cast<double>(static_cast<int32_t>(MEM_LoadDword(address))));
}

void FPU_Esc3Mem(uint8_t modrm, uint32_t address) {
    switch ((modrm >> 3) & 7) {
    case 0: FPU_Push(static_cast<double>(static_cast<int32_t>(MEM_LoadDword(address)))); break;  // FILD m32int
    case 2: MEM_StoreDword(address, static_cast<uint32_t>(StoreInt32(ST(0)))); break;            // FIST
    case 3:                                                                                       // FISTP
        MEM_StoreDword(address, static_cast<uint32_t>(StoreInt32(ST(0))));
        FPU_Pop();
        break;
    case 5: FPU_Push(FPU_Load80(address)); break;  // FLD m80real
    case 7:                                        // FSTP m80real
        FPU_Store80(address, ST(0));
        FPU_Pop();
        break;
    default: break;
    }
}

void FPU_Esc4Mem(uint8_t modrm, uint32_t address) {
    ArithmeticMem(modrm, LoadReal64(address));
}

void FPU_Esc5Mem(uint8_t modrm, uint32_t address) {
    switch ((modrm >> 3) & 7) {
    case 0: FPU_Push(LoadReal64(address)); break;  // FLD m64real
    case 2: StoreReal64(address, ST(0)); break;    // FST
    case 3:                                        // FSTP
        StoreReal64(address, ST(0));
        FPU_Pop();
        break;
    case 4: FPU_RestoreState(address); break;                // FRSTOR
    case 6: FPU_SaveState(address); break;                   // FSAVE
    case 7: MEM_StoreWord(address, StatusWord()); break;     // FSTSW m16
    default: break;
    }
}

void FPU_Esc6Mem(uint8_t modrm, uint32_t address) {
    ArithmeticMem(modrm, static_cast<double>(static_cast<int16_t>(MEM_LoadWord(address))));
}

void FPU_Esc7Mem(uint8_t modrm, uint32_t address) {
    switch ((modrm >> 3) & 7) {
    case 0: FPU_Push(static_cast<double>(static_cast<int16_t>(MEM_LoadWord(address)))); break;  // FILD m16int
    case 2: MEM_StoreWord(address, StoreInt16(ST(0))); break;                                   // FIST
    case 3:                                                                                      // FISTP
        MEM_StoreWord(address, StoreInt16(ST(0)));
        FPU_Pop();
        break;
    case 4: FPU_Push(FPU_LoadBcd(address)); break;                     // FBLD
    case 5: FPU_Push(static_cast<double>(LoadInt64(address))); break;  // FILD m64int
    case 6:                                                            // FBSTP
        FPU_StoreBcd(address, ST(0));
        FPU_Pop();
        break;
    case 7:  // FISTP m64int
        StoreInt64Mem(address, StoreInt64(ST(0)));
        FPU_Pop();
        break;
    default: break;
    }
}

uint32_t FPU_MemOperandLength(uint32_t esc, uint8_t modrm, bool op32) {
    const uint32_t reg = (modrm >> 3) & 7;
    switch (esc & 7) {
    case 0: return 4;                                  // m32real arithmetic
    case 1:
        if (reg == 0 || reg == 2 || reg == 3) return 4;  // FLD/FST/FSTP m32real
        if (reg == 4 || reg == 6) return op32 ? 28 : 14; // FLDENV/FSTENV
        if (reg == 5 || reg == 7) return 2;              // FLDCW/FSTCW
        return 0;
    case 2: return 4;                                  // m32int arithmetic
    case 3:
        if (reg == 5 || reg == 7) return 10;           // FLD/FSTP m80real
        if (reg == 4 || reg == 6) return 0;
        return 4;                                      // m32int loads and stores
    case 4: return 8;                                  // m64real arithmetic
    case 5:
        if (reg == 4 || reg == 6) return op32 ? 108 : 94;  // FRSTOR/FSAVE
        if (reg == 7) return 2;                            // FSTSW
        if (reg == 5) return 0;
        return 8;                                          // m64real loads and stores
    case 6: return 2;                                  // m16int arithmetic
    default:
        if (reg == 4 || reg == 6) return 10;           // FBLD/FBSTP
        if (reg == 5 || reg == 7) return 8;            // FILD/FISTP m64int
        return 2;                                      // m16int loads and stores
    }
}
