// The built-in programs MOUNT, MEM, LOADFIX, RESCAN and INTRO.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "callback.h"
#include "cpu.h"
#include "dos.h"
#include "memory.h"
#include "messages.h"
#include "programs.h"
#include "shell.h"
#include "support.h"

namespace {

class MOUNT : public Program {
public:
    void Run() override;
};

class MEM : public Program {
public:
    void Run() override;
};

class LOADFIX : public Program {
public:
    void Run() override;
};

class RESCAN : public Program {
public:
    void Run() override;
};

class INTRO : public Program {
public:
    void Run() override;
};

void MOUNT::Run() {
    if (args->HasOption("-cd")) {
        // No host CD-ROM access is built in.
        PrintF("CDROMs found: %d\n", 0);
        return;
    }
    if (args->Count() == 0) {
        PrintF("%s", MSG_Lookup("PROGRAM_MOUNT_STATUS_1"));
        for (int d = 0; d < 26; d++)
            if (DOS_DriveTable[d]) PrintF(MSG_Lookup("PROGRAM_MOUNT_STATUS_2"), 'A' + d, DOS_DriveTable[d]->GetInfo());
        return;
    }
    std::string type = "dir";
    args->GetStringOption("-t", type, true);
    const char* sizes;
    uint8_t media;
    if (type.compare(0, 6, "floppy") == 0) {
        sizes = "512,1,2847,2847";
        media = 0xf0;
    } else if (type.compare(0, 3, "dir") == 0) {
        sizes = "512,127,16513,1700";
        media = 0xf8;
    } else {
        // The CD-ROM type waits for the CD-ROM drives.
        PrintF(MSG_Lookup("PROGRAM_MOUNT_ILL_TYPE"), type.c_str());
        return;
    }
    std::string size_text = sizes;
    args->GetStringOption("-size", size_text, true);
    uint16_t values[4] = {0, 0, 0, 0};
    {
        const char* p = size_text.c_str();
        for (int i = 0; i < 4 && *p; i++) {
            values[i] = static_cast<uint16_t>(std::atoi(p));
            const char* comma = std::strchr(p, ',');
            if (!comma) break;
            p = comma + 1;
        }
    }
    std::string label;
    bool has_label = args->GetStringOption("-label", label, true);
    std::string drive, dir;
    args->GetArgument(1, drive);
    bool letter_ok = !drive.empty() && drive.size() <= 2 && (drive.size() == 1 || drive[1] == ':') &&
                     ((drive[0] | 0x20) >= 'a' && (drive[0] | 0x20) <= 'z');
    if (!letter_ok || !args->GetArgument(2, dir) || dir.empty()) {
        PrintF("%s", MSG_Lookup("PROGRAM_MOUNT_USAGE"));
        return;
    }
    char letter = static_cast<char>(drive[0] & ~0x20);
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) {
        PrintF(MSG_Lookup("PROGRAM_MOUNT_ERROR_1"), dir.c_str());
        return;
    }
    if (!S_ISDIR(st.st_mode)) {
        PrintF(MSG_Lookup("PROGRAM_MOUNT_ERROR_2"), dir.c_str());
        return;
    }
    if (dir.back() != '/') dir += '/';
    int index = letter - 'A';
    if (DOS_DriveTable[index]) {
        PrintF(MSG_Lookup("PROGRAM_MOUNT_ALLREADY_MOUNTED"), letter, DOS_DriveTable[index]->GetInfo());
        return;
    }
    auto* local = new localDrive(dir.c_str(), values[0], static_cast<uint8_t>(values[1]), values[2], values[3], media);
    DOS_DriveTable[index] = local;
    if (DOS_State.media_id_table)
        MEM_StoreByte(DOS_RealToLinear(DOS_State.media_id_table) + static_cast<uint32_t>(index), media);
    PrintF("Drive %c mounted as %s\n", letter, local->GetInfo());
    if (has_label) local->dirCache.SetLabel(label.c_str());
}

void MEM::Run() {
    PrintF("\n");
    uint16_t segment = 0, paragraphs = 0xffff;
    DOS_MemAllocate(&segment, &paragraphs);
    PrintF(MSG_Lookup("PROGRAM_MEM_CONVEN"), paragraphs / 64);
    set_ax(0x4300);
    CALLBACK_RunInterrupt(0x2f);
    if (reg_al() == 0x80) {
        set_ax(0x4310);
        CALLBACK_RunInterrupt(0x2f);
        uint16_t es = CPU_Selector(SEG_ES), bx = reg_bx();
        set_ah(0x08);
        CALLBACK_RunFarCall(es, bx);
        if (reg_bl() == 0) PrintF(MSG_Lookup("PROGRAM_MEM_EXTEND"), reg_dx());
    }
    uint16_t handle;
    if (DOS_FileOpen("EMMXXXX0", DOS_OPEN_READ, &handle)) {
        DOS_HandleClose(handle);
        set_ah(0x42);
        CALLBACK_RunInterrupt(0x67);
        PrintF(MSG_Lookup("PROGRAM_MEM_EXPAND"), reg_bx() * 16);
    }
}

void LOADFIX::Run() {
    uint32_t size = 64;
    unsigned program_arg = 1;
    std::string first;
    if (args->GetArgument(1, first) && first[0] == '-') {
        char option = static_cast<char>(first.size() > 1 ? first[1] & ~0x20 : 0);
        if (option == 'D' || option == 'F') {
            DOS_MemFreeOwner(0x40);
            PrintF("%s", MSG_Lookup("PROGRAM_LOADFIX_DEALLOCALL"));
            return;
        }
        long value = std::strtol(first.c_str() + 1, nullptr, 10);
        size = value <= 0 || value > 65535 ? 64 : static_cast<uint32_t>(value);
        program_arg = 2;
    }
    uint16_t segment = 0, paragraphs = static_cast<uint16_t>(size * 64);
    if (!DOS_MemAllocate(&segment, &paragraphs)) {
        PrintF("%s", MSG_Lookup("PROGRAM_LOADFIX_ERROR"));
        return;
    }
    MEM_StoreWord((static_cast<uint32_t>(segment - 1) << 4) + 1, 0x40);
    PrintF(MSG_Lookup("PROGRAM_LOADFIX_ALLOC"), size);
    std::string name;
    if (!args->GetArgument(program_arg, name)) return;
    if (name.size() > 128) name.resize(128);
    std::string tail;
    std::string word;
    for (unsigned i = program_arg + 1; args->GetArgument(i, word); i++) {
        if (tail.size() + word.size() + 1 > 256) break;
        tail += word;
        tail += ' ';
    }
    {
        DOS_Shell shell;
        shell.LaunchProgram(name.c_str(), tail.empty() ? "" : (" " + tail).c_str());
        while (shell.batch) delete shell.batch;
    }
    DOS_MemFree(segment);
    PrintF(MSG_Lookup("PROGRAM_LOADFIX_DEALLOC"), size);
}

void RESCAN::Run() {
    uint8_t drive = DOS_DriveGetDefault();
    if (drive < 26 && DOS_DriveTable[drive]) {
        DOS_DriveTable[drive]->FlushCache();
        PrintF("%s", MSG_Lookup("PROGRAM_RESCAN_SUCCESS"));
    }
}

void INTRO::Run() { PrintF("%s", MSG_Lookup("PROGRAM_INTRO")); }

}  // namespace

void MOUNT_Create(Program** out) { *out = new MOUNT(); }
void MEM_Create(Program** out) { *out = new MEM(); }
void LOADFIX_Create(Program** out) { *out = new LOADFIX(); }
void RESCAN_Create(Program** out) { *out = new RESCAN(); }
void INTRO_Create(Program** out) { *out = new INTRO(); }

void DOS_ProgramsSetup() {
    static const char* const texts[][2] = {
        {"PROGRAM_MOUNT_STATUS_2", "Drive %c is mounted as %s\n"},
        {"PROGRAM_MOUNT_STATUS_1", "Current mounted drives are:\n"},
        {"PROGRAM_MOUNT_ERROR_1", "Directory %s doesn't exist.\n"},
        {"PROGRAM_MOUNT_ERROR_2", "%s isn't a directory\n"},
        {"PROGRAM_MOUNT_ILL_TYPE", "Illegal type %s\n"},
        {"PROGRAM_MOUNT_ALLREADY_MOUNTED", "Drive %c already mounted with %s\n"},
        {"PROGRAM_MOUNT_USAGE",
         "Usage MOUNT Drive-Letter Local-Directory\n"
         "So a MOUNT c c:\\windows mounts windows directory as the c: drive in Tarvik\n"},
        {"PROGRAM_MEM_CONVEN", "%10d Kb free conventional memory\n"},
        {"PROGRAM_MEM_EXTEND", "%10d Kb free extended memory\n"},
        {"PROGRAM_MEM_EXPAND", "%10d Kb free expanded memory\n"},
        {"PROGRAM_LOADFIX_ALLOC", "%d kb allocated.\n"},
        {"PROGRAM_LOADFIX_DEALLOC", "%d kb freed.\n"},
        {"PROGRAM_LOADFIX_DEALLOCALL", "Used memory freed.\n"},
        {"PROGRAM_LOADFIX_ERROR", "Memory allocation error.\n"},
        {"MSCDEX_SUCCESS", "MSCDEX installed.\n"},
        {"MSCDEX_ERROR_MULTIPLE_CDROMS",
         "MSCDEX: Failure: Drive-letters of multiple CDRom-drives have to be continuous.\n"},
        {"MSCDEX_ERROR_NOT_SUPPORTED", "MSCDEX: Failure: Not yet supported.\n"},
        {"MSCDEX_ERROR_PATH", "MSCDEX: Failure: Path not valid.\n"},
        {"MSCDEX_TOO_MANY_DRIVES", "MSCDEX: Failure: Too many CDRom-drives (max: 5). MSCDEX Installation failed.\n"},
        {"MSCDEX_LIMITED_SUPPORT", "MSCDEX: Mounted subdirectory: limited support.\n"},
        {"MSCDEX_UNKNOWN_ERROR", "MSCDEX: Failure: Unknown error.\n"},
        {"PROGRAM_RESCAN_SUCCESS", "Drive cache cleared.\n"},
        {"PROGRAM_INTRO",
         "\033[2J\033[32;1mWelcome to Tarvik\033[0m, an x86 emulator with sound and graphics.\n"
         "Tarvik creates a shell for you which looks like old plain DOS.\n\n"
         "Here are some commands to get you started:\n"
         "Before you can use the files located on your own filesystem,\n"
         "You have to mount the directory containing the files.\n"
         "For Windows:\n"
         "\033[33mmount c c:\\dosprog\033[0m will create a C drive in tarvik with c:\\dosprog as contents.\n\n"
         "For other platforms:\n"
         "\033[33mmount c /home/user/dosprog\033[0m will do the same.\n\n"
         "When the mount has succesfully completed you can type \033[33mc:\033[0m to go to your freshly\n"
         "mounted C-drive. Typing \033[33mdir\033[0m there will show its contents. \033[33mcd\033[0m will allow you to\n"
         "enter a directory (recognised by the [] in a directory listing).\n"
         "You can run programs/files which end with \033[31m.exe .bat\033[0m and \033[31m.com\033[0m.\n\n"
         "\033[43;30mTarvik will stop/exit without a warning if an error occured!\033[0m\n"},
    };
    for (const auto& t : texts) MSG_AddDefault(t[0], t[1]);
    PROGRAMS_MakeComFile("MOUNT.COM", MOUNT_Create);
    PROGRAMS_MakeComFile("MEM.COM", MEM_Create);
    PROGRAMS_MakeComFile("LOADFIX.COM", LOADFIX_Create);
    PROGRAMS_MakeComFile("RESCAN.COM", RESCAN_Create);
    PROGRAMS_MakeComFile("INTRO.COM", INTRO_Create);
}
