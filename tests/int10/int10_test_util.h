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
#include "../vga/vga_test_util.h"

namespace int10test {

using vgatest::MakeSdlSection;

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
    vgatest::BootCore(4);
    CALLBACK_Init(nullptr);
    if (snapdir) {
        SDL_Init(SDL_INIT_VIDEO);
        HOST_Init(MakeSdlSection());
        RENDER_Init(MakeRenderSection(snapdir));
    }
    VGA_Init(nullptr);
    INT10_Init(nullptr);
}

using vgatest::RunMs;

inline std::string MakeSnapDir() {
    char path[] = "/tmp/tarvik-int10-XXXXXX";
    const char* dir = mkdtemp(path);
    return dir ? dir : "/tmp";
}

using vgatest::PngImage;
using vgatest::ReadPng;

// Lets the adapter pick up its registers, captures the next frame with the
// screenshot hotkey's function and reads the file back (then removes it).
inline PngImage Shot(const std::string& dir) {
    RunMs(120);
    RENDER_RequestSnapshot();
    RunMs(40);
    return vgatest::TakeSnapshotFile(dir);
}

}  // namespace int10test
