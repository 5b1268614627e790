// Reading the results the x87 test programs store at HARNESS_SEGMENT:8000h.
#pragma once

#include <cstdint>
#include <cstring>

#include "../cpu/cores.h"

namespace {

// Guest programs leave raw bytes in one block, and the tests read them back by offset as integers
// or floating-point values. Wider reads are built from dwords, low half first.
constexpr uint32_t kResults = HARNESS_Linear(HARNESS_SEGMENT, 0x8000);

inline uint32_t B(uint32_t off) { return MEM_LoadByte(kResults + off); }
inline uint32_t W(uint32_t off) { return MEM_LoadWord(kResults + off); }
inline uint32_t D(uint32_t off) { return MEM_LoadDword(kResults + off); }
inline uint64_t Q(uint32_t off) { return uint64_t{D(off)} | (uint64_t{D(off + 4)} << 32); }
inline double R64(uint32_t off) {
    const uint64_t bits = Q(off);
    double v;
    std::memcpy(&v, &bits, sizeof(v));
    return v;
}
inline float R32(uint32_t off) {
    const uint32_t bits = D(off);
    float v;
    std::memcpy(&v, &bits, sizeof(v));
    return v;
}
// Comparing bit patterns lets a NaN match itself and tells -0.0 from 0.0, which == on doubles
// cannot do.
inline uint64_t Bits(double v) {
    uint64_t b;
    std::memcpy(&b, &v, sizeof(b));
    return b;
}

}  // namespace
