// DOS guest structures: PSP, DTA, FCB, EXEC block and system information
// block views, and the allocator of the D000h-DFFFh table area.
#include <algorithm>
#include <cstring>

#include "dos.h"
#include "memory.h"
#include "support.h"

// The views here give DOS structures in guest memory named accessors: each adds fixed offsets to a
// base address, so what programs write there is seen at once. Tables that DOS itself needs are cut
// from a separate segment range that only grows until DOS_TablesSetup rewinds it. That setup must
// run first, since it empties the pool of enlarged handle tables and fills the system block that
// later setters patch. File handles pass through the PSP view, whose table maps them to indexes of
// open files.
DOS_SysInfoView DOS_SysInfo;

namespace {
// Next unused segment. Nothing is returned to this area, so callers that need to reuse space must
// pool it themselves.
uint16_t table_next = 0xd000;
constexpr uint16_t TABLE_END = 0xdfff;

uint32_t Linear(uint32_t far_pointer) { return DOS_RealToLinear(far_pointer); }
}  // namespace

uint16_t DOS_TableTryAlloc(uint16_t paragraphs) {
    // Summed in 32 bits to avoid wrapping. From DFF0h a request of 15 paragraphs fits and one of
    // 16 is refused. Zero can mean failure because the area starts at D000h.
    if (static_cast<uint32_t>(table_next) + paragraphs > TABLE_END) return 0;
    uint16_t segment = table_next;
    table_next = static_cast<uint16_t>(table_next + paragraphs);
    return segment;
}

// Ends the emulation when the area is full, so it suits tables needed at startup. SetHandleCount
// uses the other form, because a program can be told that its request failed.
uint16_t DOS_TableAlloc(uint16_t paragraphs) {
    uint16_t segment = DOS_TableTryAlloc(paragraphs);
    if (!segment) SYSTEM_Fatal("DOS:Not enough memory for internal tables");
    return segment;
}

// ---- PSP ----

void DOS_PspView::Create(uint16_t size) {
    for (uint32_t i = 0; i < 256; i++) MEM_StoreByte(linear + i, 0);
    MEM_StoreByte(linear + 0x00, 0xcd);
    MEM_StoreByte(linear + 0x01, 0x20);
    // The first segment past the program's memory, with the size given in paragraphs.
    MEM_StoreWord(linear + 0x02, static_cast<uint16_t>(segment + size));
    static const uint8_t jump[5] = {0xea, 0xff, 0xff, 0xad, 0xde};
    for (uint32_t i = 0; i < 5; i++) MEM_StoreByte(linear + 0x05 + i, jump[i]);
    MEM_StoreDword(linear + 0x0a, MEM_LoadDword(0x22 * 4));
    MEM_StoreDword(linear + 0x0e, MEM_LoadDword(0x23 * 4));
    MEM_StoreDword(linear + 0x12, MEM_LoadDword(0x24 * 4));
    // The parent is whichever process is current, so this has to run before current_psp is
    // switched to the new one.
    MEM_StoreWord(linear + 0x16, DOS_State.current_psp);
    // FFh marks a closed handle. The zeros from the clearing above would instead point every
    // handle at open file 0.
    for (uint32_t i = 0; i < 20; i++) MEM_StoreByte(linear + 0x18 + i, 0xff);
    MEM_StoreWord(linear + 0x32, 20);
    MEM_StoreDword(linear + 0x34, DOS_MakeFar(segment, 0x18));
    MEM_StoreDword(linear + 0x38, DOS_MakeFar(DOS_State.current_psp, 0));
    // The default DTA is the second half of the PSP, the same bytes that hold the command tail.
    MEM_StoreDword(linear + 0x3c, DOS_MakeFar(segment, 0x80));
    MEM_StoreByte(linear + 0x50, 0xcd);
    MEM_StoreByte(linear + 0x51, 0x21);
    MEM_StoreByte(linear + 0x52, 0xcb);
}

uint16_t DOS_PspView::HandleCount() const { return MEM_LoadWord(linear + 0x32); }
// A far pointer, since an enlarged table lies outside the PSP; its entries must be reached through
// it and not at a fixed offset.
uint32_t DOS_PspView::HandleTable() const { return MEM_LoadDword(linear + 0x34); }
uint16_t DOS_PspView::Parent() const { return MEM_LoadWord(linear + 0x16); }
void DOS_PspView::SetParent(uint16_t psp) { MEM_StoreWord(linear + 0x16, psp); }
uint16_t DOS_PspView::Environment() const { return MEM_LoadWord(linear + 0x2c); }
void DOS_PspView::SetEnvironment(uint16_t env) { MEM_StoreWord(linear + 0x2c, env); }
uint32_t DOS_PspView::StackPointer() const { return MEM_LoadDword(linear + 0x2e); }
void DOS_PspView::SetStackPointer(uint32_t far_pointer) { MEM_StoreDword(linear + 0x2e, far_pointer); }
uint32_t DOS_PspView::Dta() const { return MEM_LoadDword(linear + 0x3c); }
void DOS_PspView::SetDta(uint32_t far_pointer) { MEM_StoreDword(linear + 0x3c, far_pointer); }
uint32_t DOS_PspView::Int22() const { return MEM_LoadDword(linear + 0x0a); }

// A handle beyond the table and a closed one both give FFh, so callers need one test for the two.
uint8_t DOS_PspView::GetHandle(uint16_t handle) const {
    if (handle >= HandleCount()) return 0xff;
    return MEM_LoadByte(Linear(HandleTable()) + handle);
}

void DOS_PspView::SetHandle(uint16_t handle, uint8_t index) {
    if (handle >= HandleCount()) return;
    MEM_StoreByte(Linear(HandleTable()) + handle, index);
}

uint8_t DOS_PspView::FreeHandleSlot() const {
    uint16_t count = HandleCount();
    // The count comes from guest memory and may be anything. The cap bounds the scan and keeps FFh
    // free to mean that no slot was found.
    if (count > DOS_MAX_HANDLES) count = DOS_MAX_HANDLES;
    uint32_t table = Linear(HandleTable());
    for (uint16_t i = 0; i < count; i++)
        if (MEM_LoadByte(table + i) == 0xff) return static_cast<uint8_t>(i);
    return 0xff;
}

// The reverse of GetHandle: the lowest handle that refers to this open file, or FFh.
uint8_t DOS_PspView::FindHandle(uint8_t index) const {
    uint16_t count = HandleCount();
    if (count > DOS_MAX_HANDLES) count = DOS_MAX_HANDLES;
    uint32_t table = Linear(HandleTable());
    for (uint16_t i = 0; i < count; i++)
        if (MEM_LoadByte(table + i) == index) return static_cast<uint8_t>(i);
    return 0xff;
}

// Without inherit the indexes are copied as they are and no references are added. With it, files
// that are missing or marked as not inheritable become closed handles in the new table.
void DOS_PspView::CopyHandles(const DOS_PspView& source, bool inherit) {
    for (uint16_t i = 0; i < 20; i++) {
        uint8_t index = source.GetHandle(i);
        if (inherit) {
            // Every inherited handle holds its own reference, also when it
            // shares its file with an earlier handle.
            if (index < DOS_FILES && DOS_OpenFileTable[index] &&
                !(DOS_OpenFileTable[index]->flags & DOS_OPEN_NOINHERIT)) {
                DOS_OpenFileTable[index]->Retain();
            } else {
                index = 0xff;
            }
        }
        SetHandle(i, index);
    }
}

void DOS_PspView::CloseHandles() {
    uint16_t count = HandleCount();
    if (count > DOS_MAX_HANDLES) count = DOS_MAX_HANDLES;
    // Closed slots are passed along too, and failures are ignored. DOS_HandleClose receives just
    // the number, not this PSP.
    for (uint16_t i = 0; i < count; i++) DOS_HandleClose(i);
}

// Keeps the terminate, Ctrl-Break and critical error vectors (22h to 24h) in the PSP, where
// RestoreVectors finds them again.
void DOS_PspView::SaveVectors() {
    MEM_StoreDword(linear + 0x0a, MEM_LoadDword(0x22 * 4));
    MEM_StoreDword(linear + 0x0e, MEM_LoadDword(0x23 * 4));
    MEM_StoreDword(linear + 0x12, MEM_LoadDword(0x24 * 4));
}

void DOS_PspView::RestoreVectors() {
    MEM_StoreDword(0x22 * 4, MEM_LoadDword(linear + 0x0a));
    MEM_StoreDword(0x23 * 4, MEM_LoadDword(linear + 0x0e));
    MEM_StoreDword(0x24 * 4, MEM_LoadDword(linear + 0x12));
}

void DOS_PspView::SetCommandTail(uint32_t far_pointer) {
    if (far_pointer) {
        // 128 bytes are the length byte and 127 characters, which end exactly at the end of the
        // PSP.
        MEM_CopyInGuest(linear + 0x80, Linear(far_pointer), 128);
    } else {
        // An empty tail still needs its length of 0 and the closing carriage return.
        MEM_StoreByte(linear + 0x80, 0);
        MEM_StoreByte(linear + 0x81, 0x0d);
    }
}

void DOS_PspView::SetFcb1(uint32_t far_pointer) {
    // 16 bytes from 5Ch end right where the second FCB begins at 6Ch. A null pointer leaves the
    // area as it was.
    if (far_pointer) MEM_CopyInGuest(linear + 0x5c, Linear(far_pointer), 16);
}

void DOS_PspView::SetFcb2(uint32_t far_pointer) {
    if (far_pointer) MEM_CopyInGuest(linear + 0x6c, Linear(far_pointer), 16);
}

// Enlarged handle tables of up to 255 entries come from one pool of 16
// paragraph blocks in the table area, given back when their process ends.
namespace {
constexpr uint32_t HANDLE_TABLE_BLOCKS = 32;
constexpr uint16_t HANDLE_TABLE_PARAGRAPHS = 16;  // 256 bytes
// A segment of 0 means that the block was never allocated. With a segment and no owner it waits
// for reuse, and with both it is in use.
struct HandleTableBlock {
    uint16_t segment;
    uint16_t owner;  // PSP, 0 = free
};
HandleTableBlock handle_tables[HANDLE_TABLE_BLOCKS];
}  // namespace

void DOS_PspReleaseHandleTable(uint16_t psp) {
    // The segment is kept, because the table area cannot take memory back.
    for (HandleTableBlock& b : handle_tables)
        if (b.segment && b.owner == psp) b.owner = 0;
}

// Sets the size of this process's handle table, moving it between the PSP and a pool block when
// needed. A request for 30 gives 32 entries and one for 254 gives 255. On failure an error is
// stored and the old table stays in force.
bool DOS_PspView::SetHandleCount(uint16_t requested) {
    // Above 20 the table gets two spare entries, as DOS does; 255 at most.
    uint32_t count = requested <= 20 ? requested : std::min<uint32_t>(requested + 2u, DOS_MAX_HANDLES);
    uint16_t old_count = HandleCount();
    uint32_t old_table = Linear(HandleTable());
    // A table too small for the handles still open is refused, as DOS does:
    // dropping them would leak their files.
    for (uint32_t i = count; i < old_count && i < DOS_MAX_HANDLES; i++) {
        if (MEM_LoadByte(old_table + i) != 0xff) {
            DOS_StoreError(DOSERR_TOO_MANY_OPEN_FILES);
            return false;
        }
    }
    if (count <= 20) {
        // Back into the PSP's own table.
        if (old_table != linear + 0x18) {
            // All 20 slots are written, so those the old table did not have become closed. When
            // the table is already in the PSP only the count changes.
            for (uint16_t i = 0; i < 20; i++)
                MEM_StoreByte(linear + 0x18 + i, i < old_count ? MEM_LoadByte(old_table + i) : 0xff);
            MEM_StoreDword(linear + 0x34, DOS_MakeFar(segment, 0x18));
            DOS_PspReleaseHandleTable(segment);
        }
        MEM_StoreWord(linear + 0x32, static_cast<uint16_t>(count));
        return true;
    }
    // The search prefers the block this process already owns, then a released one, then a new
    // allocation, so a process holds one block at most.
    HandleTableBlock* block = nullptr;
    for (HandleTableBlock& b : handle_tables)
        if (b.segment && b.owner == segment) block = &b;
    if (!block)
        for (HandleTableBlock& b : handle_tables)
            if (b.segment && b.owner == 0) {
                block = &b;
                break;
            }
    if (!block)
        for (HandleTableBlock& b : handle_tables)
            if (!b.segment) {
                // If the area is full the segment stays 0, so the slot remains unallocated and can
                // be tried again later.
                b.segment = DOS_TableTryAlloc(HANDLE_TABLE_PARAGRAPHS);
                if (b.segment) block = &b;
                break;
            }
    if (!block) {
        DOS_StoreError(DOSERR_INSUFFICIENT_MEMORY);
        return false;
    }
    block->owner = segment;
    uint32_t table = static_cast<uint32_t>(block->segment) << 4;
    if (table != old_table) {
        // The whole block is written, which also wipes entries left by an earlier owner.
        for (uint16_t i = 0; i < 256; i++)
            MEM_StoreByte(table + i, i < old_count && i < DOS_MAX_HANDLES ? MEM_LoadByte(old_table + i) : 0xff);
    } else {
        // Growing in place: the entries past the old count may be stale and must read as closed.
        for (uint32_t i = old_count; i < count; i++) MEM_StoreByte(table + i, 0xff);
    }
    MEM_StoreDword(linear + 0x34, DOS_MakeFar(block->segment, 0));
    MEM_StoreWord(linear + 0x32, static_cast<uint16_t>(count));
    return true;
}

// ---- DTA ----

DOS_DtaView::DOS_DtaView(uint32_t far_pointer) : linear(Linear(far_pointer)) {}

void DOS_DtaView::SetSearch(uint8_t drive, uint8_t attributes, const char* pattern) {
    MEM_StoreByte(linear + 0x00, drive);
    // Blanks first, so short names come out padded: "A*.TX" is stored as "A*" with six blanks and
    // "TX" with one. Longer parts are cut at 8 and 3 characters.
    for (uint32_t i = 0; i < 11; i++) MEM_StoreByte(linear + 0x01 + i, ' ');
    const char* dot = std::strchr(pattern, '.');
    size_t name_len = dot ? static_cast<size_t>(dot - pattern) : std::strlen(pattern);
    for (size_t i = 0; i < name_len && i < 8; i++) MEM_StoreByte(linear + 0x01 + i, static_cast<uint8_t>(pattern[i]));
    if (dot)
        for (size_t i = 0; i < 3 && dot[1 + i]; i++) MEM_StoreByte(linear + 0x09 + i, static_cast<uint8_t>(dot[1 + i]));
    MEM_StoreByte(linear + 0x0c, attributes);
}

void DOS_DtaView::SetFound(const char* name, uint32_t size, uint16_t date, uint16_t time, uint8_t attributes) {
    MEM_StoreByte(linear + 0x15, attributes);
    MEM_StoreWord(linear + 0x16, time);
    MEM_StoreWord(linear + 0x18, date);
    MEM_StoreDword(linear + 0x1a, size);
    size_t len = std::strlen(name);
    // At most 12 characters are stored and the rest of the 13 bytes is zeroed, so the name is
    // terminated whatever its length.
    for (size_t i = 0; i < 13; i++)
        MEM_StoreByte(linear + 0x1e + i, i < len && i < 12 ? static_cast<uint8_t>(name[i]) : 0);
}

void DOS_DtaView::GetFound(char* name, uint32_t* size, uint16_t* date, uint16_t* time, uint8_t* attributes) const {
    MEM_StringToHost(linear + 0x1e, name, 12);
    *size = MEM_LoadDword(linear + 0x1a);
    *date = MEM_LoadWord(linear + 0x18);
    *time = MEM_LoadWord(linear + 0x16);
    *attributes = MEM_LoadByte(linear + 0x15);
}

uint8_t DOS_DtaView::SearchDrive() const { return MEM_LoadByte(linear); }

// The pattern buffer needs 13 bytes. The text comes back in fixed columns with its padding, "A*
// .TX " for a search for "A*.TX".
void DOS_DtaView::GetSearch(uint8_t* attributes, char* pattern) const {
    *attributes = MEM_LoadByte(linear + 0x0c);
    for (uint32_t i = 0; i < 8; i++) pattern[i] = static_cast<char>(MEM_LoadByte(linear + 0x01 + i));
    pattern[8] = '.';
    for (uint32_t i = 0; i < 3; i++) pattern[9 + i] = static_cast<char>(MEM_LoadByte(linear + 0x09 + i));
    pattern[12] = 0;
    // A zero byte stored by the guest must not end the pattern early.
    for (uint32_t i = 0; i < 12; i++)
        if (pattern[i] == 0) pattern[i] = ' ';
}

// The word at 0Dh lies between what SetSearch writes (up to 0Ch) and what SetFound writes (from
// 15h), so it survives both.
uint16_t DOS_DtaView::GetSearchId() const { return MEM_LoadWord(linear + 0x0d); }
void DOS_DtaView::SetSearchId(uint16_t id) { MEM_StoreWord(linear + 0x0d, id); }

// ---- FCB ----

void DOS_FcbView::Attach(uint16_t segment, uint16_t offset) {
    first = (static_cast<uint32_t>(segment) << 4) + offset;
    // A first byte of FFh announces an extended FCB: a 7-byte prefix, with the ordinary FCB behind
    // it. Other offsets count from linear, so they hold for both kinds.
    extended = MEM_LoadByte(first) == 0xff;
    linear = extended ? first + 7 : first;
}

// Needs the address set by Attach. The sizes are 36 bytes, or 43 with the prefix, and the marker
// is written after the clearing that would erase it.
void DOS_FcbView::Create(bool extended_fcb) {
    extended = extended_fcb;
    linear = extended ? first + 7 : first;
    for (uint32_t i = 0; i < (extended ? 43u : 36u); i++) MEM_StoreByte(first + i, 0);
    if (extended) MEM_StoreByte(first, 0xff);
}

// Both parts are taken as full fields of 8 and 3 bytes, so the caller must pad them with blanks.
void DOS_FcbView::SetName(uint8_t drive, const uint8_t* name8, const uint8_t* ext3) {
    MEM_StoreByte(linear, drive);
    MEM_CopyFromHost(linear + 0x01, name8, 8);
    MEM_CopyFromHost(linear + 0x09, ext3, 3);
}

void DOS_FcbView::GetName(uint8_t* name11) const { MEM_CopyToHost(linear + 0x01, name11, 11); }

void DOS_FcbView::SetSizeDateTime(uint32_t size, uint16_t date, uint16_t time) {
    MEM_StoreDword(linear + 0x10, size);
    MEM_StoreWord(linear + 0x14, date);
    MEM_StoreWord(linear + 0x16, time);
}

void DOS_FcbView::GetSizeDateTime(uint32_t* size, uint16_t* date, uint16_t* time) const {
    *size = MEM_LoadDword(linear + 0x10);
    *date = MEM_LoadWord(linear + 0x14);
    *time = MEM_LoadWord(linear + 0x16);
}

// The sequential position is split in two: with 128 records to a block, block 2 and record 5 mean
// record 261.
void DOS_FcbView::GetRecord(uint16_t* block, uint8_t* record) const {
    *block = MEM_LoadWord(linear + 0x0c);
    *record = MEM_LoadByte(linear + 0x20);
}

void DOS_FcbView::SetRecord(uint16_t block, uint8_t record) {
    MEM_StoreWord(linear + 0x0c, block);
    MEM_StoreByte(linear + 0x20, record);
}

void DOS_FcbView::GetHandleAndRecordSize(uint8_t* handle, uint16_t* record_size) const {
    *handle = MEM_LoadByte(linear + 0x1b);
    *record_size = MEM_LoadWord(linear + 0x0e);
}

void DOS_FcbView::SetRecordSize(uint16_t record_size) { MEM_StoreWord(linear + 0x0e, record_size); }
uint32_t DOS_FcbView::GetRandom() const { return MEM_LoadDword(linear + 0x21); }
void DOS_FcbView::SetRandom(uint32_t random) { MEM_StoreDword(linear + 0x21, random); }
// The attribute exists only in the prefix, so an ordinary FCB reads as 0 and SetAttribute does
// nothing to it.
uint8_t DOS_FcbView::GetAttribute() const { return extended ? MEM_LoadByte(first + 6) : 0; }

void DOS_FcbView::SetAttribute(uint8_t attributes) {
    if (extended) MEM_StoreByte(first + 6, attributes);
}

void DOS_FcbView::FinishOpen(uint8_t handle) {
    // Replaces a drive of 0 with the actual one, so a later change of the current drive does not
    // redirect this FCB. With C current, 0 becomes 3.
    MEM_StoreByte(linear, static_cast<uint8_t>(GetDrive() + 1));
    MEM_StoreByte(linear + 0x1b, handle);
    MEM_StoreWord(linear + 0x0c, 0);  // block; the record byte is the program's
    SetRecordSize(128);
    SetRandom(0);
    uint8_t index = DOS_HandleIndex(handle);
    // Without an open file behind the handle, the size, date and time fields stay unchanged.
    if (index == 0xff) return;
    DOS_File* file = DOS_OpenFileTable[index];
    SetSizeDateTime(file->size, file->date, file->time);
}

// Only detaches the handle and returns it; closing the file is left to the caller. A second call
// returns FFh.
uint8_t DOS_FcbView::Close() {
    uint8_t handle = MEM_LoadByte(linear + 0x1b);
    MEM_StoreByte(linear + 0x1b, 0xff);
    return handle;
}

uint8_t DOS_FcbView::GetDrive() const {
    uint8_t drive = MEM_LoadByte(linear);
    return drive == 0 ? DOS_State.current_drive : static_cast<uint8_t>(drive - 1);
}

// The buffer needs 15 bytes. Blanks inside the name are kept, as in "C:NAME    .EXT".
void DOS_FcbView::GetFullName(char* out) const {
    out[0] = static_cast<char>('A' + GetDrive());
    out[1] = ':';
    MEM_CopyToHost(linear + 0x01, out + 2, 8);
    out[10] = '.';
    MEM_CopyToHost(linear + 0x09, out + 11, 3);
    out[14] = 0;
}

void DOS_FcbView::SetFoundEntry(uint8_t attributes, uint32_t size, uint16_t date, uint16_t time) {
    // These are the offsets of a directory entry moved up by one for the drive byte. They overlap
    // the fields of an open FCB: the word at 1Bh covers the handle.
    MEM_StoreByte(linear + 0x0c, attributes);
    MEM_StoreWord(linear + 0x17, time);
    MEM_StoreWord(linear + 0x19, date);
    MEM_StoreWord(linear + 0x1b, 0);
    MEM_StoreDword(linear + 0x1d, size);
}

// ---- EXEC parameter block ----

void DOS_ExecBlockView::Clear() {
    env_segment = 0;
    command_tail = fcb1 = fcb2 = initial_sssp = initial_csip = 0;
    load_segment = relocation = 0;
}

void DOS_ExecBlockView::Load() {
    env_segment = MEM_LoadWord(linear + 0x00);
    // The same bytes are read in two ways, since loading an overlay uses a shorter block: a load
    // segment at 0 and a relocation factor at 2, where the other form has the environment and the
    // command tail pointer.
    load_segment = env_segment;
    command_tail = MEM_LoadDword(linear + 0x02);
    relocation = MEM_LoadWord(linear + 0x02);
    fcb1 = MEM_LoadDword(linear + 0x06);
    fcb2 = MEM_LoadDword(linear + 0x0a);
    initial_sssp = MEM_LoadDword(linear + 0x0e);
    initial_csip = MEM_LoadDword(linear + 0x12);
}

// Writes back the program form only; changes to load_segment and relocation do not reach the
// guest.
void DOS_ExecBlockView::Store() {
    MEM_StoreWord(linear + 0x00, env_segment);
    MEM_StoreDword(linear + 0x02, command_tail);
    MEM_StoreDword(linear + 0x06, fcb1);
    MEM_StoreDword(linear + 0x0a, fcb2);
    MEM_StoreDword(linear + 0x0e, initial_sssp);
    MEM_StoreDword(linear + 0x12, initial_csip);
}

// ---- System information block ----

void DOS_SysInfoView::Place(uint16_t seg) {
    segment = seg;
    linear = static_cast<uint32_t>(seg) << 4;
    // Fields not set below keep FFh. This also wipes the pointers to the first MCB and file table,
    // so their setters must come afterwards.
    for (uint32_t i = 0; i <= 0x5e; i++) MEM_StoreByte(linear + i, 0xff);
    MEM_StoreWord(linear + 0x00, 0);
    MEM_StoreWord(linear + 0x02, 0);
    MEM_StoreWord(linear + 0x04, 0);
    MEM_StoreWord(linear + 0x0c, 0);
    MEM_StoreWord(linear + 0x0e, 0);
    MEM_StoreDword(linear + 0x24, DOS_MakeFar(0x0054, 0));
    MEM_StoreWord(linear + 0x36, 0);
    MEM_StoreByte(linear + 0x38, 0);
    MEM_StoreByte(linear + 0x39, 24);
    MEM_StoreByte(linear + 0x4c, 0);
    MEM_StoreWord(linear + 0x4d, 0);
    MEM_StoreDword(linear + 0x4f, 0);
    MEM_StoreWord(linear + 0x53, 0);
    MEM_StoreWord(linear + 0x55, 0);
    MEM_StoreWord(linear + 0x57, 50);
    MEM_StoreWord(linear + 0x59, 50);
    MEM_StoreByte(linear + 0x5b, 0);
    MEM_StoreByte(linear + 0x5c, 1);
    MEM_StoreWord(linear + 0x5d, 0x4000);
}

void DOS_SysInfoView::SetFirstMcb(uint16_t seg) { MEM_StoreWord(linear + 0x16, seg); }
void DOS_SysInfoView::SetFirstSft(uint32_t far_pointer) { MEM_StoreDword(linear + 0x1c, far_pointer); }
void DOS_SysInfoView::SetBuffers(uint16_t x, uint16_t y) {
    // Offsets 3Fh and 41h count from the address that ListPointer returns, 18h into the block.
    // They are the words at 57h and 59h that Place also sets.
    MEM_StoreWord(linear + 0x3f + 0x18, x);
    MEM_StoreWord(linear + 0x41 + 0x18, y);
}
// Programs get a pointer into the middle of the block, so the first MCB at 16h is found at offset
// -2 from it.
uint32_t DOS_SysInfoView::ListPointer() const { return DOS_MakeFar(segment, 0x18); }

void DOS_TablesSetup() {
    table_next = 0xd000;
    // The segments must be forgotten along with the rewind above, or old handle tables would
    // overlap the new allocations.
    for (HandleTableBlock& b : handle_tables) b = HandleTableBlock{0, 0};
    // Two paragraphs give 32 bytes, enough for one byte for each of the 26 drives.
    DOS_State.media_id_table = DOS_MakeFar(DOS_TableAlloc(2), 0);
    DOS_State.temp_dta = DOS_MakeFar(DOS_TableAlloc(4), 0);
    for (uint32_t i = 0; i < 26; i++) MEM_StoreByte(Linear(DOS_State.media_id_table) + i, 0);
    DOS_State.indos_pointer = DOS_MakeFar(0x005f, 0x000f);
    MEM_StoreByte(Linear(DOS_State.indos_pointer), 0);
    DOS_SysInfo.Place(DOS_SYSINFO_SEGMENT);
    uint16_t sft = DOS_TableAlloc(1);
    // A link of FFFFFFFFh ends the chain of file tables at this one.
    MEM_StoreDword(static_cast<uint32_t>(sft) << 4, 0xffffffff);
    MEM_StoreWord((static_cast<uint32_t>(sft) << 4) + 4, 100);
    // Has to follow Place, which would overwrite the pointer with FFh bytes.
    DOS_SysInfo.SetFirstSft(DOS_MakeFar(sft, 0));
    DOS_SysInfo.SetBuffers(50, 50);
    static const uint8_t con[4] = {0x43, 0x4f, 0x4e, 0x20};
    for (uint32_t a : {0x540u, 0x550u, 0x560u})
        for (uint32_t i = 0; i < 4; i++) MEM_StoreByte(a + i, con[i]);
}
