// Frames drawn per host second: mode 13h, planar 640x480 and 80x25 text,
// each through the normal2x scaler into a 32-bit host surface; then the
// scalers alone, normal2x beside AdvMAME2x, on a 320x200 frame to 640x400.
#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config.h"
#include "core/components.h"
#include "host.h"
#include "io.h"
#include "machine.h"
#include "memory.h"
#include "paging.h"
#include "pic.h"
#include "render.h"
#include "vga.h"

namespace {

// Programs each video mode through the VGA ports from a register table, fills display memory, lets
// emulated time pass, then times direct calls of the frame event. A second part bypasses the VGA
// and feeds a fixed picture straight to the render stage, once per scaler. Both parts share
// RENDER_State, so the scaler runs come last: they replace the output configuration that the mode
// runs report. The devices, host and renderer must be set up, as main does, before a mode is set.
struct ModeRegs {
    const char* name;
    uint8_t misc;
    uint8_t seq[5];
    uint8_t crtc[25];
    uint8_t gfx[9];
    uint8_t attr[21];
};

// The seq, crtc, gfx and attr arrays are indexed by register number: SetMode writes entry i to
// register i of that block.
const ModeRegs kModes[] = {
    {"mode 13h (320x200, 256 colours)",
     0x63,
     {0x03, 0x01, 0x0F, 0x00, 0x0E},
     {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0x41, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x40, 0x96, 0xB9, 0xA3, 0xFF},
     {0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x05, 0x0F, 0xFF},
     {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0x41, 0x00, 0x0F, 0x00, 0x00}},
    {"mode 12h (640x480, 16 colours)",
     0xE3,
     {0x03, 0x01, 0x0F, 0x00, 0x06},
     {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0x0B, 0x3E, 0x00, 0x40, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0xEA, 0x8C, 0xDF, 0x28, 0x00, 0xE7, 0x04, 0xE3, 0xFF},
     {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x0F, 0xFF},
     {0, 1, 2, 3, 4, 5, 0x14, 7, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x01, 0x00, 0x0F, 0x00, 0x00}},
    {"text 80x25",
     0x03,
     {0x03, 0x01, 0x03, 0x00, 0x02},
     {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00,
      0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF},
     {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF},
     {0, 1, 2, 3, 4, 5, 0x14, 7, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x0C, 0x00, 0x0F, 0x08, 0x00}},
};

void Indexed(uint32_t port, uint8_t index, uint8_t value) {
    IO_WriteB(port, index);
    IO_WriteB(port + 1, value);
}

void SetMode(const ModeRegs& m) {
    // Bit 0 of this register puts the CRT controller at 3D4h, so it is written before the CRTC
    // registers below.
    IO_WriteB(0x3C2, m.misc);
    for (uint8_t i = 0; i < 5; i++) Indexed(0x3C4, i, m.seq[i]);
    // Bit 7 of CRTC register 11h locks registers 0 to 7. The mode 13h table leaves it set (8Eh),
    // so without this write the next mode's values for those registers would be ignored.
    Indexed(0x3D4, 0x11, 0);
    for (uint8_t i = 0; i < 25; i++) Indexed(0x3D4, i, m.crtc[i]);
    for (uint8_t i = 0; i < 9; i++) Indexed(0x3CE, i, m.gfx[i]);
    for (uint8_t i = 0; i < 21; i++) {
        // Port 3C0h takes index and data in turn; reading 3DAh makes the next write an index.
        IO_ReadB(0x3DA);
        IO_WriteB(0x3C0, i);
        IO_WriteB(0x3C0, m.attr[i]);
    }
    IO_ReadB(0x3DA);
    // The indexes in the loop had bit 5 clear, which blanks the display; setting it turns the
    // picture back on.
    IO_WriteB(0x3C0, 0x20);
}

// The render stage alone: one 320x200 frame of varied lines through the
// scaler into the 32-bit surface; microseconds per frame.
double ScalerFrameUs(uint32_t scaler) {
    static uint8_t picture[200][320];
    for (uint32_t y = 0; y < 200; y++)
        for (uint32_t x = 0; x < 320; x++) picture[y][x] = static_cast<uint8_t>(((x / 5) ^ (y / 3)) + (x == y ? 9 : 0));
    RENDER_State.scaler = scaler;
    RENDER_ConfigureOutput(320, 200, 8, 2, 2, 1.0);
    const uint32_t frames = 2000;
    const auto start = std::chrono::steady_clock::now();
    for (uint32_t i = 0; i < frames; i++) {
        if (!RENDER_BeginFrame()) continue;
        for (uint32_t y = 0; y < 200; y++) RENDER_CurrentLineHandler(picture[y]);
        RENDER_FinishFrame();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return seconds * 1e6 / frames;
}

// Lets emulated time pass without running guest code: after each serviced event the slice is
// emptied, until the queue has nothing more for that millisecond.
void RunMs(uint32_t ms) {
    for (uint32_t i = 0; i < ms; i++) {
        PIC_StartTick();
        while (PIC_ServiceQueue()) CPU_SliceCycles = 0;
    }
}

}  // namespace

int main() {
    // The final 0 keeps a video driver already chosen in the environment.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    IO_Init(nullptr);
    PIC_Init(nullptr);
    CPU_CyclesPerTick = 1000;
    PIC_StartTick();
    PAGING_Startup(nullptr);
    MEM_Setup(16);
    MACHINE_Type = MACHINE_VGA;
    SDL_Init(SDL_INIT_VIDEO);
    Section_prop sdl("sdl");
    sdl.AddString("output", "surface");
    sdl.AddFloat("hwscale", 1.0f);
    HOST_Init(&sdl);
    HOST_State.desktop_bpp = 32;
    Section_prop render("render");
    render.AddString("scaler", "normal2x");
    render.AddString("snapdir", ".");
    RENDER_Init(&render);
    VGA_Init(nullptr);

    for (const ModeRegs& m : kModes) {
        SetMode(m);
        // Both windows are filled for every mode, as the graphics modes show memory at A0000h and
        // the text mode at B8000h.
        for (uint32_t a = 0; a < 0x10000; a++) MEM_StoreByte(0xA0000 + a, static_cast<uint8_t>(a * 7));
        for (uint32_t a = 0; a < 0x8000; a++) MEM_StoreByte(0xB8000 + a, static_cast<uint8_t>(a * 13));
        RunMs(100);
        const uint32_t frames = 2000;
        const auto start = std::chrono::steady_clock::now();
        for (uint32_t i = 0; i < frames; i++) {
            VGADRAW_FrameEvent(0);
            // The frame event is called by hand, so any frame or latch event it has queued is
            // removed at once; otherwise they could build up over 2000 frames.
            PIC_CancelEvents(VGADRAW_FrameEvent);
            PIC_CancelEvents(VGADRAW_LatchStartEvent);
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%-34s %4ux%-4u -> %4ux%-4u  %8.0f frames/s  %7.1f us/frame\n", m.name, VGA_State.draw.width,
                    VGA_State.draw.height, RENDER_State.out.width, RENDER_State.out.height, frames / seconds,
                    seconds * 1e6 / frames);
    }
    PIC_CancelEvents(VGADRAW_FrameEvent);
    PIC_CancelEvents(VGADRAW_LatchStartEvent);
    const double normal = ScalerFrameUs(RENDER_OP_NORMAL2X);
    const double advmame = ScalerFrameUs(RENDER_OP_ADVMAME2X);
    std::printf("scaler 320x200 -> %ux%u at 32 bits:  normal2x %7.1f us/frame   advmame2x %7.1f us/frame\n",
                RENDER_State.out.width, RENDER_State.out.height, normal, advmame);
    HOST_Shutdown(&sdl);
    return 0;
}
