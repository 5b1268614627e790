// Guest memory: physical pages with their handlers and lazily allocated host
// memory, the slow halves of the linear access functions, block copies,
// physical stores, the A20 gate with port 92h and the page-chain allocator.
#include "memory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "config.h"
#include "io.h"
#include "support.h"

namespace {

constexpr uint32_t HOST_PAGE = 4096;
constexpr uint32_t CHUNK_PAGES = 256;  // one host chunk: 1 MB

struct MemoryState {
    uint32_t pages = 0;                   // installed memory in 4 KB pages
    std::vector<PageHandler*> handlers;   // handler of each physical page
    std::vector<uint8_t*> host_pages;     // host memory of each page, null until used
    std::vector<int32_t> links;           // page chains: 0 free, -1 last, n next
    uint32_t lfb_start = 0, lfb_end = 0, lfb_pages = 0;
    uint8_t* lfb_host = nullptr;
    bool a20_enabled = false;
    uint8_t port92 = 0;
    std::vector<uint8_t*> chunks;         // every host chunk allocated
    uint8_t* chunk_next = nullptr;
    uint32_t chunk_left = 0;

    ~MemoryState() {
        for (uint8_t* chunk : chunks) std::free(chunk);
    }
};

MemoryState mem;

uint8_t* TakeHostPage() {
    if (mem.chunk_left == 0) {
        auto* chunk = static_cast<uint8_t*>(std::calloc(CHUNK_PAGES, HOST_PAGE));
        if (!chunk) SYSTEM_Fatal("MEM:Can't allocate host memory");
        mem.chunks.push_back(chunk);
        mem.chunk_next = chunk;
        mem.chunk_left = CHUNK_PAGES;
    }
    uint8_t* page = mem.chunk_next;
    mem.chunk_next += HOST_PAGE;
    mem.chunk_left--;
    return page;
}

// Host memory of an installed page, taken when absent.
uint8_t* HostPage(uint32_t page) {
    uint8_t*& host = mem.host_pages[page];
    if (!host) host = TakeHostPage();
    return host;
}

}  // namespace

RAMPageHandler MEM_RamHandler;
ROMPageHandler MEM_RomHandler;
LFBPageHandler MEM_LfbHandler;
IllegalPageHandler MEM_IllegalHandler;

// ---- Page handlers ----

// Reached only for pages bound without direct host access (a video handler
// deriving from this one, or the window without host memory).
uint8_t RAMPageHandler::ReadByte(uint32_t address) {
    const uint8_t* host = GetHostPage(PAGING_State.phys[address >> 12]);
    return host ? host[address & 0xfff] : 0;
}

void RAMPageHandler::WriteByte(uint32_t address, uint8_t value) {
    uint8_t* host = GetHostPage(PAGING_State.phys[address >> 12]);
    if (host) host[address & 0xfff] = value;
}

uint8_t* RAMPageHandler::GetHostPage(uint32_t phys_page) {
    if (phys_page >= mem.pages) return nullptr;
    return HostPage(phys_page);
}

// A guest may write to ROM or outside memory in a loop: each 4 KB page is
// logged once, and the repeats are counted.
namespace {
LogRepeats rom_writes("MEMORY");
LogRepeats illegal_reads("MEMORY");
LogRepeats illegal_writes("MEMORY");
}  // namespace

void ROMPageHandler::WriteByte(uint32_t address, uint8_t value) {
    LOG_Repeated(rom_writes, address >> 12, "Write %x to rom at %x", value, address);
}
void ROMPageHandler::WriteWord(uint32_t address, uint16_t value) {
    LOG_Repeated(rom_writes, address >> 12, "Write %x to rom at %x", value, address);
}
void ROMPageHandler::WriteDword(uint32_t address, uint32_t value) {
    LOG_Repeated(rom_writes, address >> 12, "Write %x to rom at %x", value, address);
}

uint8_t* LFBPageHandler::GetHostPage(uint32_t phys_page) {
    if (!mem.lfb_host || phys_page < mem.lfb_start || phys_page >= mem.lfb_end) return nullptr;
    return mem.lfb_host + static_cast<size_t>(phys_page - mem.lfb_start) * HOST_PAGE;
}

uint8_t IllegalPageHandler::ReadByte(uint32_t address) {
    LOG_Repeated(illegal_reads, address >> 12, "Illegal read from %x", address);
    return 0;
}
void IllegalPageHandler::WriteByte(uint32_t address, uint8_t) {
    LOG_Repeated(illegal_writes, address >> 12, "Illegal write to %x", address);
}

// ---- Slow halves of the linear access functions ----

uint16_t MEM_LoadWordSlow(uint32_t address) {
    if (address & 1)
        return static_cast<uint16_t>(MEM_LoadByte(address) | (MEM_LoadByte(address + 1) << 8));
    return PAGING_State.handler[address >> 12]->ReadWord(address);
}

uint32_t MEM_LoadDwordSlow(uint32_t address) {
    if (address & 3) {
        return static_cast<uint32_t>(MEM_LoadByte(address)) |
               (static_cast<uint32_t>(MEM_LoadByte(address + 1)) << 8) |
               (static_cast<uint32_t>(MEM_LoadByte(address + 2)) << 16) |
               (static_cast<uint32_t>(MEM_LoadByte(address + 3)) << 24);
    }
    return PAGING_State.handler[address >> 12]->ReadDword(address);
}

void MEM_StoreWordSlow(uint32_t address, uint16_t value) {
    if (address & 1) {
        MEM_StoreByte(address, static_cast<uint8_t>(value));
        MEM_StoreByte(address + 1, static_cast<uint8_t>(value >> 8));
        return;
    }
    PAGING_State.handler[address >> 12]->WriteWord(address, value);
}

void MEM_StoreDwordSlow(uint32_t address, uint32_t value) {
    if (address & 3) {
        MEM_StoreByte(address, static_cast<uint8_t>(value));
        MEM_StoreByte(address + 1, static_cast<uint8_t>(value >> 8));
        MEM_StoreByte(address + 2, static_cast<uint8_t>(value >> 16));
        MEM_StoreByte(address + 3, static_cast<uint8_t>(value >> 24));
        return;
    }
    PAGING_State.handler[address >> 12]->WriteDword(address, value);
}

// ---- Block and string operations ----
// Whole runs within a page go through the host page when the page has one;
// the first byte of an unbound page goes through its handler, which binds it.

void MEM_CopyToHost(uint32_t address, void* buffer, size_t size) {
    auto* out = static_cast<uint8_t*>(buffer);
    while (size) {
        const uint8_t* host = PAGING_State.read[address >> 12];
        if (!host) {
            *out++ = MEM_LoadByte(address++);
            size--;
            continue;
        }
        const size_t n = std::min<size_t>(size, HOST_PAGE - (address & 0xfff));
        std::memcpy(out, host + (address & 0xfff), n);
        out += n;
        address += static_cast<uint32_t>(n);
        size -= n;
    }
}

void MEM_CopyFromHost(uint32_t address, const void* buffer, size_t size) {
    auto* in = static_cast<const uint8_t*>(buffer);
    while (size) {
        uint8_t* host = PAGING_State.write[address >> 12];
        if (!host) {
            MEM_StoreByte(address++, *in++);
            size--;
            continue;
        }
        const size_t n = std::min<size_t>(size, HOST_PAGE - (address & 0xfff));
        std::memcpy(host + (address & 0xfff), in, n);
        in += n;
        address += static_cast<uint32_t>(n);
        size -= n;
    }
}

void MEM_CopyInGuest(uint32_t destination, uint32_t source, size_t size) {
    for (size_t i = 0; i < size; i++) MEM_StoreByte(destination++, MEM_LoadByte(source++));
}

void MEM_StringToHost(uint32_t address, char* buffer, size_t size) {
    size_t i = 0;
    for (; i < size; i++) {
        const uint8_t c = MEM_LoadByte(address + static_cast<uint32_t>(i));
        if (!c) break;
        buffer[i] = static_cast<char>(c);
    }
    buffer[i] = 0;
}

uint32_t MEM_GuestStrLen(uint32_t address) {
    for (uint32_t i = 0; i < 1024; i++)
        if (!MEM_LoadByte(address + i)) return i;
    return 0;
}

// ---- Physical access ----

void MEM_PhysStoreByte(uint32_t address, uint8_t value) {
    const uint32_t page = address >> 12;
    if (page >= mem.pages) return;
    HostPage(page)[address & 0xfff] = value;
}

void MEM_PhysStoreWord(uint32_t address, uint16_t value) {
    MEM_PhysStoreByte(address, static_cast<uint8_t>(value));
    MEM_PhysStoreByte(address + 1, static_cast<uint8_t>(value >> 8));
}

void MEM_PhysStoreDword(uint32_t address, uint32_t value) {
    for (int i = 0; i < 4; i++) MEM_PhysStoreByte(address + i, static_cast<uint8_t>(value >> (8 * i)));
}

// Page-table entries are dword aligned (callers pass aligned addresses), so a
// dword never leaves its page.
uint32_t MEM_PhysLoadDword(uint32_t address) {
    const uint32_t page = address >> 12;
    if (page >= mem.pages) SYSTEM_Fatal("Reading from illegal page");
    const uint8_t* host = mem.host_pages[page];
    if (!host) return 0;  // installed but never touched: zeros
    return LE_ReadDword(host + (address & 0xffc));
}

void MEM_PhysStoreDwordPresent(uint32_t address, uint32_t value) {
    const uint32_t page = address >> 12;
    if (page >= mem.pages) SYSTEM_Fatal("Writing  from illegal page");
    LE_WriteDword(HostPage(page) + (address & 0xffc), value);
}

// ---- Handlers and the window ----

PageHandler* MEM_HandlerForPage(uint32_t page) {
    if (page < mem.pages) return mem.handlers[page];
    if (page >= mem.lfb_start && page < mem.lfb_end) return &MEM_LfbHandler;
    return &MEM_IllegalHandler;
}

void MEM_SetPageHandlers(uint32_t first_page, uint32_t count, PageHandler* handler) {
    for (uint32_t i = 0; i < count && first_page + i < mem.pages && first_page + i >= first_page; i++)
        mem.handlers[first_page + i] = handler;
    PAGING_FlushTlb();  // entries bound to the old handler must not survive
}

void MEM_SetFrameBufferWindow(uint32_t first_page, uint32_t page_count, uint8_t* host_base) {
    mem.lfb_start = first_page;
    mem.lfb_pages = page_count;
    mem.lfb_end = first_page + page_count < first_page ? 0xffffffffu : first_page + page_count;
    mem.lfb_host = host_base;
    PAGING_FlushTlb();
}

uint32_t MEM_PageCount() { return mem.pages; }

// ---- A20 gate ----

bool MEM_GetA20() { return mem.a20_enabled; }

void MEM_SetA20(bool enabled) {
    for (uint32_t i = 0; i < 16; i++) PAGING_RemapPage(0x100 + i, enabled ? 0x100 + i : i);
    mem.a20_enabled = enabled;
}

uint32_t MEM_ReadPort92(uint32_t, uint32_t) {
    return mem.port92 | (mem.a20_enabled ? 2 : 0);
}

void MEM_WritePort92(uint32_t, uint32_t value, uint32_t) {
    if (value & 1) SYSTEM_Fatal("XMS: CPU reset via port 0x92 not supported.");
    mem.port92 = static_cast<uint8_t>(value & ~2u);
    MEM_SetA20((value & 2) != 0);
}

// ---- Page chains ----
// Chains live in pages 110h to pages - 1. Every walk is bounded by the page
// count and stops at a link that leaves that range, so corrupt or hostile
// handles cannot make it loop or leave the table.

namespace {

bool ChainPage(int32_t page) {
    return page >= static_cast<int32_t>(MEM_CHAIN_FIRST_PAGE) && static_cast<uint32_t>(page) < mem.pages;
}

// Last page of a valid chain and its length; false when the handle is none.
bool ChainEnd(int32_t handle, int32_t& last, uint32_t& count) {
    if (!ChainPage(handle) || mem.links[handle] == 0) return false;
    last = handle;
    count = 1;
    while (count < mem.pages) {
        const int32_t next = mem.links[last];
        if (!ChainPage(next) || mem.links[next] == 0) break;
        last = next;
        count++;
    }
    return true;
}

// Frees the chain from page on (stops at the first page that is not in use).
void FreeFrom(int32_t page) {
    for (uint32_t steps = 0; steps < mem.pages && ChainPage(page) && mem.links[page] != 0; steps++) {
        const int32_t next = mem.links[page];
        mem.links[page] = 0;
        page = next;
    }
}

// The shortest free run of at least want pages (an exact fit wins at once;
// the first among equals; the run still open at the end of memory counts as
// well). False when none exists.
bool FindRun(uint32_t want, uint32_t& start, uint32_t& length) {
    uint32_t best_start = 0, best_len = 0;
    uint32_t run_start = 0, run_len = 0;
    for (uint32_t p = MEM_CHAIN_FIRST_PAGE; p < mem.pages; p++) {
        if (mem.links[p] == 0) {
            if (run_len == 0) run_start = p;
            run_len++;
            continue;
        }
        if (run_len == want) {
            start = run_start;
            length = run_len;
            return true;
        }
        if (run_len > want && (best_len == 0 || run_len < best_len)) {
            best_start = run_start;
            best_len = run_len;
        }
        run_len = 0;
    }
    if (run_len >= want && run_len > 0 && (best_len == 0 || run_len < best_len)) {
        best_start = run_start;
        best_len = run_len;
    }
    if (best_len == 0) return false;
    start = best_start;
    length = best_len;
    return true;
}

}  // namespace

uint32_t MEM_FreePageCount() {
    uint32_t count = 0;
    for (uint32_t p = MEM_CHAIN_FIRST_PAGE; p < mem.pages; p++)
        if (mem.links[p] == 0) count++;
    return count;
}

uint32_t MEM_LargestFreeRun() {
    uint32_t best = 0, run = 0;
    for (uint32_t p = MEM_CHAIN_FIRST_PAGE; p < mem.pages; p++) {
        run = mem.links[p] == 0 ? run + 1 : 0;
        best = std::max(best, run);
    }
    return best;
}

int32_t MEM_ChainAlloc(uint32_t pages, bool sequential) {
    if (pages == 0) return 0;
    if (sequential) {
        uint32_t start, length;
        if (!FindRun(pages, start, length)) return 0;
        for (uint32_t i = 0; i + 1 < pages; i++) mem.links[start + i] = static_cast<int32_t>(start + i + 1);
        mem.links[start + pages - 1] = -1;
        return static_cast<int32_t>(start);
    }
    if (MEM_FreePageCount() < pages) return 0;
    int32_t handle = 0, last = 0;
    uint32_t needed = pages;
    while (needed) {
        uint32_t start, length;
        if (!FindRun(1, start, length)) SYSTEM_Fatal("MEM:corruption during allocate");
        const uint32_t take = std::min(needed, length);
        for (uint32_t i = 0; i < take; i++) {
            const int32_t page = static_cast<int32_t>(start + i);
            if (handle == 0)
                handle = page;
            else
                mem.links[last] = page;
            mem.links[page] = -1;
            last = page;
        }
        needed -= take;
    }
    return handle;
}

void MEM_ChainFree(int32_t handle) { FreeFrom(handle); }

bool MEM_ChainResize(int32_t& handle, uint32_t pages, bool sequential) {
    int32_t last;
    uint32_t count;
    if (!ChainEnd(handle, last, count)) {  // no chain
        if (pages == 0) return true;
        // A failure leaves the handle as it was: "no chain", never page 0.
        const int32_t fresh = MEM_ChainAlloc(pages, sequential);
        if (fresh <= 0) return false;
        handle = fresh;
        return true;
    }
    if (pages == 0) {
        MEM_ChainFree(handle);
        handle = -1;
        return true;
    }
    if (count == pages) return true;
    if (count > pages) {
        const int32_t new_last = MEM_ChainNth(handle, pages - 1);
        const int32_t rest = mem.links[new_last];
        mem.links[new_last] = -1;
        FreeFrom(rest);
        return true;
    }
    const uint32_t grow = pages - count;
    if (sequential) {
        const uint32_t first = static_cast<uint32_t>(last) + 1;
        bool in_place = first + grow <= mem.pages && first + grow > first;
        for (uint32_t i = 0; in_place && i < grow; i++)
            if (mem.links[first + i] != 0) in_place = false;
        if (in_place) {
            mem.links[last] = static_cast<int32_t>(first);
            for (uint32_t i = 0; i + 1 < grow; i++) mem.links[first + i] = static_cast<int32_t>(first + i + 1);
            mem.links[first + grow - 1] = -1;
            return true;
        }
        const int32_t moved = MEM_ChainAlloc(pages, true);
        if (moved <= 0) return false;
        // Copy page by page through host memory: the chain's pages are
        // physical, whatever paging does to linear addresses.
        int32_t from = handle;
        for (uint32_t i = 0; i < count; i++) {
            const uint8_t* src = mem.host_pages[from];
            uint8_t* dst = HostPage(static_cast<uint32_t>(moved) + i);
            if (src)
                std::memcpy(dst, src, HOST_PAGE);
            else
                std::memset(dst, 0, HOST_PAGE);
            from = mem.links[from];
        }
        MEM_ChainFree(handle);
        handle = moved;
        return true;
    }
    const int32_t extra = MEM_ChainAlloc(grow, false);
    if (extra <= 0) return false;
    mem.links[last] = extra;
    return true;
}

int32_t MEM_ChainNext(int32_t page) {
    if (page < 0 || static_cast<uint32_t>(page) >= mem.pages) return 0;
    return mem.links[page];
}

int32_t MEM_ChainNth(int32_t handle, uint32_t n) {
    if (!ChainPage(handle) || mem.links[handle] == 0) return 0;
    int32_t page = handle;
    for (uint32_t i = 0; i < n; i++) {
        const int32_t next = mem.links[page];
        if (!ChainPage(next) || mem.links[next] == 0) return 0;
        page = next;
    }
    return page;
}

uint32_t MEM_ChainLength(int32_t handle) {
    int32_t last;
    uint32_t count;
    return ChainEnd(handle, last, count) ? count : 0;
}

// ---- Set-up ----

void MEM_Setup(int32_t memsize) {
    MEM_ReleaseHostChunks(nullptr);
    uint32_t size = static_cast<uint32_t>(memsize);
    if (size == 0) size = 1;
    if (size > MEM_MAX_MB) {
        LOG_Line("Maximum memory size is %d MB", static_cast<int>(MEM_MAX_MB));
        size = MEM_MAX_MB;
    }
    mem.pages = size * 256;
    mem.handlers.assign(mem.pages, &MEM_RamHandler);
    mem.host_pages.assign(mem.pages, nullptr);
    mem.links.assign(mem.pages, 0);
    mem.lfb_start = mem.lfb_end = mem.lfb_pages = 0;
    mem.lfb_host = nullptr;
    mem.port92 = 0;
    for (uint32_t p = 0xc0; p < 0xc8; p++) mem.handlers[p] = &MEM_RomHandler;
    for (uint32_t p = 0xf0; p < 0x100; p++) mem.handlers[p] = &MEM_RomHandler;
    PAGING_FlushTlb();
    MEM_SetA20(false);
}

void MEM_Init(Section* section) {
    auto* props = static_cast<Section_prop*>(section);
    MEM_Setup(props->GetInt("memsize"));
    IO_InstallReader(0x92, MEM_ReadPort92, IO_MB);
    IO_InstallWriter(0x92, MEM_WritePort92, IO_MB);
    section->AddDestroyFunction(MEM_ReleaseHostChunks);
}

void MEM_ReleaseHostChunks(Section*) {
    for (uint8_t* chunk : mem.chunks) std::free(chunk);
    mem.chunks.clear();
    mem.chunk_next = nullptr;
    mem.chunk_left = 0;
    std::fill(mem.host_pages.begin(), mem.host_pages.end(), nullptr);
    PAGING_FlushTlb();
}
