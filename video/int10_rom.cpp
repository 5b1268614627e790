// The video BIOS ROM image at C000:0000 (fonts, functionality table), font
// loading into the font plane and the state information service.
#include "int10_local.h"

Int10RomData INT10_RomData;

namespace {

const uint8_t kStaticFunctionality[16] = {0xFF, 0xFF, 0x0F, 0x00, 0x00, 0x00, 0x00, 0x07,
                                          0x04, 0x02, 0xFF, 0x0C, 0x00, 0x00, 0x00, 0x00};

// Writes size bytes at C000:counter and returns their far pointer.
uint32_t RomPut(const uint8_t* data, uint32_t size) {
    const uint16_t offset = INT10_RomData.used;
    for (uint32_t i = 0; i < size; i++) MEM_PhysStoreByte(0xC0000 + offset + i, data[i]);
    INT10_RomData.used = static_cast<uint16_t>(offset + size);
    return INT10_RealMake(0xC000, offset);
}

}  // namespace

void INT10_SetupRomFonts() {
    INT10_RomData.used = 3;
    if (MACHINE_Type == MACHINE_VGA) {
        MEM_PhysStoreByte(0xC0000, 0x55);
        MEM_PhysStoreByte(0xC0001, 0xAA);
        MEM_PhysStoreByte(0xC0002, 0x40);
    }
    INT10_RomData.font_8_first = RomPut(INT10_Font8, 128 * 8);
    INT10_RomData.font_8_second = RomPut(INT10_Font8 + 128 * 8, 128 * 8);
    INT10_RomData.font_14 = RomPut(INT10_Font14, 256 * 14);
    INT10_RomData.font_16 = RomPut(INT10_Font16, 256 * 16);
    INT10_RomData.static_state = RomPut(kStaticFunctionality, sizeof kStaticFunctionality);
    // The system BIOS copy of the first half of the 8x8 font.
    for (uint32_t i = 0; i < 128 * 8; i++) MEM_PhysStoreByte(0xFFA6E + i, INT10_Font8[i]);
    INT10_SetVector(0x1F, INT10_RomData.font_8_second);
}

void INT10_LoadFont(uint32_t address, bool recalc, uint16_t count, uint16_t first, uint8_t block, uint8_t height) {
    // Plane 2 alone, through the 128 KB window.
    INT10_OutIndexed(0x3C4, 0x02, 0x04);
    const uint8_t old_misc = INT10_InIndexed(0x3CE, 0x06);
    INT10_OutIndexed(0x3CE, 0x06, 0x00);
    // Every glyph stays inside the 64 KB of the font plane, whatever the
    // count and first character.
    const uint32_t start = VGA_FontBlockOffset(block) + first * 32u;
    for (uint32_t i = 0; i < count; i++) {
        for (uint32_t line = 0; line < height; line++) {
            const uint32_t dst = 0xA0000 + ((start + i * 32 + line) & 0xFFFF);
            MEM_StoreByte(dst, MEM_LoadByte(address + i * height + line));
        }
    }
    INT10_OutIndexed(0x3C4, 0x02, 0x0F);
    INT10_OutIndexed(0x3CE, 0x06, old_misc);
    // A height of 0 would divide by zero: nothing to recalculate then.
    if (recalc && height != 0) {
        const uint16_t crtc = INT10_CrtcPort();
        const uint8_t max_scan = INT10_InIndexed(crtc, 0x09);
        INT10_OutIndexed(crtc, 0x09, static_cast<uint8_t>((max_scan & 0xE0) | ((height - 1) & 0x1F)));
        BDA_SetByte(BIOSMEM_NB_ROWS, static_cast<uint8_t>(INT10_CurMode->sheight / height - 1));
        BDA_SetWord(BIOSMEM_CHAR_HEIGHT, height);
    }
}

void INT10_GetStateInfo(uint32_t address) {
    for (uint32_t i = 0; i < 64; i++) MEM_StoreByte(address + i, 0);
    MEM_StoreDword(address, INT10_RomData.static_state);
    for (uint32_t i = 0; i < 30; i++) MEM_StoreByte(address + 4 + i, BDA_Byte(BIOSMEM_CURRENT_MODE + i));
    for (uint32_t i = 0; i < 3; i++) MEM_StoreByte(address + 34 + i, BDA_Byte(BIOSMEM_NB_ROWS + i));
    MEM_StoreByte(address + 37, BDA_Byte(BIOSMEM_DCC_INDEX));
    uint16_t colours = 0;
    switch (INT10_CurMode->type) {
    case VGAMODE_TEXT:
    case VGAMODE_EGA16: colours = 16; break;
    case VGAMODE_CGA2: colours = 2; break;
    case VGAMODE_CGA4: colours = 4; break;
    case VGAMODE_VGA256: colours = 256; break;
    default: break;
    }
    MEM_StoreWord(address + 39, colours);
    MEM_StoreByte(address + 41, static_cast<uint8_t>(INT10_CurMode->ptotal));
    uint8_t lines = 0;
    switch (INT10_CurMode->sheight) {
    case 200: lines = 0; break;
    case 350: lines = 1; break;
    case 400: lines = 2; break;
    case 480: lines = 3; break;
    default: break;
    }
    MEM_StoreByte(address + 42, lines);
    MEM_StoreByte(address + 49, 3);
}
