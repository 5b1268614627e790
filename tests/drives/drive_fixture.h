// Host-side fixture for the drive tests: guest memory for the DTA and the
// PSP, a temporary host directory mounted as C:, and helpers to list it.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dos.h"
#include "memory.h"
#include "paging.h"

namespace drive_test {

constexpr uint16_t PSP_SEGMENT = 0x2000;
constexpr uint32_t DTA_FAR = 0x30000000;  // 3000:0000

struct Found {
    std::string name;
    uint8_t attributes;
    uint32_t size;
};

class DriveTest : public ::testing::Test {
protected:
    void SetUp() override {
        PAGING_Startup(nullptr);
        MEM_Setup(2);
        char pattern[] = "/tmp/tarvik_drives_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        top = pattern;
        base = top + "/mount/";
        std::filesystem::create_directory(base);
        std::memset(&DOS_State, 0, sizeof(DOS_State) - sizeof(DOS_State.copy_buffer));
        DOS_FilesSetup();
        DOS_DevicesSetup();
        DOS_TablesSetup();
        DOS_MemSetup();
        DOS_State.current_psp = PSP_SEGMENT;
        DOS_PspView psp(PSP_SEGMENT);
        psp.Create(0x100);
        psp.SetParent(PSP_SEGMENT);
        for (uint16_t h = 0; h < 5; h++) psp.SetHandle(h, 0);
        DOS_State.dta = DTA_FAR;
        DOS_State.current_drive = 2;
    }
    void TearDown() override {
        for (DOS_File*& f : DOS_OpenFileTable) {
            if (f && !f->IsDevice()) delete f;
            f = nullptr;
        }
        DOS_DrivesRelease(nullptr);
        std::filesystem::remove_all(top);
    }
    // Mounts the host directory base as C: (after the test made its files).
    localDrive* Mount(uint8_t media = 0xf8) {
        auto* d = new localDrive(base.c_str(), 512, 127, 16513, 1700, media);
        DOS_DriveTable[2] = d;
        return d;
    }
    void HostWrite(const std::string& rel, const std::string& text) {
        std::ofstream(base + rel, std::ios::binary) << text;
    }
    std::string HostRead(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool HostExists(const std::string& path) {
        struct stat st;
        return lstat(path.c_str(), &st) == 0;
    }
    // Every entry of a DOS search (through the kernel's find first / next).
    std::vector<Found> List(const char* spec, uint16_t attributes = 0x16) {
        std::vector<Found> out;
        DOS_DtaView dta(DOS_State.dta);
        for (bool ok = DOS_SearchFirst(spec, attributes); ok; ok = DOS_SearchNext()) {
            char name[13];
            uint32_t size;
            uint16_t date, time;
            uint8_t attr;
            dta.GetFound(name, &size, &date, &time, &attr);
            out.push_back({name, attr, size});
        }
        return out;
    }
    // Contents of a DOS file read through a handle.
    bool DosRead(const char* name, std::string* text) {
        uint16_t h;
        if (!DOS_FileOpen(name, 0, &h)) return false;
        text->clear();
        uint8_t buffer[256];
        for (;;) {
            uint16_t n = sizeof(buffer);
            if (!DOS_HandleRead(h, buffer, &n) || n == 0) break;
            text->append(reinterpret_cast<char*>(buffer), n);
        }
        DOS_HandleClose(h);
        return true;
    }
    std::string top, base;
};

}  // namespace drive_test
