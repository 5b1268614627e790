// Display adapter start-up: the state record, the lookup tables, the dot
// clocks, the miscellaneous output and input status ports.
#include "vga.h"

#include <cstring>
#include <initializer_list>

#include "io.h"
#include "machine.h"

VgaState VGA_State;
uint32_t VGA_BlinkMask[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};

namespace {

// Reads of the input status port outside the retrace: a cycle of 21.
uint8_t status_read_counter = 0;

// Four bytes in memory order (b0 at the lowest address) as one word.
uint32_t Pack(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
    const uint8_t bytes[4] = {b0, b1, b2, b3};
    uint32_t word;
    std::memcpy(&word, bytes, 4);
    return word;
}

// The monochrome adapter reads the attribute byte as foreground (bits 0-2),
// intensity (bit 3), background (bits 4-6) and blink (bit 7), but shows only
// dots lit at normal or high intensity and dark ones: background 7 on
// foreground 0 is reverse video, background 0 on foreground 0 shows
// nothing, foreground 1 is underlined, and every other byte is its
// foreground, normal or bright, on black. With blinking off, bit 7 brightens
// the lit background of reverse video. The dots take attribute entries 0
// (dark), 7 (normal) and 15 (bright).
void BuildMonoAttributes(VGA_Tables& t) {
    constexpr uint8_t kDark = 0, kNormal = 7, kBright = 15;
    for (uint32_t blinking = 0; blinking < 2; blinking++) {
        for (uint32_t a = 0; a < 256; a++) {
            const bool bit7 = (a & 0x80) != 0;
            uint8_t foreground = (a & 0x08) ? kBright : kNormal;
            uint8_t background = kDark;
            if ((a & 0x77) == 0x70) {
                foreground = kDark;
                background = (bit7 && !blinking) ? kBright : kNormal;
            } else if ((a & 0x77) == 0x00) {
                foreground = kDark;
            }
            VGA_MonoAttr& m = t.monoAttr[blinking][a];
            m.foreground = t.byteReplicate[foreground];
            m.background = t.byteReplicate[background];
            m.underline = (a & 0x07) == 0x01 ? 0xFF : 0x00;
            m.blink = (bit7 && blinking) ? 1 : 0;
        }
    }
}

void BuildTables() {
    VGA_Tables& t = VGA_State.tables;
    for (uint32_t i = 0; i < 256; i++) {
        const uint8_t b = static_cast<uint8_t>(i);
        t.byteReplicate[i] = Pack(b, b, b, b);
        t.expand2bpp[i] = Pack((i >> 6) & 3, (i >> 4) & 3, (i >> 2) & 3, i & 3);
    }
    for (uint32_t i = 0; i < 16; i++) {
        auto bit = [i](uint32_t n) -> uint8_t { return (i >> n) & 1; };
        auto full = [i](uint32_t n) -> uint8_t { return ((i >> n) & 1) ? 0xFF : 0x00; };
        t.nibbleToMask[i] = Pack(full(0), full(1), full(2), full(3));
        t.expand1bpp[i] = Pack(bit(3), bit(2), bit(1), bit(0));
        t.fontMask[i] = Pack(full(3), full(2), full(1), full(0));
        t.textForeground[i] = t.byteReplicate[i];
        t.textBackground[i] = t.byteReplicate[i];
        for (uint32_t p = 0; p < 4; p++) {
            t.planarToPixel[p][i] = Pack(static_cast<uint8_t>(bit(3) << p), static_cast<uint8_t>(bit(2) << p),
                                         static_cast<uint8_t>(bit(1) << p), static_cast<uint8_t>(bit(0) << p));
        }
    }
    BuildMonoAttributes(t);
}

}  // namespace

uint32_t VGA_MiscOutputRead(uint32_t, uint32_t) { return VGA_State.miscOutput; }

void VGA_MiscOutputWrite(uint32_t, uint32_t value, uint32_t) {
    VGA_State.miscOutput = static_cast<uint8_t>(value);
    // Bit 0 selects the colour (3Dxh) or monochrome (3Bxh) CRTC and status ports.
    const uint32_t on = (value & 1) ? 0x3D0 : 0x3B0;
    const uint32_t off = (value & 1) ? 0x3B0 : 0x3D0;
    IO_InstallReader(on + 4, VGA_CRTC_ReadIndex, IO_MB);
    IO_InstallWriter(on + 4, VGA_CRTC_WriteIndex, IO_MB);
    IO_InstallReader(on + 5, VGA_CRTC_ReadData, IO_MB);
    IO_InstallWriter(on + 5, VGA_CRTC_WriteData, IO_MB);
    IO_InstallReader(on + 0xA, VGA_InputStatusRead, IO_MB);
    for (uint32_t port : {off + 4, off + 5, off + 0xA}) {
        IO_RemoveReader(port, IO_MB);
        IO_RemoveWriter(port, IO_MB);
    }
}

uint32_t VGA_InputStatusRead(uint32_t, uint32_t) {
    VGA_State.attrFlipFlop = false;
    // The 6845 machines report the position in the frame.
    if (MACHINE_Type != MACHINE_VGA) return VGA6845_Status();
    if (VGA_State.inRetrace) return 0x09;
    if (++status_read_counter > 20) status_read_counter = 0;
    return status_read_counter > 10 ? 1 : 0;
}

void VGA_MiscPortsInit() {
    switch (MACHINE_Type) {
    case MACHINE_VGA:
        IO_InstallWriter(0x3C2, VGA_MiscOutputWrite, IO_MB);
        IO_InstallReader(0x3CC, VGA_MiscOutputRead, IO_MB);
        break;
    case MACHINE_CGA: VGACGA_Setup(); break;
    case MACHINE_TANDY: VGATANDY_Setup(); break;
    case MACHINE_HERCULES: VGAHERC_Setup(); break;
    }
}

uint32_t VGA_FontBlockOffset(uint32_t block) { return (block & 3) * 0x4000 + ((block >> 2) & 1) * 0x2000; }

uint32_t VGA_ClockKhz(uint32_t slot) {
    const VGA_ClockEntry& c = VGA_State.s3.clock[slot & 3];
    return (static_cast<uint32_t>(c.m) + 2) * 14318 / ((static_cast<uint32_t>(c.n) + 2) << c.r);
}

void VGA_ProgramClock(uint32_t slot, uint32_t khz) {
    uint32_t r = 4;
    for (uint32_t shift = 0; shift < 4; shift++) {
        const uint64_t scaled = static_cast<uint64_t>(khz) << shift;
        if (scaled >= 180000 && scaled <= 359999) {
            r = shift;
            break;
        }
    }
    uint64_t best_error = khz;
    uint32_t best_n = 1, best_m = 2;
    for (uint32_t n = 1; n <= 31; n++) {
        const uint64_t m = (((static_cast<uint64_t>(khz) * (n + 2)) << r) + 7159) / 14318;
        if (m < 2 || m > 129) continue;
        const uint64_t got = m * 14318 / (static_cast<uint64_t>(n + 2) << r);
        const uint64_t error = got > khz ? got - khz : khz - got;
        if (error < best_error) {
            best_error = error;
            best_n = n;
            best_m = static_cast<uint32_t>(m);
        }
    }
    VGA_ClockEntry& c = VGA_State.s3.clock[slot & 3];
    c.r = static_cast<uint8_t>(r);
    c.n = static_cast<uint8_t>(best_n);
    c.m = static_cast<uint8_t>(best_m - 2);
    VGA_ScheduleRecalc();
}

void VGA_Init(Section*) {
    VGA_State.recalcPending = false;
    VGA_State.mode = VGAMODE_NONE;
    VGA_ClearMemory();
    VGA_MiscPortsInit();
    VGADAC_Setup();
    VGA_SetupGfx();
    VGA_SetupSeq();
    VGAATTR_Setup();
    VGA_ProgramClock(0, 25175);
    VGA_ProgramClock(1, 28322);
    BuildTables();
    // Map mask and set/reset enable start at 0: planar writes change nothing.
    VGA_State.fullNotMapMask = 0xFFFFFFFFu;
    VGA_State.fullNotEnableSetReset = 0xFFFFFFFFu;
    VGA_BlinkMask[0] = VGA_BlinkMask[1] = 0xFFFFFFFFu;
    VGA_State.charMapOffset[0] = VGA_State.charMapOffset[1] = 0;
    VGADRAW_SetFrameMemory();
    status_read_counter = 0;
}
