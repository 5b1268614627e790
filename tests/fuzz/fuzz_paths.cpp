// DOS path canonicalisation and the host directory cache with random host
// names: the input names host files and folders in the mounted folder, then
// random DOS names are canonicalised, searched, opened and created. The
// canonical path always fits its buffer and nothing outside the mounted
// folder changes.
#include <cstring>

#include "fuzz_dos.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzDos& dos = FUZZ_Dos();
    FuzzInput in{data, size};
    // Host names: any bytes but '/' and the zero, some as folders.
    for (int i = 0; i < 6 && !in.Done(); i++) {
        const bool folder = in.U8() & 1;
        std::string name = in.Text(40);
        for (char& c : name)
            if (c == '/') c = '_';
        if (name.empty() || name == "." || name == "..") continue;
        const std::string path = dos.mount + name;
        if (folder) {
            mkdir(path.c_str(), 0700);
        } else if (FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fclose(f);
        }
    }
    DOS_DriveTable[2]->FlushCache();
    while (!in.Done()) {
        const uint8_t op = in.U8();
        const std::string name = in.Text(300);
        char canonical[DOS_PATHLENGTH];
        uint8_t drive = 0;
        uint16_t handle = 0, attributes = 0;
        switch (op % 6) {
        case 0:
            if (DOS_PathCanonicalize(name.c_str(), canonical, &drive) && std::strlen(canonical) >= DOS_PATHLENGTH)
                __builtin_trap();
            break;
        case 1:
            if (DOS_SearchFirst(name.c_str(), 0xff))
                for (int i = 0; i < 64 && DOS_SearchNext(); i++) {
                }
            break;
        case 2:
            if (DOS_FileOpen(name.c_str(), 0, &handle)) DOS_HandleClose(handle);
            break;
        case 3:
            if (DOS_FileCreate(name.c_str(), 0, &handle)) DOS_HandleClose(handle);
            break;
        case 4:
            DOS_FileGetAttr(name.c_str(), &attributes);
            DOS_DirChange(name.c_str());
            break;
        default:
            DOS_DirMake(name.c_str());
            DOS_FileRename(name.c_str(), in.Text(100).c_str());
            break;
        }
    }
    DOS_DirChange("C:\\");
    FUZZ_CheckAndClearMount(dos);
    return 0;
}
