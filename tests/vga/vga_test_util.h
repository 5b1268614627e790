// Shared set-up of the display adapter tests: a VGA machine with guest
// memory, the port registry, the event queue driven by hand, a headless host
// output and the render stage; registers are programmed through the port
// tables as guest code would.
#pragma once
#include <SDL.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../../core/components.h"
#include "config.h"
#include "host.h"
#include "io.h"
#include "machine.h"
#include "memory.h"
#include "paging.h"
#include "pic.h"
#include "render.h"
#include "vga.h"

namespace vgatest {

struct BootOptions {
    uint32_t host_bpp = 32;
    const char* scaler = "normal2x";
    bool aspect = false;
    int frameskip = 0;
    std::string snapdir = "snaps";
    MachineType machine = MACHINE_VGA;
};

inline Section_prop* MakeSdlSection() {
    auto* s = new Section_prop("sdl");
    s->AddBool("fullscreen", false);
    s->AddBool("fulldouble", false);
    s->AddBool("fullfixed", false);
    s->AddInt("fullwidth", 0);
    s->AddInt("fullheight", 0);
    s->AddString("output", "surface");
    s->AddFloat("hwscale", 1.0f);
    s->AddBool("autolock", false);
    s->AddInt("sensitivity", 100);
    s->AddBool("waitonerror", false);
    return s;
}

inline Section_prop* MakeRenderSection(const BootOptions& o) {
    auto* s = new Section_prop("render");
    s->AddInt("frameskip", o.frameskip);
    s->AddString("snapdir", o.snapdir.c_str());
    s->AddBool("aspect", o.aspect);
    s->AddString("scaler", o.scaler);
    return s;
}

// The display side of a machine whose memory, ports and event queue are set
// up: headless host output, render stage and adapter. Each test case runs in
// a process of its own; the sections live until exit.
inline void BootDevices(const BootOptions& o = BootOptions{}) {
    // Cases that boot more than once start from the zeroed state of a new run.
    std::memset(&VGA_State, 0, sizeof(VGA_State));
    std::memset(&RENDER_State, 0, sizeof(RENDER_State));
    std::memset(VGA_RamBlock, 0, sizeof(VGA_RamBlock));
    MACHINE_Type = o.machine;
    SDL_Init(SDL_INIT_VIDEO);
    HOST_Init(MakeSdlSection());
    HOST_State.desktop_bpp = o.host_bpp;
    RENDER_Init(MakeRenderSection(o));
    VGA_Init(nullptr);
}

// Ports, event queue (driven by hand) and mem_mb megabytes of guest memory.
inline void BootCore(uint32_t mem_mb) {
    IO_Init(nullptr);
    PIC_Init(nullptr);
    CPU_CyclesPerTick = 1000;  // one cycle per microsecond
    CPU_TickCyclesLeft = 0;
    CPU_SliceCycles = 0;
    PIC_StartTick();
    PAGING_Startup(nullptr);
    MEM_Setup(mem_mb);
}

inline void Boot(const BootOptions& o = BootOptions{}) {
    BootCore(16);
    BootDevices(o);
}

// Emulated time: ms ticks of 1000 cycles, every due event run.
inline void RunMs(uint32_t ms) {
    for (uint32_t i = 0; i < ms; i++) {
        PIC_StartTick();
        while (PIC_ServiceQueue()) CPU_SliceCycles = 0;
    }
}

inline void Out(uint32_t port, uint8_t value) { IO_WriteB(port, value); }
inline uint8_t In(uint32_t port) { return IO_ReadB(port); }
inline void OutIndexed(uint32_t port, uint8_t index, uint8_t value) {
    IO_WriteB(port, index);
    IO_WriteB(port + 1, value);
}
inline uint8_t InIndexed(uint32_t port, uint8_t index) {
    IO_WriteB(port, index);
    return IO_ReadB(port + 1);
}
inline void OutAttr(uint8_t index, uint8_t value) {
    IO_ReadB(0x3DA);
    IO_WriteB(0x3C0, index);
    IO_WriteB(0x3C0, value);
}

// A complete register set of a standard mode.
struct ModeRegs {
    uint8_t misc;
    uint8_t seq[5];
    uint8_t crtc[25];
    uint8_t gfx[9];
    uint8_t attr[21];
};

// 320x200, 256 colours, chain-4 (the 25 MHz clock, so slot 0).
constexpr ModeRegs kMode13 = {
    0x63,
    {0x03, 0x01, 0x0F, 0x00, 0x0E},
    {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0x41, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x40, 0x96, 0xB9, 0xA3, 0xFF},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x05, 0x0F, 0xFF},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,
     0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x41, 0x00, 0x0F, 0x00, 0x00},
};

// 640x480, 16 colours, planar.
constexpr ModeRegs kMode12 = {
    0xE3,
    {0x03, 0x01, 0x0F, 0x00, 0x06},
    {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0x0B, 0x3E, 0x00, 0x40, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0xEA, 0x8C, 0xDF, 0x28, 0x00, 0xE7, 0x04, 0xE3, 0xFF},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x0F, 0xFF},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A,
     0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x01, 0x00, 0x0F, 0x00, 0x00},
};

// 80x25 text with 8-dot characters, 16 lines each, blinking off, cursor off.
constexpr ModeRegs kMode03 = {
    0x03,
    {0x03, 0x01, 0x03, 0x00, 0x02},
    {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00, 0x4F, 0x20, 0x0E, 0x00,
     0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A,
     0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x04, 0x00, 0x0F, 0x08, 0x00},
};

// Programs a register set as a mode-setting program does.
inline void SetMode(const ModeRegs& m) {
    Out(0x3C2, m.misc);
    for (uint8_t i = 0; i < 5; i++) OutIndexed(0x3C4, i, m.seq[i]);
    const uint32_t crtc = (m.misc & 1) ? 0x3D4 : 0x3B4;
    OutIndexed(crtc, 0x11, 0x00);  // unprotect 00h-07h
    for (uint8_t i = 0; i < 25; i++) OutIndexed(crtc, i, m.crtc[i]);
    for (uint8_t i = 0; i < 9; i++) OutIndexed(0x3CE, i, m.gfx[i]);
    for (uint8_t i = 0; i < 21; i++) OutAttr(i, m.attr[i]);
    In(0x3DA);
    Out(0x3C0, 0x20);  // palette access off: display on
}

inline void SetDac(uint8_t index, uint8_t r, uint8_t g, uint8_t b) {
    Out(0x3C8, index);
    Out(0x3C9, r);
    Out(0x3C9, g);
    Out(0x3C9, b);
}

// A decoded 8-bit palettized PNG.
struct PngImage {
    uint32_t width = 0, height = 0;
    int bit_depth = 0, colour_type = 0;
    std::vector<uint8_t> pixels;
    std::vector<png_color> palette;
    uint8_t At(uint32_t x, uint32_t y) const { return pixels[y * width + x]; }
};

inline bool ReadPng(const std::string& path, PngImage& image) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    image.width = png_get_image_width(png, info);
    image.height = png_get_image_height(png, info);
    image.bit_depth = png_get_bit_depth(png, info);
    image.colour_type = png_get_color_type(png, info);
    png_bytepp rows = png_get_rows(png, info);
    image.pixels.resize(static_cast<size_t>(image.width) * image.height);
    for (uint32_t y = 0; y < image.height; y++)
        for (uint32_t x = 0; x < image.width; x++) image.pixels[y * image.width + x] = rows[y][x];
    png_colorp palette = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &palette, &count)) image.palette.assign(palette, palette + count);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return true;
}

// Compares every pixel of the image with the expected palette indexes.
inline void ExpectPixels(const PngImage& image, uint32_t width, uint32_t height,
                  const std::function<uint8_t(uint32_t, uint32_t)>& expected) {
    ASSERT_EQ(image.width, width);
    ASSERT_EQ(image.height, height);
    uint32_t wrong = 0;
    for (uint32_t y = 0; y < height; y++) {
        for (uint32_t x = 0; x < width; x++) {
            const uint8_t want = expected(x, y), got = image.pixels[y * width + x];
            if (want != got && wrong++ < 5) ADD_FAILURE() << "pixel " << x << "," << y << ": " << int(got) << " not " << int(want);
        }
    }
    EXPECT_EQ(wrong, 0u);
}

// The snapshot in dir (the last one listed), read and removed.
inline PngImage TakeSnapshotFile(const std::string& dir) {
    PngImage image;
    DIR* d = opendir(dir.c_str());
    std::string name;
    while (dirent* e = d ? readdir(d) : nullptr)
        if (std::strstr(e->d_name, ".png")) name = e->d_name;
    if (d) closedir(d);
    EXPECT_FALSE(name.empty()) << "no snapshot in " << dir;
    if (!name.empty()) {
        EXPECT_TRUE(ReadPng(dir + "/" + name, image));
        unlink((dir + "/" + name).c_str());
    }
    return image;
}

// A fresh, empty directory under the build's temporary area.
inline std::string MakeTempDir() {
    char templ[] = "/tmp/tarvik_vga_XXXXXX";
    const char* dir = mkdtemp(templ);
    return dir ? dir : "";
}

}  // namespace vgatest
