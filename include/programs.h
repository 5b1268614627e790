// The built-in programs: tiny .COM files on drive Z: whose code makes one
// callback into the host, where the matching Program object runs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "arglist.h"
#include "dos_tables.h"

class Section;

class Program {
public:
    // Builds the view of the current PSP and its argument list: the full
    // program path from the environment and the command tail.
    Program();
    virtual ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    virtual void Run() = 0;

    // Formats (cut to 1023 characters) and writes to DOS handle 1.
    void PrintF(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The whole entry (NAME=value) of a variable into out; false (out empty)
    // when it is not present.
    bool FindEnvEntry(const char* name, std::string& out);
    // The index-th entry (0-based) into out.
    bool GetEnvEntryAt(uint32_t index, std::string& out);
    uint32_t CountEnvEntries();
    // Sets, replaces or (empty value) removes a variable; false when the
    // block has no room, and then nothing is changed.
    bool SetEnvVar(const char* name, const char* value);

    std::string scratch;
    ArgList* args = nullptr;
    DOS_PspView* pspView = nullptr;

private:
    // Start and size in bytes of the environment block (bounded by its
    // memory control block and by 32 KB).
    bool EnvBlock(uint32_t* base, uint32_t* size);
};

// Creates a new program object of its class.
using ProgramCreator = void (*)(Program** out);

// Init function of the main section: the launch callback and CONFIG.COM.
void PROGRAMS_Startup(Section* section);
// Writes text to DOS handle 1. Redirected to a file it gets DOS line ends
// (a line feed not after a carriage return becomes CR LF); the console takes
// the text as it is.
void PROGRAMS_WriteText(const char* text, size_t length);
// Registers a program image on drive Z: under the name.
void PROGRAMS_MakeComFile(const char* name, ProgramCreator creator);
// Handler of the program-start callback.
uint32_t PROGRAMS_LaunchCallback();

// Registers MOUNT.COM, MEM.COM, LOADFIX.COM, RESCAN.COM, INTRO.COM and
// BOOT.COM and their messages (called by the DOS kernel set-up).
void DOS_ProgramsSetup();

void CONFIG_Create(Program** out);
void MOUNT_Create(Program** out);
void MEM_Create(Program** out);
void LOADFIX_Create(Program** out);
void RESCAN_Create(Program** out);
void INTRO_Create(Program** out);
void BOOT_Create(Program** out);
