// The expanded-memory manager: INT 67h, the page frame at E000h, handles of
// 16 KB pages kept as page chains, the detection device and INT 4Bh.
#include "ems.h"

#include <algorithm>
#include <cstring>

#include "bios.h"
#include "callback.h"
#include "config.h"
#include "cpu.h"
#include "dos.h"
#include "dos_tables.h"
#include "memory.h"
#include "paging.h"
#include "support.h"

// Serves INT 67h by keeping each handle's memory as a chain of 4 KB pages and pointing the linear
// pages of the page frame at them. INT67_Handler picks the operation from AH, takes arguments from
// registers or guest memory, and returns the status in AH. EMS_PageFrameMap records what each
// frame page should show, while the paging layer holds the mapping in force. A change to the
// records alone therefore does nothing until the mappings are applied and the TLB is flushed.
EMS_Handle EMS_HandleTable[EMS_HANDLES];
EMS_Mapping EMS_PageFrameMap[EMS_FRAME_PAGES];

namespace {

// 16384 / 4096 = 4, the factor between the page numbers a guest uses and the memory manager's
// pages.
constexpr uint32_t CHAIN_PAGES_PER_EMS_PAGE = EMS_PAGE_SIZE / 4096;
constexpr uint32_t MAP_IMAGE_SIZE = EMS_FRAME_PAGES * 4;  // AH=4Eh: {handle, page} per frame page
// Exclusive limit for the conventional side of a move: a range may end exactly here.
constexpr uint32_t CONVENTIONAL_END = 0x100000;
constexpr uint32_t PIECE = 4096;  // moves go through the host a page at a time

constexpr EMS_Mapping UNMAPPED = {EMS_NONE, EMS_NONE};

// EMS_NONE in pages is the only mark of a free record. A handle resized to 0 pages is still
// allocated.
bool ValidHandle(uint32_t handle) { return handle < EMS_HANDLES && EMS_HandleTable[handle].pages != EMS_NONE; }

// The guest's buffers DS:SI + k and ES:DI + k: offsets wrap inside the
// segment, as they do for a real-mode program.
uint32_t Linear(SegIndex seg, uint32_t offset) { return CPU_State.seg_base[seg] + (offset & 0xffff); }
// With SI = FFFEh and k = 4 the offset becomes 0002h in the same segment.
uint32_t DsSi(uint32_t k = 0) { return Linear(SEG_DS, reg_si() + k); }
uint32_t EsDi(uint32_t k = 0) { return Linear(SEG_ES, reg_di() + k); }

// The chain's pages of a handle, in order, for mapping and moves.
void LoadChainPages(EMS_Handle& h) {
    const uint32_t total = uint32_t{h.pages} * CHAIN_PAGES_PER_EMS_PAGE;
    h.chain_pages.clear();
    h.chain_pages.reserve(total);
    // The walk ends at a page number of 0 or below, so a chain of -1 gives an empty list. The size
    // test keeps it from running past the pages the handle owns.
    for (int32_t page = h.chain; page > 0 && h.chain_pages.size() < total; page = MEM_ChainNext(page))
        h.chain_pages.push_back(page);
}

// Only resets the record. The caller must have released the chain first, because its head is lost
// here.
void FreeRecord(EMS_Handle& h) {
    h.pages = EMS_NONE;
    h.chain = -1;
    std::memset(h.name, 0, sizeof(h.name));
    h.saved = false;
    for (EMS_Mapping& m : h.saved_map) m = UNMAPPED;
    h.chain_pages.clear();
}

// Makes a frame page show its own linear addresses again. Physical page 1 covers
// EMS_FRAME_FIRST_PAGE + 4 to + 7. Neither the frame record nor the TLB is touched, so callers see
// to both.
void MapIdentity(uint32_t physical) {
    const uint32_t first = EMS_FRAME_FIRST_PAGE + physical * CHAIN_PAGES_PER_EMS_PAGE;
    for (uint32_t i = 0; i < CHAIN_PAGES_PER_EMS_PAGE; i++) PAGING_RemapPage(first + i, first + i);
}

// EMS_MapHandlePage without the cache flush, so that a call mapping several
// pages flushes once.
uint8_t MapPage(uint32_t physical, uint32_t handle, uint32_t logical) {
    // All checks come before the first change, so an error leaves both the record and the mapping
    // as they were.
    if (physical >= EMS_FRAME_PAGES) return EMS_PHYSICAL_OUT_OF_RANGE;
    if (!ValidHandle(handle)) return EMS_INVALID_HANDLE;
    const EMS_Handle& h = EMS_HandleTable[handle];
    // EMS_NONE as logical page unmaps the frame page, but the handle must still be a valid one.
    if (logical == EMS_NONE) {
        EMS_PageFrameMap[physical] = UNMAPPED;
        MapIdentity(physical);
        return EMS_OK;
    }
    const uint32_t first = logical * CHAIN_PAGES_PER_EMS_PAGE;
    // A handle with 3 pages has 12 chain pages. Logical page 2 starts at 8 and needs 8 + 4 = 12,
    // which just fits; page 3 is refused.
    if (logical >= h.pages || first + CHAIN_PAGES_PER_EMS_PAGE > h.chain_pages.size())
        return EMS_LOGICAL_OUT_OF_RANGE;
    EMS_PageFrameMap[physical] = {static_cast<uint16_t>(handle), static_cast<uint16_t>(logical)};
    const uint32_t lin = EMS_FRAME_FIRST_PAGE + physical * CHAIN_PAGES_PER_EMS_PAGE;
    for (uint32_t i = 0; i < CHAIN_PAGES_PER_EMS_PAGE; i++)
        PAGING_RemapPage(lin + i, static_cast<uint32_t>(h.chain_pages[first + i]));
    return EMS_OK;
}

// Applies the frame records without a flush; records that name no
// allocated handle or page leave their frame page as it is.
void ApplyFrameMap() {
    for (uint32_t p = 0; p < EMS_FRAME_PAGES; p++) {
        const EMS_Mapping m = EMS_PageFrameMap[p];
        // Unmapped records are handled here because MapPage would reject EMS_NONE as a handle and
        // leave the old mapping in place.
        if (m.handle == EMS_NONE && m.page == EMS_NONE)
            MapIdentity(p);
        else
            MapPage(p, m.handle, m.page);
    }
}

void StoreMapping(uint32_t address, EMS_Mapping m) {
    MEM_StoreWord(address, m.handle);
    MEM_StoreWord(address + 2, m.page);
}

EMS_Mapping LoadMapping(uint32_t address) { return {MEM_LoadWord(address), MEM_LoadWord(address + 2)}; }

// Frame page of a segment inside the frame, or EMS_FRAME_PAGES for any
// segment outside it.
uint32_t FramePageOfSegment(uint16_t segment) {
    // The 16-bit cast turns segments below the frame into large values, so one comparison rejects
    // both sides. With the frame at E000h, E400h gives 400h and page 1, while D000h wraps to F000h
    // and falls outside.
    const uint32_t delta = static_cast<uint16_t>(segment - EMS_FRAME_SEGMENT);
    return delta < EMS_FRAME_PAGES * 0x400 ? delta / 0x400 : EMS_FRAME_PAGES;
}

// ---- AH=57h: move and exchange ----

// One side of a region: conventional memory from a linear address, or a
// handle's expanded memory from a byte offset.
struct RegionSide {
    bool expanded;
    uint16_t handle;
    uint32_t start;  // linear address, or byte offset into the handle's pages
};

struct MoveRegion {
    uint32_t length;
    RegionSide source, destination;
};

// Decodes the 7 bytes of one side: a type byte, then words for handle, offset, and segment or
// page. The side's start is usable only when EMS_OK is returned.
uint8_t CheckSide(uint32_t address, uint32_t length, RegionSide& side) {
    side.expanded = MEM_LoadByte(address) != 0;
    side.handle = MEM_LoadWord(address + 1);
    const uint16_t offset = MEM_LoadWord(address + 3);
    const uint16_t segment_or_page = MEM_LoadWord(address + 5);
    if (!side.expanded) {
        side.start = uint32_t{segment_or_page} * 16 + offset;
        // The sum is made in 64 bits so that a huge length cannot wrap round and pass. B800h:0010h
        // starts at B8010h and may run for at most 47FF0h bytes.
        return side.start + uint64_t{length} <= CONVENTIONAL_END ? EMS_OK : EMS_WRAPS_AROUND_1MB;
    }
    if (!ValidHandle(side.handle)) return EMS_INVALID_HANDLE;
    // Logical page 2 with offset 100h starts at 2 * 4000h + 100h = 8100h. The offset may exceed
    // one page, as only the end of the whole range is checked.
    const uint64_t start = uint64_t{segment_or_page} * EMS_PAGE_SIZE + offset;
    const uint64_t size = uint64_t{EMS_HandleTable[side.handle].pages} * EMS_PAGE_SIZE;
    if (start + length > size) return EMS_LOGICAL_OUT_OF_RANGE;
    side.start = static_cast<uint32_t>(start);
    return EMS_OK;
}

// The length takes bytes 0 to 3, the source 4 to 0Ah and the destination starts at 0Bh. Both sides
// are checked before the caller moves a byte.
uint8_t EMS_ReadMoveRegion(uint32_t address, MoveRegion& region) {
    region.length = MEM_LoadDword(address);
    const uint8_t code = CheckSide(address + 4, region.length, region.source);
    if (code != EMS_OK) return code;
    return CheckSide(address + 0x0b, region.length, region.destination);
}

// Both sides in the same memory (conventional, or one handle's pages) with
// overlapping ranges.
bool Overlap(const MoveRegion& r) {
    const RegionSide &a = r.source, &b = r.destination;
    if (a.expanded != b.expanded || (a.expanded && a.handle != b.handle)) return false;
    // Ranges are half open, so ones that merely touch do not overlap, and a length of 0 never
    // does.
    return a.start < b.start + uint64_t{r.length} && b.start < a.start + uint64_t{r.length};
}

// Host memory of the byte at offset of a handle's pages, and how many bytes
// follow it in the same 4 KB page.
uint8_t* ExpandedBytes(const RegionSide& side, uint32_t offset, uint32_t& run) {
    // Neighbouring 4 KB pages of a handle need not be neighbours in host memory, so a pointer is
    // good only for run bytes. Offset 5FF0h lies in chain page 5 with 16 bytes left.
    const uint32_t at = side.start + offset;
    const uint32_t page = static_cast<uint32_t>(EMS_HandleTable[side.handle].chain_pages[at >> 12]);
    run = 4096 - (at & 0xfff);
    uint8_t* host = MEM_HandlerForPage(page)->GetHostPage(page);
    return host ? host + (at & 0xfff) : nullptr;
}

// Expanded memory is read straight from the handle's pages, whether or not they are mapped into
// the frame. A page without host memory reads as zeros.
void ReadSide(const RegionSide& side, uint32_t offset, uint8_t* buffer, uint32_t n) {
    if (!side.expanded) {
        MEM_CopyToHost(side.start + offset, buffer, n);
        return;
    }
    while (n) {
        uint32_t run;
        const uint8_t* host = ExpandedBytes(side, offset, run);
        run = std::min(run, n);
        if (host)
            std::memcpy(buffer, host, run);
        else
            std::memset(buffer, 0, run);
        buffer += run;
        offset += run;
        n -= run;
    }
}

void WriteSide(const RegionSide& side, uint32_t offset, const uint8_t* buffer, uint32_t n) {
    if (!side.expanded) {
        MEM_CopyFromHost(side.start + offset, buffer, n);
        return;
    }
    while (n) {
        uint32_t run;
        uint8_t* host = ExpandedBytes(side, offset, run);
        run = std::min(run, n);
        // Bytes for a page without host memory are dropped, but the counters still advance past
        // them.
        if (host) std::memcpy(host, buffer, run);
        buffer += run;
        offset += run;
        n -= run;
    }
}

uint8_t EMS_MoveExchangeRegion(bool exchange) {
    MoveRegion r;
    const uint8_t code = EMS_ReadMoveRegion(DsSi(), r);
    if (code != EMS_OK) return code;
    const bool overlap = Overlap(r);
    if (exchange && overlap) return EMS_EXCHANGE_OVERLAP;
    // A move onto an overlapping destination above its source runs from the
    // end, as memmove does.
    const bool backwards = overlap && r.destination.start > r.source.start;
    // Each piece is read in full before it is written, so overlap inside a piece does no harm.
    // Only the order of the pieces matters.
    uint8_t a[PIECE], b[PIECE];
    for (uint32_t done = 0; done < r.length;) {
        const uint32_t n = std::min(r.length - done, PIECE);
        // For 10000 bytes backwards the pieces start at 5904, 1808 and 0, the last one 1808 bytes
        // long. Source bytes are thus read before the destination covers them.
        const uint32_t at = backwards ? r.length - done - n : done;
        ReadSide(r.source, at, a, n);
        if (exchange) {
            // Both pieces must be in the host buffers before either side is written, or one of
            // them would be lost.
            ReadSide(r.destination, at, b, n);
            WriteSide(r.source, at, b, n);
        }
        WriteSide(r.destination, at, a, n);
        done += n;
    }
    return EMS_OK;
}

// ---- Page maps, names and directories ----

// AH=4Dh: {handle, pages} of every allocated handle to ES:DI.
uint8_t EMS_GetAllHandlePages(uint16_t& count) {
    // The count also sets the position of the next 4-byte entry, so free handles leave no gaps in
    // the guest's table.
    count = 0;
    for (uint32_t h = 0; h < EMS_HANDLES; h++) {
        if (!ValidHandle(h)) continue;
        MEM_StoreWord(EsDi(4u * count), static_cast<uint16_t>(h));
        MEM_StoreWord(EsDi(4u * count + 2), EMS_HandleTable[h].pages);
        count++;
    }
    return EMS_OK;
}

uint8_t EMS_PageMapImage() {
    const uint8_t function = reg_al();
    if (function == 3) {
        set_al(MAP_IMAGE_SIZE);
        return EMS_OK;
    }
    if (function > 3) return EMS_FUNCTION_UNDEFINED;
    // Subfunction 2 does both halves. The store has to come first, so that the guest receives the
    // old map and not the one it is loading.
    if (function == 0 || function == 2) {
        for (uint32_t p = 0; p < EMS_FRAME_PAGES; p++) StoreMapping(EsDi(4 * p), EMS_PageFrameMap[p]);
    }
    if (function == 1 || function == 2) {
        // The records are taken from the guest unchecked; ApplyFrameMap relies on MapPage to turn
        // down handles and pages that do not exist.
        for (uint32_t p = 0; p < EMS_FRAME_PAGES; p++) EMS_PageFrameMap[p] = LoadMapping(DsSi(4 * p));
        EMS_ReapplyMappings();
    }
    return EMS_OK;
}

uint8_t EMS_PartialPageMap() {
    switch (reg_al()) {
    case 0x00: {
        const uint16_t count = MEM_LoadWord(DsSi());
        // The saved form is a count word followed by 6-byte entries of frame page, handle and
        // logical page. Subfunction 1 reads the same layout back.
        MEM_StoreWord(EsDi(), count);
        for (uint32_t i = 0; i < count; i++) {
            const uint32_t p = FramePageOfSegment(MEM_LoadWord(DsSi(2 + 2 * i)));
            if (p >= EMS_FRAME_PAGES) return EMS_PHYSICAL_OUT_OF_RANGE;
            MEM_StoreWord(EsDi(2 + 6 * i), static_cast<uint16_t>(p));
            StoreMapping(EsDi(4 + 6 * i), EMS_PageFrameMap[p]);
        }
        return EMS_OK;
    }
    case 0x01: {
        const uint16_t count = MEM_LoadWord(DsSi());
        uint8_t code = EMS_OK;
        for (uint32_t i = 0; i < count; i++) {
            const uint16_t p = MEM_LoadWord(DsSi(2 + 6 * i));
            // Here the entry holds a frame page number rather than a segment, and it must be
            // checked before it indexes the record array.
            if (p >= EMS_FRAME_PAGES) {
                code = EMS_PHYSICAL_OUT_OF_RANGE;
                break;
            }
            EMS_PageFrameMap[p] = LoadMapping(DsSi(4 + 6 * i));
        }
        // The entries taken so far apply also when a later one fails.
        EMS_ReapplyMappings();
        return code;
    }
    case 0x02:
        set_al(reg_bx() * 6 + 2);
        return EMS_OK;
    default:
        return EMS_FUNCTION_UNDEFINED;
    }
}

// AH=50h: CX entries of {logical page, physical page or segment} for handle DX.
uint8_t EMS_MapMultiple() {
    const uint8_t function = reg_al();
    if (function > 1) return EMS_OK;
    uint8_t code = EMS_OK;
    // The first failing entry ends the loop, and mappings made before it stay. The flush below
    // therefore runs on errors too.
    for (uint32_t i = 0; i < reg_cx() && code == EMS_OK; i++) {
        const uint16_t logical = MEM_LoadWord(DsSi(4 * i));
        const uint16_t where = MEM_LoadWord(DsSi(4 * i + 2));
        // A segment outside the frame becomes EMS_FRAME_PAGES, which MapPage reports as out of
        // range.
        code = MapPage(function == 0 ? where : FramePageOfSegment(where), reg_dx(), logical);
    }
    PAGING_FlushTlb();
    return code;
}

uint8_t EMS_HandleName() {
    const uint8_t function = reg_al();
    if (function > 1) return EMS_FUNCTION_UNDEFINED;
    if (!ValidHandle(reg_dx())) return EMS_INVALID_HANDLE;
    uint8_t* name = EMS_HandleTable[reg_dx()].name;
    if (function == 0)
        MEM_CopyFromHost(EsDi(), name, sizeof(EMS_Handle::name));
    else
        MEM_CopyToHost(DsSi(), name, sizeof(EMS_Handle::name));
    return EMS_OK;
}

uint8_t EMS_HandleDirectory() {
    switch (reg_al()) {
    case 0x00: {
        uint32_t count = 0;
        for (uint32_t h = 0; h < EMS_HANDLES; h++) {
            if (!ValidHandle(h)) continue;
            // Entries are 10 bytes: the handle word and the 8-byte name.
            MEM_StoreWord(EsDi(10 * count), static_cast<uint16_t>(h));
            MEM_CopyFromHost(EsDi(10 * count + 2), EMS_HandleTable[h].name, sizeof(EMS_Handle::name));
            count++;
        }
        set_al(count);
        return EMS_OK;
    }
    case 0x01: {
        char wanted[sizeof(EMS_Handle::name)];
        MEM_CopyToHost(DsSi(), wanted, sizeof(wanted));
        for (uint32_t h = 0; h < EMS_HANDLES; h++) {
            if (!ValidHandle(h)) continue;
            // The names need no terminator: comparison stops at a shared zero byte or after the
            // full field. The lowest matching handle wins.
            if (std::strncmp(wanted, reinterpret_cast<const char*>(EMS_HandleTable[h].name), sizeof(wanted)) == 0) {
                set_dx(h);
                return EMS_OK;
            }
        }
        return EMS_NAME_NOT_FOUND;
    }
    case 0x02:
        set_bx(EMS_HANDLES);
        return EMS_OK;
    default:
        return EMS_FUNCTION_UNDEFINED;
    }
}

}  // namespace

// ---- Operations ----

uint16_t EMS_FreePageCount() {
    // Four free 4 KB pages make one EMS page, rounded down, so 1003 give 250. The cap affects only
    // this report; allocation checks the full number.
    return static_cast<uint16_t>(std::min<uint32_t>(MEM_FreePageCount() / CHAIN_PAGES_PER_EMS_PAGE, 0x7fff));
}

uint8_t EMS_AllocatePages(uint16_t count, uint16_t& handle) {
    // This return leaves handle untouched, so the INT 67h caller keeps its DX. The later errors
    // hand back EMS_NONE.
    if (count == 0) return EMS_ZERO_PAGES;
    handle = EMS_NONE;
    if (count > MEM_FreePageCount() / CHAIN_PAGES_PER_EMS_PAGE) return EMS_NOT_ENOUGH_PAGES;
    // The search starts at 1, so handle 0 is never given out.
    uint32_t h = 1;
    while (h < EMS_HANDLES && ValidHandle(h)) h++;
    if (h == EMS_HANDLES) return EMS_NO_FREE_HANDLE;
    const int32_t chain = MEM_ChainAlloc(uint32_t{count} * CHAIN_PAGES_PER_EMS_PAGE, false);
    // The free count was checked above, so a failure here means the memory manager disagrees with
    // itself and the program stops.
    if (chain <= 0) SYSTEM_Fatal("EMS:Memory allocation failure");
    EMS_Handle& record = EMS_HandleTable[h];
    FreeRecord(record);
    record.pages = count;
    record.chain = chain;
    LoadChainPages(record);
    handle = static_cast<uint16_t>(h);
    return EMS_OK;
}

uint8_t EMS_ReallocatePages(uint16_t handle, uint16_t count) {
    if (!ValidHandle(handle)) return EMS_INVALID_HANDLE;
    EMS_Handle& record = EMS_HandleTable[handle];
    // Resizing works on a local head, so the record stays as it was when there are not enough
    // pages.
    int32_t chain = record.chain;
    if (!MEM_ChainResize(chain, uint32_t{count} * CHAIN_PAGES_PER_EMS_PAGE, false)) return EMS_NOT_ENOUGH_PAGES;
    record.chain = chain > 0 ? chain : -1;
    record.pages = count;
    // The list must be rebuilt after each resize, since mapping and moves look pages up there and
    // not in the chain.
    LoadChainPages(record);
    return EMS_OK;
}

uint8_t EMS_MapHandlePage(uint16_t physical, uint16_t handle, uint16_t logical) {
    const uint8_t code = MapPage(physical, handle, logical);
    if (code == EMS_OK) PAGING_FlushTlb();
    return code;
}

uint8_t EMS_DeallocatePages(uint16_t handle) {
    if (!ValidHandle(handle)) return EMS_INVALID_HANDLE;
    EMS_Handle& record = EMS_HandleTable[handle];
    MEM_ChainFree(record.chain);
    FreeRecord(record);
    return EMS_OK;
}

uint8_t EMS_SavePageMap(uint16_t handle) {
    if (!ValidHandle(handle)) return EMS_INVALID_HANDLE;
    EMS_Handle& record = EMS_HandleTable[handle];
    // A handle holds one saved map. A second save is refused until EMS_RestorePageMap clears the
    // flag.
    if (record.saved) return EMS_MAP_ALREADY_SAVED;
    std::copy(EMS_PageFrameMap, EMS_PageFrameMap + EMS_FRAME_PAGES, record.saved_map);
    record.saved = true;
    return EMS_OK;
}

uint8_t EMS_RestorePageMap(uint16_t handle) {
    // A handle with nothing saved gets the same error as an unknown handle.
    if (!ValidHandle(handle) || !EMS_HandleTable[handle].saved) return EMS_INVALID_HANDLE;
    EMS_Handle& record = EMS_HandleTable[handle];
    record.saved = false;
    std::copy(record.saved_map, record.saved_map + EMS_FRAME_PAGES, EMS_PageFrameMap);
    return EMS_ReapplyMappings();
}

uint8_t EMS_ReapplyMappings() {
    ApplyFrameMap();
    PAGING_FlushTlb();
    return EMS_OK;
}

// ---- Interrupts ----

uint32_t INT4B_Handler() {
    if (reg_ah() == 0x81) {  // virtual DMA services: not there
        // The stub ends in IRET, which reloads the flags from the stack, so carry has to be set in
        // the saved frame.
        CALLBACK_SetFrameCF(1);
        set_ax(0x0001);
    }
    return 0;
}

uint32_t INT67_Handler() {
    uint8_t status = EMS_OK;
    switch (reg_ah()) {
    case 0x40:  // status
        break;
    case 0x41:  // page frame segment
        set_bx(EMS_FRAME_SEGMENT);
        break;
    case 0x42:  // total and free pages
        set_dx(MEM_PageCount() / CHAIN_PAGES_PER_EMS_PAGE);
        set_bx(EMS_FreePageCount());
        break;
    case 0x43: {
        // DX is loaded first because a request for 0 pages does not write handle, and DX is stored
        // back whatever the status.
        uint16_t handle = reg_dx();
        status = EMS_AllocatePages(reg_bx(), handle);
        set_dx(handle);
        break;
    }
    case 0x44:
        status = EMS_MapHandlePage(reg_al(), reg_dx(), reg_bx());
        break;
    case 0x45:
        status = EMS_DeallocatePages(reg_dx());
        break;
    case 0x46:  // version 4.0
        set_al(0x40);
        break;
    case 0x47:
        status = EMS_SavePageMap(reg_dx());
        break;
    case 0x48:
        status = EMS_RestorePageMap(reg_dx());
        break;
    case 0x4b: {
        uint16_t count = 0;
        for (uint32_t h = 0; h < EMS_HANDLES; h++)
            if (ValidHandle(h)) count++;
        set_bx(count);
        break;
    }
    case 0x4c:
        if (ValidHandle(reg_dx()))
            set_bx(EMS_HandleTable[reg_dx()].pages);
        else
            status = EMS_INVALID_HANDLE;
        break;
    case 0x4d: {
        uint16_t count = 0;
        status = EMS_GetAllHandlePages(count);
        set_bx(count);
        break;
    }
    case 0x4e:
        status = EMS_PageMapImage();
        break;
    case 0x4f:
        status = EMS_PartialPageMap();
        break;
    case 0x50:
        status = EMS_MapMultiple();
        break;
    case 0x51:
        status = EMS_ReallocatePages(reg_dx(), reg_bx());
        break;
    case 0x53:
        status = EMS_HandleName();
        break;
    case 0x54:
        status = EMS_HandleDirectory();
        break;
    case 0x57:
        status = reg_al() > 1 ? uint8_t{EMS_FUNCTION_UNDEFINED} : EMS_MoveExchangeRegion(reg_al() == 1);
        break;
    case 0x58:  // mappable physical addresses
        if (reg_al() == 0) {
            for (uint32_t p = 0; p < EMS_FRAME_PAGES; p++) {
                // Frame pages are 400h paragraphs apart, so page 1 is listed as segment E400h. A
                // nonzero AL skips the table and returns just the count.
                MEM_StoreWord(EsDi(4 * p), static_cast<uint16_t>(EMS_FRAME_SEGMENT + 0x400 * p));
                MEM_StoreWord(EsDi(4 * p + 2), static_cast<uint16_t>(p));
            }
        }
        set_cx(EMS_FRAME_PAGES);
        break;
    case 0x5a:  // allocate standard pages
        if (reg_al() == 0) {
            uint16_t handle = reg_dx();
            status = EMS_AllocatePages(reg_bx(), handle);
            set_dx(handle);
        } else {
            status = EMS_FUNCTION_UNDEFINED;
        }
        break;
    default:
        status = EMS_FUNCTION_UNDEFINED;
        break;
    }
    // AH is written last and replaces the function number, so operations return their results in
    // other registers, AL included.
    set_ah(status);
    return 0;
}

// ---- Set-up ----

void EMS_SetupInt4B() { BIOS_InstallService(0x4b, INT4B_Handler, CB_IRET, nullptr); }

void EMS_Setup() {
    BIOS_ZeroExtendedSize();
    const uint32_t number = CALLBACK_AllocateHandler();
    CALLBACK_Setup(number, INT67_Handler, CB_IRET, nullptr);
    DOS_DeviceAdd(new device_EMM());
    // The vector's segment starts with a copy of the callback stub and holds
    // the device name at offset 0Ah, where programs look for it.
    const uint16_t segment = DOS_TableAlloc(2);
    const uint32_t base = uint32_t{segment} << 4;
    const uint32_t stub = CALLBACK_BASE + CALLBACK_STUB_SIZE * number;
    // The copy has to follow CALLBACK_Setup, which fills in the stub. Its 10 bytes take offsets 0
    // to 9, and the name with its terminating zero takes 0Ah to 12h.
    for (uint32_t i = 0; i < 10; i++) MEM_StoreByte(base + i, MEM_LoadByte(stub + i));
    MEM_CopyFromHost(base + 0x0a, "EMMXXXX0", 9);
    BIOS_SetVector(0x67, segment, 0);
    // Each record needs this reset, as any pages value other than EMS_NONE counts as an allocated
    // handle.
    for (EMS_Handle& h : EMS_HandleTable) FreeRecord(h);
    for (uint32_t p = 0; p < EMS_FRAME_PAGES; p++) {
        EMS_PageFrameMap[p] = UNMAPPED;
        MapIdentity(p);
    }
    PAGING_FlushTlb();
}

void EMS_Init(Section* section) {
    // INT 4Bh is installed even when the "ems" setting is off; INT 67h, the device and the frame
    // are then left alone.
    EMS_SetupInt4B();
    if (!static_cast<Section_prop*>(section)->GetBool("ems")) return;
    EMS_Setup();
}
