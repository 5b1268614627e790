// Guest memory: 1-64 MB of 4 KB physical pages, each served by a PageHandler
// (RAM, ROM, the linear-frame-buffer window, video memory, or nothing), the
// little-endian access functions by linear address (through the translation
// cache of paging.h, so they honour paging and the A20 gate), physical stores
// for ROM and table set-up, block copies, the A20 gate with port 92h and the
// page chains of XMS and EMS.
//
// Memory map: pages 00h-BFh RAM (A0h-BFh later video memory), C0h-C7h ROM
// (video BIOS), C8h-CCh ROM (callback stubs, set by CALLBACK_Init), CDh-EFh
// RAM, F0h-FFh ROM (system BIOS), 100h on RAM. ROM is written with the
// MEM_PhysStore* functions; guest stores to it are logged and dropped.
#pragma once
#include <cstddef>
#include <cstdint>

#include "byteorder.h"
#include "paging.h"

class Section;

// ---- Page handlers of guest memory ----
class RAMPageHandler : public PageHandler {
public:
    RAMPageHandler() : PageHandler(PFLAG_READABLE | PFLAG_WRITEABLE) {}
    explicit RAMPageHandler(uint32_t handler_flags) : PageHandler(handler_flags) {}
    uint8_t ReadByte(uint32_t address) override;
    void WriteByte(uint32_t address, uint8_t value) override;
    // The page's host memory, taken zero-filled on first use; null beyond
    // installed memory.
    uint8_t* GetHostPage(uint32_t phys_page) override;
};

class ROMPageHandler : public RAMPageHandler {
public:
    ROMPageHandler() : RAMPageHandler(PFLAG_READABLE | PFLAG_ROM) {}
    // Logged ("Write %x to rom at %x"); memory does not change.
    void WriteByte(uint32_t address, uint8_t value) override;
    void WriteWord(uint32_t address, uint16_t value) override;
    void WriteDword(uint32_t address, uint32_t value) override;
};

class LFBPageHandler : public RAMPageHandler {
public:
    LFBPageHandler() : RAMPageHandler(PFLAG_READABLE | PFLAG_WRITEABLE | PFLAG_NOCODE) {}
    // Host memory of the frame-buffer window: lfb_host + (page - lfb_start) x 4096.
    uint8_t* GetHostPage(uint32_t phys_page) override;
};

class IllegalPageHandler : public PageHandler {
public:
    IllegalPageHandler() : PageHandler(PFLAG_NOCODE | PFLAG_INIT) {}
    uint8_t ReadByte(uint32_t address) override;                // logged, 0
    void WriteByte(uint32_t address, uint8_t value) override;   // logged, dropped
};

extern RAMPageHandler MEM_RamHandler;
extern ROMPageHandler MEM_RomHandler;
extern LFBPageHandler MEM_LfbHandler;
extern IllegalPageHandler MEM_IllegalHandler;

constexpr uint32_t MEM_MAX_MB = 64;
constexpr uint32_t MEM_CHAIN_FIRST_PAGE = 0x110;  // page chains start at 1 MB + 64 KB

// ---- Linear-address access (little-endian on every host) ----
// The common case is one cache lookup and a host load or store; misses and
// pages without direct host memory go to the page's handler. A word or dword
// that crosses a page is split into bytes, each through its own page.

uint16_t MEM_LoadWordSlow(uint32_t address);
uint32_t MEM_LoadDwordSlow(uint32_t address);
void MEM_StoreWordSlow(uint32_t address, uint16_t value);
void MEM_StoreDwordSlow(uint32_t address, uint32_t value);

inline uint8_t MEM_LoadByte(uint32_t address) {
    const uint8_t* host = PAGING_State.read[address >> 12];
    if (host) return host[address & 0xfff];
    return PAGING_State.handler[address >> 12]->ReadByte(address);
}
inline uint16_t MEM_LoadWord(uint32_t address) {
    const uint8_t* host = PAGING_State.read[address >> 12];
    if (host && (address & 0xfff) <= 0xffe) return LE_ReadWord(host + (address & 0xfff));
    return MEM_LoadWordSlow(address);
}
inline uint32_t MEM_LoadDword(uint32_t address) {
    const uint8_t* host = PAGING_State.read[address >> 12];
    if (host && (address & 0xfff) <= 0xffc) return LE_ReadDword(host + (address & 0xfff));
    return MEM_LoadDwordSlow(address);
}
inline void MEM_StoreByte(uint32_t address, uint8_t value) {
    uint8_t* host = PAGING_State.write[address >> 12];
    if (host) {
        host[address & 0xfff] = value;
        return;
    }
    PAGING_State.handler[address >> 12]->WriteByte(address, value);
}
inline void MEM_StoreWord(uint32_t address, uint16_t value) {
    uint8_t* host = PAGING_State.write[address >> 12];
    if (host && (address & 0xfff) <= 0xffe) {
        LE_WriteWord(host + (address & 0xfff), value);
        return;
    }
    MEM_StoreWordSlow(address, value);
}
inline void MEM_StoreDword(uint32_t address, uint32_t value) {
    uint8_t* host = PAGING_State.write[address >> 12];
    if (host && (address & 0xfff) <= 0xffc) {
        LE_WriteDword(host + (address & 0xfff), value);
        return;
    }
    MEM_StoreDwordSlow(address, value);
}

// ---- Block and string operations (linear addresses) ----
void MEM_CopyToHost(uint32_t address, void* buffer, size_t size);
void MEM_CopyFromHost(uint32_t address, const void* buffer, size_t size);
// Guest to guest, ascending addresses one byte at a time (a destination just
// above the source repeats the pattern).
void MEM_CopyInGuest(uint32_t destination, uint32_t source, size_t size);
// Up to size characters, stopping before a zero byte, then a terminator: the
// buffer must hold size + 1 bytes.
void MEM_StringToHost(uint32_t address, char* buffer, size_t size);
// Length of the zero-terminated guest string; 0 when none of the first 1024
// bytes is zero.
uint32_t MEM_GuestStrLen(uint32_t address);

// ---- Physical access (no paging, no handlers) ----
// Stores into the page's host memory (taken when absent), ROM pages included.
// Addresses at or beyond installed memory are ignored.
void MEM_PhysStoreByte(uint32_t address, uint8_t value);
void MEM_PhysStoreWord(uint32_t address, uint16_t value);
void MEM_PhysStoreDword(uint32_t address, uint32_t value);
// Page-table reads and writes. A page at or beyond installed memory is fatal;
// a page never touched reads as zeros.
uint32_t MEM_PhysLoadDword(uint32_t address);
void MEM_PhysStoreDwordPresent(uint32_t address, uint32_t value);

// ---- Page handlers and the frame-buffer window ----
// handlers[page] for installed pages, the LFB handler inside the window, else
// the illegal-page handler.
PageHandler* MEM_HandlerForPage(uint32_t page);
// Installs a handler for count installed pages (pages beyond memory are
// skipped) and clears the translation cache.
void MEM_SetPageHandlers(uint32_t first_page, uint32_t count, PageHandler* handler);
// Sets the window (first page, page count, host memory of its first page) and
// clears the translation cache.
void MEM_SetFrameBufferWindow(uint32_t first_page, uint32_t page_count, uint8_t* host_base);
uint32_t MEM_PageCount();

// ---- A20 gate and port 92h ----
bool MEM_GetA20();
void MEM_SetA20(bool enabled);
uint32_t MEM_ReadPort92(uint32_t port, uint32_t width);
void MEM_WritePort92(uint32_t port, uint32_t value, uint32_t width);

// ---- Page chains (XMS, EMS) ----
// A handle is the number of a chain's first page (110h or above); every value
// <= 0 means "no chain". Links: 0 free, -1 last page, n > 0 next page.
uint32_t MEM_FreePageCount();
uint32_t MEM_LargestFreeRun();
int32_t MEM_ChainAlloc(uint32_t pages, bool sequential);  // handle, or 0
void MEM_ChainFree(int32_t handle);
bool MEM_ChainResize(int32_t& handle, uint32_t pages, bool sequential);
int32_t MEM_ChainNext(int32_t page);           // the link; 0 for a page outside memory
int32_t MEM_ChainNth(int32_t handle, uint32_t n);  // page n links on; 0 when the chain is shorter
uint32_t MEM_ChainLength(int32_t handle);

// ---- Set-up ----
// Init function of the main section: key "memsize" (MB), port 92h, destroy
// function MEM_ReleaseHostChunks.
void MEM_Init(Section* section);
// The memory part of MEM_Init for a given size in MB (0 gives 1, above 64
// gives 64): page tables, ROM pages, A20 off. No port, no destroy function.
void MEM_Setup(int32_t memsize);
void MEM_ReleaseHostChunks(Section* section);
