// Paging unit: translation cache, first-megabyte map, page-table walks and the
// base page-handler operations.
#include "paging.h"

#include "cpu.h"
#include "memory.h"
#include "support.h"

// Keeps one cache entry per linear page: host pointers for reading and writing, the physical page
// and a handler. An unbound entry points at PAGING_InitHandler, whose accessors call FillPage to
// work out the physical page, bind it and then repeat the access. With paging on, that walk may
// run the guest's fault handler and may end with the access dropped. Bound pages are recorded in a
// list with a bitmap beside it, so a flush undoes just those entries. PAGING_Startup must run
// before the cache is used.
PagingState PAGING_State;
InitPageHandler PAGING_InitHandler;
// The full core runs nested inside another core's memory access.
int32_t (*PAGING_FaultStepCore)() = CPU_FullCore;

// ---- PageHandler base operations ----

uint8_t PageHandler::ReadByte(uint32_t address) {
    SYSTEM_Fatal("No byte handler for read from %u", address);
}
uint16_t PageHandler::ReadWord(uint32_t address) {
    // Low byte first: 0x34 at address and 0x12 at address + 1 give 0x1234. Wider accesses are
    // built from the byte ones, so a handler that overrides just ReadByte and WriteByte serves
    // every width.
    return static_cast<uint16_t>(ReadByte(address) | (ReadByte(address + 1) << 8));
}
uint32_t PageHandler::ReadDword(uint32_t address) {
    return static_cast<uint32_t>(ReadByte(address)) | (static_cast<uint32_t>(ReadByte(address + 1)) << 8) |
           (static_cast<uint32_t>(ReadByte(address + 2)) << 16) |
           (static_cast<uint32_t>(ReadByte(address + 3)) << 24);
}
void PageHandler::WriteByte(uint32_t address, uint8_t) {
    SYSTEM_Fatal("No byte handler for write to %u", address);
}
void PageHandler::WriteWord(uint32_t address, uint16_t value) {
    WriteByte(address, static_cast<uint8_t>(value));
    WriteByte(address + 1, static_cast<uint8_t>(value >> 8));
}
void PageHandler::WriteDword(uint32_t address, uint32_t value) {
    WriteByte(address, static_cast<uint8_t>(value));
    WriteByte(address + 1, static_cast<uint8_t>(value >> 8));
    WriteByte(address + 2, static_cast<uint8_t>(value >> 16));
    WriteByte(address + 3, static_cast<uint8_t>(value >> 24));
}
// With no host memory behind the page, PAGING_BindPage stores null in both pointer arrays whatever
// the handler's flags say.
uint8_t* PageHandler::GetHostPage(uint32_t) { return nullptr; }

// ---- The unbound-entry handler ----

// A dropped access (FillPage false) reads 0 and writes nothing.
uint8_t InitPageHandler::ReadByte(uint32_t address) {
    // FillPage has replaced this handler in the page's entry by the time the load is issued again,
    // so the repeat reaches the bound page instead of coming back here.
    return FillPage(address) ? MEM_LoadByte(address) : 0;
}
uint16_t InitPageHandler::ReadWord(uint32_t address) {
    return FillPage(address) ? MEM_LoadWord(address) : 0;
}
uint32_t InitPageHandler::ReadDword(uint32_t address) {
    return FillPage(address) ? MEM_LoadDword(address) : 0;
}
void InitPageHandler::WriteByte(uint32_t address, uint8_t value) {
    if (FillPage(address)) MEM_StoreByte(address, value);
}
void InitPageHandler::WriteWord(uint32_t address, uint16_t value) {
    if (FillPage(address)) MEM_StoreWord(address, value);
}
void InitPageHandler::WriteDword(uint32_t address, uint32_t value) {
    if (FillPage(address)) MEM_StoreDword(address, value);
}

namespace {

constexpr uint32_t PTE_PRESENT = 0x01;
constexpr uint32_t PTE_ACCESSED = 0x20;
constexpr uint32_t PTE_DIRTY = 0x40;

// Tells whether the page stands in the links list, not whether it is bound: PAGING_InvalidatePage
// unbinds a page but leaves its bit set. Page 0x403 is bit 3 of word 32.
bool IsLinked(uint32_t page) { return (PAGING_State.linked[page >> 5] >> (page & 31)) & 1; }

void Unbind(uint32_t page) {
    PAGING_State.read[page] = nullptr;
    PAGING_State.write[page] = nullptr;
    PAGING_State.handler[page] = &PAGING_InitHandler;
}

// Reads a directory or table entry; a missing one is a page fault, after which
// the guest's handler must have made it present. false: the handler returned
// elsewhere and the access is dropped.
bool PresentEntry(uint32_t address, uint32_t entry_address, const char* still_missing, uint32_t& entry) {
    entry = MEM_PhysLoadDword(entry_address);
    if (!(entry & PTE_PRESENT)) {
        if (!PAGING_PageFault(address, entry_address)) return false;
        // The entry is read again because the guest's handler, which has finished by now, changed
        // it in memory and not in this copy.
        entry = MEM_PhysLoadDword(entry_address);
        if (!(entry & PTE_PRESENT)) SYSTEM_Fatal("%s", still_missing);
    }
    // Both bits are set together, for reads as well as writes and at both table levels; the store
    // is skipped when they are already there.
    if ((entry & (PTE_ACCESSED | PTE_DIRTY)) != (PTE_ACCESSED | PTE_DIRTY)) {
        entry |= PTE_ACCESSED | PTE_DIRTY;
        MEM_PhysStoreDwordPresent(entry_address, entry);
    }
    return true;
}

}  // namespace

bool InitPageHandler::FillPage(uint32_t address) {
    // What is left of an abandoned instruction touches no unbound page.
    if (PAGING_State.abandoned) return false;
    const uint32_t page = address >> 12;
    uint32_t phys;
    if (!PAGING_State.enabled) {
        // With paging off, linear equals physical except in the first megabyte, where first_mb can
        // redirect a page.
        phys = page < PAGING_FIRSTMB_PAGES ? PAGING_State.first_mb[page] : page;
    } else {
        // The top ten address bits pick the directory entry and the next ten the table entry.
        // Address 0x00403025 uses directory entry 1 (offset 4) and table entry 3 (offset 0xC).
        const uint32_t dir_entry_address = PAGING_State.dir_address + (address >> 22) * 4;
        uint32_t dir, table;
        if (!PresentEntry(address, dir_entry_address, "Pagefault didn't correct table", dir)) return false;
        const uint32_t table_entry_address = (dir & 0xfffff000u) + (page & 0x3ff) * 4;
        // Each level can fault on its own, so a single access may run the guest's handler twice.
        if (!PresentEntry(address, table_entry_address, "Pagefault didn't correct page", table)) return false;
        phys = table >> 12;
    }
    PAGING_BindPage(page, phys);
    return true;
}

// ---- Cache maintenance ----

void PAGING_BindPage(uint32_t lin_page, uint32_t phys_page) {
    // Both numbers are checked before the first array is indexed with them.
    if (lin_page >= PAGING_PAGES || phys_page >= PAGING_PAGES) SYSTEM_Fatal("Illegal page");
    PageHandler* handler = MEM_HandlerForPage(phys_page);
    if (!IsLinked(lin_page)) {
        // Each page stands in the list once; a full list is flushed and
        // started again.
        if (PAGING_State.link_count >= PAGING_LINKS) PAGING_FlushTlb();
        PAGING_State.links[PAGING_State.link_count++] = lin_page;
        PAGING_State.linked[lin_page >> 5] |= 1u << (lin_page & 31);
    }
    uint8_t* host = handler->GetHostPage(phys_page);
    PAGING_State.phys[lin_page] = phys_page;
    // A null pointer here sends that kind of access through the handler, so a page that is
    // readable but not writeable keeps its fast reads while its writes reach the handler.
    PAGING_State.read[lin_page] = (handler->flags & PFLAG_READABLE) ? host : nullptr;
    PAGING_State.write[lin_page] = (handler->flags & PFLAG_WRITEABLE) ? host : nullptr;
    PAGING_State.handler[lin_page] = handler;
}

void PAGING_FlushTlb() {
    for (uint32_t i = 0; i < PAGING_State.link_count; i++) {
        const uint32_t page = PAGING_State.links[i];
        Unbind(page);
        PAGING_State.linked[page >> 5] &= ~(1u << (page & 31));
    }
    PAGING_State.link_count = 0;
}

// The list entry and its bit stay, so binding the page again adds no duplicate; a later flush
// merely unbinds it once more.
void PAGING_InvalidatePage(uint32_t address) { Unbind(address >> 12); }

// Below the first megabyte the new target is kept in first_mb and survives flushes, taking effect
// at the next fill. Above it the binding lives in the cache alone and is gone once the entry is
// unbound.
void PAGING_RemapPage(uint32_t lin_page, uint32_t phys_page) {
    if (lin_page < PAGING_FIRSTMB_PAGES) {
        PAGING_State.first_mb[lin_page] = phys_page;
        Unbind(lin_page);
    } else {
        PAGING_BindPage(lin_page, phys_page);
    }
}

void PAGING_Startup(Section*) {
    PAGING_State.cr3 = PAGING_State.cr2 = 0;
    PAGING_State.dir_page = PAGING_State.dir_address = 0;
    PAGING_State.enabled = false;
    // Every entry outside the list of bound pages is unbound already, so a
    // later start (a test's or fuzz input's fresh machine) unbinds only those.
    static bool started = false;
    if (started) {
        PAGING_FlushTlb();
    } else {
        for (uint32_t page = 0; page < PAGING_PAGES; page++) Unbind(page);
        started = true;
    }
    for (uint32_t page = 0; page < PAGING_FIRSTMB_PAGES; page++) PAGING_State.first_mb[page] = page;
    PAGING_State.fault_count = 0;
    PAGING_State.abandoned = false;
}

void PAGING_LoadCr3(uint32_t value) {
    PAGING_State.cr3 = value;
    PAGING_State.dir_page = value >> 12;
    PAGING_State.dir_address = value & 0xfffff000u;
    // Entries bound from the old tables are stale now. With paging off the cache does not depend
    // on CR3, and the value just waits for PAGING_SetEnabled.
    if (PAGING_State.enabled) PAGING_FlushTlb();
}

uint32_t PAGING_ReadCr3() { return PAGING_State.cr3; }

void PAGING_SetEnabled(bool on) {
    if (on == PAGING_State.enabled) return;
    PAGING_State.enabled = on;
    if (on) PAGING_LoadCr3(PAGING_State.cr3);
    // Needed when paging goes off, since the entries still hold page-table translations; when it
    // goes on, PAGING_LoadCr3 has already emptied the list.
    PAGING_FlushTlb();
}

bool PAGING_Enabled() { return PAGING_State.enabled; }
