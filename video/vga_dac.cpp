// DAC: pixel mask (3C6h), read and write indexes (3C7h, 3C8h), colour data
// (3C9h) and the palette hand-over to the render stage.
#include "io.h"
#include "machine.h"
#include "render.h"
#include "vga.h"

namespace {

// True where the render palette is indexed by DAC index; elsewhere it has the 16 attribute
// entries.
bool IndexedByDac() { return VGA_State.mode == VGAMODE_VGA256 || VGA_State.mode == VGAMODE_LIN8; }

void SendColour(uint8_t render_index, uint8_t dac_index) {
    const VGA_DacEntry& e = VGA_State.dac.rgb[dac_index];
    // DAC components have 6 bits and the render stage gets them shifted up to 8, so 3Fh arrives as
    // FCh.
    RENDER_StorePaletteEntry(render_index, static_cast<uint8_t>(e.red << 2), static_cast<uint8_t>(e.green << 2),
                             static_cast<uint8_t>(e.blue << 2));
}

// The render palette is indexed by DAC index in the 256-colour modes and by
// attribute entry in all others.
void DacEntryChanged(uint8_t dac_index) {
    if (IndexedByDac()) {
        SendColour(dac_index, dac_index);
        return;
    }
    for (uint8_t i = 0; i < 16; i++) {
        // Several attribute entries may point to the same DAC index, so the search goes on after a
        // match.
        if (VGA_State.attr.palette[i] == dac_index) SendColour(i, dac_index);
    }
}

}  // namespace

void VGADAC_UpdateAttrColour(uint8_t entry, uint8_t dac_index) {
    entry &= 0x0F;
    // The index is recorded in every mode because DacEntryChanged searches this array; the colour
    // is sent only where the render palette follows the attribute entries.
    VGA_State.attr.palette[entry] = dac_index;
    if (!IndexedByDac()) SendColour(entry, dac_index);
}

void VGADAC_LoadEntry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
    VGA_DacEntry& e = VGA_State.dac.rgb[index];
    e.red = red & 0x3F;
    e.green = green & 0x3F;
    e.blue = blue & 0x3F;
    if (!IndexedByDac()) DacEntryChanged(index);
}

uint32_t VGADAC_MaskRead(uint32_t, uint32_t) { return VGA_State.dac.pelMask; }
void VGADAC_MaskWrite(uint32_t, uint32_t value, uint32_t) { VGA_State.dac.pelMask = static_cast<uint8_t>(value); }

// Reads 3 after setup or a write to the read index, and 0 after a write to the write index.
uint32_t VGADAC_StateRead(uint32_t, uint32_t) { return VGA_State.dac.writeState ? 0 : 3; }

void VGADAC_ReadIndexWrite(uint32_t, uint32_t value, uint32_t) {
    VGA_DacRegs& d = VGA_State.dac;
    d.readIndex = static_cast<uint8_t>(value);
    // Reads and writes share one component counter. Setting either index restarts it at red, even
    // if the previous triple was left unfinished.
    d.component = 0;
    d.writeState = false;
}

void VGADAC_WriteIndexWrite(uint32_t, uint32_t value, uint32_t) {
    VGA_DacRegs& d = VGA_State.dac;
    d.writeIndex = static_cast<uint8_t>(value);
    d.component = 0;
    d.writeState = true;
}

void VGADAC_DataWrite(uint32_t, uint32_t value, uint32_t) {
    VGA_DacRegs& d = VGA_State.dac;
    VGA_DacEntry& e = d.rgb[d.writeIndex];
    const uint8_t c = static_cast<uint8_t>(value & 0x3F);
    switch (d.component) {
    case 0:
        e.red = c;
        d.component = 1;
        break;
    case 1:
        e.green = c;
        d.component = 2;
        break;
    default:
        e.blue = c;
        // The render stage hears of the colour only once blue completes it, so it gets no
        // half-written triple from this port. The index moves on afterwards, since the call still
        // needs the old one.
        DacEntryChanged(d.writeIndex);
        d.component = 0;
        d.writeIndex++;
        break;
    }
}

uint32_t VGADAC_DataRead(uint32_t, uint32_t) {
    VGA_DacRegs& d = VGA_State.dac;
    const VGA_DacEntry& e = d.rgb[d.readIndex];
    switch (d.component) {
    case 0:
        d.component = 1;
        return e.red;
    case 1:
        d.component = 2;
        return e.green;
    default:
        d.component = 0;
        d.readIndex++;
        // The reference was bound before the index advanced, so this is still the blue of the
        // entry just finished.
        return e.blue;
    }
}

void VGADAC_Setup() {
    VGA_DacRegs& d = VGA_State.dac;
    // The register state is set on every machine, while the ports are installed for the VGA alone.
    d.readIndex = d.writeIndex = 0;
    d.pelMask = 0xFF;
    d.component = 0;
    d.writeState = false;
    if (MACHINE_Type != MACHINE_VGA) return;
    IO_InstallReader(0x3C6, VGADAC_MaskRead, IO_MB);
    IO_InstallWriter(0x3C6, VGADAC_MaskWrite, IO_MB);
    IO_InstallReader(0x3C7, VGADAC_StateRead, IO_MB);
    IO_InstallWriter(0x3C7, VGADAC_ReadIndexWrite, IO_MB);
    IO_InstallWriter(0x3C8, VGADAC_WriteIndexWrite, IO_MB);
    IO_InstallReader(0x3C9, VGADAC_DataRead, IO_MB);
    IO_InstallWriter(0x3C9, VGADAC_DataWrite, IO_MB);
}
