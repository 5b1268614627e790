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
    uint8_t copy_buffer[65536];
};
extern DOS_KernelState DOS_State;

inline uint32_t DOS_RealToLinear(uint32_t far_pointer) {
    return ((far_pointer >> 16) << 4) + (far_pointer & 0xffff);
}
inline uint32_t DOS_MakeFar(uint16_t segment, uint16_t offset) {
    return (static_cast<uint32_t>(segment) << 16) | offset;
}

void DOS_StoreError(uint16_t code);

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

// ---- FCB file names ----
// Parses text into the drive, name and extension of the FCB at
// segment:offset (AH=29h; flags as AL); answers 00h, 01h (wildcards) or FFh
// (no such drive) and the number of characters used.
uint8_t DOS_FcbParseName(uint16_t segment, uint16_t offset, uint8_t flags, const char* text, uint8_t* consumed);
uint8_t DOS_FcbParseNameLong(uint16_t segment, uint16_t offset, uint8_t flags, const char* text, size_t* consumed);

// ---- IOCTL, multiplex, INT 2Ah ----
// INT 21h AH=44h; false: AX := last error, carry set.
bool DOS_IoctlHandler();
// A member of the INT 2Fh chain: true when it handled the request.
typedef bool (*DOS_MultiplexHandler)();
void DOS_MultiplexAddHandler(DOS_MultiplexHandler handler);
void DOS_MultiplexSetup();
uint32_t DOS_Int2FHandler();
uint32_t DOS_Int2AHandler();
