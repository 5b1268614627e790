// Mode determination, the timing recalculation and the two frame events.
#include <algorithm>

#include "machine.h"
#include "pic.h"
#include "render.h"
#include "timer.h"
#include "vga.h"

// Frame rates above this come from nonsensical timing registers: such
// timing is ignored and the previous one kept.
constexpr uint32_t VGA_MAX_FRAME_RATE = 1000;

// Extended mode bits in reg67 outrank the standard registers, then come text, the planar or
// 256-colour modes, and the CGA layouts. The result goes through VGA_SwitchMode, so recomputing an
// unchanged mode costs nothing.
void VGA_ModeFromRegisters() {
    const VgaState& v = VGA_State;
    VGA_Mode mode;
    if (v.s3.reg67 >= 0x10) {
        // High nibbles 2 to 15 have no mode here, and the current one stays.
        if ((v.s3.reg67 >> 4) != 1) return;
        mode = VGAMODE_LIN8;
    } else if (!(v.attr.modeControl & 0x01)) {
        mode = VGAMODE_TEXT;
    } else if (v.crtc.reg[0x17] & 0x01) {
        mode = (v.attr.modeControl & 0x40) ? VGAMODE_VGA256 : VGAMODE_EGA16;
    } else {
        mode = (v.gfx.mode & 0x20) ? VGAMODE_CGA4 : VGAMODE_CGA2;
    }
    VGA_SwitchMode(mode);
}

// An unchanged mode returns early, so a caller whose register write alters timing alone has to
// call VGA_ScheduleRecalc itself, as the Hercules and Tandy writes do.
void VGA_SwitchMode(VGA_Mode mode) {
    if (mode == VGA_State.mode) return;
    // Stored before the mapping call, because VGA_MapWindow picks its page handler from this
    // field.
    VGA_State.mode = mode;
    VGA_MapWindow();
    VGA_ScheduleRecalc();
}

// A burst of register writes collapses into one recalculation 50 ms after the first of them. The
// flag drops when VGA_RecalcTiming starts, so later writes can queue another.
void VGA_ScheduleRecalc() {
    if (VGA_State.recalcPending) return;
    VGA_State.recalcPending = true;
    PIC_ScheduleEvent(VGA_RecalcTiming, 50000, 0);
}

// The 6845 layouts derive the step from d.blocks, so that must be current before the call. With 80
// text columns, blocks * 2 gives 160 bytes; the VGA gets the same 160 from an offset of 40.
void VGADRAW_SetRowAdvance() {
    VGA_DrawState& d = VGA_State.draw;
    switch (VGA_State.mode) {
    case VGAMODE_TEXT: d.addressAdd = VGA_State.offset * 4; break;
    case VGAMODE_EGA16:
    case VGAMODE_VGA256:
    case VGAMODE_LIN8: d.addressAdd = VGA_State.offset * 2; break;
    case VGAMODE_CGA2:
    case VGAMODE_CGA4:
        // The 6845 machines advance by the bytes of a line, the VGA by 80.
        d.addressAdd = MACHINE_Type == MACHINE_VGA ? 80 : d.blocks;
        break;
    case VGAMODE_HERC_GFX:
    case VGAMODE_TANDY2:
    case VGAMODE_TANDY4:
    case VGAMODE_TANDY16: d.addressAdd = d.blocks; break;
    case VGAMODE_HERC_TEXT:
    case VGAMODE_CGA_TEXT: d.addressAdd = d.blocks * 2; break;
    case VGAMODE_8: d.addressAdd = d.blocks / 2; break;
    case VGAMODE_NONE: break;
    }
}

namespace {

// Assembles the CRTC values from their base registers and the overflow bits scattered over other
// registers. It also sets draw.charHeight, which the caller reads afterwards.
VGA_RawTiming VgaTiming() {
    const VgaState& v = VGA_State;
    const uint8_t* cr = v.crtc.reg;
    VGA_RawTiming t;
    const uint32_t dot_khz = VGA_ClockKhz((v.miscOutput >> 2) & 3);
    // Characters per second: a 25175 kHz dot clock with 8 dots gives 3146875.
    t.charClock = static_cast<uint32_t>(static_cast<uint64_t>(dot_khz) * 1000 / ((v.seq.clockingMode & 1) ? 8 : 9));
    if (v.s3.seq15 & 0x10) t.charClock /= 2;
    // Both forms can describe the same line: 95 + 5 and, with the halved clock, 45 * 2 + 10 are
    // each 100 characters.
    t.htotal = (v.seq.clockingMode & 0x08) ? cr[0x00] * 2u + 10 : cr[0x00] + 5u;
    t.hdisplay = std::min<uint32_t>(cr[0x02], cr[0x01] + 1u);
    // Register 07h supplies bits 8 and 9. With 06h = BFh and 07h = 1Fh this is 191 + 256 + 2 = 449
    // lines.
    t.vtotal = (cr[0x06] | (cr[0x07] & 0x01) << 8 | (cr[0x07] & 0x20) << 4) + 2u;
    const uint32_t blank_start = cr[0x15] | (cr[0x07] & 0x08) << 5 | (cr[0x09] & 0x20) << 4;
    const uint32_t display_end =
        (cr[0x12] | (cr[0x07] & 0x02) << 7 | (cr[0x07] & 0x40) << 3 | (v.s3.reg5E & 0x02) << 9) + 1u;
    // Blanking that begins before the display end cuts the picture short.
    t.vdisplay = std::min(blank_start, display_end);
    t.vretrace = cr[0x10] | (cr[0x07] & 0x04) << 6 | (cr[0x07] & 0x80) << 2;
    VGA_State.draw.charHeight = static_cast<uint8_t>((cr[0x09] & 0x1F) + 1);
    return t;
}

}  // namespace

// Turns the registers into frame timing and picture geometry. Unusable timing returns before the
// period is touched, so running frame events carry on at the old rate.
void VGA_RecalcTiming(uint32_t) {
    VgaState& v = VGA_State;
    VGA_DrawState& d = v.draw;
    v.recalcPending = false;
    if (v.mode == VGAMODE_NONE) {
        PIC_CancelEvents(VGADRAW_FrameEvent);
        PIC_CancelEvents(VGADRAW_LatchStartEvent);
        return;
    }
    VGA_RawTiming t = MACHINE_Type == MACHINE_VGA ? VgaTiming() : VGA6845_Timing();
    // Either total being zero would make the next line divide by zero.
    if (t.htotal == 0 || t.vtotal == 0) return;
    // Whole frames per second, rounded down: 3146875 / (449 * 100) gives 70, hence a period of
    // 14285 microseconds.
    const uint64_t fps = t.charClock / (static_cast<uint64_t>(t.vtotal) * t.htotal);
    // A clock too slow for one frame a second, or so fast that the frame
    // period rounds towards nothing, is no usable timing.
    if (fps == 0 || fps > VGA_MAX_FRAME_RATE) return;
    // A retrace programmed past the end of the frame starts on its last
    // line, so that there is one retrace in every frame.
    if (t.vretrace >= t.vtotal) t.vretrace = t.vtotal - 1;
    d.framePeriod = static_cast<uint32_t>(1000000.0 / static_cast<double>(fps));
    const double line_period = (1000000.0 / static_cast<double>(fps)) / t.vtotal;
    d.retraceOffset = static_cast<uint32_t>(line_period * t.vretrace);
    // Relative to a frame of 100 characters by 525 lines, which gives 1.0; 100 by 449 gives about
    // 1.17.
    const double timing_aspect = (static_cast<double>(t.htotal) / t.vtotal) / (100.0 / 525.0);

    const uint32_t h = t.hdisplay, vd = t.vdisplay, ch = d.charHeight;
    const uint8_t* cr = v.crtc.reg;
    const bool vga = MACHINE_Type == MACHINE_VGA;
    const uint32_t seq_dblw = (v.seq.clockingMode & 0x08) ? 2 : 1;
    // Bit 7 doubles on top of the row height: 09h = 81h means 2 * 2 = 4 scan lines per pixel row.
    const uint32_t row_doubling = (cr[0x09] & 0x80) ? 2 * ch : ch;
    const uint32_t tandy_dblw = (v.cgaModeControl & 0x10) ? 1 : 2;
    uint32_t width = h, height = vd, dblw = 1, dblh = 1;
    double aspect = timing_aspect;
    // The graphics modes of the 6845 machines fetch two bytes per character
    // and draw every scan line of a character row from its own 8 KB bank.
    auto graphics6845 = [&](VGA_LineDrawer drawer, uint32_t pixels_per_byte) {
        VGA_CurrentDrawer = drawer;
        d.blocks = 2 * h;
        d.linesPerRow = ch;
        d.vertDoubling = 1;
        width = pixels_per_byte * d.blocks;
        dblh = 2;
    };
    switch (v.mode) {
    case VGAMODE_TEXT: {
        // Cells of 8 dots, or 9 with sequencer 01h bit 0 clear.
        const bool nine_dots = vga && !(v.seq.clockingMode & 0x01);
        VGA_CurrentDrawer = nine_dots ? VGADRAW_TextLine9 : VGADRAW_TextLine;
        d.blocks = h;
        d.linesPerRow = ch;
        d.vertDoubling = (cr[0x09] & 0x80) ? 2 : 1;
        width = (nine_dots ? 9 : 8) * h;
        height = vd / d.vertDoubling;
        dblw = seq_dblw;
        dblh = d.vertDoubling;
        aspect = 1.0;
        break;
    }
    case VGAMODE_EGA16:
    case VGAMODE_VGA256:
    case VGAMODE_LIN8:
        VGA_CurrentDrawer = v.mode == VGAMODE_EGA16 ? VGADRAW_LineEGA16 : VGADRAW_LineVGA256;
        d.linesPerRow = 1;
        d.vertDoubling = row_doubling;
        // With 80 characters a 256-colour line is 320 pixels, which dblw 2 widens to 640.
        width = (v.mode == VGAMODE_VGA256 ? 4 : 8) * h;
        height = vd / d.vertDoubling;
        dblw = v.mode == VGAMODE_EGA16 ? seq_dblw : (v.mode == VGAMODE_VGA256 ? 2 : 1);
        dblh = d.vertDoubling;
        break;
    case VGAMODE_CGA2:
        if (!vga) {
            graphics6845(VGADRAW_Line1bpp, 8);
            break;
        }
        VGA_CurrentDrawer = VGADRAW_Line1bpp;
        // Each byte holds 8 pixels of the 16h-pixel line.
        d.blocks = 2 * h;
        d.linesPerRow = 2;
        d.vertDoubling = 1;
        width = 16 * h;
        height = vd / 2;
        dblh = 2;
        break;
    case VGAMODE_CGA4:
        dblw = 2;
        if (!vga) {
            graphics6845(VGADRAW_Line2bpp, 4);
            break;
        }
        VGA_CurrentDrawer = VGADRAW_Line2bpp;
        d.blocks = 2 * h;
        d.linesPerRow = 2;
        d.vertDoubling = 1;
        width = 8 * h;
        height = vd / 2;
        dblh = 2;
        break;
    case VGAMODE_HERC_GFX:
        graphics6845(VGADRAW_Line1bpp, 8);
        // Must follow graphics6845, which has just set dblh to 2.
        dblh = 1;
        aspect = 1.5;
        break;
    case VGAMODE_HERC_TEXT:
    case VGAMODE_CGA_TEXT:
        VGA_CurrentDrawer = v.mode == VGAMODE_HERC_TEXT ? VGADRAW_HercTextLine : VGADRAW_TextLine;
        d.blocks = h;
        d.linesPerRow = ch;
        d.vertDoubling = 1;
        width = 8 * h;
        if (v.mode == VGAMODE_CGA_TEXT) {
            dblw = (v.cgaModeControl & 0x01) ? 1 : 2;
            dblh = 2;
        }
        aspect = 1.0;
        break;
    case VGAMODE_TANDY2:
    case VGAMODE_TANDY4:
    case VGAMODE_TANDY16:
        if (v.mode == VGAMODE_TANDY2)
            graphics6845(VGADRAW_Line1bpp, 8);
        else if (v.mode == VGAMODE_TANDY4)
            graphics6845(VGADRAW_LineTandy4, 4);
        else
            graphics6845(VGADRAW_LineTandy16, 2);
        dblw = tandy_dblw;
        aspect = 1.2;
        break;
    default:  // VGAMODE_8: size only
        break;
    }
    // Runs after the switch because it uses the d.blocks chosen there.
    VGADRAW_SetRowAdvance();
    d.linesTotal = height;
    // The ratio reaches the picture only with aspect correction on.
    const bool reshaped = RENDER_State.aspect && aspect != d.aspect;
    if (width != d.width || height != d.height || dblw != d.dblw || dblh != d.dblh || reshaped) {
        // Pending events go first, otherwise the self-renewing frame event would run twice over.
        // When the geometry is unchanged, the next frame picks up the new period by itself.
        PIC_CancelEvents(VGADRAW_FrameEvent);
        PIC_CancelEvents(VGADRAW_LatchStartEvent);
        d.width = width;
        d.height = height;
        d.dblw = dblw;
        d.dblh = dblh;
        d.aspect = aspect;
        RENDER_ConfigureOutput(width, height, 8, dblw, dblh, aspect);
        PIC_ScheduleEvent(VGADRAW_FrameEvent, d.framePeriod, 0);
    }
}

// Refreshed at each frame start, so a page flip on Hercules or Tandy shows from the next frame.
void VGADRAW_SetFrameMemory() {
    VgaState& v = VGA_State;
    VGA_DrawState& d = v.draw;
    switch (MACHINE_Type) {
    case MACHINE_VGA:
        d.memoryBase = 0;
        d.textMask = VGA_MEMORY_MASK;
        d.bankLines = 0xFF;
        d.bankOffsetMask = VGA_MEMORY_MASK & ~0x1FFFu;
        break;
    case MACHINE_CGA:
        d.memoryBase = 0;
        d.textMask = VGA_CGA_SIZE - 1;
        d.bankLines = 1;
        // Clearing the low 13 bits of 3FFFh leaves 2000h, the bit that selects between the two 8
        // KB banks.
        d.bankOffsetMask = (VGA_CGA_SIZE - 1) & ~0x1FFFu;
        break;
    case MACHINE_HERCULES:
        d.memoryBase = (v.herculesControl & 0x80) ? VGA_HERCULES_PAGE : 0;
        d.textMask = VGA_HERCULES_PAGE - 1;
        d.bankLines = 3;
        d.bankOffsetMask = (VGA_HERCULES_SIZE - 1) & ~0x1FFFu;
        break;
    case MACHINE_TANDY:
        d.memoryBase = (v.tandyDisplayPage & 7u) * VGA_TANDY_PAGE;
        d.textMask = VGA_TANDY_PAGE - 1;
        d.bankLines = 3;
        d.bankOffsetMask = (VGA_TANDY_SIZE - 1) & ~0x1FFFu;
        break;
    }
}

// Starts a frame: renews itself, queues the retrace, and copies the registers that the line
// drawing works from.
void VGADRAW_FrameEvent(uint32_t) {
    VgaState& v = VGA_State;
    VGA_DrawState& d = v.draw;
    v.inRetrace = false;
    VGA_FrameStartUs = PIT_EmulatedMicros();
    PIC_ScheduleEvent(VGADRAW_FrameEvent, d.framePeriod, 0);
    // The retrace line is below the line total, so this falls before the next frame event.
    PIC_ScheduleEvent(VGADRAW_LatchStartEvent, d.retraceOffset, 0);
    d.linesLeft = d.linesTotal;
    d.panning = v.pelPanning;
    d.address = v.latchedStart;
    d.lineInRow = v.presetRowScan;
    // The split counted from the bottom: 200 lines, doubling 2 and a compare of 300 give 50. A
    // doubling of zero counts as 1.
    d.splitLine = d.linesTotal - v.lineCompare / (d.vertDoubling ? d.vertDoubling : 1);
    VGADRAW_SetFrameMemory();
    switch (v.mode) {
    case VGAMODE_TEXT:
    case VGAMODE_HERC_TEXT:
    case VGAMODE_CGA_TEXT:
        d.address *= 2;
        v.frameCounter++;
        // Bit 4 of the counter flips every 16 frames, so blinking text alternates 16 frames shown
        // and 16 hidden.
        VGA_BlinkMask[1] = ((v.frameCounter & 0x10) && (v.attr.modeControl & 0x08)) ? 0 : 0xFFFFFFFFu;
        break;
    case VGAMODE_CGA2:
    case VGAMODE_CGA4:
    case VGAMODE_8:
    case VGAMODE_HERC_GFX:
    case VGAMODE_TANDY2:
    case VGAMODE_TANDY4:
    case VGAMODE_TANDY16:
        // Keeps an even offset inside one 8 KB bank: a start of 1000h doubles to 2000h and wraps
        // to 0.
        d.address = (d.address * 2) & 0x1FFE;
        break;
    default:
        break;
    }
    if (RENDER_BeginFrame()) VGADRAW_RenderLines();
}

// The start address is sampled here, once per frame, so a change made in mid-picture waits for the
// following frame.
void VGADRAW_LatchStartEvent(uint32_t) {
    VGA_State.inRetrace = true;
    VGA_State.latchedStart = VGA_State.displayStart;
}
