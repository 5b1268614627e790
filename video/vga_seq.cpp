// Sequencer (3C4h index, 3C5h data) with the S3 clock and unlock registers.
#include "io.h"
#include "machine.h"
#include "vga.h"

// Port 3C4h selects a register and port 3C5h reads or writes it, with the written values kept in
// VGA_State so that reads can give them back. Writes also update what is derived from them at
// once: the plane masks, the font block offsets, chain4 and the memory window. Timing changes are
// instead left to a scheduled recalculation. The ports are installed on the VGA machine only.
uint32_t VGA_SeqIndexRead(uint32_t, uint32_t) { return VGA_State.seq.index; }
void VGA_SeqIndexWrite(uint32_t, uint32_t value, uint32_t) { VGA_State.seq.index = static_cast<uint8_t>(value); }

void VGA_SeqDataWrite(uint32_t, uint32_t value, uint32_t) {
    VgaState& v = VGA_State;
    const uint8_t val = static_cast<uint8_t>(value);
    const uint8_t index = v.seq.index;
    // Registers above 08h are locked until 08h holds exactly 06h; 08h itself stays writable, or
    // nothing could unlock them.
    if (index >= 0x09 && v.s3.seq08 != 0x06) return;
    switch (index) {
    case 0x00:
        v.seq.reset = val;
        break;
    case 0x01:
        if (val != v.seq.clockingMode) {
            v.seq.clockingMode = val;
            VGA_ScheduleRecalc();
        }
        break;
    case 0x02:
        v.seq.mapMask = val & 0x0F;
        // MergeMapMask takes new bytes through one mask and old bytes through the other, so the
        // two must stay complements.
        v.fullMapMask = v.tables.nibbleToMask[val & 0x0F];
        v.fullNotMapMask = ~v.fullMapMask;
        break;
    case 0x03:
        // Character map A (bits 5, 3, 2) serves attribute bit 3 set, map B
        // (bits 4, 1, 0) attribute bit 3 clear.
        v.seq.characterMapSelect = val;
        // With 2Ch, map A gets block 4 | 3 = 7 and map B block 0.
        v.charMapOffset[1] = VGA_FontBlockOffset(((val >> 3) & 4) | ((val >> 2) & 3));
        v.charMapOffset[0] = VGA_FontBlockOffset(((val >> 2) & 4) | (val & 3));
        break;
    case 0x04:
        v.seq.memoryMode = val;
        // Set before the call, because VGA_MapWindow picks the 256-colour page handler by chain4.
        v.chain4 = (val & 0x08) != 0;
        VGA_MapWindow();
        break;
    case 0x08:
        v.s3.seq08 = val;
        break;
    case 0x10:
        // 49h splits into r = 2 and n = 9; the read side joins them again.
        v.s3.mclk.r = val >> 5;
        v.s3.mclk.n = val & 0x1F;
        break;
    case 0x11:
        v.s3.mclk.m = val & 0x7F;
        break;
    case 0x12:
        v.s3.clock[3].r = val >> 5;
        v.s3.clock[3].n = val & 0x1F;
        break;
    case 0x13:
        v.s3.clock[3].m = val & 0x7F;
        break;
    case 0x15:
        v.s3.seq15 = val;
        // Scheduled even for an unchanged value, unlike 01h; writes to 10h-13h schedule nothing
        // themselves.
        VGA_ScheduleRecalc();
        break;
    default:
        break;
    }
}

uint32_t VGA_SeqDataRead(uint32_t, uint32_t) {
    const VgaState& v = VGA_State;
    const uint8_t index = v.seq.index;
    // A locked register reads back as its own index, so 12h gives 12h.
    if (index > 0x08 && v.s3.seq08 != 0x06) return index;
    switch (index) {
    case 0x00: return v.seq.reset;
    case 0x01: return v.seq.clockingMode;
    case 0x02: return v.seq.mapMask;
    case 0x03: return v.seq.characterMapSelect;
    case 0x04: return v.seq.memoryMode;
    case 0x08: return v.s3.seq08;
    case 0x10: return static_cast<uint32_t>(v.s3.mclk.r << 5 | v.s3.mclk.n);
    case 0x11: return v.s3.mclk.m;
    case 0x12: return static_cast<uint32_t>(v.s3.clock[3].r << 5 | v.s3.clock[3].n);
    case 0x13: return v.s3.clock[3].m;
    case 0x15: return v.s3.seq15;
    default: return 0;
    }
}

void VGA_SetupSeq() {
    if (MACHINE_Type != MACHINE_VGA) return;
    IO_InstallReader(0x3C4, VGA_SeqIndexRead, IO_MB);
    IO_InstallWriter(0x3C4, VGA_SeqIndexWrite, IO_MB);
    IO_InstallReader(0x3C5, VGA_SeqDataRead, IO_MB);
    IO_InstallWriter(0x3C5, VGA_SeqDataWrite, IO_MB);
}
