// The built-in program framework: the program images on drive Z:, the
// launch callback that runs the host side of a program, the environment
// access of a program, and the configuration tool CONFIG.COM.
#include "programs.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <string>

#include "byteorder.h"
#include "callback.h"
#include "config.h"
#include "dos.h"
#include "memory.h"
#include "messages.h"
#include "support.h"

namespace {

// The 19-byte stub plus the 4-byte creator index: 19 + 4 = 23.
constexpr uint32_t IMAGE_SIZE = 23;
// Offset just past the stub. PROGRAMS_MakeComFile writes the index here and
// PROGRAMS_LaunchCallback reads it back from the loaded image, so stub length and offset must
// change together.
constexpr uint32_t CREATOR_OFFSET = 0x13;
// Longest environment entry read, terminator excluded.
constexpr uint32_t ENV_ENTRY_MAX = 1023;
constexpr uint32_t ENV_LIMIT = 0x8000;

// Template copied into every image. The zero word at 0x0c is a placeholder that
// PROGRAMS_MakeComFile overwrites with the callback number.
const uint8_t stub_code[19] = {0xbc, 0x00, 0x04, 0xbb, 0x40, 0x00, 0xb4, 0x4a, 0xcd, 0x21,
                               0xfe, 0x38, 0x00, 0x00, 0xb8, 0x00, 0x4c, 0xcd, 0x21};

// Must be set by PROGRAMS_Startup before an image is built, because its value is copied into the
// image.
uint32_t launch_callback = 0;
// Creators by the index each image carries; images are never removed.
std::vector<ProgramCreator> creators;

// Reads a zero-terminated string, keeping at most max characters, from
// [base+offset, base+end); answers the offset after its terminator, or end
// when the block ends first.
uint32_t ReadEnvString(uint32_t base, uint32_t offset, uint32_t end, std::string& out,
                       uint32_t max = ENV_ENTRY_MAX) {
    out.clear();
    while (offset < end) {
        uint8_t c = MEM_LoadByte(base + offset++);
        if (c == 0) return offset;
        // Characters past max are dropped, but the scan goes on to the terminator, so the returned
        // offset still lands on the next entry.
        if (out.size() < max) out.push_back(static_cast<char>(c));
    }
    return end;
}

// The length test makes the match exact: "PATH=C:\" fits "path", but not "PAT", since '=' stands
// at 4 and the name has 3 characters.
bool NameMatches(const std::string& entry, const char* name) {
    size_t eq = entry.find('=');
    if (eq == std::string::npos) return false;
    size_t len = std::strlen(name);
    return eq == len && StrPrefixNoCase(entry.c_str(), name);
}

class CONFIG : public Program {
public:
    void Run() override;
};

void CONFIG::Run() {
    std::string name;
    // -writeconf wins when both options are given, as -writelang is then not looked up.
    bool conf = args->GetStringOption("-writeconf", name, true);
    if (!conf && !args->GetStringOption("-writelang", name, true)) {
        PrintF("%s", MSG_Lookup("PROGRAM_CONFIG_USAGE"));
        return;
    }
    // Creates or empties the file, so an unwritable path is reported before a writer is called.
    FILE* test = std::fopen(name.c_str(), "wb+");
    if (!test) {
        PrintF(MSG_Lookup("PROGRAM_CONFIG_FILE_ERROR"), name.c_str());
        return;
    }
    std::fclose(test);
    if (conf) {
        if (CONFIG_Instance) CONFIG_Instance->WriteFile(name.c_str());
    } else {
        MSG_SaveFile(name.c_str());
    }
    // The name is a host path, relative to the host's current directory: say
    // where the file went.
    char* full = realpath(name.c_str(), nullptr);
    // realpath answers null on failure, in which case the name as typed is shown; free accepts
    // that null.
    PrintF(MSG_Lookup("PROGRAM_CONFIG_WRITTEN"), full ? full : name.c_str());
    std::free(full);
}

}  // namespace

// ---- Program ----

Program::Program() {
    // Has to come first: EnvBlock and the tail copy below both read through pspView.
    pspView = new DOS_PspView(DOS_State.current_psp);
    std::string path;
    uint32_t base = 0, size = 0;
    if (EnvBlock(&base, &size)) {
        uint32_t offset = 0;
        std::string entry;
        for (;;) {
            offset = ReadEnvString(base, offset, size, entry);
            if (entry.empty() || offset >= size) break;
        }
        // The program path follows the empty string's terminator and the
        // count word.
        if (entry.empty() && offset + 2 < size) {
            // With "A=1" as sole variable, its terminator is at 3 and the empty string's at 4, so
            // offset is 5, the count word takes 5 and 6, and the path starts at 7.
            ReadEnvString(base, offset + 2, size, path);
            if (path.size() > 255) path.resize(255);
        }
    }
    uint8_t tail[128];
    MEM_CopyToHost(pspView->linear + 0x80, tail, sizeof(tail));
    // The tail is a length byte followed by text. Clamping to 126 keeps the read inside the
    // 128-byte copy even when the guest left a length of 0xff.
    uint32_t n = tail[0] <= 126 ? tail[0] : 126;
    std::string text(reinterpret_cast<const char*>(tail + 1), n);
    size_t nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    args = new ArgList(path.c_str(), text.c_str());
}

Program::~Program() {
    delete args;
    delete pspView;
}

// Finds the environment through the PSP and takes its size from the memory control block one
// paragraph below. Segment 0x1234 has its block at 0x12330 and the size word at 0x12333; 0x20
// paragraphs there give 512 bytes. The outputs stay untouched when the segment is 0.
bool Program::EnvBlock(uint32_t* base, uint32_t* size) {
    uint16_t segment = MEM_LoadWord(pspView->linear + 0x2c);
    if (segment == 0) return false;
    uint32_t paragraphs = MEM_LoadWord((static_cast<uint32_t>(segment - 1) << 4) + 3);
    uint32_t bytes = paragraphs * 16;
    if (bytes > ENV_LIMIT) bytes = ENV_LIMIT;
    *base = static_cast<uint32_t>(segment) << 4;
    *size = bytes;
    return bytes > 0;
}

void Program::PrintF(const char* format, ...) {
    char buffer[1024];
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(buffer, sizeof(buffer), format, ap);
    va_end(ap);
    if (n < 0) return;
    // vsnprintf answers the untruncated length, so a result of 1500 is brought down to the 1023
    // characters the buffer holds.
    uint32_t len = static_cast<uint32_t>(n) < sizeof(buffer) ? static_cast<uint32_t>(n) : sizeof(buffer) - 1;
    PROGRAMS_WriteText(buffer, len);
}

namespace {

// DOS write counts are 16 bits wide, so long text goes out in pieces of at most 32768 bytes. A
// short write, such as on a full disk, ends the output.
void WriteAll(const char* text, size_t length) {
    while (length) {
        uint16_t n = static_cast<uint16_t>(length > 0x8000 ? 0x8000 : length);
        uint16_t asked = n;
        DOS_HandleWrite(1, reinterpret_cast<uint8_t*>(const_cast<char*>(text)), &n);
        if (n != asked || n == 0) break;
        text += n;
        length -= n;
    }
}

}  // namespace

void PROGRAMS_WriteText(const char* text, size_t length) {
    const uint8_t index = DOS_HandleIndex(1);
    // The 0xff test must precede the table access, since that value means handle 1 has no open
    // file.
    if (index == 0xff || DOS_OpenFileTable[index]->IsDevice()) {
        WriteAll(text, length);
        return;
    }
    std::string lines;
    lines.reserve(length + length / 8);
    for (size_t i = 0; i < length; ++i) {
        // Output redirected to a file gets DOS line ends: "a\nb" becomes "a\r\nb", while an
        // existing "\r\n" is left alone.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) lines += '\r';
        lines += text[i];
    }
    WriteAll(lines.data(), lines.size());
}

bool Program::FindEnvEntry(const char* name, std::string& out) {
    out.clear();
    // An empty name has length 0 and could otherwise match an entry that begins with '='.
    if (!name || !*name) return false;
    uint32_t base, size;
    if (!EnvBlock(&base, &size)) return false;
    uint32_t offset = 0;
    std::string entry;
    while (offset < size) {
        offset = ReadEnvString(base, offset, size, entry);
        if (entry.empty()) break;
        if (NameMatches(entry, name)) {
            out = entry;
            return true;
        }
    }
    return false;
}

// The index counts from 0 in block order, so valid values run up to CountEnvEntries() - 1; beyond
// that out stays empty.
bool Program::GetEnvEntryAt(uint32_t index, std::string& out) {
    out.clear();
    uint32_t base, size;
    if (!EnvBlock(&base, &size)) return false;
    uint32_t offset = 0;
    std::string entry;
    for (uint32_t i = 0; offset < size; i++) {
        offset = ReadEnvString(base, offset, size, entry);
        if (entry.empty()) break;
        if (i == index) {
            out = entry;
            return true;
        }
    }
    return false;
}

uint32_t Program::CountEnvEntries() {
    uint32_t base, size;
    if (!EnvBlock(&base, &size)) return 0;
    uint32_t offset = 0, count = 0;
    std::string entry;
    while (offset < size) {
        offset = ReadEnvString(base, offset, size, entry);
        if (entry.empty()) break;
        count++;
    }
    return count;
}

// Collects the surviving entries in host memory, appends the new one and writes the block back
// from its start. A null or empty value just removes the variable.
bool Program::SetEnvVar(const char* name, const char* value) {
    uint32_t base, size;
    if (!EnvBlock(&base, &size)) return false;
    std::vector<std::string> kept;
    uint32_t offset = 0;
    std::string entry;
    while (offset < size) {
        // Entries are moved whole, whatever their length.
        offset = ReadEnvString(base, offset, size, entry, ENV_LIMIT);
        if (entry.empty()) break;
        if (entry.find('=') == std::string::npos || NameMatches(entry, name)) continue;
        kept.push_back(entry);
    }
    if (value && *value) {
        std::string added = name;
        for (char& c : added)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        added += '=';
        added += value;
        kept.push_back(added);
    }
    // Starts at 4 for the closing dword. "A=1" and "B=22" need 4 + 4 + 5 = 13 bytes. The check
    // comes before the first write, so a failed call leaves the block as it was.
    uint32_t needed = 4;
    for (const std::string& e : kept) needed += static_cast<uint32_t>(e.size()) + 1;
    if (needed > size) return false;
    uint32_t write = 0;
    for (const std::string& e : kept) {
        MEM_CopyFromHost(base + write, e.c_str(), e.size() + 1);
        write += static_cast<uint32_t>(e.size()) + 1;
    }
    // Supplies the empty string that ends the list, a zero count word and an empty program path,
    // replacing what followed the old entries.
    MEM_StoreDword(base + write, 0);
    return true;
}

// ---- Images and the launch callback ----

void PROGRAMS_MakeComFile(const char* name, ProgramCreator creator) {
    uint8_t* image = new uint8_t[IMAGE_SIZE];
    std::memcpy(image, stub_code, sizeof(stub_code));
    LE_WriteWord(image + 0x0c, static_cast<uint16_t>(launch_callback));
    creators.push_back(creator);
    // The index is the position of the creator just pushed, so the push has to come first.
    LE_WriteDword(image + CREATOR_OFFSET, static_cast<uint32_t>(creators.size() - 1));
    ZDRIVE_RegisterFile(name, image, IMAGE_SIZE);
}

uint32_t PROGRAMS_LaunchCallback() {
    // A COM image is loaded at offset 0x100 of its PSP segment: PSP 0x0200 puts the index at
    // 0x2000 + 0x100 + 0x13 = 0x2113.
    uint32_t linear = (static_cast<uint32_t>(DOS_State.current_psp) << 4) + 0x100 + CREATOR_OFFSET;
    uint32_t index = MEM_LoadDword(linear);
    // Any guest can jump to the callback opcode: only an index of a
    // registered creator starts a program.
    if (index >= creators.size()) return 0;
    Program* program = nullptr;
    creators[index](&program);
    if (!program) return 0;
    try {
        program->Run();
    } catch (...) {
        // Frees the program before passing on an exception of whatever type leaves Run.
        delete program;
        throw;
    }
    delete program;
    return 0;
}

void CONFIG_Create(Program** out) { *out = new CONFIG(); }

void PROGRAMS_Startup(Section*) {
    // Restarts the numbering at 0. The callback is then allocated before CONFIG.COM is built,
    // because the image embeds its number.
    creators.clear();
    launch_callback = CALLBACK_AllocateHandler();
    CALLBACK_Setup(launch_callback, PROGRAMS_LaunchCallback, CB_RETF, nullptr);
    PROGRAMS_MakeComFile("CONFIG.COM", CONFIG_Create);
    MSG_AddDefault("PROGRAM_CONFIG_FILE_ERROR", "Can't open file %s\n");
    MSG_AddDefault("PROGRAM_CONFIG_WRITTEN", "Wrote %s\n");
    MSG_AddDefault("PROGRAM_CONFIG_USAGE",
                   "Config tool:\nUse -writeconf filename to write the current config.\n"
                   "Use -writelang filename to write the current language strings.\n");
}
