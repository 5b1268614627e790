// The render stage: output geometry, scaler choice, frame skip, palette
// conversion and the snapshot capture.
#include "render.h"

#include <SDL.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "arglist.h"
#include "config.h"
#include "host.h"
#include "keyboard.h"
#include "support.h"

// Turns the adapter's picture lines into host output or a snapshot. A new source geometry is
// stored in the shared state, from which the resize step picks a line handler, works out how often
// lines repeat and asks the host for an output size. Beginning a frame converts changed palette
// entries, opens the host surface or a capture buffer and installs the matching line handler;
// finishing it puts the empty handler back. A geometry must have been accepted before a frame can
// begin.
RenderState RENDER_State;
// Lines that arrive outside a frame go to the empty handler and are dropped, so callers need no
// null test.
RENDER_LineHandler RENDER_CurrentLineHandler = RENDER_EmptyLineHandler;
uint8_t* RENDER_LineBuffer = RENDER_State.lineCache[0];

// Rows are chosen in RENDER_ReSize: plain, doubled width, AdvMame2x. Columns follow DepthColumn
// and must stay in step with kColumnDepth.
RENDER_LineHandler RENDER_ScalerTable[3][4] = {
    {RENDER_Normal1x8, RENDER_Normal1x16, RENDER_Normal1x24, RENDER_Normal1x32},
    {RENDER_Normal2x8, RENDER_Normal2x16, RENDER_Normal2x24, RENDER_Normal2x32},
    {RENDER_AdvMame2x8, RENDER_AdvMame2x16, RENDER_AdvMame2x24, RENDER_AdvMame2x32},
};

namespace {

double ClampRatio(double ratio) {
    if (!(ratio >= RENDER_MIN_RATIO)) return RENDER_MIN_RATIO;  // also NaN
    if (ratio > RENDER_MAX_RATIO) return RENDER_MAX_RATIO;
    return ratio;
}

// The scaler-table column for a host depth; depths without a column of
// their own use the nearest wider one.
uint32_t DepthColumn(uint32_t depth) {
    if (depth <= 8) return 0;
    if (depth <= 16) return 1;
    if (depth <= 24) return 2;
    return 3;
}

void ShowFrameSkip() {
    LOG_Line("Frame Skip at %d", static_cast<int>(RENDER_State.frameskip));
    HOST_SetTitle(-1, static_cast<int32_t>(RENDER_State.frameskip));
}

}  // namespace

// Only widens one dirty span; conversion waits for RENDER_FlushPalette. Changing entries 10 and
// 200 makes the flush convert 10 to 200 inclusive.
void RENDER_StorePaletteEntry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
    RenderState& r = RENDER_State;
    r.palette[index] = {red, green, blue, 0};
    if (index < r.dirtyFirst) r.dirtyFirst = index;
    if (index > r.dirtyLast) r.dirtyLast = index;
}

void RENDER_InvalidatePalette() {
    RENDER_State.dirtyFirst = 0;
    RENDER_State.dirtyLast = 255;
}

void RENDER_FlushPalette() {
    RenderState& r = RENDER_State;
    if (r.dirtyFirst > r.dirtyLast) return;
    switch (r.out.bpp) {
    case 8: {
        // Only the dirty part is filled in, and only that part is handed to the host.
        SDL_Color colours[256];
        for (uint32_t i = r.dirtyFirst; i <= r.dirtyLast; i++) {
            colours[i].r = r.palette[i].red;
            colours[i].g = r.palette[i].green;
            colours[i].b = r.palette[i].blue;
            colours[i].unused = 0;
        }
        HOST_SetPalette(r.dirtyFirst, r.dirtyLast - r.dirtyFirst + 1, colours + r.dirtyFirst);
        break;
    }
    case 15:
    case 16:
        for (uint32_t i = r.dirtyFirst; i <= r.dirtyLast; i++)
            r.lookup.b16[i] =
                static_cast<uint16_t>(HOST_MapColour(r.palette[i].red, r.palette[i].green, r.palette[i].blue));
        break;
    default:
        for (uint32_t i = r.dirtyFirst; i <= r.dirtyLast; i++)
            r.lookup.b32[i] = HOST_MapColour(r.palette[i].red, r.palette[i].green, r.palette[i].blue);
        break;
    }
    // 256 and 0 mark an empty span. The next entry stored always lowers dirtyFirst, and entry 0
    // alone correctly gives the span 0 to 0.
    r.dirtyFirst = 256;
    r.dirtyLast = 0;
}

void RENDER_EmptyLineHandler(const uint8_t*) {}

void RENDER_CaptureLine(const uint8_t* line) {
    RenderState& r = RENDER_State;
    // The buffer holds exactly shot.height lines, so further ones are dropped instead of written
    // past its end.
    if (r.lineCounter >= r.shot.height) return;
    std::memcpy(r.shot.pointer, line, r.shot.pitch);
    r.shot.pointer += r.shot.pitch;
    r.lineCounter++;
}

void RENDER_ConfigureOutput(uint32_t width, uint32_t height, uint32_t bpp, uint32_t dblw, uint32_t dblh,
                            double ratio) {
    RenderState& r = RENDER_State;
    if (width == 0 || height == 0) return;
    r.src.width = width;
    r.src.height = height;
    r.src.bpp = bpp;
    r.src.dblw = dblw ? dblw : 1;
    r.src.dblh = dblh ? dblh : 1;
    r.src.ratio = r.aspect ? ClampRatio(ratio) : 1.0;
    // The fixed buffers hold the adapter's largest modes; anything larger
    // is refused and no frame is drawn until a geometry that fits arrives.
    const bool refuse = width > RENDER_MAX_WIDTH || height > RENDER_MAX_HEIGHT || bpp != 8 || r.src.dblh > 128;
    if (refuse) {
        if (r.updating) RENDER_FinishFrame();
        // A guest can switch to such a geometry and back for ever: each size
        // is logged once and counted.
        static LogRepeats refusals("RENDER");
        // The key packs both sizes into one number: 2048x1536 gives 08000600h.
        if (!r.refused)
            LOG_Repeated(refusals, static_cast<unsigned long>(width) << 16 | (height & 0xFFFF),
                         "RENDER:Refused output of %ux%u", width, height);
        r.refused = true;
        return;
    }
    // Has to be cleared first, as RENDER_ReSize returns at once while it is set.
    r.refused = false;
    RENDER_ReSize();
}

// Works from the stored geometry alone, so it can also be handed to the host below as a callback.
void RENDER_ReSize() {
    RenderState& r = RENDER_State;
    if (r.src.width == 0 || r.refused) return;
    if (r.updating) RENDER_FinishFrame();
    double scale_x = 1.0, scale_y = 1.0;
    // The picture is only ever stretched, never shrunk: a ratio of 1.25 makes it 1.25 times as
    // tall, and 0.8 makes it 1.25 times as wide.
    if (r.src.ratio > 1.0)
        scale_y = r.src.ratio;
    else
        scale_x = 1.0 / r.src.ratio;
    uint32_t flags = 0;
    const uint32_t column = DepthColumn(HOST_BestOutputDepth(r.src.bpp, flags));
    static const uint32_t kColumnDepth[4] = {8, 16, 24, 32};
    const uint32_t depth = kColumnDepth[column];

    uint32_t out_width = 0, out_height = 0;
    bool advmame = false;
    if (r.scaler == RENDER_OP_ADVMAME2X && r.src.dblw == 2) {
        out_width = 2 * r.src.width;
        out_height = (flags & HOST_FLAG_HWSCALE) ? r.src.height * r.src.dblh
                                                 : static_cast<uint32_t>(scale_y * r.src.dblh * r.src.height);
        // A geometry the row stream cannot hold is drawn with normal2x.
        advmame = RENDER_BuildTripleStream(r.src.height, out_height);
    }
    if (advmame) {
        r.lineHandler = RENDER_ScalerTable[2][column];
        std::memset(r.repeat, 0, sizeof(r.repeat));
    } else {
        r.operation = r.scaler == RENDER_OP_ADVMAME2X ? RENDER_OP_NORMAL2X : r.scaler;
        // The host does the scaling here: lines go out at source size, and the doubling is folded
        // into the scale factors.
        if (flags & HOST_FLAG_HWSCALE) {
            r.lineHandler = RENDER_ScalerTable[0][column];
            out_width = r.src.width;
            out_height = r.src.height;
            scale_x *= r.src.dblw;
            scale_y *= r.src.dblh;
            std::memset(r.repeat, 0, sizeof(r.repeat));
        } else {
            double v = scale_y * r.src.dblh;
            uint32_t dblw = r.src.dblw;
            uint32_t row = 0;
            if (dblw == 2) {
                row = 1;
                // With no scaler selected, doubling in both directions is dropped: 320x200 with
                // dblw and dblh of 2 and a ratio of 1 goes out as 320x200, where normal2x gives
                // 640x400.
                if (r.src.dblh >= 2 && r.operation == RENDER_OP_NORMAL) {
                    row = 0;
                    dblw = 1;
                    v /= 2;
                }
            }
            if (!(v >= 1.0)) v = 1.0;  // every source line gives at least one output line
            r.lineHandler = RENDER_ScalerTable[row][column];
            double sum = 0;
            out_height = 0;
            for (uint32_t i = 0; i < r.src.height; i++) {
                // Carries the fraction from line to line so that rounding does not build up. With
                // v = 1.5 the lines give 1, 2, 1, 2 output lines, repeat holds the extra copies 0,
                // 1, 0, 1, and 200 lines become 300.
                sum += v;
                const uint32_t n = static_cast<uint32_t>(sum);
                r.repeat[i] = static_cast<uint8_t>(n ? n - 1 : 0);
                sum -= n;
                out_height += n ? n : 1;
            }
            out_width = r.src.width * (row == 1 ? 2 : dblw);
        }
    }
    r.out.bpp = depth;
    r.out.width = out_width;
    r.out.height = out_height;
    HOST_SetOutputSize(out_width, out_height, depth, RENDER_ReSize, scale_x, scale_y);
    // The depth may have changed, so the whole palette is converted again at the next frame.
    RENDER_InvalidatePalette();
}

bool RENDER_BeginFrame() {
    RenderState& r = RENDER_State;
    if (r.updating || r.refused || !r.lineHandler) return false;
    // A frameskip of 2 turns down two frames and draws the third.
    if (r.skipCount < r.frameskip) {
        r.skipCount++;
        return false;
    }
    r.skipCount = 0;
    if (r.src.bpp == 8) RENDER_FlushPalette();
    r.lineCounter = 0;
    RENDER_LineBuffer = r.lineCache[0];
    RENDER_ResetTripleStream();
    if (r.operation == RENDER_OP_SHOT) {
        std::free(r.shot.buffer);
        r.shot.buffer = nullptr;
        r.shot.width = r.src.width;
        r.shot.height = r.src.height;
        r.shot.bpp = r.src.bpp;
        switch (r.shot.bpp) {
        case 8: r.shot.pitch = r.shot.width; break;
        case 15:
        case 16: r.shot.pitch = 2 * r.shot.width; break;
        case 24: r.shot.pitch = 3 * r.shot.width; break;
        default: r.shot.pitch = 4 * r.shot.width; break;
        }
        r.shot.buffer = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(r.shot.pitch) * r.shot.height));
        // Without memory the snapshot is given up and the earlier operation restored, so later
        // frames draw normally.
        if (!r.shot.buffer) {
            r.operation = r.savedOperation;
            return false;
        }
        r.shot.pointer = r.shot.buffer;
        r.out.pointer = r.shot.buffer;
        r.out.pitch = r.shot.pitch;
        RENDER_CurrentLineHandler = RENDER_CaptureLine;
    } else {
        if (!HOST_BeginFrame(r.out.pointer, r.out.pitch)) return false;
        RENDER_CurrentLineHandler = r.lineHandler;
    }
    r.updating = true;
    return true;
}

void RENDER_FinishFrame() {
    RenderState& r = RENDER_State;
    if (!r.updating) return;
    if (r.operation == RENDER_OP_SHOT) {
        if (r.shot.buffer) RENDER_WriteSnapshot(r.shot.buffer);
        std::free(r.shot.buffer);
        r.shot.buffer = nullptr;
        r.operation = r.savedOperation;
    }
    HOST_EndFrame();
    RENDER_CurrentLineHandler = RENDER_EmptyLineHandler;
    r.updating = false;
}

void RENDER_IncreaseFrameSkip() {
    // Stops at 10, the same limit RENDER_Init applies to the configured value.
    if (RENDER_State.frameskip <= 9) RENDER_State.frameskip++;
    ShowFrameSkip();
}

void RENDER_DecreaseFrameSkip() {
    if (RENDER_State.frameskip > 0) RENDER_State.frameskip--;
    ShowFrameSkip();
}

void RENDER_RequestSnapshot() {
    RenderState& r = RENDER_State;
    // A second request must not store RENDER_OP_SHOT as the operation to return to, or the
    // scaler's own would be lost.
    if (r.operation == RENDER_OP_SHOT) return;
    r.savedOperation = r.operation;
    r.operation = RENDER_OP_SHOT;
}

void RENDER_Init(Section* section) {
    RenderState& r = RENDER_State;
    Section_prop* s = static_cast<Section_prop*>(section);
    r.dirtyFirst = 256;
    r.dirtyLast = 0;
    r.aspect = s->GetBool("aspect");
    const int frameskip = s->GetInt("frameskip");
    r.frameskip = static_cast<uint32_t>(frameskip < 0 ? 0 : (frameskip > 10 ? 10 : frameskip));
    std::snprintf(r.shot.dir, sizeof(r.shot.dir), "%s", s->GetString("snapdir"));
    r.skipCount = 0;
    // Makes RENDER_BeginFrame refuse until RENDER_FinishFrame clears this, which RENDER_ReSize
    // brings about when the first usable geometry arrives.
    r.updating = true;
    r.shot.fromSource = true;
    KEYBOARD_RegisterHotkey(KBD_f5, KBD_MOD_CTRL, RENDER_RequestSnapshot);

    std::string name;
    // A -scaler option on the command line takes precedence over the configuration section.
    if (!(CONFIG_Instance && CONFIG_Instance->arg_list &&
          CONFIG_Instance->arg_list->GetStringOption("-scaler", name, false)))
        name = s->GetString("scaler");
    if (StrEqualNoCase(name.c_str(), "none")) {
        r.scaler = RENDER_OP_NORMAL;
    } else if (StrEqualNoCase(name.c_str(), "normal2x")) {
        r.scaler = RENDER_OP_NORMAL2X;
    } else if (StrEqualNoCase(name.c_str(), "advmame2x")) {
        r.scaler = RENDER_OP_ADVMAME2X;
    } else {
        r.scaler = RENDER_OP_NORMAL;
        LOG_Line("Illegal scaler type %s,falling back to none.", name.c_str());
    }
    // The operation itself is never AdvMame2x. The wish stays in r.scaler, and RENDER_ReSize tries
    // it again for each geometry with doubled width.
    r.operation = r.scaler == RENDER_OP_ADVMAME2X ? RENDER_OP_NORMAL2X : r.scaler;
    KEYBOARD_RegisterHotkey(KBD_f7, KBD_MOD_CTRL, RENDER_DecreaseFrameSkip);
    KEYBOARD_RegisterHotkey(KBD_f8, KBD_MOD_CTRL, RENDER_IncreaseFrameSkip);
    HOST_SetTitle(-1, static_cast<int32_t>(r.frameskip));
}
