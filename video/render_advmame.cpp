// The AdvMAME2x scaler: every source line doubled horizontally, each output
// row made from three source lines (above, centre, below) by the Scale2x
// rule. A row stream built once per size change tells each source line which
// output rows it completes; the last four source lines stay in the line
// cache, so every row can see its neighbours.
#include <algorithm>
#include <cstring>
#include <vector>

#include "render.h"

namespace {

// One output row waiting for its lowest source line.
struct Triple {
    int32_t above, centre, below, highest;
};

struct TripleStream {
    // Per source line a count byte k, then k triples of ring-slot numbers
    // (line & 3).
    std::vector<uint8_t> bytes;
    uint32_t read = 0;
    // Rows queued but not yet written to the stream, oldest first.
    std::vector<Triple> ring;
    uint32_t count = 0;
    uint32_t height = 0;  // source lines the stream was built for
    // The source lines seen so far in this frame, by line & 3.
    const uint8_t* lines[4] = {};
};

TripleStream stream;

// Output row: for source pixel x, E = centre[x], L and R its neighbours
// (E itself at the edges), U = above[x], D = below[x]. The left pixel is L
// when U = L, L != D and L != R, the right one R when U = R, R != D and
// R != L; otherwise both are E. Both tests need U != D and L != R, which
// flat areas fail at once. Store writes the pixels of two source indexes.
template <typename Store>
inline void Kernel(const uint8_t* above, const uint8_t* centre, const uint8_t* below, uint32_t width,
                   Store store) {
    if (width == 0) return;
    uint8_t l = centre[0];
    uint8_t e = centre[0];
    for (uint32_t x = 0; x < width; x++) {
        const uint8_t r = x + 1 < width ? centre[x + 1] : e;
        const uint8_t u = above[x], d = below[x];
        if (u != d && l != r)
            store(x, u == l ? l : e, u == r ? r : e);
        else
            store(x, e, e);
        l = e;
        e = r;
    }
}

// A row in pixels of the host's palette lookup.
template <typename Pixel>
inline void LookupKernel(const Pixel* lookup, const uint8_t* above, const uint8_t* centre, const uint8_t* below,
                         uint8_t* dst, uint32_t width) {
    Kernel(above, centre, below, width, [dst, lookup](uint32_t x, uint8_t left, uint8_t right) {
        const Pixel pixels[2] = {lookup[left], lookup[right]};
        std::memcpy(dst + 2 * sizeof(Pixel) * x, pixels, sizeof(pixels));
    });
}

// The row handler for one depth: keeps the line, hands the drawers the next
// line-cache slot, then writes the rows the stream assigns to this line.
template <void (*RowKernel)(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, uint32_t)>
inline void AdvMameLine(const uint8_t* line) {
    RenderState& r = RENDER_State;
    if (r.lineCounter >= stream.height) return;
    stream.lines[r.lineCounter & 3] = line;
    RENDER_LineBuffer = r.lineCache[(r.lineCounter + 1) & 3];
    r.lineCounter++;
    if (stream.read >= stream.bytes.size()) return;
    uint32_t rows = stream.bytes[stream.read++];
    rows = std::min<uint32_t>(rows, static_cast<uint32_t>((stream.bytes.size() - stream.read) / 3));
    for (uint32_t i = 0; i < rows; i++) {
        const uint8_t* slot = &stream.bytes[stream.read];
        stream.read += 3;
        RowKernel(stream.lines[slot[0]], stream.lines[slot[1]], stream.lines[slot[2]], r.out.pointer, r.src.width);
        r.out.pointer += r.out.pitch;
    }
}

}  // namespace

void RENDER_AdvMame2xKernel8(const uint8_t* above, const uint8_t* centre, const uint8_t* below, uint8_t* dst,
                             uint32_t width) {
    Kernel(above, centre, below, width, [dst](uint32_t x, uint8_t left, uint8_t right) {
        dst[2 * x] = left;
        dst[2 * x + 1] = right;
    });
}

void RENDER_AdvMame2xKernel16(const uint8_t* above, const uint8_t* centre, const uint8_t* below, uint8_t* dst,
                              uint32_t width) {
    LookupKernel(RENDER_State.lookup.b16, above, centre, below, dst, width);
}

void RENDER_AdvMame2xKernel24(const uint8_t* above, const uint8_t* centre, const uint8_t* below, uint8_t* dst,
                              uint32_t width) {
    const uint32_t* lookup = RENDER_State.lookup.b32;
    Kernel(above, centre, below, width, [dst, lookup](uint32_t x, uint8_t left, uint8_t right) {
        RENDER_Store24(dst + 6 * x, lookup[left]);
        RENDER_Store24(dst + 6 * x + 3, lookup[right]);
    });
}

void RENDER_AdvMame2xKernel32(const uint8_t* above, const uint8_t* centre, const uint8_t* below, uint8_t* dst,
                              uint32_t width) {
    LookupKernel(RENDER_State.lookup.b32, above, centre, below, dst, width);
}

void RENDER_AdvMame2x8(const uint8_t* line) { AdvMameLine<RENDER_AdvMame2xKernel8>(line); }
void RENDER_AdvMame2x16(const uint8_t* line) { AdvMameLine<RENDER_AdvMame2xKernel16>(line); }
void RENDER_AdvMame2x24(const uint8_t* line) { AdvMameLine<RENDER_AdvMame2xKernel24>(line); }
void RENDER_AdvMame2x32(const uint8_t* line) { AdvMameLine<RENDER_AdvMame2xKernel32>(line); }

void RENDER_QueueLineTriple(int32_t above, int32_t centre, int32_t below) {
    const int32_t last = static_cast<int32_t>(stream.height) - 1;
    above = std::clamp(above, 0, last);
    centre = std::clamp(centre, 0, last);
    below = std::clamp(below, 0, last);
    if (stream.count >= stream.ring.size()) return;  // sized by the build, never reached
    stream.ring[stream.count++] = {above, centre, below, std::max({above, centre, below})};
}

void RENDER_FlushLineTriples(int32_t line) {
    uint32_t done = 0;
    while (done < stream.count && stream.ring[done].highest <= line) done++;
    stream.bytes.push_back(static_cast<uint8_t>(done));
    for (uint32_t i = 0; i < done; i++) {
        const Triple& t = stream.ring[i];
        stream.bytes.push_back(static_cast<uint8_t>(t.above & 3));
        stream.bytes.push_back(static_cast<uint8_t>(t.centre & 3));
        stream.bytes.push_back(static_cast<uint8_t>(t.below & 3));
    }
    std::copy(stream.ring.begin() + done, stream.ring.begin() + stream.count, stream.ring.begin());
    stream.count -= done;
}

bool RENDER_BuildTripleStream(uint32_t src_height, uint32_t out_height) {
    stream.bytes.clear();
    stream.read = 0;
    stream.count = 0;
    stream.height = 0;
    if (src_height == 0 || out_height == 0) return false;
    const double factor = static_cast<double>(out_height) / src_height;
    // Rows per source line: the count byte holds at most 255, and all rows
    // of a line wait in the ring until the line below arrives.
    const uint32_t per_line = static_cast<uint32_t>(factor) + 1;
    if (per_line > RENDER_ADVMAME_MAX_ROWS_PER_LINE) return false;
    const size_t size = (static_cast<size_t>(src_height) + 1) + 3 * (static_cast<size_t>(out_height) + per_line);
    if (size > RENDER_ADVMAME_MAX_STREAM) return false;
    stream.bytes.reserve(size);
    // A line's rows wait while the next line queues its own.
    stream.ring.assign(2 * per_line + 1, Triple{});
    stream.height = src_height;
    double sum = 0;
    uint32_t rows = 0;
    for (uint32_t i = 0; i <= src_height; i++) {
        sum += factor;
        uint32_t n = static_cast<uint32_t>(sum);
        sum -= n;
        // Never more rows than the output holds, whatever the rounding.
        n = std::min(n, out_height - rows);
        rows += n;
        const int32_t line = static_cast<int32_t>(i);
        if (n == 1) {
            RENDER_QueueLineTriple(line, line, line);
        } else if (n >= 2) {
            RENDER_QueueLineTriple(line - 1, line, line + 1);
            for (uint32_t k = 2; k < n; k++) RENDER_QueueLineTriple(line, line, line);
            RENDER_QueueLineTriple(line + 1, line, line - 1);
        }
        RENDER_FlushLineTriples(line);
    }
    return true;
}

void RENDER_ResetTripleStream() { stream.read = 0; }
