// The Tandy video adapter: the CGA's registers (6845, mode control, colour
// select, status, light pen), the video array behind index 3DAh and data
// 3DEh (01h palette mask, 02h border colour, 03h mode control, 10h-1Fh the
// palette) and the page register 3DFh (bits 0-2 the page the CRT shows,
// bits 3-5 the page the CPU sees at B8000h). Video memory is the 128 KB at
// 80000h.
#include "io.h"
#include "vga.h"

VGA_Mode VGATANDY_Mode() {
    const VgaState& v = VGA_State;
    const uint8_t control = v.cgaModeControl;
    if (!(control & 0x02)) return VGAMODE_CGA_TEXT;
    if (v.tandy.modeControl & 0x10) return VGAMODE_TANDY16;
    if (control & 0x10) return (v.tandy.modeControl & 0x08) ? VGAMODE_TANDY4 : VGAMODE_TANDY2;
    return VGAMODE_CGA4;
}

void VGATANDY_IndexWrite(uint32_t, uint32_t value, uint32_t) { VGA_State.tandy.index = value & 0x1F; }

void VGATANDY_DataWrite(uint32_t, uint32_t value, uint32_t) {
    VGA_TandyRegs& t = VGA_State.tandy;
    const uint8_t val = static_cast<uint8_t>(value);
    switch (t.index) {
    case 0x01:
        t.paletteMask = val & 0x0F;
        VGACGA_UpdatePalette();
        break;
    case 0x02: t.border = val & 0x0F; break;
    case 0x03:
        if (t.modeControl == val) break;
        t.modeControl = val;
        VGACGA_ModeFromRegisters();
        VGA_ScheduleRecalc();
        break;
    default:
        if (t.index >= 0x10) {
            t.palette[t.index - 0x10] = val & 0x0F;
            VGACGA_UpdatePalette();
        }
        break;
    }
}

void VGATANDY_PageWrite(uint32_t, uint32_t value, uint32_t) {
    VgaState& v = VGA_State;
    v.tandy.pageRegister = static_cast<uint8_t>(value);
    v.tandyDisplayPage = value & 0x07;
    const uint8_t cpu_page = (value >> 3) & 0x07;
    if (cpu_page == v.tandyCrtPage) return;
    v.tandyCrtPage = cpu_page;
    VGA_MapWindow();
}

void VGATANDY_Setup() {
    VGA_TandyRegs& t = VGA_State.tandy;
    t.paletteMask = 0x0F;
    for (uint8_t i = 0; i < 16; i++) t.palette[i] = i;
    VGACGA_Setup();
    IO_InstallWriter(0x3DA, VGATANDY_IndexWrite, IO_MB);
    IO_InstallWriter(0x3DE, VGATANDY_DataWrite, IO_MB);
    IO_InstallWriter(0x3DF, VGATANDY_PageWrite, IO_MB);
}
