// The Hercules graphics card: the 6845 at 3B4h/3B5h, mode control 3B8h
// (bit 1 graphics, bit 5 blink, bit 7 the second page shown), the status
// port 3BAh, the configuration switch 3BFh (bit 0 allows graphics, bit 1 the
// second page at B8000h) and the light pen latch ports 3B9h/3BBh.
#include "io.h"
#include "vga.h"

void VGAHERC_ModeControlWrite(uint32_t, uint32_t value, uint32_t) {
    VgaState& v = VGA_State;
    uint8_t val = static_cast<uint8_t>(value);
    // What the configuration switch does not allow stays off.
    if (!(v.herculesConfig & 0x01)) val &= static_cast<uint8_t>(~0x02);
    if (!(v.herculesConfig & 0x02)) val &= static_cast<uint8_t>(~0x80);
    const uint8_t old = v.herculesControl;
    v.herculesControl = val;
    VGADRAW_SetBlink((val & 0x20) != 0);
    VGA_SwitchMode((val & 0x02) ? VGAMODE_HERC_GFX : VGAMODE_HERC_TEXT);
    // The character clock follows bit 1.
    if ((old ^ val) & 0x02) VGA_ScheduleRecalc();
}

void VGAHERC_ConfigWrite(uint32_t, uint32_t value, uint32_t) {
    VgaState& v = VGA_State;
    const uint8_t old = v.herculesConfig;
    v.herculesConfig = value & 0x03;
    if ((old ^ v.herculesConfig) & 0x02) VGA_MapWindow();
}

void VGAHERC_Setup() {
    VGA6845_Setup(0x3B4);
    IO_InstallWriter(0x3B8, VGAHERC_ModeControlWrite, IO_MB);
    IO_InstallWriter(0x3B9, VGA6845_LightPenWrite, IO_MB);
    IO_InstallReader(0x3BA, VGA_InputStatusRead, IO_MB);
    IO_InstallWriter(0x3BB, VGA6845_LightPenWrite, IO_MB);
    IO_InstallWriter(0x3BF, VGAHERC_ConfigWrite, IO_MB);
}
