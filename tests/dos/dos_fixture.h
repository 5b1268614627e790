// Guest-program fixture for the DOS kernel: a VGA machine with guest memory,
// callbacks, the interrupt controllers, the CPU, the video BIOS, the keyboard
// BIOS and the DOS kernel; a temporary host directory mounted as C:; a first
// process built by hand as the shell builds it; and a launcher that starts a
// program with INT 21h AX=4B00h and halts when it has ended.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../cpu/harness.h"
#include "first_process.h"
#include "bios.h"
#include "dos.h"
#include "int10.h"
#include "machine.h"
#include "vga.h"

namespace dos_test {

// Offsets inside the first process's segment.
constexpr uint16_t LAUNCHER = 0x0100;
constexpr uint16_t EXEC_BLOCK = 0x0400;
constexpr uint16_t COMMAND_TAIL = 0x0500;
constexpr uint16_t PROGRAM_NAME = 0x0600;
constexpr uint16_t FIRST_STACK = 0x1ffe;

struct ExecResult {
    bool halted;
    bool carry;
    uint16_t ax;  // return code and mode, or the error code when carry is set
};

class DosTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tarvik_dos_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        top = pattern;
        mount = top + "/c/";
        std::filesystem::create_directory(mount);
        MACHINE_Type = MACHINE_VGA;
        HARNESS_Setup(16);
        PIC_StartTick();
        VGA_Init(nullptr);
        INT10_Init(nullptr);
        BIOS_KeyboardServicesInit();
        BIOS_InitKeyboardData();
        DOS_KernelSetup(nullptr);
        DOS_DriveTable[2] = new localDrive(mount.c_str(), 512, 127, 16513, 1700, 0xf8);
        DOS_State.current_drive = 2;
        BuildFirstProcess();
    }
    void TearDown() override {
        DOS_DrivesRelease(nullptr);
        std::filesystem::remove_all(top);
    }

    // The first process: PSP of size 0, its own parent, handles 0-4 on the
    // console without references, an environment, and the launcher code.
    void BuildFirstProcess() {
        static const char vars[] = "PATH=Z:\\\0COMSPEC=Z:\\COMMAND.COM\0";
        const uint16_t psp = TEST_BuildFirstProcess(0x200, std::string(vars, sizeof(vars) - 1));
        ASSERT_NE(psp, 0);
        first_psp = psp;
        // mov ax,4B00h; mov dx,name; mov bx,block; int 21h; jc +4;
        // mov ah,4Dh; int 21h; hlt; hlt
        const std::vector<uint8_t> code = {0xb8, 0x00, 0x4b, 0xba, PROGRAM_NAME & 0xff, PROGRAM_NAME >> 8,
                                           0xbb, EXEC_BLOCK & 0xff, EXEC_BLOCK >> 8, 0xcd, 0x21, 0x72, 0x05,
                                           0xb4, 0x4d, 0xcd, 0x21, 0xf4, 0xf4};
        HARNESS_Poke(HARNESS_Linear(psp, LAUNCHER), code);
    }

    // Every open-file slot holds a device or nothing: no file was left open.
    static void ExpectOnlyDevicesOpen() {
        for (uint32_t i = 0; i < DOS_FILES; i++)
            EXPECT_TRUE(!DOS_OpenFileTable[i] || DOS_OpenFileTable[i]->IsDevice()) << i;
    }

    // Copies build/guest/<stem>.com into the mount under a DOS name.
    void Install(const std::string& stem, const std::string& dos_name) {
        std::filesystem::copy_file(std::string(TARVIK_GUEST_DIR) + "/" + stem + ".com", mount + dos_name,
                                   std::filesystem::copy_options::overwrite_existing);
        DOS_DriveTable[2]->FlushCache();
    }

    // Starts the program through the launcher and runs until it halts.
    ExecResult Exec(const std::string& name, const std::string& tail = "", uint8_t mode = 0) {
        uint16_t psp = first_psp;
        uint32_t p = uint32_t{psp} << 4;
        MEM_CopyFromHost(p + PROGRAM_NAME, name.c_str(), name.size() + 1);
        MEM_StoreByte(p + COMMAND_TAIL, static_cast<uint8_t>(tail.size()));
        MEM_CopyFromHost(p + COMMAND_TAIL + 1, tail.c_str(), tail.size());
        MEM_StoreByte(p + COMMAND_TAIL + 1 + tail.size(), 0x0d);
        DOS_ExecBlockView block(p + EXEC_BLOCK);
        block.Clear();
        block.command_tail = DOS_MakeFar(psp, COMMAND_TAIL);
        block.fcb1 = DOS_MakeFar(psp, 0x5c);
        block.fcb2 = DOS_MakeFar(psp, 0x6c);
        block.Store();
        if (mode != 0) MEM_StoreByte(p + LAUNCHER + 1, mode);
        for (SegIndex s : {SEG_ES, SEG_CS, SEG_SS, SEG_DS}) CPU_SetSegReal(s, psp);
        CPU_State.eip = LAUNCHER;
        set_sp(FIRST_STACK);
        CPU_CoreFunction = CPU_NormalCore;
        ExecResult r;
        r.halted = HARNESS_RunUntilHalt(400000);
        r.carry = (CPU_State.flags & FLAG_CF) != 0;
        r.ax = reg_ax();
        return r;
    }

    std::string HostRead(const std::string& rel) {
        std::ifstream in(mount + rel, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool HostExists(const std::string& rel) {
        struct stat st;
        return lstat((mount + rel).c_str(), &st) == 0;
    }
    void HostWrite(const std::string& rel, const std::string& text) {
        std::ofstream(mount + rel, std::ios::binary) << text;
        DOS_DriveTable[2]->FlushCache();
    }
    // Little-endian words of a host file.
    std::vector<uint16_t> Words(const std::string& rel) {
        std::string bytes = HostRead(rel);
        std::vector<uint16_t> out;
        for (size_t i = 0; i + 1 < bytes.size(); i += 2)
            out.push_back(static_cast<uint16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8)));
        return out;
    }
    // Character and attribute of the text screen (page 0, 80 columns).
    uint16_t Cell(uint32_t row, uint32_t column) { return MEM_LoadWord(0xb8000 + (row * 80 + column) * 2); }

    std::string top, mount;
    uint16_t first_psp = 0;
};

}  // namespace dos_test
