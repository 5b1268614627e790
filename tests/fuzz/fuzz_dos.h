// Test support for the DOS fuzz targets: a VGA machine with the video BIOS,
// the keyboard BIOS and the DOS kernel, a private host folder mounted as C:
// inside a parent folder that holds one more file, and a first process with
// its PSP, environment and stack, built once per process. FUZZ_Dos starts
// each input.
#pragma once
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "../cpu/harness.h"
#include "../dos/first_process.h"
#include "bios.h"
#include "dos.h"
#include "fuzz_input.h"
#include "int10.h"
#include "machine.h"
#include "mainloop.h"
#include "support.h"
#include "vga.h"

struct FuzzDos {
    std::string top;    // the parent folder, with OUTSIDE.TXT
    std::string mount;  // top + "c/", drive C:
    uint16_t psp = 0;
};

inline uint32_t fuzz_dos_now = 0;
inline uint32_t FuzzDosTicks() { return fuzz_dos_now; }
inline void FuzzDosDelay(uint32_t ms) { fuzz_dos_now += ms; }

// Guest code run from a request (a console read waiting in INT 16h for a key
// the input did not give) ends with a fatal message after 20 emulated
// milliseconds per input, as a user would end the wait with a key or ctrl-F9.
inline uint32_t fuzz_dos_loops = 0;
inline int32_t FuzzDosBoundedLoop() {
    if (++fuzz_dos_loops > 20) SYSTEM_Fatal("fuzz: guest code ran 20 ms");
    return MAIN_RunSlices();
}

inline FuzzDos& FUZZ_Dos() {
    static FuzzDos dos = [] {
        FuzzDos d;
        d.top = FUZZ_TempDir("dos");
        d.mount = d.top + "c/";
        std::filesystem::create_directory(d.mount);
        if (FILE* f = std::fopen((d.top + "OUTSIDE.TXT").c_str(), "wb")) {
            std::fputs("outside", f);
            std::fclose(f);
        }
        MACHINE_Type = MACHINE_VGA;
        HARNESS_Setup(16);
        MAIN_SetHostTime(FuzzDosTicks, FuzzDosDelay);
        MAIN_InstallLoop(FuzzDosBoundedLoop);
        PIC_StartTick();
        VGA_Init(nullptr);
        INT10_Init(nullptr);
        BIOS_KeyboardServicesInit();
        BIOS_InitKeyboardData();
        DOS_KernelSetup(nullptr);
        DOS_DriveTable[2] = new localDrive(d.mount.c_str(), 512, 127, 16513, 1700, 0xf8);
        DOS_State.current_drive = 2;
        static const char vars[] = "PATH=Z:\\\0COMSPEC=Z:\\COMMAND.COM\0NAME=value\0";
        d.psp = TEST_BuildFirstProcess(0x1000, std::string(vars, sizeof(vars) - 1));
        for (SegIndex s : {SEG_ES, SEG_CS, SEG_SS, SEG_DS}) CPU_SetSegReal(s, d.psp);
        CPU_State.regs[REG_ESP] = 0xFFF0;
        return d;
    }();
    fuzz_dos_loops = 0;
    return dos;
}

// Empties drive C: and checks that nothing outside it changed: the parent
// holds the mount and OUTSIDE.TXT, unchanged, and nothing else.
inline void FUZZ_CheckAndClearMount(const FuzzDos& d) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(d.mount, ec)) {
        std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(e.path(), ec);
    }
    DOS_DriveTable[2]->FlushCache();
    size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(d.top, ec)) {
        (void)e;
        entries++;
    }
    FILE* f = std::fopen((d.top + "OUTSIDE.TXT").c_str(), "rb");
    char text[16] = {};
    const size_t n = f ? std::fread(text, 1, sizeof(text), f) : 0;
    if (f) std::fclose(f);
    if (entries != 2 || n != 7 || std::string(text, n) != "outside") __builtin_trap();
}
