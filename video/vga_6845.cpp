// The 6845 CRT controller of the Hercules, CGA and Tandy adapters (index and
// data at 3B4h/3B5h or 3D4h/3D5h), the status bits timed by the frame, and
// the character generator. The 6845 keeps its registers in the record's CRTC
// register file; its timing values feed the same recalculation as the VGA's.
#include <cstring>

#include "io.h"
#include "machine.h"
#include "timer.h"
#include "vga.h"

uint64_t VGA_FrameStartUs = 0;

namespace {

constexpr uint32_t kRegisters = 18;  // R0-R17; R16 and R17 are the light pen

// The bits each register keeps (R4, R6, R7 are 7 bits, R5, R9, R11 5 bits,
// the address registers 14 bits).
constexpr uint8_t kRegisterMask[kRegisters] = {0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x1F, 0x7F, 0x7F, 0x03,
                                               0x1F, 0x7F, 0x1F, 0x3F, 0xFF, 0x3F, 0xFF, 0x3F, 0xFF};

// Character clocks: the CGA's 14.318 MHz crystal / 8 (80 columns) and / 16.
constexpr uint32_t kFastClock = 1789772;
constexpr uint32_t kSlowClock = 894886;

}  // namespace

void VGA6845_WriteIndex(uint32_t, uint32_t value, uint32_t) { VGA_State.crtc.index = value & 0x1F; }

void VGA6845_WriteData(uint32_t, uint32_t value, uint32_t) {
    VgaState& v = VGA_State;
    const uint8_t index = v.crtc.index;
    // The light pen registers and 18-31 take no writes.
    if (index >= 0x10) return;
    const uint8_t val = static_cast<uint8_t>(value) & kRegisterMask[index];
    const uint8_t old = v.crtc.reg[index];
    v.crtc.reg[index] = val;
    VGA_Crtc6845& c = v.crtc6845;
    switch (index) {
    case 0x00: c.horizontalTotal = val; break;
    case 0x01: c.horizontalDisplayed = val; break;
    case 0x04: c.verticalTotal = val; break;
    case 0x05: c.verticalTotalAdjust = val; break;
    case 0x06: c.verticalDisplayed = val; break;
    case 0x07: c.verticalSyncPosition = val; break;
    case 0x09: c.maxScanLine = val; break;
    case 0x0A:
        // Bits 5-6 = 01b: no cursor; the other three values blink it.
        v.cursorEnabled = (val & 0x60) != 0x20;
        v.cursorStart = val & 0x1F;
        return;
    case 0x0B: v.cursorEnd = val; return;
    case 0x0C: VGA_SetBits(v.displayStart, 0x3F00, static_cast<uint32_t>(val) << 8); return;
    case 0x0D: VGA_SetBits(v.displayStart, 0x00FF, val); return;
    case 0x0E: VGA_SetBits(v.cursorAddress, 0x3F00, static_cast<uint32_t>(val) << 8); return;
    case 0x0F: VGA_SetBits(v.cursorAddress, 0x00FF, val); return;
    default: return;  // sync position and width, interlace: stored only
    }
    if (val != old) VGA_ScheduleRecalc();
}

// The start and cursor address registers read back; the light pen reads 0
// (no light pen is attached), the write-only registers 0.
uint32_t VGA6845_ReadData(uint32_t, uint32_t) {
    const uint8_t index = VGA_State.crtc.index;
    return index >= 0x0C && index <= 0x0F ? VGA_State.crtc.reg[index] : 0;
}

// No light pen is attached: setting and clearing its latch change nothing.
void VGA6845_LightPenWrite(uint32_t, uint32_t, uint32_t) {}

void VGA6845_Setup(uint32_t base) {
    IO_InstallWriter(base, VGA6845_WriteIndex, IO_MB);
    IO_InstallWriter(base + 1, VGA6845_WriteData, IO_MB);
    IO_InstallReader(base + 1, VGA6845_ReadData, IO_MB);
}

namespace {

// Totals and display sizes in characters and scan lines. R0, R4 and R9 hold
// the total minus one.
VGA_RawTiming Geometry() {
    const VGA_Crtc6845& c = VGA_State.crtc6845;
    const uint32_t ch = c.maxScanLine + 1u;
    VGA_RawTiming t;
    t.charClock = 0;
    t.htotal = c.horizontalTotal + 1u;
    t.hdisplay = c.horizontalDisplayed;
    t.vtotal = c.verticalTotalAdjust + ch * (c.verticalTotal + 1u);
    t.vdisplay = ch * c.verticalDisplayed;
    t.vretrace = ch * c.verticalSyncPosition;
    return t;
}

}  // namespace

VGA_RawTiming VGA6845_Timing() {
    const VgaState& v = VGA_State;
    VGA_State.draw.charHeight = static_cast<uint8_t>(v.crtc6845.maxScanLine + 1);
    VGA_RawTiming t = Geometry();
    if (MACHINE_Type == MACHINE_HERCULES)
        t.charClock = (v.herculesControl & 0x02) ? kSlowClock : kFastClock;
    else
        t.charClock = (v.cgaModeControl & 0x01) ? kFastClock : kSlowClock;
    return t;
}

// Bit 0: the display is not being drawn (horizontal or vertical blanking);
// bit 3 (bit 7 on Hercules): the vertical retrace, from the retrace event to
// the end of the frame. The position comes from the time since the frame
// event and the 6845's totals.
uint8_t VGA6845_Status() {
    const VgaState& v = VGA_State;
    bool blank = true;
    const uint32_t period = v.draw.framePeriod;
    if (!v.inRetrace && period) {
        const uint64_t elapsed = PIT_EmulatedMicros() - VGA_FrameStartUs;
        if (elapsed < period) {
            const VGA_RawTiming t = Geometry();
            const double lines = static_cast<double>(elapsed) * t.vtotal / period;
            const uint32_t line = static_cast<uint32_t>(lines);
            const double column = (lines - line) * t.htotal;
            blank = line >= t.vdisplay || column >= t.hdisplay;
        }
    }
    const uint8_t retrace = MACHINE_Type == MACHINE_HERCULES ? 0x80 : 0x08;
    return static_cast<uint8_t>((v.inRetrace ? retrace : 0) | (blank ? 0x01 : 0));
}

void VGA_LoadCharacterGenerator(const uint8_t* glyphs, uint32_t height) {
    uint8_t* font = VGA_State.fontPlane;
    std::memset(font, 0, 256 * 32);
    if (height > 32) height = 32;
    for (uint32_t c = 0; c < 256; c++) std::memcpy(font + c * 32, glyphs + c * height, height);
}
