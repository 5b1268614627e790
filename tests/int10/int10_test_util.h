// Set-up shared by the video BIOS tests: a VGA machine with guest memory, the
// port registry, callbacks, the event queue driven by hand, a headless host
// output and the render stage, then the video BIOS itself.
#pragma once
#include <SDL.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "callback.h"
#include "config.h"
#include "cpu.h"
#include "host.h"
#include "int10.h"
#include "io.h"
#include "machine.h"
#include "memory.h"
#include "paging.h"
#include "pic.h"
#include "render.h"
#include "vga.h"

namespace int10test {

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

inline Section_prop* MakeRenderSection(const char* snapdir) {
    auto* s = new Section_prop("render");
    s->AddInt("frameskip", 0);
    s->AddString("snapdir", snapdir);
    s->AddBool("aspect", false);
    s->AddString("scaler", "normal");
    return s;
}

// Boots the machine up to the video BIOS; with a snapshot directory the host
// output and the render stage come up too. The sections live until exit
// (each test case runs in a process of its own).
inline void Boot(const char* snapdir = nullptr, MachineType machine = MACHINE_VGA) {
    MACHINE_Type = machine;
    IO_Init(nullptr);
    PIC_Init(nullptr);
    CPU_CyclesPerTick = 1000;  // one cycle per microsecond
    CPU_TickCyclesLeft = 0;
    CPU_SliceCycles = 0;
    PIC_StartTick();
    PAGING_Startup(nullptr);
    MEM_Setup(4);
    CALLBACK_Init(nullptr);
    if (snapdir) {
        SDL_Init(SDL_INIT_VIDEO);
        HOST_Init(MakeSdlSection());
        RENDER_Init(MakeRenderSection(snapdir));
    }
    VGA_Init(nullptr);
    INT10_Init(nullptr);
}

// Emulated time: ms ticks of 1000 cycles, every due event run.
inline void RunMs(uint32_t ms) {
    for (uint32_t i = 0; i < ms; i++) {
        PIC_StartTick();
        while (PIC_ServiceQueue()) CPU_SliceCycles = 0;
    }
}

inline std::string MakeSnapDir() {
    char path[] = "/tmp/tarvik-int10-XXXXXX";
    const char* dir = mkdtemp(path);
    return dir ? dir : "/tmp";
}

// A decoded 8-bit palettized PNG.
struct PngImage {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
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
    png_bytepp rows = png_get_rows(png, info);
    image.pixels.resize(static_cast<size_t>(image.width) * image.height);
    for (uint32_t y = 0; y < image.height; y++)
        for (uint32_t x = 0; x < image.width; x++) image.pixels[y * image.width + x] = rows[y][x];
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return true;
}

// Lets the adapter pick up its registers, captures the next frame with the
// screenshot hotkey's function and reads the file back (then removes it).
inline PngImage Shot(const std::string& dir) {
    RunMs(120);
    RENDER_RequestSnapshot();
    RunMs(40);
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

}  // namespace int10test
