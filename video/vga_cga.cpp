// The CGA: the 6845 at 3D4h/3D5h, mode control 3D8h (bit 0 80 columns and
// the fast clock, bit 1 graphics, bit 2 black and white, bit 4 640 pixels in
// 2 colours, bit 5 blink), colour select 3D9h, the status port 3DAh and the
// light pen latch ports 3DBh/3DCh. The Tandy adapter shares the mode control,
// the colour select and the palette logic.
#include "io.h"
#include "machine.h"
#include "vga.h"

namespace {

// The three colours of the 320x200 palettes: palette 0, palette 1, and the
// one shown with black and white (mode control bit 2) set.
constexpr uint8_t kPalette4[3][3] = {{2, 4, 6}, {3, 5, 7}, {3, 4, 7}};

// The colour of pixel value p with the CGA's colour select logic.
uint8_t CgaColour(uint8_t p) {
    const VgaState& v = VGA_State;
    const uint8_t select = v.cgaColourSelect;
    switch (v.mode) {
    case VGAMODE_CGA4: {
        if (!(p & 3)) return select & 0x0F;  // the background colour
        const uint32_t palette = (v.cgaModeControl & 0x04) ? 2 : (select >> 5) & 1;
        return static_cast<uint8_t>(kPalette4[palette][(p & 3) - 1] | ((select & 0x10) ? 8 : 0));
    }
    case VGAMODE_CGA2:
    case VGAMODE_TANDY2: return (p & 1) ? select & 0x0F : 0;  // the foreground colour on black
    default: return p;
    }
}

}  // namespace

void VGACGA_UpdatePalette() {
    const VgaState& v = VGA_State;
    const bool tandy = MACHINE_Type == MACHINE_TANDY;
    const uint8_t mask = tandy ? v.tandy.paletteMask : 0x0F;
    for (uint8_t p = 0; p < 16; p++) {
        uint8_t colour = CgaColour(p & mask);
        if (tandy) colour = v.tandy.palette[colour & 0x0F];
        VGADAC_UpdateAttrColour(p, colour & 0x0F);
    }
}

void VGACGA_ModeFromRegisters() {
    const VgaState& v = VGA_State;
    VGA_Mode mode;
    if (MACHINE_Type == MACHINE_TANDY)
        mode = VGATANDY_Mode();
    else if (!(v.cgaModeControl & 0x02))
        mode = VGAMODE_CGA_TEXT;
    else
        mode = (v.cgaModeControl & 0x10) ? VGAMODE_CGA2 : VGAMODE_CGA4;
    VGA_SwitchMode(mode);
    VGACGA_UpdatePalette();
}

void VGACGA_ModeControlWrite(uint32_t, uint32_t value, uint32_t) {
    VgaState& v = VGA_State;
    const uint8_t old = v.cgaModeControl;
    v.cgaModeControl = static_cast<uint8_t>(value);
    VGADRAW_SetBlink((value & 0x20) != 0);
    VGACGA_ModeFromRegisters();
    // The clock (bit 0) and the pixel width (bit 4) change the timing.
    if ((old ^ value) & 0x11) VGA_ScheduleRecalc();
}

void VGACGA_ColourSelectWrite(uint32_t, uint32_t value, uint32_t) {
    VGA_State.cgaColourSelect = static_cast<uint8_t>(value);
    VGACGA_UpdatePalette();
}

void VGACGA_Setup() {
    VGA6845_Setup(0x3D4);
    IO_InstallWriter(0x3D8, VGACGA_ModeControlWrite, IO_MB);
    IO_InstallWriter(0x3D9, VGACGA_ColourSelectWrite, IO_MB);
    IO_InstallReader(0x3DA, VGA_InputStatusRead, IO_MB);
    IO_InstallWriter(0x3DB, VGA6845_LightPenWrite, IO_MB);
    IO_InstallWriter(0x3DC, VGA6845_LightPenWrite, IO_MB);
}
