// Video BIOS palette and DAC services (INT 10h AH=10h and AH=0Bh), carried
// out through the attribute controller and DAC ports as a guest would.
#include "int10_local.h"

namespace {

// Resets the attribute flip-flop to its index state. The input status port
// is the one of the current mode: 3BAh in mode 7, 3DAh otherwise.
void StatusRead() { INT10_In(static_cast<uint16_t>(INT10_CrtcPort() + 6)); }

// Needs the flip-flop in its index state. The two writes bring it back there, so several calls can
// follow a single StatusRead.
void AttrWrite(uint8_t index, uint8_t value) {
    INT10_Out(0x3C0, index);
    INT10_Out(0x3C0, value);
}

// Sets the palette-access bit again, so stray 3C0h writes cannot reach the
// palette.
void AttrClose() { INT10_Out(0x3C0, 0x20); }

uint8_t AttrRead(uint8_t index) {
    INT10_Out(0x3C0, index);
    return INT10_In(0x3C1);
}

}  // namespace

// Registers end at 14h; a higher number changes no register.
void INT10_SetSinglePaletteReg(uint8_t reg, uint8_t value) {
    if (reg < 0x15) {
        StatusRead();
        AttrWrite(reg, value);
    }
    AttrClose();
}

void INT10_SetOverscanColor(uint8_t value) {
    StatusRead();
    AttrWrite(0x11, value);
    AttrClose();
}

// Reads 17 bytes: 16 palette values, then the border colour, which goes to 11h because 10h is the
// mode control register.
void INT10_SetAllPaletteRegs(uint32_t address) {
    StatusRead();
    for (uint8_t i = 0; i < 16; i++) AttrWrite(i, MEM_LoadByte(address + i));
    AttrWrite(0x11, MEM_LoadByte(address + 16));
    AttrClose();
}

void INT10_ToggleBlinking(uint8_t state) {
    StatusRead();
    const uint8_t value = AttrRead(0x10);
    // The read sent an index without a value, so the flip-flop is reset before the index and value
    // pair.
    StatusRead();
    // Only bit 0 of state counts and it lands in bit 3: 0Ch with state 0 becomes 04h.
    AttrWrite(0x10, static_cast<uint8_t>((state & 1) << 3 | (value & 0xF7)));
    AttrClose();
}

void INT10_GetSinglePaletteReg(uint8_t reg, uint8_t* value) {
    // An invalid register leaves *value untouched, so the caller has to initialise it.
    if (reg >= 0x15) return;
    StatusRead();
    *value = AttrRead(static_cast<uint8_t>(reg + 0x20));
}

void INT10_GetOverscanColor(uint8_t* value) {
    StatusRead();
    *value = AttrRead(0x31);
}

void INT10_GetAllPaletteRegs(uint32_t address) {
    StatusRead();
    for (uint8_t i = 0; i < 16; i++) MEM_StoreByte(address + i, AttrRead(i));
    MEM_StoreByte(address + 16, AttrRead(0x31));
}

void INT10_SetDacRegister(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
    INT10_Out(0x3C8, index);
    INT10_Out(0x3C9, red);
    INT10_Out(0x3C9, green);
    INT10_Out(0x3C9, blue);
}

void INT10_GetDacRegister(uint8_t index, uint8_t* red, uint8_t* green, uint8_t* blue) {
    // Reading starts from 3C7h, while writing uses 3C8h; the three reads must then run in the
    // order red, green, blue.
    INT10_Out(0x3C7, index);
    *red = INT10_In(0x3C9);
    *green = INT10_In(0x3C9);
    *blue = INT10_In(0x3C9);
}

// The DAC advances by itself, so one index write serves the block: 16 entries take 48 bytes. The
// index is cut to 8 bits, and a count of 0 transfers nothing.
void INT10_SetDacBlock(uint16_t index, uint16_t count, uint32_t address) {
    INT10_Out(0x3C8, static_cast<uint8_t>(index));
    for (uint32_t i = 0; i < count * 3u; i++) INT10_Out(0x3C9, MEM_LoadByte(address + i));
}

void INT10_GetDacBlock(uint16_t index, uint16_t count, uint32_t address) {
    INT10_Out(0x3C7, static_cast<uint8_t>(index));
    for (uint32_t i = 0; i < count * 3u; i++) MEM_StoreByte(address + i, INT10_In(0x3C9));
}

void INT10_SelectDacPage(uint8_t function, uint8_t page) {
    StatusRead();
    const uint8_t control = AttrRead(0x10);
    if (function == 0) {
        AttrWrite(0x10, page ? static_cast<uint8_t>(control | 0x80) : static_cast<uint8_t>(control & 0x7F));
    } else {
        // With bit 7 of the mode control set there are 16 pages of 16 colours and the page is used
        // as it is. Otherwise there are 4 pages of 64, chosen by bits 2 and 3: page 2 becomes 08h.
        const uint8_t select = (control & 0x80) ? page : static_cast<uint8_t>(page << 2);
        AttrWrite(0x14, select & 0x0F);
    }
    AttrClose();
}

void INT10_SetPelMask(uint8_t mask) { INT10_Out(0x3C6, mask); }
uint8_t INT10_GetPelMask() { return INT10_In(0x3C6); }

void INT10_SetBackgroundColor(uint8_t colour) {
    // Replaces the low five bits of the saved value, because port 3D9h cannot be read back. From
    // 30h, colour 1 gives 21h.
    const uint8_t value = static_cast<uint8_t>((BDA_Byte(BIOSMEM_CURRENT_PAL) & 0xE0) | (colour & 0x1F));
    BDA_SetByte(BIOSMEM_CURRENT_PAL, value);
    INT10_Out(0x3D9, value);
}

void INT10_SetCgaPalette(uint8_t palette) {
    // Changes bit 5 alone, so the background colour survives: 30h with palette 0 becomes 10h.
    const uint8_t value = static_cast<uint8_t>((BDA_Byte(BIOSMEM_CURRENT_PAL) & 0xDF) | ((palette & 1) << 5));
    BDA_SetByte(BIOSMEM_CURRENT_PAL, value);
    INT10_Out(0x3D9, value);
}
