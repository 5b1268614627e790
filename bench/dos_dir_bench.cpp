// Listing a host directory of 10,000 files through DOS find first / find next:
// the first listing (which reads the directory and makes the short names) and
// a second one from the cache. Target: well under a second for the first.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "dos.h"
#include "memory.h"
#include "paging.h"

int main() {
    char pattern[] = "/tmp/tarvik_dirbench_XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    std::string base = std::string(pattern) + "/";
    for (int i = 0; i < 10000; i++) std::ofstream(base + "some long file name " + std::to_string(i) + ".txt") << i;
    PAGING_Startup(nullptr);
    MEM_Setup(2);
    DOS_FilesSetup();
    DOS_DevicesSetup();
    DOS_TablesSetup();
    DOS_MemSetup();
    DOS_State.current_psp = 0x2000;
    DOS_PspView(0x2000).Create(0x100);
    DOS_State.dta = DOS_MakeFar(0x3000, 0);
    auto t0 = std::chrono::steady_clock::now();
    DOS_DriveTable[2] = new localDrive(base.c_str(), 512, 127, 16513, 1700, 0xf8);
    int first = 0, second = 0;
    for (bool ok = DOS_SearchFirst("C:\\*.*", 0); ok; ok = DOS_SearchNext()) first++;
    auto t1 = std::chrono::steady_clock::now();
    for (bool ok = DOS_SearchFirst("C:\\*.*", 0); ok; ok = DOS_SearchNext()) second++;
    auto t2 = std::chrono::steady_clock::now();
    std::printf("%d files: mount and first listing %.1f ms, second listing %.1f ms\n", first,
                std::chrono::duration<double, std::milli>(t1 - t0).count(),
                std::chrono::duration<double, std::milli>(t2 - t1).count());
    DOS_DrivesRelease(nullptr);
    std::filesystem::remove_all(base);
    return first == 10000 && second == 10000 ? 0 : 1;
}
