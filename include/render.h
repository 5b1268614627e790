// The render stage between the adapter's scan lines and the host output:
// frame skip, palette conversion, the line handlers (scalers) that write each
// source line into the front end's surface or overlay, aspect correction and
// screenshots (ctrl-F5). Configured by section "render". Emulation thread only.
#pragma once
#include <bit>
#include <cstdint>

class Section;

// Writes one source line of src.width 8-bit pixels into the output.
typedef void (*RENDER_LineHandler)(const uint8_t* line);

// Limits of the fixed buffers; the adapter's register settings stay within
// them, and a larger geometry is refused (no frame is drawn until a valid
// one is configured).
constexpr uint32_t RENDER_MAX_WIDTH = 4096;   // source pixels per line
constexpr uint32_t RENDER_MAX_HEIGHT = 1024;  // source lines (the repeat table)
constexpr uint32_t RENDER_LINE_CACHE_SLOT = 5120;
constexpr uint32_t RENDER_LINE_CACHE_SLOTS = 4;
// One converted output line: twice the widest source line at 32 bits.
constexpr uint32_t RENDER_SCRATCH_SIZE = RENDER_MAX_WIDTH * 2 * 4;
// What the AdvMAME2x row stream may hold; a geometry that needs more is
// drawn with normal2x.
constexpr uint32_t RENDER_ADVMAME_MAX_ROWS_PER_LINE = 64;
constexpr uint32_t RENDER_ADVMAME_MAX_STREAM = 65536;
// Aspect ratios are clamped to this range.
constexpr double RENDER_MIN_RATIO = 0.5;
constexpr double RENDER_MAX_RATIO = 2.0;

// Values of RenderState::operation and RenderState::scaler.
enum : uint32_t {
    RENDER_OP_NORMAL = 0,  // scaler "none"
    RENDER_OP_SHOT = 1,    // the next frame is captured for a snapshot
    RENDER_OP_NORMAL2X = 2,
    RENDER_OP_ADVMAME2X = 3,
};

struct RenderPaletteEntry {
    uint8_t red, green, blue, spare;  // 8-bit components
};

struct RenderState {
    struct {
        uint32_t width, height, bpp, dblw, dblh;
        double ratio;  // 1.0 unless "aspect" is set
    } src;
    struct {
        uint32_t width, height;
        uint32_t pitch;  // bytes per output line, from HOST_BeginFrame
        uint32_t bpp;    // 8, 16, 24 or 32
        uint8_t* pointer;  // where the next output line goes
    } out;
    uint32_t operation;  // RENDER_OP_*: what the next frame does
    uint32_t scaler;     // configured scaler: 0 none, 2 normal2x, 3 advmame2x
    RENDER_LineHandler lineHandler;  // chosen by RENDER_ReSize
    uint32_t lineCounter;            // source line within the frame
    uint32_t skipCount, frameskip;   // frames skipped since the last drawn one; 0-10
    RenderPaletteEntry palette[256];
    uint32_t dirtyFirst, dirtyLast;  // changed entries; empty is first 256, last 0
    union {
        uint16_t b16[256];
        uint32_t b32[256];
    } lookup;  // palette as host pixels for 16-bit or 24/32-bit output
    uint8_t repeat[RENDER_MAX_HEIGHT];  // extra copies of each source line
    uint32_t savedOperation;            // restored after a snapshot
    struct {
        uint32_t bpp, width, height, pitch;
        char dir[512];       // "snapdir"
        uint8_t* buffer;     // the captured image
        uint8_t* pointer;    // its write position
        bool fromSource;     // a snapshot copies the 8-bit source lines
    } shot;
    bool aspect;    // "aspect"
    bool updating;  // a frame is open
    bool refused;   // the configured geometry exceeds the buffers: nothing is drawn
    alignas(16) uint8_t lineCache[RENDER_LINE_CACHE_SLOTS][RENDER_LINE_CACHE_SLOT];
    alignas(16) uint8_t scratch[RENDER_SCRATCH_SIZE];
};

extern RenderState RENDER_State;

// The handler the drawers call: the scaler during a frame, RENDER_CaptureLine
// for a snapshot, RENDER_EmptyLineHandler otherwise.
extern RENDER_LineHandler RENDER_CurrentLineHandler;
// Where the converting drawers build the current line (a line-cache slot).
extern uint8_t* RENDER_LineBuffer;

// Rows normal1x, normal2x, AdvMAME2x; columns output depth 8, 16, 24, 32.
extern RENDER_LineHandler RENDER_ScalerTable[3][4];

// Init function of section "render": keys "frameskip", "snapdir", "aspect",
// "scaler"; command-line option "-scaler"; hotkeys ctrl-F5, ctrl-F7, ctrl-F8.
void RENDER_Init(Section* section);
// Source geometry from the adapter; a zero width or height changes nothing.
void RENDER_ConfigureOutput(uint32_t width, uint32_t height, uint32_t bpp, uint32_t dblw, uint32_t dblh,
                            double ratio);
// Recomputes the output (also the front end's reset callback).
void RENDER_ReSize();
// Whether this frame is drawn.
bool RENDER_BeginFrame();
void RENDER_FinishFrame();

void RENDER_StorePaletteEntry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);
void RENDER_InvalidatePalette();
void RENDER_FlushPalette();

// Hotkey handlers.
void RENDER_IncreaseFrameSkip();  // ctrl-F8
void RENDER_DecreaseFrameSkip();  // ctrl-F7
void RENDER_RequestSnapshot();    // ctrl-F5

// Line handlers.
void RENDER_EmptyLineHandler(const uint8_t* line);
void RENDER_CaptureLine(const uint8_t* line);
void RENDER_Normal1x8(const uint8_t* line);
void RENDER_Normal1x16(const uint8_t* line);
void RENDER_Normal1x24(const uint8_t* line);
void RENDER_Normal1x32(const uint8_t* line);
void RENDER_Normal2x8(const uint8_t* line);
void RENDER_Normal2x16(const uint8_t* line);
void RENDER_Normal2x24(const uint8_t* line);
void RENDER_Normal2x32(const uint8_t* line);

// The three bytes of a 24-bit pixel value, in the host's order.
inline void RENDER_Store24(uint8_t* dst, uint32_t p) {
    if constexpr (std::endian::native == std::endian::little) {
        dst[0] = static_cast<uint8_t>(p);
        dst[1] = static_cast<uint8_t>(p >> 8);
        dst[2] = static_cast<uint8_t>(p >> 16);
    } else {
        dst[0] = static_cast<uint8_t>(p >> 16);
        dst[1] = static_cast<uint8_t>(p >> 8);
        dst[2] = static_cast<uint8_t>(p);
    }
}

// ---- AdvMAME2x (video/render_advmame.cpp) ----
// Builds the row stream for a source height and output height; false (and
// nothing to draw with) when the geometry needs more than the stream holds.
bool RENDER_BuildTripleStream(uint32_t src_height, uint32_t out_height);
// Used while the stream is built: queues an output row (source lines above,
// centre, below, clamped to the picture) and writes out the queued rows
// that source line line completes.
void RENDER_QueueLineTriple(int32_t above, int32_t centre, int32_t below);
void RENDER_FlushLineTriples(int32_t line);
// Back to the stream's start, at the beginning of each frame.
void RENDER_ResetTripleStream();
void RENDER_AdvMame2x8(const uint8_t* line);
void RENDER_AdvMame2x16(const uint8_t* line);
void RENDER_AdvMame2x24(const uint8_t* line);
void RENDER_AdvMame2x32(const uint8_t* line);
// One output row of 2 x width pixels from three source lines.
void RENDER_AdvMame2xKernel8(const uint8_t* above, const uint8_t* centre, const uint8_t* below, uint8_t* dst,
                             uint32_t width);
void RENDER_AdvMame2xKernel16(const uint8_t* above, const uint8_t* centre, const uint8_t* below, uint8_t* dst,
                              uint32_t width);
void RENDER_AdvMame2xKernel24(const uint8_t* above, const uint8_t* centre, const uint8_t* below, uint8_t* dst,
                              uint32_t width);
void RENDER_AdvMame2xKernel32(const uint8_t* above, const uint8_t* centre, const uint8_t* below, uint8_t* dst,
                              uint32_t width);

// ---- Screenshots (video/screenshot.cpp) ----
// Writes the image (shot geometry, render palette) as the next
// "snapNNNN.png" in shot.dir; logs and returns false on any failure.
bool RENDER_WriteSnapshot(const uint8_t* buffer);
// The number the next snapshot in dir gets (one above the highest present),
// or -1 when dir cannot be opened.
int32_t RENDER_NextSnapshotNumber(const char* dir);
