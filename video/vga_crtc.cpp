// CRT controller (index and data at 3D4h/3D5h or 3B4h/3B5h) with the S3
// extension registers.
#include "vga.h"

namespace {

// Several of these registers hold high bits of shared fields (bank, offset, displayStart). Each
// such case replaces only its own bits, and ReadS3 gathers them back from the fields, so a new bit
// has to be handled on both sides.
void WriteS3(uint8_t index, uint8_t val) {
    VgaState& v = VGA_State;
    VGA_S3Regs& s3 = v.s3;
    switch (index) {
    case 0x31: s3.reg31 = val; break;
    case 0x38: s3.reg38 = val; break;
    case 0x39: s3.reg39 = val; break;
    case 0x55: s3.reg55 = val; break;
    case 0x58: s3.reg58 = val; break;
    case 0x35: {
        // The write is dropped unless register 38h holds 48h. Otherwise the low four bank bits
        // come from the value and bank bits 4-5 stay as they were.
        if (s3.reg38 != 0x48) break;
        s3.reg35High = val & 0xF0;
        const uint8_t bank = static_cast<uint8_t>((s3.bank & 0x30) | (val & 0x0F));
        if (bank != s3.bank) {
            s3.bank = bank;
            VGA_MapWindow();
        }
        break;
    }
    case 0x43: {
        // Bit 2 lives in v.offset as bit 8 (04h << 6 = 100h), so the stored copy leaves it out.
        // Register 51h writes the same offset bit, and the later write wins.
        s3.reg43 = val & ~0x04;
        const uint32_t old = v.offset;
        VGA_SetBits(v.offset, 0x100, static_cast<uint32_t>(val & 0x04) << 6);
        if (v.offset != old) VGADRAW_SetRowAdvance();
        break;
    }
    case 0x51: {
        s3.reg51High = val & 0xC0;
        VGA_SetBits(v.displayStart, 0x30000, static_cast<uint32_t>(val & 0x03) << 16);
        // Value bits 2-3 become bank bits 4-5: 08h written with bank 05h gives 25h.
        const uint8_t bank = static_cast<uint8_t>((s3.bank & 0x0F) | ((val & 0x0C) << 2));
        if (bank != s3.bank) {
            s3.bank = bank;
            VGA_MapWindow();
        }
        const uint32_t old = v.offset;
        // Value bits 4-5 become offset bits 8-9 (20h << 4 = 200h). The row advance is set again
        // only if the offset really changed.
        VGA_SetBits(v.offset, 0x300, static_cast<uint32_t>(val & 0x30) << 4);
        if (v.offset != old) VGADRAW_SetRowAdvance();
        break;
    }
    case 0x59:
    case 0x5A: {
        const uint16_t old = s3.linearWindow;
        // The window address arrives in two bytes, 59h high and 5Ah low. Each write keeps the
        // other half, and a remap is scheduled for each half that changes.
        if (index == 0x59)
            s3.linearWindow = static_cast<uint16_t>((s3.linearWindow & 0x00FF) | (val << 8));
        else
            s3.linearWindow = static_cast<uint16_t>((s3.linearWindow & 0xFF00) | val);
        if (s3.linearWindow != old) VGA_ScheduleLfbRemap();
        break;
    }
    case 0x5D: {
        const uint8_t old = s3.reg5D;
        s3.reg5D = val;
        if ((val & old) != 3) VGA_ScheduleRecalc();
        break;
    }
    case 0x5E: {
        const uint8_t old = s3.reg5E;
        VGA_SetBits(v.lineCompare, 0x400, static_cast<uint32_t>(val & 0x04) << 8);
        s3.reg5E = val;
        // Only bits 0 and 1 ask for new timing here, which is why the old value is saved before
        // the register is overwritten.
        if ((val ^ old) & 0x03) VGA_ScheduleRecalc();
        break;
    }
    case 0x67:
        s3.reg67 = val;
        VGA_ModeFromRegisters();
        break;
    case 0x69:
        // This overlaps register 51h: both write displayStart bits 16-17, while this one also
        // reaches bits 18-20.
        VGA_SetBits(v.displayStart, 0x1F0000, static_cast<uint32_t>(val & 0x1F) << 16);
        break;
    case 0x6A:
        // All six bank bits are replaced at once, including those set through 35h and 51h.
        s3.bank = val & 0x3F;
        VGA_MapWindow();
        break;
    default:
        break;
    }
}

uint32_t ReadS3(uint8_t index) {
    const VgaState& v = VGA_State;
    const VGA_S3Regs& s3 = v.s3;
    switch (index) {
    // WriteS3 has no case for the first six indexes, so they read these constants whatever the
    // guest writes.
    case 0x2D: return 0x88;
    case 0x2E: return 0x11;
    case 0x2F: return 0x80;
    case 0x30: return 0xE0;
    case 0x36: return 0x8F;
    case 0x37: return 0x2B;
    case 0x31: return s3.reg31;
    case 0x38: return s3.reg38;
    case 0x39: return s3.reg39;
    case 0x55: return s3.reg55;
    case 0x58: return s3.reg58;
    case 0x35: return s3.reg35High | (s3.bank & 0x0F);
    case 0x43: return s3.reg43 | ((v.offset >> 6) & 0x04);
    case 0x51:
        // For example, displayStart 20000h, bank 25h and offset 200h give 02h | 08h | 20h = 2Ah,
        // to which the stored bits 6-7 are added.
        return ((v.displayStart >> 16) & 0x03) | ((s3.bank >> 2) & 0x0C) | ((v.offset >> 4) & 0x30) | s3.reg51High;
    case 0x5D: return s3.reg5D;
    case 0x5E: return s3.reg5E;
    case 0x67: return s3.reg67;
    case 0x69: return (v.displayStart >> 16) & 0x1F;
    case 0x6A: return s3.bank;
    default: return 0;
    }
}

}  // namespace

uint32_t VGA_CRTC_ReadIndex(uint32_t, uint32_t) { return VGA_State.crtc.index; }
void VGA_CRTC_WriteIndex(uint32_t, uint32_t value, uint32_t) { VGA_State.crtc.index = static_cast<uint8_t>(value); }

void VGA_CRTC_WriteData(uint32_t, uint32_t value, uint32_t) {
    VgaState& v = VGA_State;
    VGA_CrtcRegs& c = v.crtc;
    const uint8_t val = static_cast<uint8_t>(value);
    const uint8_t index = c.index;
    // This split also keeps the register reference below to indexes 0-18h, as the index port
    // accepts a full byte.
    if (index > 0x18) {
        WriteS3(index, val);
        return;
    }
    uint8_t& reg = c.reg[index];
    switch (index) {
    case 0x00:
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x05:
        // While register 11h bit 7 is set, writes to registers 0-6 are dropped without trace.
        if (!c.writeProtect) reg = val;
        break;
    case 0x01:
    case 0x06:
        if (!c.writeProtect && reg != val) {
            reg = val;
            VGA_ScheduleRecalc();
        }
        break;
    case 0x07:
        // Line compare bit 8 is taken before the protection test, so the split can move while the
        // other bits are locked; the stored register then keeps its old value.
        VGA_SetBits(v.lineCompare, 0x100, static_cast<uint32_t>(val & 0x10) << 4);
        // Every bit but the line compare bit feeds the timing (totals,
        // display end, blanking and retrace start).
        if (!c.writeProtect && reg != val) {
            reg = val;
            VGA_ScheduleRecalc();
        }
        break;
    case 0x08:
        v.presetRowScan = val & 0x1F;
        reg = val;
        break;
    case 0x09: {
        VGA_SetBits(v.lineCompare, 0x200, static_cast<uint32_t>(val & 0x40) << 3);
        const uint8_t old = reg;
        reg = val;
        // Bit 6 is line compare bit 9 (40h << 3 = 200h) and does not affect the timing, so a
        // change in it alone schedules nothing.
        if ((old ^ val) & ~0x40) VGA_ScheduleRecalc();
        break;
    }
    case 0x0A:
        v.cursorEnabled = (val & 0x20) == 0;
        v.cursorStart = val & 0x1F;
        reg = val;
        break;
    case 0x0B:
        v.cursorEnd = val & 0x1F;
        reg = val;
        break;
    case 0x0C:
        VGA_SetBits(v.displayStart, 0xFF00, static_cast<uint32_t>(val) << 8);
        reg = val;
        break;
    case 0x0D:
        VGA_SetBits(v.displayStart, 0x00FF, val);
        reg = val;
        break;
    case 0x0E:
        VGA_SetBits(v.cursorAddress, 0xFF00, static_cast<uint32_t>(val) << 8);
        reg = val;
        break;
    case 0x0F:
        VGA_SetBits(v.cursorAddress, 0x00FF, val);
        reg = val;
        break;
    case 0x11:
        c.writeProtect = (val & 0x80) != 0;
        reg = val;
        break;
    case 0x12:
    case 0x15:
        // Write protection does not cover these two, and rewriting the same value costs no
        // recalculation.
        if (reg != val) {
            reg = val;
            VGA_ScheduleRecalc();
        }
        break;
    case 0x13:
        VGA_SetBits(v.offset, 0xFF, val);
        reg = val;
        // The row advance is refreshed on every write here, even if the offset stays the same.
        VGADRAW_SetRowAdvance();
        break;
    case 0x17:
        reg = val;
        VGA_ModeFromRegisters();
        break;
    case 0x18:
        VGA_SetBits(v.lineCompare, 0xFF, val);
        reg = val;
        break;
    default:  // 10h, 14h, 16h
        reg = val;
        break;
    }
}

uint32_t VGA_CRTC_ReadData(uint32_t, uint32_t) {
    const VGA_CrtcRegs& c = VGA_State.crtc;
    if (c.index > 0x18) return ReadS3(c.index);
    return c.reg[c.index];
}
