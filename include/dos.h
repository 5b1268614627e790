// The DOS kernel: its state, error codes, set-up, the interrupt handlers,
// memory control blocks and program loading.
#pragma once
#include <cstddef>
#include <cstdint>

#include "dos_drives.h"
#include "dos_files.h"
#include "dos_tables.h"

class Section;

// DOS error codes stored by the kernel and the drives.
enum : uint16_t {
    DOSERR_FUNCTION_NUMBER_INVALID = 1,
    DOSERR_FILE_NOT_FOUND = 2,
    DOSERR_PATH_NOT_FOUND = 3,
    DOSERR_TOO_MANY_OPEN_FILES = 4,
    DOSERR_ACCESS_DENIED = 5,
    DOSERR_INVALID_HANDLE = 6,
    DOSERR_MCB_DESTROYED = 7,
    DOSERR_INSUFFICIENT_MEMORY = 8,
    DOSERR_MB_ADDRESS_INVALID = 9,
    DOSERR_ENVIRONMENT_INVALID = 10,
    DOSERR_INVALID_DRIVE = 15,
    DOSERR_NOT_SAME_DEVICE = 0x11,
    DOSERR_NO_MORE_FILES = 18,
};

struct DOS_KernelState {
    uint16_t year;
    uint8_t month;
    uint8_t day;
    uint8_t version_major;
    uint8_t version_minor;
    uint8_t revision;
    uint16_t first_mcb;
    uint16_t last_error;
    uint16_t current_psp;
    uint32_t dta;  // segment << 16 | offset
    uint8_t return_code;
    uint8_t return_mode;
    uint8_t current_drive;
    bool verify;
    bool break_flag;
    bool echo;
    uint32_t indos_pointer;
    uint32_t media_id_table;
    uint32_t temp_dta;
    uint16_t break_sp;  // the caller's SP at the ctrl-C that runs INT 23h
    uint8_t copy_buffer[65536];
};
extern DOS_KernelState DOS_State;

// Return modes (AH of AH=4Dh).
constexpr uint8_t DOS_RETURN_NORMAL = 0;
constexpr uint8_t DOS_RETURN_BREAK = 1;  // ended by ctrl-C
constexpr uint8_t DOS_RETURN_RESIDENT = 3;

inline uint32_t DOS_RealToLinear(uint32_t far_pointer) {
    return ((far_pointer >> 16) << 4) + (far_pointer & 0xffff);
}
inline uint32_t DOS_MakeFar(uint16_t segment, uint16_t offset) {
    return (static_cast<uint32_t>(segment) << 16) | offset;
}

void DOS_StoreError(uint16_t code);

// The time of day of a BIOS tick count, as INT 21h AH=2Ch answers it.
struct DOS_ClockTime {
    uint32_t hours, minutes, seconds, hundredths;
};
DOS_ClockTime DOS_TimeFromTicks(uint32_t ticks);

// Set-up and teardown of section "dos".
void DOS_KernelSetup(Section* section);
// Registers the built-in programs on drive Z:; defined by the program
// framework and called by DOS_KernelSetup when it is part of the build.
void DOS_ProgramsSetup();

// Interrupt handlers (callback functions, 0 = continue).
uint32_t DOS_Int20Handler();
uint32_t DOS_Int21Handler();
uint32_t DOS_Int25Handler();
uint32_t DOS_Int26Handler();
uint32_t DOS_Int27Handler();
uint32_t DOS_Int23Handler();
uint32_t DOS_Int28Handler();
uint32_t DOS_Int29Handler();
uint32_t DOS_CaseMapHandler();
// Callback number of the case-map routine (its far pointer is handed out in
// the country information).
extern uint32_t DOS_CaseMapCallback;

// Standard-input readiness of the current PSP's handle 0.
bool DOS_StdinReady();

// ---- Memory control blocks ----
void DOS_MemSetup();
bool DOS_MemAllocate(uint16_t* segment, uint16_t* paragraphs);
bool DOS_MemResize(uint16_t segment, uint16_t* paragraphs);
bool DOS_MemFree(uint16_t segment);
void DOS_MemFreeOwner(uint16_t psp);
// False (error 7) when the chain is broken.
bool DOS_MemMergeFree();
uint16_t DOS_MemGetStrategy();
void DOS_MemSetStrategy(uint16_t strategy);

// ---- Programs ----
enum : uint8_t { DOS_EXEC_LOADEXECUTE = 0, DOS_EXEC_LOAD = 1, DOS_EXEC_OVERLAY = 3 };
bool DOS_ProgramExec(const char* name, uint32_t block, uint8_t mode);
bool DOS_ProcessTerminate(bool keep_memory);
bool DOS_EnvironmentBuild(const char* name, uint16_t* segment);
void DOS_PspPrepare(uint16_t psp, uint16_t size, uint16_t environment);
void DOS_PspNew(uint16_t segment, uint16_t size);
void DOS_PspChild(uint16_t segment, uint16_t size);
void DOS_FramePush();
void DOS_FramePop();
// Called when a PSP's process ends: gives back its enlarged handle table.
void DOS_PspReleaseHandleTable(uint16_t psp);

// ---- FCB services ----
// Every call takes the FCB at segment:offset (normal or extended). The
// file operations answer true (AL 00h) or false (AL FFh); an FCB whose 11
// name bytes are not a valid FCB name fails. An open FCB holds a handle of
// the current PSP of its own.
bool DOS_FcbOpen(uint16_t segment, uint16_t offset);
bool DOS_FcbCreate(uint16_t segment, uint16_t offset);
bool DOS_FcbClose(uint16_t segment, uint16_t offset);
// The found entry goes to the DTA as an FCB of the search FCB's kind.
bool DOS_FcbSearchFirst(uint16_t segment, uint16_t offset);
bool DOS_FcbSearchNext(uint16_t segment, uint16_t offset);
// Every file matching the name ('?' wildcards); false when none matched.
bool DOS_FcbDelete(uint16_t segment, uint16_t offset);
// New name at offset 11h of the normal part; a '?' there keeps the old
// name's character. Every matching file; false when none matched or one
// could not be renamed.
bool DOS_FcbRename(uint16_t segment, uint16_t offset);
bool DOS_FcbFileSize(uint16_t segment, uint16_t offset);
void DOS_FcbSetRandom(uint16_t segment, uint16_t offset);


// Record results: complete, none (end of file or error), none because the
// transfer would run past the end of the DTA's segment, partial (reads).
enum : uint8_t { FCB_SUCCESS = 0, FCB_NO_DATA = 1, FCB_SEGMENT_WRAP = 2, FCB_PARTIAL = 3 };
// Record k of the DTA at the current block and record, which advance.
uint8_t DOS_FcbReadRecord(uint16_t segment, uint16_t offset, uint16_t k);
uint8_t DOS_FcbWriteRecord(uint16_t segment, uint16_t offset, uint16_t k);
// *count records from the random record on; *count becomes the number of
// records transferred (a partial one included). With restore, block and
// record go back to where the random record put them; without, the random
// record moves past the records transferred.
uint8_t DOS_FcbReadRandom(uint16_t segment, uint16_t offset, uint16_t* count, bool restore);
uint8_t DOS_FcbWriteRandom(uint16_t segment, uint16_t offset, uint16_t* count, bool restore);

// Parses text into the drive, name and extension of the FCB at
// segment:offset (AH=29h; flags as AL); answers 00h, 01h (wildcards) or FFh
// (no such drive) and the number of characters used.
uint8_t DOS_FcbParseName(uint16_t segment, uint16_t offset, uint8_t flags, const char* text, uint8_t* consumed);
uint8_t DOS_FcbParseNameLong(uint16_t segment, uint16_t offset, uint8_t flags, const char* text, size_t* consumed);
// A found name ("NAME.EXT") as 8 name and 3 extension characters padded
// with spaces, each zero-terminated.
void DOS_FcbSplitName(const char* name, char* name8, char* ext3);
bool DOS_FcbNameCharValid(unsigned char c);

// ---- IOCTL, multiplex, INT 2Ah ----
// INT 21h AH=44h; false: AX := last error, carry set.
bool DOS_IoctlHandler();
// A member of the INT 2Fh chain: true when it handled the request.
typedef bool (*DOS_MultiplexHandler)();
void DOS_MultiplexAddHandler(DOS_MultiplexHandler handler);
void DOS_MultiplexSetup();
uint32_t DOS_Int2FHandler();
uint32_t DOS_Int2AHandler();
