// The normal line handlers: each source line is converted once (palette
// lookup, optionally every pixel twice), written to the output and repeated
// as the repeat table asks. Lines past the configured height are dropped.
#include <bit>
#include <cstring>

#include "render.h"

namespace {

// Writes the converted line (bytes long) from src and its repeats.
inline void EmitLine(const uint8_t* src, uint32_t bytes) {
    RenderState& r = RENDER_State;
    std::memcpy(r.out.pointer, src, bytes);
    r.out.pointer += r.out.pitch;
    for (uint32_t n = r.repeat[r.lineCounter]; n; n--) {
        std::memcpy(r.out.pointer, src, bytes);
        r.out.pointer += r.out.pitch;
    }
    r.lineCounter++;
}

template <uint32_t Factor>
inline void Convert8(const uint8_t* line, uint8_t* dst, uint32_t width) {
    for (uint32_t x = 0; x < width; x++)
        for (uint32_t k = 0; k < Factor; k++) *dst++ = line[x];
}

template <uint32_t Factor>
inline void Convert16(const uint8_t* line, uint8_t* dst, uint32_t width) {
    const uint16_t* lookup = RENDER_State.lookup.b16;
    for (uint32_t x = 0; x < width; x++) {
        const uint16_t p = lookup[line[x]];
        for (uint32_t k = 0; k < Factor; k++) {
            std::memcpy(dst, &p, 2);
            dst += 2;
        }
    }
}

template <uint32_t Factor>
inline void Convert32(const uint8_t* line, uint8_t* dst, uint32_t width) {
    const uint32_t* lookup = RENDER_State.lookup.b32;
    for (uint32_t x = 0; x < width; x++) {
        const uint32_t p = lookup[line[x]];
        for (uint32_t k = 0; k < Factor; k++) {
            std::memcpy(dst, &p, 4);
            dst += 4;
        }
    }
}

// 24-bit pixels: the three bytes of the pixel value in the host's order.
template <uint32_t Factor>
inline void Convert24(const uint8_t* line, uint8_t* dst, uint32_t width) {
    const uint32_t* lookup = RENDER_State.lookup.b32;
    for (uint32_t x = 0; x < width; x++) {
        const uint32_t p = lookup[line[x]];
        uint8_t b0, b1, b2;
        if constexpr (std::endian::native == std::endian::little) {
            b0 = static_cast<uint8_t>(p);
            b1 = static_cast<uint8_t>(p >> 8);
            b2 = static_cast<uint8_t>(p >> 16);
        } else {
            b0 = static_cast<uint8_t>(p >> 16);
            b1 = static_cast<uint8_t>(p >> 8);
            b2 = static_cast<uint8_t>(p);
        }
        for (uint32_t k = 0; k < Factor; k++) {
            dst[0] = b0;
            dst[1] = b1;
            dst[2] = b2;
            dst += 3;
        }
    }
}

}  // namespace

void RENDER_Normal1x8(const uint8_t* line) {
    RenderState& r = RENDER_State;
    if (r.lineCounter >= r.src.height) return;
    EmitLine(line, r.src.width);
}

void RENDER_Normal2x8(const uint8_t* line) {
    RenderState& r = RENDER_State;
    if (r.lineCounter >= r.src.height) return;
    Convert8<2>(line, r.scratch, r.src.width);
    EmitLine(r.scratch, r.src.width * 2);
}

void RENDER_Normal1x16(const uint8_t* line) {
    RenderState& r = RENDER_State;
    if (r.lineCounter >= r.src.height) return;
    Convert16<1>(line, r.scratch, r.src.width);
    EmitLine(r.scratch, r.src.width * 2);
}

void RENDER_Normal2x16(const uint8_t* line) {
    RenderState& r = RENDER_State;
    if (r.lineCounter >= r.src.height) return;
    Convert16<2>(line, r.scratch, r.src.width);
    EmitLine(r.scratch, r.src.width * 4);
}

void RENDER_Normal1x24(const uint8_t* line) {
    RenderState& r = RENDER_State;
    if (r.lineCounter >= r.src.height) return;
    Convert24<1>(line, r.scratch, r.src.width);
    EmitLine(r.scratch, r.src.width * 3);
}

void RENDER_Normal2x24(const uint8_t* line) {
    RenderState& r = RENDER_State;
    if (r.lineCounter >= r.src.height) return;
    Convert24<2>(line, r.scratch, r.src.width);
    EmitLine(r.scratch, r.src.width * 6);
}

void RENDER_Normal1x32(const uint8_t* line) {
    RenderState& r = RENDER_State;
    if (r.lineCounter >= r.src.height) return;
    Convert32<1>(line, r.scratch, r.src.width);
    EmitLine(r.scratch, r.src.width * 4);
}

void RENDER_Normal2x32(const uint8_t* line) {
    RenderState& r = RENDER_State;
    if (r.lineCounter >= r.src.height) return;
    Convert32<2>(line, r.scratch, r.src.width);
    EmitLine(r.scratch, r.src.width * 8);
}
