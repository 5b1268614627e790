// The normal line handlers: each source line is converted once (palette
// lookup, optionally every pixel twice), written to the output and repeated
// as the repeat table asks. Lines past the configured height are dropped.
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

// Each converter reads four source pixels before it writes their output:
// the output may alias the source as far as the compiler knows, so reads
// and writes interleaved one by one would have to wait for each other.

template <uint32_t Factor>
inline void Convert8(const uint8_t* line, uint8_t* dst, uint32_t width) {
    uint32_t x = 0;
    for (; x + 4 <= width; x += 4) {
        const uint8_t p[4] = {line[x], line[x + 1], line[x + 2], line[x + 3]};
        for (uint32_t i = 0; i < 4; i++)
            for (uint32_t k = 0; k < Factor; k++) *dst++ = p[i];
    }
    for (; x < width; x++)
        for (uint32_t k = 0; k < Factor; k++) *dst++ = line[x];
}

template <typename Pixel, uint32_t Factor>
inline void ConvertLookup(const Pixel* lookup, const uint8_t* line, uint8_t* dst, uint32_t width) {
    uint32_t x = 0;
    for (; x + 4 <= width; x += 4) {
        const Pixel p[4] = {lookup[line[x]], lookup[line[x + 1]], lookup[line[x + 2]], lookup[line[x + 3]]};
        for (uint32_t i = 0; i < 4; i++) {
            for (uint32_t k = 0; k < Factor; k++) {
                std::memcpy(dst, &p[i], sizeof(Pixel));
                dst += sizeof(Pixel);
            }
        }
    }
    for (; x < width; x++) {
        const Pixel p = lookup[line[x]];
        for (uint32_t k = 0; k < Factor; k++) {
            std::memcpy(dst, &p, sizeof(Pixel));
            dst += sizeof(Pixel);
        }
    }
}

template <uint32_t Factor>
inline void Convert16(const uint8_t* line, uint8_t* dst, uint32_t width) {
    ConvertLookup<uint16_t, Factor>(RENDER_State.lookup.b16, line, dst, width);
}

template <uint32_t Factor>
inline void Convert32(const uint8_t* line, uint8_t* dst, uint32_t width) {
    ConvertLookup<uint32_t, Factor>(RENDER_State.lookup.b32, line, dst, width);
}

template <uint32_t Factor>
inline void Convert24(const uint8_t* line, uint8_t* dst, uint32_t width) {
    const uint32_t* lookup = RENDER_State.lookup.b32;
    uint32_t x = 0;
    for (; x + 4 <= width; x += 4) {
        const uint32_t p[4] = {lookup[line[x]], lookup[line[x + 1]], lookup[line[x + 2]], lookup[line[x + 3]]};
        for (uint32_t i = 0; i < 4; i++) {
            for (uint32_t k = 0; k < Factor; k++) {
                RENDER_Store24(dst, p[i]);
                dst += 3;
            }
        }
    }
    for (; x < width; x++) {
        for (uint32_t k = 0; k < Factor; k++) {
            RENDER_Store24(dst, lookup[line[x]]);
            dst += 3;
        }
    }
}

// One converted source line (Out bytes per source pixel) and its repeats.
template <void (*Convert)(const uint8_t*, uint8_t*, uint32_t), uint32_t Out>
inline void ScaleLine(const uint8_t* line) {
    RenderState& r = RENDER_State;
    if (r.lineCounter >= r.src.height) return;
    Convert(line, r.scratch, r.src.width);
    EmitLine(r.scratch, r.src.width * Out);
}

}  // namespace

void RENDER_Normal1x8(const uint8_t* line) {
    RenderState& r = RENDER_State;
    if (r.lineCounter >= r.src.height) return;
    EmitLine(line, r.src.width);
}

void RENDER_Normal2x8(const uint8_t* line) { ScaleLine<Convert8<2>, 2>(line); }
void RENDER_Normal1x16(const uint8_t* line) { ScaleLine<Convert16<1>, 2>(line); }
void RENDER_Normal2x16(const uint8_t* line) { ScaleLine<Convert16<2>, 4>(line); }
void RENDER_Normal1x24(const uint8_t* line) { ScaleLine<Convert24<1>, 3>(line); }
void RENDER_Normal2x24(const uint8_t* line) { ScaleLine<Convert24<2>, 6>(line); }
void RENDER_Normal1x32(const uint8_t* line) { ScaleLine<Convert32<1>, 4>(line); }
void RENDER_Normal2x32(const uint8_t* line) { ScaleLine<Convert32<2>, 8>(line); }
