// Attribute controller (3C0h index/data through the flip-flop, 3C1h read).
#include "io.h"
#include "machine.h"
#include "vga.h"

namespace {

// The DAC index of one palette entry from the value written to it.
uint8_t EffectiveIndex(uint8_t value) {
    const VgaState& v = VGA_State;
    // Mode control bit 7 takes DAC index bits 4-5 from colour select too: select 06h and value 14h
    // give 64h here, but 54h on the path below.
    if (v.attr.modeControl & 0x80) return static_cast<uint8_t>(((v.attr.colourSelect & 0x0F) << 4) | (value & 0x0F));
    return static_cast<uint8_t>(value | ((v.attr.colourSelect << 4) & 0xC0));
}

// Derives all 16 entries again from the values written to them, so colour
// select and DAC page changes can always be undone.
void DeriveAllEntries() {
    for (uint8_t i = 0; i < 16; i++) VGADAC_UpdateAttrColour(i, EffectiveIndex(VGA_State.attr.paletteRaw[i]));
}

}  // namespace

// The written value is kept apart from the derived index because DeriveAllEntries starts from it
// again when colour select or mode control bit 7 changes.
void VGAATTR_SetPaletteEntry(uint8_t entry, uint8_t value) {
    entry &= 0x0F;
    VGA_State.attr.paletteRaw[entry] = value;
    VGADAC_UpdateAttrColour(entry, EffectiveIndex(value));
}

// One port takes index and data in turn: with the flip-flop clear the byte is an index, with it
// set it is data for that index.
void VGAATTR_PortWrite(uint32_t, uint32_t value, uint32_t) {
    VgaState& v = VGA_State;
    const uint8_t val = static_cast<uint8_t>(value);
    if (!v.attrFlipFlop) {
        v.attr.paletteAccess = val & 0x20;
        v.attr.index = val & 0x1F;
        v.attrFlipFlop = true;
        return;
    }
    v.attrFlipFlop = false;
    const uint8_t index = v.attr.index;
    if (index < 0x10) {
        // Palette entries change only if bit 5 of the last index byte was clear; the other
        // registers ignore that bit.
        if (!v.attr.paletteAccess) VGAATTR_SetPaletteEntry(index, val);
        return;
    }
    switch (index) {
    case 0x10:
        // Bit 7 is flipped in the record before the entries are derived, since EffectiveIndex
        // reads it from there.
        if ((val ^ v.attr.modeControl) & 0x80) {
            v.attr.modeControl ^= 0x80;
            DeriveAllEntries();
        }
        if ((val ^ v.attr.modeControl) & 0x08) VGADRAW_SetBlink((val & 0x08) != 0);
        v.attr.modeControl = val;
        VGA_ModeFromRegisters();
        break;
    case 0x11:
        v.attr.overscanColour = val;
        break;
    case 0x12:
        v.attr.colourPlaneEnable = val;
        break;
    case 0x13:
        v.attr.horizontalPelPanning = val & 0x0F;
        switch (v.mode) {
        case VGAMODE_TEXT:
            // Text panning is stored as 0-8: register values 0-7 become 1-8, and 8 or more becomes
            // 0.
            v.pelPanning = (val & 0x0F) < 8 ? static_cast<uint8_t>((val & 0x0F) + 1) : 0;
            break;
        case VGAMODE_VGA256:
        case VGAMODE_LIN8:
            // Two register steps make one pixel here, so 6 gives a pan of 3 and bit 0 is dropped.
            v.pelPanning = (val >> 1) & 3;
            break;
        default:
            v.pelPanning = val & 7;
            break;
        }
        break;
    case 0x14:
        // An unchanged value would derive the same sixteen entries, so it is skipped.
        if (val != v.attr.colourSelect) {
            v.attr.colourSelect = val;
            DeriveAllEntries();
        }
        break;
    default:
        break;
    }
}

uint32_t VGAATTR_PortRead(uint32_t, uint32_t) {
    VgaState& v = VGA_State;
    v.attrFlipFlop = false;
    const uint8_t index = v.attr.index;
    if (index < 0x10) return v.attr.palette[index];
    switch (index) {
    case 0x10: return v.attr.modeControl;
    case 0x11: return v.attr.overscanColour;
    case 0x12: return v.attr.colourPlaneEnable;
    case 0x13: return v.attr.horizontalPelPanning;
    case 0x14: return v.attr.colourSelect;
    default: return 0;
    }
}

void VGAATTR_Setup() {
    if (MACHINE_Type != MACHINE_VGA) return;
    IO_InstallWriter(0x3C0, VGAATTR_PortWrite, IO_MB);
    IO_InstallReader(0x3C1, VGAATTR_PortRead, IO_MB);
}
