// Video BIOS window scroll and pixel services, in every memory layout of the
// mode tables. Every address stays inside the video window of the current
// layout, whatever the registers and BIOS data area fields say.
#include <algorithm>
#include "int10_local.h"

namespace {

// A video window: linear base and size (a power of two).
struct Window {
    uint32_t base;
    uint32_t mask;
    uint32_t At(uint32_t offset) const { return base + (offset & mask); }
};

// Character heights above this are cut (see the glyph writer).
constexpr uint32_t kMaxCharHeight = 32;

Window WindowOf(uint32_t type) {
    switch (type) {
    case VGAMODE_EGA16:
    case VGAMODE_VGA256:
    case VGAMODE_LIN8: return {0xA0000, 0xFFFF};
    case VGAMODE_TEXT:
        if (INT10_CurMode->pstart == 0xB0000) return {0xB0000, 0x7FFF};
        return {0xB8000, 0x7FFF};
    default: return {0xB8000, 0x7FFF};
    }
}

// Geometry of one character row of a scroll window.
struct RowLayout {
    uint32_t banks;       // interleaved banks, 2000h apart
    uint32_t lines;       // scan lines per bank
    uint32_t bytes;       // bytes per line of the window
    uint32_t stride;      // bytes from one line to the next within a bank
    uint32_t row_bytes;   // offset of one character row from the next
    uint32_t left_bytes;  // offset of the left column within a line
};

void CopyLine(const Window& win, uint32_t dst, uint32_t src, uint32_t bytes) {
    for (uint32_t i = 0; i < bytes; i++) MEM_StoreByte(win.At(dst + i), MEM_LoadByte(win.At(src + i)));
}
// Even and odd bytes take their own fill values (the Tandy's byte pairs).
void FillLine(const Window& win, uint32_t dst, uint32_t bytes, uint16_t value) {
    for (uint32_t i = 0; i < bytes; i++)
        MEM_StoreByte(win.At(dst + i), static_cast<uint8_t>(((dst + i) & 1) ? value >> 8 : value));
}

void CopyRow(const Window& win, const RowLayout& l, uint32_t base, uint32_t dst_row, uint32_t src_row) {
    for (uint32_t bank = 0; bank < l.banks; bank++)
        for (uint32_t line = 0; line < l.lines; line++) {
            const uint32_t off = base + bank * 0x2000 + line * l.stride + l.left_bytes;
            CopyLine(win, off + dst_row * l.row_bytes, off + src_row * l.row_bytes, l.bytes);
        }
}

void FillRow(const Window& win, const RowLayout& l, uint32_t base, uint32_t row, uint16_t value) {
    for (uint32_t bank = 0; bank < l.banks; bank++)
        for (uint32_t line = 0; line < l.lines; line++)
            FillLine(win, base + bank * 0x2000 + line * l.stride + l.left_bytes + row * l.row_bytes, l.bytes, value);
}

void WriteGfx(uint8_t index, uint8_t value) { INT10_OutIndexed(0x3CE, index, value); }
void WriteSeq(uint8_t index, uint8_t value) { INT10_OutIndexed(0x3C4, index, value); }

// The graphics modes of the 6845 adapters interleave their lines in banks
// 2000h apart, line y in bank y mod banks: byte `byte` of line y.
uint32_t BankedAddress(uint32_t byte, uint16_t y, uint32_t banks, uint32_t bytes_per_line) {
    return 0xB8000 + (((y % banks) * 0x2000u + (y / banks) * bytes_per_line + byte) & 0x7FFF);
}
// The CGA modes: two banks of 80-byte lines.
uint32_t CgaAddress(uint32_t byte, uint16_t y) { return BankedAddress(byte, y, 2, 80); }
// The Tandy's own modes: mode 8 like the CGA, modes 9 and 0Ah four banks of
// 160 bytes. Mode 0Ah keeps 8 pixels in a byte pair, bit 0 of each pixel in
// the even byte and bit 1 in the odd one.
bool IsTandyPairs() { return INT10_CurMode->mode == 0x0A && INT10_CurMode->type == VGAMODE_CGA4; }
uint32_t TandyBanks() { return INT10_CurMode->mode == 0x08 ? 2 : 4; }
uint32_t TandyAddress(uint32_t byte, uint16_t y) {
    const uint32_t banks = TandyBanks();
    return BankedAddress(byte, y, banks, banks == 2 ? 80 : 160);
}

// Sets (or with xor_mode flips) the bits of mask in the byte at address.
void StoreBits(uint32_t address, uint8_t mask, uint8_t bits, bool xor_mode) {
    uint8_t value = MEM_LoadByte(address);
    value = xor_mode ? static_cast<uint8_t>(value ^ (bits & mask)) : static_cast<uint8_t>((value & ~mask) | (bits & mask));
    MEM_StoreByte(address, value);
}

}  // namespace

void INT10_ScrollArea(uint8_t top, uint8_t left, uint8_t bottom, uint8_t right, int16_t lines, uint8_t attribute,
                      uint8_t page) {
    const uint32_t type = INT10_CurMode->type;
    const int rows = BDA_Byte(BIOSMEM_NB_ROWS) + 1;
    const int cols = BDA_Word(BIOSMEM_NB_COLS);
    // Clamp to the screen first, then test for an empty window.
    const int bot = std::min<int>(bottom, rows - 1);
    const int rgt = std::min<int>(right, cols - 1);
    if (bot < top || rgt < left) return;

    if (type != VGAMODE_TEXT) page = 0xFF;
    if (page == 0xFF) page = BDA_Byte(BIOSMEM_CURRENT_PAGE);
    if (page > 7) return;

    const uint32_t height = static_cast<uint32_t>(bot - top + 1);
    const uint32_t w = static_cast<uint32_t>(rgt - left + 1);
    uint32_t n = static_cast<uint32_t>(lines < 0 ? -lines : lines);
    if (n == 0 || n > height) n = height;

    const uint32_t h = std::min<uint32_t>(BDA_Word(BIOSMEM_CHAR_HEIGHT), kMaxCharHeight);
    const Window win = WindowOf(type);
    const uint32_t base =
        (INT10_CurMode->pstart - win.base) + page * static_cast<uint32_t>(BDA_Word(BIOSMEM_PAGE_SIZE));
    const uint32_t c = static_cast<uint32_t>(cols);
    RowLayout l{};
    uint16_t fill = 0;
    switch (type) {
    case VGAMODE_TEXT: l = {1, 1, w * 2, 0, c * 2, left * 2u}; break;
    case VGAMODE_CGA2:
        l = {2, h / 2, w, c, c * (h / 2), left};
        fill = static_cast<uint16_t>((attribute & 3) * 0x5555);
        break;
    case VGAMODE_CGA4:
        if (IsTandyPairs()) {
            l = {4, h / 4, w * 2, c * 2, c * (h / 4) * 2, left * 2u};
            fill = static_cast<uint16_t>(((attribute & 1) ? 0x00FF : 0) | ((attribute & 2) ? 0xFF00 : 0));
            break;
        }
        l = {2, h / 2, w * 2, c * 2, c * (h / 2) * 2, left * 2u};
        fill = static_cast<uint16_t>((attribute & 3) * 0x5555);
        break;
    case VGAMODE_EGA16: l = {1, h, w, c, c * h, left}; break;
    case VGAMODE_VGA256: l = {1, h, w * 8, c * 8, c * h * 8, left * 8u}; break;
    case VGAMODE_TANDY16: {
        const uint32_t banks = TandyBanks();
        l = {banks, h / banks, w * 4, c * 4, c * (h / banks) * 4, left * 4u};
        fill = static_cast<uint16_t>((attribute & 0x0F) * 0x1111);
        break;
    }
    default: return;
    }

    // Move the rows that stay.
    if (n < height) {
        if (type == VGAMODE_EGA16) {
            WriteGfx(0x05, 0x01);
            WriteSeq(0x02, 0x0F);
        }
        if (lines < 0) {
            for (uint32_t r = top; r + n <= static_cast<uint32_t>(bot); r++) CopyRow(win, l, base, r, r + n);
        } else {
            for (uint32_t r = static_cast<uint32_t>(bot); r >= top + n; r--) CopyRow(win, l, base, r, r - n);
        }
        if (type == VGAMODE_EGA16) WriteGfx(0x05, 0x00);
    }

    // Blank the vacated rows.
    const uint32_t first = lines < 0 ? static_cast<uint32_t>(bot) - n + 1 : top;
    if (type == VGAMODE_TEXT) {
        const uint16_t cell = static_cast<uint16_t>(attribute << 8 | 0x20);
        for (uint32_t r = first; r < first + n; r++)
            for (uint32_t x = 0; x < w; x++) {
                const uint32_t off = base + r * l.row_bytes + l.left_bytes + x * 2;
                MEM_StoreByte(win.At(off), static_cast<uint8_t>(cell));
                MEM_StoreByte(win.At(off + 1), static_cast<uint8_t>(cell >> 8));
            }
        return;
    }
    if (type == VGAMODE_EGA16) {
        WriteGfx(0x08, 0xFF);
        WriteGfx(0x00, attribute);
        WriteGfx(0x01, 0x0F);
        fill = 0xFFFF;
    } else if (type == VGAMODE_VGA256) {
        fill = static_cast<uint16_t>(attribute * 0x0101);
    }
    for (uint32_t r = first; r < first + n; r++) FillRow(win, l, base, r, fill);
    if (type == VGAMODE_EGA16) WriteGfx(0x01, 0x00);
    if (type == VGAMODE_VGA256) INT10_Out(0x3CF, 0);
}

void INT10_PutPixel(uint16_t x, uint16_t y, uint8_t page, uint8_t colour) {
    const bool xor_mode = (colour & 0x80) != 0;
    switch (INT10_CurMode->type) {
    case VGAMODE_CGA2: {
        const unsigned shift = 7 - (x & 7);
        StoreBits(CgaAddress(x >> 3, y), static_cast<uint8_t>(1 << shift), static_cast<uint8_t>(colour << shift),
                  xor_mode);
        break;
    }
    case VGAMODE_CGA4: {
        if (IsTandyPairs()) {
            const uint32_t address = TandyAddress((x >> 3) * 2u, y);
            const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
            StoreBits(address, bit, (colour & 1) ? 0xFF : 0, xor_mode);
            StoreBits(address + 1, bit, (colour & 2) ? 0xFF : 0, xor_mode);
            break;
        }
        const unsigned shift = 6 - 2 * (x & 3);
        StoreBits(CgaAddress(x >> 2, y), static_cast<uint8_t>(3 << shift), static_cast<uint8_t>(colour << shift),
                  xor_mode);
        break;
    }
    case VGAMODE_EGA16: {
        WriteGfx(0x08, static_cast<uint8_t>(0x80 >> (x & 7)));
        WriteGfx(0x00, colour);
        WriteGfx(0x01, 0x0F);
        if (xor_mode) WriteGfx(0x03, 0x18);
        const uint32_t offset = page * static_cast<uint32_t>(BDA_Word(BIOSMEM_PAGE_SIZE)) +
                                (x + static_cast<uint32_t>(y) * INT10_CurMode->swidth) / 8;
        const uint32_t address = INT10_VIDEO_SEGMENT + (offset & 0xFFFF);
        MEM_LoadByte(address);
        MEM_StoreByte(address, 0xFF);
        WriteGfx(0x08, 0xFF);
        WriteGfx(0x01, 0x00);
        if (xor_mode) WriteGfx(0x03, 0x00);
        break;
    }
    case VGAMODE_VGA256:
        MEM_StoreByte(INT10_VIDEO_SEGMENT + ((x + static_cast<uint32_t>(y) * 320) & 0xFFFF), colour);
        break;
    case VGAMODE_TANDY16: {
        const unsigned shift = (x & 1) ? 0 : 4;
        StoreBits(TandyAddress(x >> 1, y), static_cast<uint8_t>(0x0F << shift), static_cast<uint8_t>(colour << shift),
                  xor_mode);
        break;
    }
    default: break;
    }
}

void INT10_GetPixel(uint16_t x, uint16_t y, uint8_t page, uint8_t* colour) {
    switch (INT10_CurMode->type) {
    case VGAMODE_CGA2: *colour = (MEM_LoadByte(CgaAddress(x >> 3, y)) >> (7 - (x & 7))) & 1; break;
    case VGAMODE_CGA4: {
        if (IsTandyPairs()) {
            const uint32_t address = TandyAddress((x >> 3) * 2u, y);
            const unsigned shift = 7 - (x & 7);
            *colour = static_cast<uint8_t>(((MEM_LoadByte(address) >> shift) & 1) |
                                           (((MEM_LoadByte(address + 1) >> shift) & 1) << 1));
            break;
        }
        *colour = (MEM_LoadByte(CgaAddress(x >> 2, y)) >> (6 - 2 * (x & 3))) & 3;
        break;
    }
    case VGAMODE_EGA16: {
        const uint32_t offset = page * static_cast<uint32_t>(BDA_Word(BIOSMEM_PAGE_SIZE)) +
                                (x + static_cast<uint32_t>(y) * INT10_CurMode->swidth) / 8;
        const uint32_t address = INT10_VIDEO_SEGMENT + (offset & 0xFFFF);
        const unsigned shift = 7 - (x & 7);
        uint8_t result = 0;
        for (uint8_t plane = 0; plane < 4; plane++) {
            WriteGfx(0x04, plane);
            result = static_cast<uint8_t>(result | (((MEM_LoadByte(address) >> shift) & 1) << plane));
        }
        *colour = result;
        break;
    }
    case VGAMODE_VGA256:
        *colour = MEM_LoadByte(INT10_VIDEO_SEGMENT + ((x + static_cast<uint32_t>(y) * 320) & 0xFFFF));
        break;
    case VGAMODE_TANDY16:
        *colour = (MEM_LoadByte(TandyAddress(x >> 1, y)) >> ((x & 1) ? 0 : 4)) & 0x0F;
        break;
    default: break;
    }
}
