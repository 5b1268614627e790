// Video BIOS mode tables, palettes and the mode set (INT 10h AH=00h and the
// VESA mode set): the adapter is programmed from a table entry through its
// ports, then the BIOS data area is brought up to date.
#include <cstring>
#include "int10_local.h"
#include "mouse.h"

// Short name for the text type while the tables below are written; it is undefined again after
// them so that a one-letter macro does not reach later code.
#define T VGAMODE_TEXT
// Horizontal totals and displayed widths count characters, vertical ones count scan lines, all as
// full counts; SetModeVga subtracts what each register expects. Bit 0 of the last column halves
// the dot clock and bit 1 doubles the scan lines, so mode 0Dh with 3 does both. The FFFFh entry
// ends the search in INT10_SelectMode and must stay last.
const VideoModeEntry VideoModeTable_VGA[] = {
    // mode type sw sh tw th cw ch pages pstart plength htot vtot hde vde special
    {0x000, T, 320, 400, 40, 25, 9, 16, 8, 0xB8000, 0x0800, 50, 449, 40, 400, 1},
    {0x001, T, 320, 400, 40, 25, 9, 16, 8, 0xB8000, 0x0800, 50, 449, 40, 400, 1},
    {0x002, T, 640, 400, 80, 25, 9, 16, 4, 0xB8000, 0x1000, 100, 449, 80, 400, 0},
    {0x003, T, 640, 400, 80, 25, 9, 16, 4, 0xB8000, 0x1000, 100, 449, 80, 400, 0},
    {0x004, VGAMODE_CGA4, 320, 200, 40, 25, 8, 8, 4, 0xB8000, 0x0800, 50, 449, 40, 400, 1},
    {0x005, VGAMODE_CGA4, 320, 200, 40, 25, 8, 8, 4, 0xB8000, 0x0800, 50, 449, 40, 400, 1},
    {0x006, VGAMODE_CGA2, 640, 200, 80, 25, 8, 8, 4, 0xB8000, 0x0800, 50, 449, 40, 400, 1},
    {0x007, T, 640, 400, 80, 25, 9, 16, 4, 0xB0000, 0x1000, 100, 449, 80, 400, 0},
    {0x00D, VGAMODE_EGA16, 320, 200, 40, 25, 8, 8, 8, 0xA0000, 0x2000, 50, 449, 40, 400, 3},
    {0x00E, VGAMODE_EGA16, 640, 200, 80, 25, 8, 8, 4, 0xA0000, 0x4000, 100, 449, 80, 400, 2},
    {0x00F, VGAMODE_EGA16, 640, 350, 80, 25, 8, 14, 2, 0xA0000, 0x8000, 100, 449, 80, 400, 0},
    {0x010, VGAMODE_EGA16, 640, 350, 80, 25, 8, 14, 1, 0xA0000, 0x8000, 100, 449, 80, 350, 0},
    {0x011, VGAMODE_EGA16, 640, 480, 80, 25, 8, 16, 1, 0xA0000, 0xA000, 100, 449, 80, 480, 0},
    {0x012, VGAMODE_EGA16, 640, 480, 80, 25, 8, 16, 1, 0xA0000, 0xA000, 100, 525, 80, 480, 0},
    {0x013, VGAMODE_VGA256, 320, 200, 40, 25, 8, 8, 1, 0xA0000, 0x0000, 100, 449, 80, 400, 0},
    {0x100, VGAMODE_LIN8, 640, 400, 80, 25, 8, 16, 1, 0xA0000, 0x10000, 100, 449, 80, 400, 0},
    {0x101, VGAMODE_LIN8, 640, 480, 80, 30, 8, 16, 1, 0xA0000, 0x10000, 100, 525, 80, 480, 0},
    {0x103, VGAMODE_LIN8, 800, 600, 100, 37, 8, 16, 1, 0xA0000, 0x10000, 128, 663, 100, 600, 0},
    {0x150, VGAMODE_LIN8, 320, 200, 40, 25, 8, 8, 1, 0xA0000, 0x10000, 100, 449, 80, 400, 2},
    {0x151, VGAMODE_LIN8, 320, 240, 40, 30, 8, 8, 1, 0xA0000, 0x10000, 100, 525, 80, 480, 2},
    {0x152, VGAMODE_LIN8, 320, 400, 40, 50, 8, 8, 1, 0xA0000, 0x10000, 100, 449, 80, 400, 0},
    {0x153, VGAMODE_LIN8, 320, 480, 40, 60, 8, 8, 1, 0xA0000, 0x10000, 100, 525, 80, 480, 0},
    {0xFFFF, VGAMODE_NONE, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};

// Unlike the VGA table, these hold 6845 register values: the totals are already one less than the
// real count, and vertical values count character rows. Mode 3 has 31 for 32 rows of 8 lines, mode
// 4 has 127 for 128 rows of 2, and mode 9 has 63 for 64 rows of 4. Each gives 256 lines, to which
// the vertical adjust adds 6 for a frame of 262.
const VideoModeEntry VideoModeTable_CGATandy[] = {
    {0x000, T, 320, 400, 40, 25, 8, 8, 8, 0xB8000, 0x0800, 56, 31, 40, 25, 0},
    {0x001, T, 320, 400, 40, 25, 8, 8, 8, 0xB8000, 0x0800, 56, 31, 40, 25, 0},
    {0x002, T, 640, 400, 80, 25, 8, 8, 4, 0xB8000, 0x1000, 113, 31, 80, 25, 0},
    {0x003, T, 640, 400, 80, 25, 8, 8, 4, 0xB8000, 0x1000, 113, 31, 80, 25, 0},
    {0x004, VGAMODE_CGA4, 320, 200, 40, 25, 8, 8, 4, 0xB8000, 0x0800, 56, 127, 40, 100, 0},
    {0x005, VGAMODE_CGA4, 320, 200, 40, 25, 8, 8, 4, 0xB8000, 0x0800, 56, 127, 40, 100, 0},
    {0x006, VGAMODE_CGA2, 640, 200, 80, 25, 8, 8, 4, 0xB8000, 0x0800, 56, 127, 40, 100, 0},
    {0x008, VGAMODE_TANDY16, 160, 200, 20, 25, 8, 8, 8, 0xB8000, 0x2000, 56, 127, 40, 100, 0},
    {0x009, VGAMODE_TANDY16, 320, 200, 40, 25, 8, 8, 8, 0xB8000, 0x2000, 113, 63, 80, 50, 0},
    // 640 pixels of 8-pixel characters: 80 columns.
    {0x00A, VGAMODE_CGA4, 640, 200, 80, 25, 8, 8, 8, 0xB8000, 0x2000, 113, 63, 80, 50, 0},
    {0xFFFF, VGAMODE_NONE, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};
#undef T

// Stands outside the tables because Hercules accepts no other mode; INT10_SetModeNonVga points
// INT10_CurMode here directly.
const VideoModeEntry VideoModeEntry_Hercules = {0x007, VGAMODE_TEXT, 640, 400, 80, 25, 8, 14, 4, 0xB0000,
                                                0x1000, 97, 25, 80, 25, 0};

// Points into static tables and is never null, so helpers such as INT10_IsTextMode may read it
// before the first mode set. Index 3 is mode 03h only while the first four entries keep their
// order.
const VideoModeEntry* INT10_CurMode = &VideoModeTable_VGA[3];

// ---- Palettes ----

namespace {

// Colour components are red, green, blue in the 6-bit range 00h-3Fh that the DAC takes.
struct Palettes {
    uint8_t cga16[16][3];
    uint8_t ega64[64][3];
    uint8_t egatext64[64][3];
    uint8_t vga256[256][3];
};

// Runs at compile time. The order matters: cga16 must be complete before egatext64 and the first
// 16 entries of vga256 copy from it.
constexpr Palettes BuildPalettes() {
    Palettes p{};
    for (unsigned i = 0; i < 16; i++) {
        uint8_t c[3] = {static_cast<uint8_t>((i & 4) ? 0x2A : 0), static_cast<uint8_t>((i & 2) ? 0x2A : 0),
                        static_cast<uint8_t>((i & 1) ? 0x2A : 0)};
        // Halving green turns dark yellow into brown. The test is for 6 alone, so colour 14 stays
        // yellow: 2Ah + 15h = 3Fh for red and green, 15h for blue.
        if (i == 6) c[1] = 0x15;
        for (unsigned k = 0; k < 3; k++) p.cga16[i][k] = static_cast<uint8_t>(c[k] + ((i & 8) ? 0x15 : 0));
    }
    for (unsigned i = 0; i < 64; i++) {
        // An EGA colour number has two bits per component: the low three add 2Ah and the next
        // three add 15h. For 14h, bit 2 gives red 2Ah and bit 4 gives green 15h, so the entry is
        // 2Ah, 15h, 00h.
        p.ega64[i][0] = static_cast<uint8_t>(((i & 4) ? 0x2A : 0) + ((i & 0x20) ? 0x15 : 0));
        p.ega64[i][1] = static_cast<uint8_t>(((i & 2) ? 0x2A : 0) + ((i & 0x10) ? 0x15 : 0));
        p.ega64[i][2] = static_cast<uint8_t>(((i & 1) ? 0x2A : 0) + ((i & 0x08) ? 0x15 : 0));
        // Bit 4 acts as the intensity bit here and bits 3 and 5 are ignored, which folds the 64
        // numbers onto the 16 CGA colours. Number 16h becomes 6 + 8 = 14, yellow.
        unsigned cga = (i & 7) + ((i & 0x10) ? 8 : 0);
        for (unsigned k = 0; k < 3; k++) p.egatext64[i][k] = p.cga16[cga][k];
    }
    // The IBM VGA default palette: 16 CGA colours, 16 greys, then 9 blocks of
    // 24 hues (high, medium, low intensity, each at high, medium and low
    // saturation), then 8 black entries.
    for (unsigned i = 0; i < 16; i++)
        for (unsigned k = 0; k < 3; k++) p.vga256[i][k] = p.cga16[i][k];
    const uint8_t greys[16] = {0x00, 0x05, 0x08, 0x0B, 0x0E, 0x11, 0x14, 0x18,
                               0x1C, 0x20, 0x24, 0x28, 0x2D, 0x32, 0x38, 0x3F};
    for (unsigned i = 0; i < 16; i++) p.vga256[16 + i][0] = p.vga256[16 + i][1] = p.vga256[16 + i][2] = greys[i];
    // One row per block, from the weakest to the strongest component. The first value is the floor
    // of the block: the higher it is, the paler the hues.
    const uint8_t steps[9][5] = {
        {0x00, 0x10, 0x1F, 0x2F, 0x3F}, {0x1F, 0x27, 0x2F, 0x37, 0x3F}, {0x2D, 0x31, 0x36, 0x3A, 0x3F},
        {0x00, 0x07, 0x0E, 0x15, 0x1C}, {0x0E, 0x11, 0x15, 0x18, 0x1C}, {0x14, 0x16, 0x18, 0x1A, 0x1C},
        {0x00, 0x04, 0x08, 0x0C, 0x10}, {0x08, 0x0A, 0x0C, 0x0E, 0x10}, {0x0B, 0x0C, 0x0D, 0x0F, 0x10},
    };
    // Hue wheel blue, magenta, red, yellow, green, cyan: step indexes of red,
    // green and blue for each of the 24 hues.
    const uint8_t wheel[24][3] = {
        {0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3}, {4, 0, 2}, {4, 0, 1},
        {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0}, {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0},
        {0, 4, 0}, {0, 4, 1}, {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4},
    };
    // The index runs from 32 to 32 + 8 * 24 + 23 = 247; entries 248-255 keep the zeros of the
    // initialisation. For b = 0 and h = 1 the wheel holds {1, 0, 4}, so entry 33 becomes 10h, 00h,
    // 3Fh.
    for (unsigned b = 0; b < 9; b++)
        for (unsigned h = 0; h < 24; h++)
            for (unsigned k = 0; k < 3; k++) p.vga256[32 + b * 24 + h][k] = steps[b][wheel[h][k]];
    return p;
}

constexpr Palettes kPalettes = BuildPalettes();

}  // namespace

// References to arrays keep the entry count in the type, so a caller cannot bind them to a table
// of another size, and they give other sources access to data that is local to this one.
const uint8_t (&Palette_CGA16)[16][3] = kPalettes.cga16;
const uint8_t (&Palette_EGA64)[64][3] = kPalettes.ega64;
const uint8_t (&Palette_EGAText64)[64][3] = kPalettes.egatext64;
const uint8_t (&Palette_VGA256)[256][3] = kPalettes.vga256;

// ---- Mode set ----

bool INT10_SelectMode(const VideoModeEntry* table, uint16_t mode) {
    // The first match wins. On failure INT10_CurMode is left alone, so a refused mode number does
    // not disturb the current mode. FFFFh itself can never be found, because the loop stops before
    // comparing it.
    for (const VideoModeEntry* e = table; e->mode != 0xFFFF; e++) {
        if (e->mode == mode) {
            INT10_CurMode = e;
            return true;
        }
    }
    return false;
}

namespace {

void WriteSeq(uint8_t index, uint8_t value) { INT10_OutIndexed(0x3C4, index, value); }
void WriteGfx(uint8_t index, uint8_t value) { INT10_OutIndexed(0x3CE, index, value); }

// The index is written once; the DAC moves to the next entry after three data writes, so the red,
// green, blue order and the unbroken run matter. Entries from count upwards keep their old
// colours.
void LoadDac(const uint8_t (*palette)[3], unsigned count) {
    INT10_Out(0x3C8, 0);
    for (unsigned i = 0; i < count; i++) {
        INT10_Out(0x3C9, palette[i][0]);
        INT10_Out(0x3C9, palette[i][1]);
        INT10_Out(0x3C9, palette[i][2]);
    }
}

// Returns false before any port is touched if the table lacks the mode. After that the sequence
// cannot fail. INT10_CurMode already names the new mode while the registers are still being
// written.
bool SetModeVga(uint16_t mode, bool clear) {
    if (!INT10_SelectMode(VideoModeTable_VGA, mode)) return false;
    const VideoModeEntry& m = *INT10_CurMode;
    const uint32_t type = m.type;
    const bool text = type == VGAMODE_TEXT;
    const bool vga256 = type == VGAMODE_VGA256;
    const bool lin8 = type == VGAMODE_LIN8;
    const bool special_half = (m.special & 1) != 0;

    // Misc output first: it places the CRTC at 3B4h or 3D4h.
    uint8_t misc = mode == 7 ? 0x02 : 0x03;
    INT10_Out(0x3C2, misc);
    const uint16_t crtc = mode == 7 ? 0x3B4 : 0x3D4;
    // The input status port lies 6 above the CRTC index port: 3DAh for colour, 3BAh for mode 7.
    const uint16_t status = crtc + 6;

    // Sequencer.
    WriteSeq(0x00, 0x00);
    // Bit 0 selects characters 8 dots wide, so 80 columns give the 640 pixels of the table. Bit 3
    // halves the dot clock for the modes with 50 characters a line.
    WriteSeq(0x01, special_half ? 0x09 : 0x01);
    WriteSeq(0x02, text ? 0x03 : (type == VGAMODE_EGA16 || vga256 || lin8) ? 0x0F : 0x00);
    WriteSeq(0x03, 0x00);
    WriteSeq(0x04, text ? 0x07 : (vga256 || lin8) ? 0x0E : 0x02);

    // CRTC: unprotect, clear, then the timing values.
    auto crt = [crtc](uint8_t index, uint8_t value) { INT10_OutIndexed(crtc, index, value); };
    // Bit 7 of register 11h write-protects registers 00h-07h. Unless it is cleared first, the
    // timing of the previous mode would survive both the clearing loop and the writes that follow.
    crt(0x11, INT10_InIndexed(crtc, 0x11) & 0x7F);
    for (uint8_t i = 0; i <= 0x18; i++) crt(i, 0);
    const uint32_t H = m.htotal, V = m.vtotal, HD = m.hdispend, VD = m.vdispend;
    // The register holds the horizontal total less 5: 100 characters give 5Fh.
    crt(0x00, static_cast<uint8_t>(H - 5));
    crt(0x01, static_cast<uint8_t>(HD - 1));
    crt(0x02, static_cast<uint8_t>(HD));
    // The end of blanking is a 6-bit value split over two registers: five bits in 03h and the
    // sixth in bit 7 of 05h. With H = 100 it is 98 = 62h, so 03h gets 82h and 05h gets 80h.
    const uint32_t blank_end = special_half ? H - 1 : H - 2;
    crt(0x03, static_cast<uint8_t>((blank_end & 0x1F) | 0x80));
    const uint32_t retrace_start = special_half ? HD + 2 : HD + 4;
    crt(0x04, static_cast<uint8_t>(retrace_start));
    const uint32_t retrace_end = special_half ? H - 2 : H - 4;
    crt(0x05, static_cast<uint8_t>(((blank_end & 0x20) << 2) | (retrace_end & 0x1F)));
    crt(0x06, static_cast<uint8_t>(V - 2));
    crt(0x10, static_cast<uint8_t>(VD + 12));
    // Holds the low four bits of the line where the retrace ends, 414 = 19Eh giving 0Eh for 400
    // lines. The mask also keeps bit 7 clear, since 07h is still to be written.
    crt(0x11, static_cast<uint8_t>((VD + 14) & 0x0F));
    crt(0x12, static_cast<uint8_t>(VD - 1));
    crt(0x15, static_cast<uint8_t>(VD + 8));
    crt(0x16, static_cast<uint8_t>(V - 8));
    // Line compare, with its ninth and tenth bits set in 07h and 09h below, becomes 3FFh = 1023.
    // That is past the longest frame of the table, 663 lines, so the screen is not split.
    crt(0x18, 0xFF);

    auto bit = [](uint32_t value, unsigned n) { return (value >> n) & 1; };
    // Collects the bits of the vertical values that do not fit their 8-bit registers. With V = 449
    // and VD = 400, the values 447, 399, 412 and 408 all have bit 8 set and bit 9 clear, so the
    // result is 1Fh. With V = 525 and VD = 480, 523 has bit 9 instead and the result is 3Eh.
    uint8_t overflow = static_cast<uint8_t>(bit(V - 2, 8) | bit(V - 2, 9) << 5 | bit(VD - 1, 8) << 1 |
                                            bit(VD - 1, 9) << 6 | bit(VD + 12, 8) << 2 | bit(VD + 12, 9) << 7 |
                                            bit(VD + 8, 8) << 3 | 1u << 4);
    crt(0x07, overflow);
    // Bit 7 shows each line twice and the low bits hold the lines per row less one. Mode 03h ends
    // up with 4Fh for 16-line characters. Mode 13h gets 41h, which makes 200 rows of pixels fill
    // 400 lines.
    uint8_t max_scan = static_cast<uint8_t>(bit(VD + 8, 9) << 5 | 1u << 6 | ((m.special & 2) ? 0x80 : 0));
    if (text) max_scan = static_cast<uint8_t>(max_scan | ((m.cheight - 1) & 0x1F));
    if (vga256) max_scan |= 1;
    crt(0x09, max_scan);
    // In text modes the underline row is 31, below the last line of a 16-line character, so no
    // underline shows. Bit 6 selects doubleword addressing for the 256-colour modes.
    crt(0x14, text ? 0x1F : vga256 ? 0x40 : lin8 ? 0x60 : 0x00);
    // High bits that S3 adapters add to the timing. For the totals in the table, at most 128
    // characters and 663 lines, the timing bits are all 0; writing them still removes what an
    // earlier mode may have set.
    crt(0x5D, static_cast<uint8_t>(bit(H - 5, 8) | bit(HD - 1, 8) << 1 | bit(HD, 8) << 2 |
                                   bit(retrace_start, 8) << 4));
    crt(0x5E, static_cast<uint8_t>(bit(V - 2, 10) | bit(VD - 1, 10) << 1 | bit(VD + 8, 10) << 2 |
                                   bit(VD + 12, 10) << 4 | (mode > 0xFF ? 0x40 : 0)));
    // The distance between lines, in units of 8 bytes for the 256-colour modes: mode 13h gets 80 /
    // 2 = 40, which is 320 bytes, and mode 101h gets 640 / 8 = 80, which is 640 bytes.
    crt(0x13, static_cast<uint8_t>(lin8 ? m.swidth / 8 : HD / 2));
    uint8_t mode_control = 0;
    switch (type) {
    case VGAMODE_TEXT:
    case VGAMODE_VGA256: mode_control = 0xA3; break;
    case VGAMODE_CGA2:
    // Bit 0 clear gives the CGA memory layout, with odd lines in a second bank, and mode
    // determination relies on it to tell these modes from the 16-colour ones.
    case VGAMODE_CGA4: mode_control = 0xA2; break;
    case VGAMODE_EGA16: mode_control = 0xE3; break;
    case VGAMODE_LIN8: mode_control = 0xAB; break;
    default: break;
    }
    crt(0x17, mode_control);
    // Timing is complete, so registers 00h-07h are protected again. Any later change to them has
    // to clear this bit first.
    crt(0x11, INT10_InIndexed(crtc, 0x11) | 0x80);

    if (mode > 0xFF) {
        // The clock is in kHz, for 70 frames a second at 8 dots a character: mode 101h needs 525 *
        // 100 * 8 * 70 / 1000 = 29400. Bits 2 and 3 of EFh then select slot 3, which takes effect
        // with the second write to 3C2h.
        VGA_ProgramClock(3, V * H * 8 * 70 / 1000);
        misc = 0xEF;
    }
    crt(0x67, (lin8 && m.swidth >= 640) ? 0x10 : 0x00);
    INT10_Out(0x3C2, misc);

    // Graphics controller. CGA 2-colour keeps 05h at 0: bit 5 would make the
    // adapter draw it as 4-colour.
    uint8_t gfx[9] = {0, 0, 0, 0, 0, 0, 0, 0x0F, 0xFF};
    switch (type) {
    case VGAMODE_TEXT:
        gfx[5] = 0x10;
        gfx[6] = mode == 7 ? 0x0A : 0x0E;
        break;
    case VGAMODE_CGA2: gfx[6] = 0x0F; break;
    case VGAMODE_CGA4:
    case VGAMODE_TANDY16:
        gfx[5] = 0x20;
        gfx[6] = 0x0F;
        break;
    case VGAMODE_EGA16: gfx[6] = 0x05; break;
    case VGAMODE_VGA256:
    case VGAMODE_LIN8:
        gfx[5] = 0x40;
        gfx[6] = 0x05;
        break;
    default: break;
    }
    for (uint8_t i = 0; i < 9; i++) WriteGfx(i, gfx[i]);

    // Attribute controller. Colour 6 is brown: with the 64-colour DAC of the
    // text modes and the 350- and 480-line 16-colour modes that is entry 14h
    // (2Ah, 15h, 00h), not 06h (dark yellow). The 200-line modes' DAC already
    // holds brown at 06h.
    constexpr uint8_t kBrown = 0x14;
    uint8_t attr[0x15] = {};
    attr[0x12] = 0x0F;
    switch (type) {
    case VGAMODE_TEXT:
        attr[0x10] = 0x0C;
        attr[0x13] = 0x08;
        for (uint8_t i = 0; i < 8; i++) {
            attr[i] = i;
            // Bright colours sit at 38h-3Fh of the 64-colour DAC, where all three 15h bits are
            // set.
            attr[8 + i] = static_cast<uint8_t>(0x38 + i);
        }
        attr[6] = kBrown;
        break;
    case VGAMODE_CGA2:
        attr[0x10] = 0x01;
        // Enables plane 0 alone, so a pixel can select just attribute entries 0 and 1, black and
        // white.
        attr[0x12] = 0x01;
        attr[1] = 0x0F;
        BDA_SetByte(BIOSMEM_CURRENT_PAL, 0x3F);
        break;
    case VGAMODE_CGA4:
        attr[0x10] = 0x01;
        attr[1] = 3;
        attr[2] = 5;
        attr[3] = 7;
        BDA_SetByte(BIOSMEM_CURRENT_PAL, 0x30);
        break;
    case VGAMODE_EGA16:
        attr[0x10] = 0x01;
        for (uint8_t i = 0; i < 8; i++) {
            attr[i] = i;
            // The two DAC tables keep their bright colours in different places. Modes 0Dh and 0Eh
            // load Palette_EGAText64, where 10h + i leads to CGA colour 8 + i; the others load
            // Palette_EGA64, where it is 38h + i. This choice must agree with the DAC selection
            // below.
            attr[8 + i] = static_cast<uint8_t>((mode > 0x0E ? 0x38 : 0x10) + i);
        }
        if (mode > 0x0E) attr[6] = kBrown;
        break;
    case VGAMODE_VGA256:
    case VGAMODE_LIN8:
        attr[0x10] = 0x41;
        for (uint8_t i = 0; i < 16; i++) attr[i] = i;
        break;
    case VGAMODE_TANDY16:
        attr[0x10] = 0x01;
        for (uint8_t i = 0; i < 16; i++) attr[i] = i;
        break;
    default: break;
    }
    // The status read resets the flip-flop; in mode 7 the port is 3BAh.
    INT10_In(status);
    // Index and data share port 3C0h and a flip-flop tells them apart, so the writes must stay in
    // pairs after the status read. An odd number of writes would swap index and data for all that
    // follow.
    for (uint8_t i = 0; i < 0x15; i++) {
        INT10_Out(0x3C0, i);
        INT10_Out(0x3C0, attr[i]);
    }

    // DAC.
    switch (type) {
    case VGAMODE_CGA2:
    case VGAMODE_CGA4:
    case VGAMODE_TANDY16: LoadDac(Palette_CGA16, 16); break;
    case VGAMODE_EGA16:
        if (mode == 0x0D || mode == 0x0E)
            LoadDac(Palette_EGAText64, 64);
        else
            LoadDac(Palette_EGA64, 64);
        break;
    case VGAMODE_TEXT: LoadDac(Palette_EGA64, 64); break;
    case VGAMODE_VGA256:
    case VGAMODE_LIN8: LoadDac(Palette_VGA256, 256); break;
    default: break;
    }

    // Equipment byte: initial video type.
    uint8_t equipment = BDA_Byte(BIOSMEM_EQUIPMENT);
    switch (type) {
    case VGAMODE_TEXT:
    case VGAMODE_CGA2:
    case VGAMODE_CGA4:
    case VGAMODE_TANDY16: equipment = static_cast<uint8_t>((equipment & 0xCF) | 0x20); break;
    case VGAMODE_EGA16:
    case VGAMODE_VGA256: equipment &= 0xCF; break;
    default: break;
    }
    BDA_SetByte(BIOSMEM_EQUIPMENT, equipment);
    if (type == VGAMODE_CGA2) BDA_SetByte(BIOSMEM_CURRENT_MSR, 0x12);
    if (type == VGAMODE_CGA4) BDA_SetByte(BIOSMEM_CURRENT_MSR, 0x02);

    // S3 extensions: bank 0, linear window at C0000000h, and the high start
    // address, offset and doubling bits a VESA program may have left behind.
    crt(0x6A, 0x00);
    crt(0x59, 0xC0);
    crt(0x5A, 0x00);
    crt(0x31, 0x09);
    crt(0x58, 0x03);
    crt(0x38, 0x48);
    crt(0x39, 0xA5);
    crt(0x51, 0x00);
    crt(0x69, 0x00);
    crt(0x43, 0x00);

    INT10_FinishModeSet(clear);
    // VGA text glyphs live in video memory, which graphics modes overwrite, so a text mode set
    // loads all 256 characters of 16 lines again, even when the caller asked to keep the screen.
    if (text) INT10_LoadFont(INT10_RealToLinear(INT10_RomData.font_16), true, 256, 0, 0, 16);
    return true;
}

}  // namespace

bool INT10_EnterMode(uint16_t mode) {
    bool clear = true;
    // Bit 7 of a BIOS mode number asks to keep video memory: 93h sets mode 13h without clearing.
    // From 100h on, bit 7 belongs to the number itself and memory is always cleared.
    if (mode < 0x100 && (mode & 0x80)) {
        clear = false;
        mode &= 0x7F;
    }
    if (MACHINE_Type != MACHINE_VGA) return INT10_SetModeNonVga(mode, clear);
    return SetModeVga(mode, clear);
}

// Takes the mode with bit 7 already removed. An unsupported mode returns false before any register
// is written and leaves INT10_CurMode unchanged.
bool INT10_SetModeNonVga(uint16_t mode, bool clear) {
    switch (MACHINE_Type) {
    case MACHINE_HERCULES:
        if (mode != 7) return false;
        INT10_CurMode = &VideoModeEntry_Hercules;
        break;
    case MACHINE_CGA:
        // The table is shared with the Tandy, so the limit keeps modes 08h-0Ah away from a CGA.
        // Mode 7 passes the Tandy limit but has no entry, so the search refuses it.
        if (mode > 6 || !INT10_SelectMode(VideoModeTable_CGATandy, mode)) return false;
        break;
    case MACHINE_TANDY:
        if (mode > 0x0A || !INT10_SelectMode(VideoModeTable_CGATandy, mode)) return false;
        break;
    default: return false;
    }
    const VideoModeEntry& m = *INT10_CurMode;
    const bool hercules = MACHINE_Type == MACHINE_HERCULES;
    const uint16_t crtc = hercules ? 0x3B4 : 0x3D4;
    // A word write to the index port puts the index in the low byte and the value in the high
    // byte, reaching both ports at once.
    auto crt = [crtc](uint8_t index, uint8_t value) { IO_WriteW(crtc, static_cast<uint16_t>(value << 8 | index)); };
    crt(0x00, static_cast<uint8_t>(m.htotal));
    crt(0x01, static_cast<uint8_t>(m.hdispend));
    crt(0x02, static_cast<uint8_t>(m.hdispend + 1));
    crt(0x03, 0x0A);
    crt(0x04, static_cast<uint8_t>(m.vtotal));
    crt(0x05, 0x06);
    crt(0x06, static_cast<uint8_t>(m.vdispend));
    crt(0x07, static_cast<uint8_t>(m.vdispend + 1));
    uint8_t lines = 0;
    switch (m.type) {
    case VGAMODE_TEXT: lines = hercules ? 14 : 8; break;
    case VGAMODE_CGA2:
    case VGAMODE_CGA4:
    case VGAMODE_TANDY16:
        // The 32 KB modes 9 and 0Ah interleave four banks: 4 lines a row.
        lines = (mode == 9 || mode == 0x0A) ? 4 : 2;
        break;
    default: break;
    }
    crt(0x09, static_cast<uint8_t>(lines - 1));

    // These adapters have no DAC ports, so the 16 fixed colours are set by direct calls, and every
    // attribute is mapped back to the colour of its own number.
    for (uint8_t i = 0; i < 16; i++) {
        VGADAC_LoadEntry(i, Palette_CGA16[i][0], Palette_CGA16[i][1], Palette_CGA16[i][2]);
        VGADAC_UpdateAttrColour(i, i);
    }
    // Indexed by mode number; the checks above keep it at 0Ah or less. Entry 7 merely fills the
    // gap, as the Hercules branch does not use the value.
    static const uint8_t kModeControl[11] = {0x2C, 0x28, 0x2D, 0x29, 0x2A, 0x2E, 0x1E, 0x29, 0x2A, 0x2B, 0x3B};
    const uint8_t mode_control = kModeControl[mode];
    const uint8_t colour_select = (mode == 6 || mode == 0x0A) ? 0x3F : 0x30;
    switch (MACHINE_Type) {
    case MACHINE_HERCULES:
        // The first write to 3BFh unlocks the graphics and upper-page bits of 3B8h, 08h then
        // selects text with the picture on, and the last write locks those bits again.
        INT10_Out(0x3BF, 0x03);
        INT10_Out(0x3B8, 0x08);
        INT10_Out(0x3BF, 0x00);
        VGADAC_UpdateAttrColour(1, 0x0F);
        break;
    case MACHINE_TANDY:
        // Tandy video array registers are reached by an index at 3DAh and data at 3DEh. Register 3
        // tells the 16-colour modes 08h and 09h from the 640-pixel 4-colour mode 0Ah.
        INT10_Out(0x3DA, 1);
        INT10_Out(0x3DE, 0x0F);
        INT10_Out(0x3DA, 2);
        INT10_Out(0x3DE, 0);
        INT10_Out(0x3DA, 3);
        INT10_Out(0x3DE, (mode == 8 || mode == 9) ? 0x14 : mode == 0x0A ? 0x0C : 0x00);
        // The palette of the video array back to one colour per pixel value.
        for (uint8_t i = 0; i < 16; i++) {
            INT10_Out(0x3DA, static_cast<uint8_t>(0x10 + i));
            INT10_Out(0x3DE, i);
        }
        // The Tandy also has the CGA mode control and colour select registers.
        [[fallthrough]];
    case MACHINE_CGA:
        INT10_Out(0x3D8, mode_control);
        INT10_Out(0x3D9, colour_select);
        break;
    default: break;
    }
    if (!hercules) {
        // Ports 3D8h and 3D9h cannot be read back on these adapters, so the BIOS data area keeps
        // the values last written.
        BDA_SetByte(BIOSMEM_CURRENT_MSR, mode_control);
        BDA_SetByte(BIOSMEM_CURRENT_PAL, colour_select);
    }
    // The text modes draw from the character generator's glyphs.
    if (hercules)
        VGA_LoadCharacterGenerator(INT10_Font14, 14);
    else
        VGA_LoadCharacterGenerator(INT10_Font8, 8);
    INT10_FinishModeSet(clear);
    return true;
}

// Shared end of both mode sets. It works from INT10_CurMode and needs the adapter already
// programmed, as clearing goes through the new mode's memory window.
void INT10_FinishModeSet(bool clear) {
    const VideoModeEntry& m = *INT10_CurMode;
    if (clear) {
        switch (m.type) {
        case VGAMODE_TEXT: {
            const bool mono = m.mode == 7;
            const uint32_t base = mono ? 0xB0000 : 0xB8000;
            // The Hercules adapter underlines attribute 01h: its screen
            // is cleared to spaces in normal video.
            const bool underlines = MACHINE_Type == MACHINE_HERCULES;
            const uint16_t fill = mono && !underlines ? 0x0120 : 0x0720;
            // Fills 16384 words, the whole 32 KB window and not just the visible page, so the
            // other text pages start blank too.
            for (uint32_t i = 0; i < 16384; i++) MEM_StoreWord(base + i * 2, fill);
            break;
        }
        case VGAMODE_CGA2:
        case VGAMODE_CGA4:
        case VGAMODE_TANDY16:
            for (uint32_t i = 0; i < 16384; i++) MEM_StoreWord(0xB8000 + i * 2, 0);
            break;
        case VGAMODE_EGA16:
        case VGAMODE_VGA256:
        case VGAMODE_LIN8: VGA_ClearMemory(); break;
        default: break;
        }
    }
    uint8_t number = static_cast<uint8_t>(m.mode);
    // The data area has one byte for the mode, so VESA numbers are moved up to keep them apart
    // from BIOS modes: 101h is stored as 69h and 153h as BBh.
    if (m.mode >= 0x80) number = static_cast<uint8_t>((m.mode & 0xFF) + 0x68);
    BDA_SetByte(BIOSMEM_CURRENT_MODE, number);
    BDA_SetWord(BIOSMEM_NB_COLS, static_cast<uint16_t>(m.twidth));
    BDA_SetWord(BIOSMEM_PAGE_SIZE, static_cast<uint16_t>(m.plength));
    // INT10_CrtcPort reads this field, so it has to be current before the cursor and page calls
    // below, or CRTC access could go to the other adapter address.
    BDA_SetWord(BIOSMEM_CRTC_ADDRESS, m.mode == 7 ? 0x3B4 : 0x3D4);
    // Stored as rows less one; INT10_Rows adds it back.
    BDA_SetByte(BIOSMEM_NB_ROWS, static_cast<uint8_t>(m.theight - 1));
    BDA_SetWord(BIOSMEM_CHAR_HEIGHT, static_cast<uint16_t>(m.cheight));
    // Bit 7 records that video memory was not cleared.
    BDA_SetByte(BIOSMEM_VIDEO_CTL, clear ? 0x60 : 0xE0);
    BDA_SetByte(BIOSMEM_SWITCHES, 0x09);
    BDA_SetByte(BIOSMEM_MODESET_CTL, BDA_Byte(BIOSMEM_MODESET_CTL) & 0x7F);
    BDA_SetByte(BIOSMEM_DCC_INDEX, 0x08);
    MEM_StoreDword(BIOSMEM_VS_POINTER, 0);

    if (m.type == VGAMODE_TEXT) INT10_SetCursorShape(6, 7);
    // The data area holds a cursor position for eight pages, and all are reset, even in modes with
    // fewer pages.
    for (uint8_t page = 0; page < 8; page++) INT10_PlaceCursor(0, 0, page);
    INT10_SetActivePage(0);

    // Interrupt vector 43h is a pointer to the glyphs for text drawn in graphics modes, not a
    // routine, so it must match the character height of the mode.
    switch (m.cheight) {
    case 8: INT10_SetVector(0x43, INT10_RomData.font_8_first); break;
    case 14: INT10_SetVector(0x43, INT10_RomData.font_14); break;
    case 16: INT10_SetVector(0x43, INT10_RomData.font_16); break;
    default: break;
    }
    // Comes last, when INT10_CurMode, the registers and the BIOS data area all describe the new
    // mode.
    MOUSE_VideoModeChanged();
}
