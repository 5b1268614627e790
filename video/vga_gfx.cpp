// Graphics controller (3CEh index, 3CFh data): the write path settings of
// video memory, the read mode and the memory window.
#include "io.h"
#include "machine.h"
#include "vga.h"

uint32_t VGA_GfxIndexRead(uint32_t, uint32_t) { return VGA_State.gfx.index; }
// Four bits are kept, so indexes 9-15 can be selected, but they store nothing and read 0.
void VGA_GfxIndexWrite(uint32_t, uint32_t value, uint32_t) { VGA_State.gfx.index = value & 0x0F; }

// Most cases keep the value twice: in gfx, where VGA_GfxDataRead finds it, and decoded into
// separate fields. Both have to change together.
void VGA_GfxDataWrite(uint32_t, uint32_t value, uint32_t) {
    VgaState& v = VGA_State;
    const uint8_t val = static_cast<uint8_t>(value);
    switch (v.gfx.index) {
    case 0x00:
        v.gfx.setReset = val & 0x0F;
        v.fullSetReset = v.tables.nibbleToMask[val & 0x0F];
        // This product depends on registers 0 and 1, so both cases compute it again; otherwise it
        // would go stale when one of them changed.
        v.fullEnableAndSetReset = v.fullEnableSetReset & v.fullSetReset;
        break;
    case 0x01:
        v.gfx.enableSetReset = val & 0x0F;
        v.fullEnableSetReset = v.tables.nibbleToMask[val & 0x0F];
        v.fullNotEnableSetReset = ~v.fullEnableSetReset;
        v.fullEnableAndSetReset = v.fullEnableSetReset & v.fullSetReset;
        break;
    case 0x02:
        v.gfx.colourCompare = val & 0x0F;
        v.colourCompare = val & 0x0F;
        break;
    case 0x03:
        v.gfx.dataRotate = val;
        // The value splits into two settings: 1Ah gives rotation 2 and raster operation 3.
        v.dataRotate = val & 0x07;
        v.rasterOp = (val >> 3) & 0x03;
        break;
    case 0x04:
        v.gfx.readMapSelect = val & 0x03;
        v.readMapSelect = val & 0x03;
        break;
    case 0x05: {
        // Compared before the old value is overwritten. A change from 40h to 41h only sets the
        // write mode, while 00h to 40h has the video mode worked out again.
        const bool mode_bits_changed = ((val ^ v.gfx.mode) & 0xF0) != 0;
        v.gfx.mode = val;
        v.writeMode = val & 0x03;
        v.readMode = (val >> 3) & 0x01;
        if (mode_bits_changed) VGA_ModeFromRegisters();
        break;
    }
    case 0x06:
        v.gfx.miscellaneous = val;
        // The window is mapped again on every write, even if the value is the same.
        VGA_MapWindow();
        break;
    case 0x07:
        v.gfx.colourDontCare = val & 0x0F;
        v.colourDontCare = val & 0x0F;
        break;
    case 0x08:
        v.gfx.bitMask = val;
        // The table lookup spares the users of the mask from widening the byte themselves.
        v.fullBitMask = v.tables.byteReplicate[val];
        break;
    default:
        break;
    }
}

uint32_t VGA_GfxDataRead(uint32_t, uint32_t) {
    const VGA_GfxRegs& g = VGA_State.gfx;
    switch (g.index) {
    case 0x00: return g.setReset;
    case 0x01: return g.enableSetReset;
    case 0x02: return g.colourCompare;
    case 0x03: return g.dataRotate;
    case 0x04: return g.readMapSelect;
    case 0x05: return g.mode;
    case 0x06: return g.miscellaneous;
    case 0x07: return g.colourDontCare;
    case 0x08: return g.bitMask;
    default: return 0;
    }
}

void VGA_SetupGfx() {
    if (MACHINE_Type != MACHINE_VGA) return;
    IO_InstallReader(0x3CE, VGA_GfxIndexRead, IO_MB);
    IO_InstallWriter(0x3CE, VGA_GfxIndexWrite, IO_MB);
    IO_InstallReader(0x3CF, VGA_GfxDataRead, IO_MB);
    IO_InstallWriter(0x3CF, VGA_GfxDataWrite, IO_MB);
}
