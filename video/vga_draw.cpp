// Scan-line drawing: the line walk of a frame with its split screen, and the
// drawers that turn video memory into lines of 8-bit pixels. Whatever the
// guest programs into start address, offset, panning, preset row scan or the
// Tandy pages, no drawer reads outside video memory.
#include <algorithm>
#include <cstring>

#include "render.h"
#include "vga.h"

VGA_LineDrawer VGA_CurrentDrawer = VGADRAW_TextLine;

namespace {

inline void StoreWord(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Units per line the converting drawers may produce within one line buffer.
constexpr uint32_t kMaxBytes1bpp = VGA_MAX_LINE_WIDTH / 8;
constexpr uint32_t kMaxBytes2bpp = VGA_MAX_LINE_WIDTH / 4;
constexpr uint32_t kMaxBytesTandy16 = VGA_MAX_LINE_WIDTH / 2;

// The 8 KB bank of a CGA-style line: the frame's memory base plus line in
// row x 8 KB, as many banks as the adapter's 6845 addresses, kept inside
// the adapter's memory.
inline const uint8_t* CgaBank(uint32_t line_in_row) {
    const VGA_DrawState& d = VGA_State.draw;
    return VGA_State.memory + ((d.memoryBase + ((line_in_row & d.bankLines) << 13)) & d.bankOffsetMask);
}

// The 8 pixels of a text cell: fg where the glyph line has a bit set (and
// blink lets it show), bg elsewhere.
inline void StoreCell(uint8_t* out, const VGA_Tables& t, uint8_t glyph, uint32_t blink, uint32_t fg, uint32_t bg) {
    const uint32_t left = blink & t.fontMask[glyph >> 4];
    const uint32_t right = blink & t.fontMask[glyph & 0x0F];
    StoreWord(out, (fg & left) | (bg & ~left));
    StoreWord(out + 4, (fg & right) | (bg & ~right));
}

// A text line: cells of `Width` pixels (8, or 9 with 9-dot characters) of
// a character and an attribute byte at the frame's memory base, their
// address kept to the adapter's text memory, each drawn by cell(out,
// character, attribute); then the cursor, on its scan lines of the cell at
// the cursor address in frames with counter bit 3 set, filled with
// colour(attribute of its cell).
template <uint32_t Width, typename Cell, typename Colour>
inline const uint8_t* DrawTextLine(uint32_t address, uint32_t line_in_row, Cell cell, Colour colour) {
    const VgaState& v = VGA_State;
    const uint32_t cells = std::min(v.draw.blocks, VGA_MAX_LINE_WIDTH / Width);
    const uint8_t* text = v.memory + v.draw.memoryBase;
    const uint32_t mask = v.draw.textMask;
    uint8_t* out = RENDER_LineBuffer;
    for (uint32_t i = 0; i < cells; i++) {
        const uint32_t at = address + 2 * i;
        cell(out, text[at & mask], text[(at + 1) & mask]);
        out += Width;
    }
    if (!v.cursorEnabled || !(v.frameCounter & 0x08)) return RENDER_LineBuffer;
    const uint32_t line = line_in_row & 0xFF;
    const uint32_t cursor = ((v.cursorAddress * 2 - address) & mask) / 2;
    if (cursor < cells && v.cursorStart <= line && line <= v.cursorEnd) {
        const uint32_t fg = colour(text[(v.cursorAddress * 2 + 1) & mask]);
        uint8_t* at = RENDER_LineBuffer + cursor * Width;
        StoreWord(at, fg);
        StoreWord(at + 4, fg);
        if (Width == 9) at[8] = static_cast<uint8_t>(fg);
    }
    return RENDER_LineBuffer;
}

// The VGA's text cells, the glyph from the character map attribute bit 3
// selects. A 9-dot cell's ninth column shows the background, or repeats the
// eighth for the line-drawing characters C0h-DFh while attribute mode
// control bit 2 is set, so that their lines join across cells.
template <uint32_t Width>
inline const uint8_t* VgaTextLine(uint32_t address, uint32_t line_in_row) {
    const VgaState& v = VGA_State;
    const VGA_Tables& t = v.tables;
    const uint8_t* glyphs = v.fontPlane + (line_in_row & 31);
    const bool line_graphics = (v.attr.modeControl & 0x04) != 0;
    return DrawTextLine<Width>(
        address, line_in_row,
        [&](uint8_t* out, uint8_t chr, uint8_t attr) {
            const uint8_t glyph = glyphs[v.charMapOffset[(attr >> 3) & 1] + chr * 32u];
            const uint32_t bg = t.textBackground[attr >> 4];
            StoreCell(out, t, glyph, VGA_BlinkMask[attr >> 7], t.textForeground[attr & 0x0F], bg);
            if (Width == 9) out[8] = line_graphics && (chr & 0xE0) == 0xC0 ? out[7] : static_cast<uint8_t>(bg);
        },
        [&](uint8_t attr) { return t.textForeground[attr & 0x0F]; });
}

}  // namespace

const uint8_t* VGADRAW_Line1bpp(uint32_t address, uint32_t, uint32_t line_in_row) {
    const VgaState& v = VGA_State;
    const uint8_t* bank = CgaBank(line_in_row);
    const uint32_t blocks = std::min(v.draw.blocks, kMaxBytes1bpp);
    uint8_t* out = RENDER_LineBuffer;
    for (uint32_t i = 0; i < blocks; i++) {
        const uint8_t b = bank[address & 0x1FFF];
        address++;
        StoreWord(out, v.tables.expand1bpp[b >> 4]);
        StoreWord(out + 4, v.tables.expand1bpp[b & 0x0F]);
        out += 8;
    }
    return RENDER_LineBuffer;
}

const uint8_t* VGADRAW_Line2bpp(uint32_t address, uint32_t, uint32_t line_in_row) {
    const VgaState& v = VGA_State;
    const uint8_t* bank = CgaBank(line_in_row);
    const uint32_t blocks = std::min(v.draw.blocks, kMaxBytes2bpp);
    uint8_t* out = RENDER_LineBuffer;
    for (uint32_t i = 0; i < blocks; i++) {
        StoreWord(out, v.tables.expand2bpp[bank[address & 0x1FFF]]);
        address++;
        out += 4;
    }
    return RENDER_LineBuffer;
}

// Two pixels of 4 bits per byte, the left one in the high nibble.
const uint8_t* VGADRAW_LineTandy16(uint32_t address, uint32_t, uint32_t line_in_row) {
    const VgaState& v = VGA_State;
    const uint8_t* bank = CgaBank(line_in_row);
    const uint32_t bytes = std::min(v.draw.blocks, kMaxBytesTandy16);
    uint8_t* out = RENDER_LineBuffer;
    for (uint32_t i = 0; i < bytes; i++) {
        const uint8_t b = bank[address & 0x1FFF];
        address++;
        out[0] = b >> 4;
        out[1] = b & 0x0F;
        out += 2;
    }
    return RENDER_LineBuffer;
}

const uint8_t* VGADRAW_LineTandy4(uint32_t address, uint32_t, uint32_t line_in_row) {
    const VgaState& v = VGA_State;
    const uint8_t* bank = CgaBank(line_in_row);
    const uint32_t pairs = std::min(v.draw.blocks, kMaxBytes2bpp) / 2;
    const uint32_t* expand = v.tables.expand1bpp;
    uint8_t* out = RENDER_LineBuffer;
    for (uint32_t i = 0; i < pairs; i++) {
        const uint8_t low = bank[address & 0x1FFF];
        const uint8_t high = bank[(address + 1) & 0x1FFF];
        address += 2;
        // The pixel bytes hold 0 or 1, so bit 1 shifts in without a carry.
        StoreWord(out, expand[low >> 4] | expand[high >> 4] << 1);
        StoreWord(out + 4, expand[low & 0x0F] | expand[high & 0x0F] << 1);
        out += 8;
    }
    return RENDER_LineBuffer;
}

// The pixel copy of the 16-colour layout: plane addresses wrap at 64 K, and
// the second copy behind the first holds the rest of a line that runs past
// the end (panning included).
const uint8_t* VGADRAW_LineEGA16(uint32_t address, uint32_t panning, uint32_t) {
    return VGA_State.memory + VGA_PIXELS_OFFSET + (address & VGA_PLANE_ADDRESS_MASK) * 8 + (panning & 0xFF);
}

const uint8_t* VGADRAW_LineVGA256(uint32_t address, uint32_t panning, uint32_t) {
    VgaState& v = VGA_State;
    if (v.mode != VGAMODE_LIN8) {
        // 64 K groups of 4 pixels, followed by their mirror.
        return v.memory + (address & VGA_PLANE_ADDRESS_MASK) * 4 + (panning & 0xFF);
    }
    // The S3 linear layout is one 2 MB byte array. A line running past its
    // end continues at its start.
    const uint32_t start = (address * 4 + panning) & VGA_MEMORY_MASK;
    if (start + VGA_MAX_LINE_WIDTH <= VGA_MEMORY_SIZE) return v.memory + start;
    const uint32_t first = VGA_MEMORY_SIZE - start;
    std::memcpy(RENDER_LineBuffer, v.memory + start, first);
    std::memcpy(RENDER_LineBuffer + first, v.memory, VGA_MAX_LINE_WIDTH - first);
    return RENDER_LineBuffer;
}

const uint8_t* VGADRAW_TextLine(uint32_t address, uint32_t, uint32_t line_in_row) {
    return VgaTextLine<8>(address, line_in_row);
}

const uint8_t* VGADRAW_TextLine9(uint32_t address, uint32_t, uint32_t line_in_row) {
    return VgaTextLine<9>(address, line_in_row);
}

// The same cells on the monochrome adapter, from font block 0. The
// underline is a fully lit glyph line, so it blinks with the character and
// takes its intensity; the cursor takes the colour of the cell's lit dots
// (black in reverse video, unseen in a cell that shows nothing).
const uint8_t* VGADRAW_HercTextLine(uint32_t address, uint32_t, uint32_t line_in_row) {
    const VgaState& v = VGA_State;
    const VGA_Tables& t = v.tables;
    const VGA_MonoAttr* decode = t.monoAttr[(v.herculesControl >> 5) & 1];
    const uint8_t* glyphs = v.fontPlane + (line_in_row & 31);
    const uint8_t underline = (line_in_row & 0xFF) == VGA_MONO_UNDERLINE_LINE ? 0xFF : 0x00;
    return DrawTextLine<8>(
        address, line_in_row,
        [&](uint8_t* out, uint8_t chr, uint8_t attr) {
            const VGA_MonoAttr& a = decode[attr];
            const uint8_t glyph = glyphs[chr * 32u] | (a.underline & underline);
            StoreCell(out, t, glyph, VGA_BlinkMask[a.blink], a.foreground, a.background);
        },
        [decode](uint8_t attr) { return decode[attr].foreground; });
}

void VGADRAW_SetBlink(bool enable) {
    VgaState& v = VGA_State;
    if (enable)
        v.attr.modeControl |= 0x08;
    else
        v.attr.modeControl &= ~0x08;
    for (uint32_t i = 8; i < 16; i++) v.tables.textBackground[i] = v.tables.byteReplicate[enable ? i - 8 : i];
}

void VGADRAW_RenderLines() {
    VGA_DrawState& d = VGA_State.draw;
    const VGA_LineDrawer drawer = VGA_CurrentDrawer;
    while (d.linesLeft) {
        d.linesLeft--;
        RENDER_CurrentLineHandler(drawer(d.address, d.panning, d.lineInRow));
        // A preset row scan beyond the row height ends the row at once.
        if (++d.lineInRow >= d.linesPerRow) {
            d.lineInRow = 0;
            d.address += d.addressAdd;
        }
        if (d.linesLeft == d.splitLine) {
            d.address = 0;
            d.panning = 0;
            d.lineInRow = 0;
        }
    }
    RENDER_FinishFrame();
}
