// Little-endian access to guest-visible bytes (guest memory, DMA data, port
// values, DOS structures, file formats). Correct on hosts of either byte order:
// guest bytes are never cast to host integers.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>

inline uint16_t LE_ReadWord(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t LE_ReadDword(const uint8_t* p) {
    if constexpr (std::endian::native == std::endian::little) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    } else {
        return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
               (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    }
}
inline uint64_t LE_ReadQword(const uint8_t* p) {
    return static_cast<uint64_t>(LE_ReadDword(p)) | (static_cast<uint64_t>(LE_ReadDword(p + 4)) << 32);
}
inline void LE_WriteWord(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void LE_WriteDword(uint8_t* p, uint32_t v) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &v, 4);
    } else {
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
        p[2] = static_cast<uint8_t>(v >> 16);
        p[3] = static_cast<uint8_t>(v >> 24);
    }
}
inline void LE_WriteQword(uint8_t* p, uint64_t v) {
    LE_WriteDword(p, static_cast<uint32_t>(v));
    LE_WriteDword(p + 4, static_cast<uint32_t>(v >> 32));
}
