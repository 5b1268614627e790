// The built-in programs MOUNT, MEM, LOADFIX, RESCAN, INTRO and BOOT.
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "callback.h"
#include "cdrom.h"
#include "cpu.h"
#include "disk_image.h"
#include "dos.h"
#include "memory.h"
#include "messages.h"
#include "mscdex.h"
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

// A batch file can run BOOT in a loop (one that fails, with "-l C"): each of
// its log lines once, counted.
LogRepeats boot_protected("BOOT"), boot_loads("BOOT");

class BOOT : public Program {
public:
    void Run() override;

private:
    void Usage();
    // Attaches the image file named by a DOS path; false after a message.
    DiskImage* OpenImage(const std::string& name);
};

// Options and arguments are checked in full before a drive object is built, so a rejected command
// leaves DOS_DriveTable as it was. The two listing forms, "-cd" and no arguments at all, print and
// return before that.
void MOUNT::Run() {
    if (args->HasOption("-cd")) {
        int count = CDROM_HostDriveCount();
        PrintF("CDROMs found: %d\n", count);
        for (int i = 0; i < count; i++) PrintF("%2d. %s\n", i, CDROM_HostDriveName(i));
        return;
    }
    if (args->Count() == 0) {
        PrintF("%s", MSG_Lookup("PROGRAM_MOUNT_STATUS_1"));
        // Table index and letter differ by 'A': entry 0 is A and entry 25 is Z. Null entries are
        // unmounted letters and print nothing.
        for (int d = 0; d < 26; d++)
            if (DOS_DriveTable[d]) PrintF(MSG_Lookup("PROGRAM_MOUNT_STATUS_2"), 'A' + d, DOS_DriveTable[d]->GetInfo());
        return;
    }
    std::string type = "dir";
    args->GetStringOption("-t", type, true);
    const char* sizes;
    uint8_t media;
    // Only the start of the word is compared, so "floppy144" passes as floppy while "flop" is
    // refused. The type settles the media byte and the geometry used when "-size" is not given.
    if (type.compare(0, 6, "floppy") == 0) {
        sizes = "512,1,2847,2847";
        media = 0xf0;
    } else if (type.compare(0, 3, "dir") == 0) {
        sizes = "512,127,16513,1700";
        media = 0xf8;
    } else if (type.compare(0, 5, "cdrom") == 0) {
        sizes = "650,127,16513,1700";
        media = 0xf8;
    } else {
        PrintF(MSG_Lookup("PROGRAM_MOUNT_ILL_TYPE"), type.c_str());
        return;
    }
    const bool cdrom = type.compare(0, 5, "cdrom") == 0;
    std::string size_text = sizes;
    args->GetStringOption("-size", size_text, true);
    // The built-in geometry and a "-size" value have the same comma-separated form, so one parser
    // serves both. Fields that are not given stay 0: "512,1" yields 512, 1, 0, 0. Anything after
    // the fourth field is ignored.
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
    // The host CD-ROM interface and drive number of a cdrom mount.
    int interface_kind = 0, forced_drive = -1;
    if (cdrom) {
        args->GetIntOption("-usecd", forced_drive, true);
        interface_kind = args->HasOption("-aspi") ? 1 : args->HasOption("-ioctl") ? 2 : 0;
    }
    std::string drive, dir;
    args->GetArgument(1, drive);
    // Accepts "c" and "c:" in either case but not "cd". Setting bit 0x20 folds upper case to
    // lower, so 'C' (0x43) becomes 'c' (0x63) and one range test is enough. The length tests come
    // first because drive[0] and drive[1] are read after them.
    bool letter_ok = !drive.empty() && drive.size() <= 2 && (drive.size() == 1 || drive[1] == ':') &&
                     ((drive[0] | 0x20) >= 'a' && (drive[0] | 0x20) <= 'z');
    if (!letter_ok || !args->GetArgument(2, dir) || dir.empty()) {
        PrintF("%s", MSG_Lookup("PROGRAM_MOUNT_USAGE"));
        return;
    }
    // Clearing the same bit turns 'c' (0x63) into 'C' (0x43), so the subtraction of 'A' below
    // gives an index from 0 to 25.
    char letter = static_cast<char>(drive[0] & ~0x20);
    struct stat st;
    // The directory is a host path, so the host's stat answers here and not a DOS call. A missing
    // path and a path that is no directory get separate messages.
    if (stat(dir.c_str(), &st) != 0) {
        PrintF(MSG_Lookup("PROGRAM_MOUNT_ERROR_1"), dir.c_str());
        return;
    }
    if (!S_ISDIR(st.st_mode)) {
        PrintF(MSG_Lookup("PROGRAM_MOUNT_ERROR_2"), dir.c_str());
        return;
    }
    // The drive object is handed a base path that ends in a slash: "/home/games" becomes
    // "/home/games/", while "/" is left alone.
    if (dir.back() != '/') dir += '/';
    int index = letter - 'A';
    // An occupied letter is refused before anything is constructed, because storing a new pointer
    // would lose the mounted drive.
    if (DOS_DriveTable[index]) {
        PrintF(MSG_Lookup("PROGRAM_MOUNT_ALLREADY_MOUNTED"), letter, DOS_DriveTable[index]->GetInfo());
        return;
    }
    localDrive* local;
    if (cdrom) {
        // The interface choice is not among the constructor's arguments, so it has to be set
        // before the drive is created.
        MSCDEX_SelectInterface(interface_kind, forced_drive);
        int code = 0;
        local = new cdromDrive(letter, dir.c_str(), values[0], static_cast<uint8_t>(values[1]), values[2], 0, media,
                               &code);
        static const char* const messages[] = {"MSCDEX_SUCCESS",          "MSCDEX_ERROR_MULTIPLE_CDROMS",
                                               "MSCDEX_ERROR_NOT_SUPPORTED", "MSCDEX_ERROR_PATH",
                                               "MSCDEX_TOO_MANY_DRIVES",  "MSCDEX_LIMITED_SUPPORT"};
        // The constructor reports through code, which indexes the six names in the order listed: 5
        // selects the limited support text. The range test keeps any other value from reading
        // outside the array.
        PrintF("%s", MSG_Lookup(code >= 0 && code <= 5 ? messages[code] : "MSCDEX_UNKNOWN_ERROR"));
    } else {
        local = new localDrive(dir.c_str(), values[0], static_cast<uint8_t>(values[1]), values[2], values[3], media);
    }
    DOS_DriveTable[index] = local;
    // The guest-visible table is addressed with one byte per drive, so drive D writes at offset 3.
    // A zero pointer means there is no table to update, and the write is skipped.
    if (DOS_State.media_id_table)
        MEM_StoreByte(DOS_RealToLinear(DOS_State.media_id_table) + static_cast<uint32_t>(index), media);
    PrintF("Drive %c mounted as %s\n", letter, local->GetInfo());
    // The label goes through the new drive's directory cache, so it can only be set once the drive
    // exists. Without "-label" the cache is not touched.
    if (has_label) local->dirCache.SetLabel(label.c_str());
}

void MEM::Run() {
    PrintF("\n");
    // Asking for 0xffff paragraphs, nearly 1 MB, is more than conventional memory can supply. The
    // request is meant to fail, and DOS then puts the size of the largest free block in
    // paragraphs. 64 paragraphs of 16 bytes make 1 KB, so 40000 paragraphs print as 625.
    uint16_t segment = 0, paragraphs = 0xffff;
    DOS_MemAllocate(&segment, &paragraphs);
    PrintF(MSG_Lookup("PROGRAM_MEM_CONVEN"), paragraphs / 64);
    // This is the standard XMS detection: INT 2Fh with AX=4300h returns 80h in AL when a driver is
    // present, and AX=4310h then returns its entry point in ES:BX.
    set_ax(0x4300);
    CALLBACK_RunInterrupt(0x2f);
    if (reg_al() == 0x80) {
        set_ax(0x4310);
        CALLBACK_RunInterrupt(0x2f);
        // The entry point is copied out of the registers before AH is loaded for the call.
        // Function 08h returns the total free extended memory in KB in DX, and a nonzero BL is an
        // error code, in which case no line is printed.
        uint16_t es = CPU_Selector(SEG_ES), bx = reg_bx();
        set_ah(0x08);
        CALLBACK_RunFarCall(es, bx);
        if (reg_bl() == 0) PrintF(MSG_Lookup("PROGRAM_MEM_EXTEND"), reg_dx());
    }
    uint16_t handle;
    // Opening the device name shows whether an expanded memory driver exists before INT 67h is
    // issued. The handle serves no other purpose and is closed at once.
    if (DOS_FileOpen("EMMXXXX0", DOS_OPEN_READ, &handle)) {
        DOS_HandleClose(handle);
        set_ah(0x42);
        CALLBACK_RunInterrupt(0x67);
        // Function 42h returns the unallocated pages in BX. A page is 16 KB, so 100 pages print as
        // 1600.
        PrintF(MSG_Lookup("PROGRAM_MEM_EXPAND"), reg_bx() * 16);
    }
}

// Holds a block of memory while another program runs, so that the program loads above it. The
// block is released afterwards, or stays allocated when no program is named, until "-d" or "-f"
// frees it.
void LOADFIX::Run() {
    uint32_t size = 64;
    unsigned program_arg = 1;
    std::string first;
    if (args->GetArgument(1, first) && first[0] == '-') {
        // Clearing bit 0x20 makes "-d" and "-D" equal. A lone "-" has no second character and
        // yields 0, so it falls through to the number below.
        char option = static_cast<char>(first.size() > 1 ? first[1] & ~0x20 : 0);
        if (option == 'D' || option == 'F') {
            // 0x40 is the owner value that this method writes into its blocks further down. The
            // two must stay equal, or blocks left by earlier runs would not be found.
            DOS_MemFreeOwner(0x40);
            PrintF("%s", MSG_Lookup("PROGRAM_LOADFIX_DEALLOCALL"));
            return;
        }
        long value = std::strtol(first.c_str() + 1, nullptr, 10);
        // "-32" asks for 32 KB. Text that is not a number parses as 0 and, like a value out of
        // range, falls back to 64.
        size = value <= 0 || value > 65535 ? 64 : static_cast<uint32_t>(value);
        program_arg = 2;
    }
    // A paragraph is 16 bytes, so each KB takes 64 of them: the default 64 KB becomes 4096
    // paragraphs.
    uint16_t segment = 0, paragraphs = static_cast<uint16_t>(size * 64);
    if (!DOS_MemAllocate(&segment, &paragraphs)) {
        PrintF("%s", MSG_Lookup("PROGRAM_LOADFIX_ERROR"));
        return;
    }
    // The memory control block sits one paragraph below the allocated segment, with its owner word
    // at offset 1. For segment 0x1000 the write goes to linear 0xFFF1. With 0x40 as owner the
    // block is no longer tied to the running program, whose own memory DOS frees when it ends.
    MEM_StoreWord((static_cast<uint32_t>(segment - 1) << 4) + 1, 0x40);
    PrintF(MSG_Lookup("PROGRAM_LOADFIX_ALLOC"), size);
    std::string name;
    if (!args->GetArgument(program_arg, name)) return;
    if (name.size() > 128) name.resize(128);
    std::string tail;
    std::string word;
    for (unsigned i = program_arg + 1; args->GetArgument(i, word); i++) {
        // The tail is kept to 256 characters, counting the space after each word. The first word
        // that does not fit ends the loop, so later and shorter words are dropped too and the
        // order has no gaps.
        if (tail.size() + word.size() + 1 > 256) break;
        tail += word;
        tail += ' ';
    }
    {
        // The inner scope destroys the shell before the block is freed and the closing message is
        // printed.
        DOS_Shell shell;
        // The arguments "a b" are passed on as " a b ", with the leading space a DOS command tail
        // has. The temporary string lives until the call returns, so its c_str() stays valid
        // throughout.
        shell.LaunchProgram(name.c_str(), tail.empty() ? "" : (" " + tail).c_str());
        while (shell.batch) delete shell.batch;
    }
    DOS_MemFree(segment);
    PrintF(MSG_Lookup("PROGRAM_LOADFIX_DEALLOC"), size);
}

// Works on the current drive only and takes no arguments. The index is checked before the table is
// read, and an unmounted drive produces no output.
void RESCAN::Run() {
    uint8_t drive = DOS_DriveGetDefault();
    if (drive < 26 && DOS_DriveTable[drive]) {
        DOS_DriveTable[drive]->FlushCache();
        PrintF("%s", MSG_Lookup("PROGRAM_RESCAN_SUCCESS"));
    }
}

void INTRO::Run() { PrintF("%s", MSG_Lookup("PROGRAM_INTRO")); }

void BOOT::Usage() {
    PrintF("This command boots Tarvik from either a floppy or hard disk image.\n\n");
    PrintF("For this command, one can specify a succession of floppy disks swappable\n");
    PrintF("by pressing Ctrl-F4, and -l specifies the mounted drive to boot from.  If\n");
    PrintF("no drive letter is specified, this defaults to booting from the A drive.\n");
    PrintF("The only bootable drive letters are A, C, and D.  For booting from a hard\n");
    PrintF("drive (C or D), the image should have already been mounted using the\n");
    PrintF("IMGMOUNT command.\n\n");
    PrintF("The syntax of this command is:\n\n");
    PrintF("BOOT [diskimg1.img diskimg2.img] [-l driveletter]\n");
}

// Returns an active image or null. Every failure ends with the "Cannot open" line, usually after a
// more specific message.
DiskImage* BOOT::OpenImage(const std::string& name) {
    PrintF("Opening image file: %s\n", name.c_str());
    char path[DOS_PATHLENGTH];
    uint8_t drive;
    localDrive* local = nullptr;
    // The cast gives null for an empty table entry and for drives not derived from localDrive, so
    // the image must lie on a drive backed by a host directory.
    if (DOS_PathCanonicalize(name.c_str(), path, &drive)) local = dynamic_cast<localDrive*>(DOS_DriveTable[drive]);
    // This first open only proves that the file exists and supplies a descriptor for the
    // permission check. It is closed again before the file is reopened in its final mode.
    FILE* file = local ? local->OpenHostFile(path, "r") : nullptr;
    if (local && !file) PrintF("Bootdisk file does not exist.  Failing.\n");
    struct stat st;
    bool read_only = false;
    if (file) {
        // A file without its owner's write permission, or one the host lets
        // us only read, is attached write-protected.
        read_only = fstat(fileno(file), &st) == 0 && !(st.st_mode & S_IWUSR);
        std::fclose(file);
        // A file without owner write permission skips the "rb+" attempt, because a privileged host
        // user could succeed with it and the image would become writable. If "rb+" fails, "rb" is
        // tried and the image is marked read-only.
        file = read_only ? nullptr : local->OpenHostFile(path, "rb+");
        if (!file) {
            file = local->OpenHostFile(path, "rb");
            read_only = true;
        }
        if (!file) PrintF("Cannot open bootdisk file.  Failing.\n");
    }
    if (file && fstat(fileno(file), &st) == 0) {
        // The size is passed in KB: 1474560 bytes give 1440. It is computed in 64 bits and capped,
        // so a huge file cannot wrap round to a small size that looks valid.
        uint64_t size_kb = static_cast<uint64_t>(st.st_size) / 1024;
        auto* image = new DiskImage(file, name.c_str(), static_cast<uint32_t>(std::min<uint64_t>(size_kb, 0xffffffff)),
                                    false, read_only);
        if (image->active) {
            if (read_only)
                LOG_Repeated(boot_protected, std::hash<std::string>()(name), "BOOT: %s is write-protected", name.c_str());
            return image;
        }
        PrintF("Bootdisk file has no floppy disk size (%u KB).  Failing.\n", static_cast<unsigned>(size_kb));
        delete image;
    } else if (file) {
        // Reached when the file opened but fstat failed. No DiskImage was given the file, so it is
        // closed here.
        std::fclose(file);
    }
    PrintF("Cannot open %s", name.c_str());
    return nullptr;
}

// Parses the whole command line, attaches the images, reads the boot sector, and only then changes
// guest memory and registers. It does not execute the boot sector itself; it leaves the CPU state
// pointing at it.
void BOOT::Run() {
    if (args->Count() == 0) {
        Usage();
        return;
    }
    // The boot letter and the image names first: a bad option or too many
    // images change nothing.
    char letter = 'A';
    std::vector<std::string> names;
    for (unsigned i = 1; i <= args->Count(); i++) {
        std::string arg;
        args->GetArgument(i, arg);
        // Anything starting with "-l" or "-L" counts as the option, and the letter is taken from
        // the next argument. The ++i below consumes that argument so that it is not collected as
        // an image name.
        if (arg.size() >= 2 && arg[0] == '-' && (arg[1] | 0x20) == 'l') {
            std::string value;
            if (!args->GetArgument(++i, value) || value.empty()) {
                Usage();
                return;
            }
            // Only the first character counts, so "c:" means C. The cast to unsigned char is
            // needed because toupper is undefined for negative values other than EOF.
            letter = static_cast<char>(std::toupper(static_cast<unsigned char>(value[0])));
            if (letter != 'A' && letter != 'C' && letter != 'D') {
                Usage();
                return;
            }
            continue;
        }
        names.push_back(arg);
    }
    if (names.size() > DISK_SWAP_ENTRIES) {
        PrintF("At most %u disk images can be swapped.  Failing.\n", DISK_SWAP_ENTRIES);
        return;
    }
    // Images take swap entries in command-line order, the first at 0. With "-l C" alone the list
    // is empty and the loop does nothing, so the boot relies on an image being in the drive's slot
    // already.
    for (uint32_t n = 0; n < names.size(); n++) {
        DiskImage* image = OpenImage(names[n]);
        if (!image) return;
        BIOS_SetSwapDisk(n, image);
    }
    // The position is reset before the swap disks are loaded, so that loading starts from the
    // first entry.
    DiskSwapList.position = 0;
    BIOS_LoadSwapDisks(&boot_loads);
    // The letter was limited to A, C or D above, so the last case is D. The hard disks use slots 2
    // and 3, and slot 1 cannot be booted from here.
    uint8_t slot = letter == 'A' ? 0 : letter == 'C' ? 2 : 3;
    DiskImage* image = DiskImageSlots[slot];
    uint8_t sector[512];
    // Sector numbers start at 1 in CHS addressing, so 0, 0, 1 is the very first sector. It is read
    // into a local buffer, so a failed read leaves guest memory unchanged.
    if (!image || image->ReadSectorCHS(0, 0, 1, sector) != DISK_OK) {
        PrintF("Unable to boot off of drive %c", letter);
        return;
    }
    PrintF("Booting from drive %c...\n", letter);
    MEM_CopyFromHost(0x7c00, sector, sizeof(sector));
    // The state a boot sector starts in: CS:IP 0000:7C00, the boot drive in
    // DL, data segments 0, the stack below the boot sector, interrupts on.
    CPU_SetSegReal(SEG_CS, 0);
    CPU_State.eip = 0x7c00;
    for (SegIndex s : {SEG_DS, SEG_ES, SEG_SS}) CPU_SetSegReal(s, 0);
    set_sp(0x7c00);
    // These are the BIOS drive numbers: floppies count from 0x00 and hard disks from 0x80, which
    // makes D 0x81.
    set_dl(letter == 'A' ? 0x00 : letter == 'C' ? 0x80 : 0x81);
    // Clearing the direction flag makes string instructions run upwards, whatever the program
    // before left set.
    CPU_State.flags = (CPU_State.flags | FLAG_IF) & ~FLAG_DF;
}

}  // namespace

// The factories share one signature so that PROGRAMS_MakeComFile can take any of them. Each call
// allocates a new object and hands it to the caller through out.
void MOUNT_Create(Program** out) { *out = new MOUNT(); }
void MEM_Create(Program** out) { *out = new MEM(); }
void LOADFIX_Create(Program** out) { *out = new LOADFIX(); }
void RESCAN_Create(Program** out) { *out = new RESCAN(); }
void INTRO_Create(Program** out) { *out = new INTRO(); }
void BOOT_Create(Program** out) { *out = new BOOT(); }

void DOS_ProgramsSetup() {
    // Each entry is a message name and its text. Many texts are used directly as PrintF formats,
    // so their placeholders must match the arguments in the Run methods in number, type and order:
    // PROGRAM_MOUNT_STATUS_2 needs %c and then %s. Names must match the lookups exactly.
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
    // Ties each command's file name to its factory. A new built-in program needs a factory and a
    // line here, plus entries in the table above for any messages it looks up.
    PROGRAMS_MakeComFile("MOUNT.COM", MOUNT_Create);
    PROGRAMS_MakeComFile("MEM.COM", MEM_Create);
    PROGRAMS_MakeComFile("LOADFIX.COM", LOADFIX_Create);
    PROGRAMS_MakeComFile("RESCAN.COM", RESCAN_Create);
    PROGRAMS_MakeComFile("INTRO.COM", INTRO_Create);
    PROGRAMS_MakeComFile("BOOT.COM", BOOT_Create);
}
