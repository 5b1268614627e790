// The FCB services: file control blocks as a thin layer over the handle
// layer (each open FCB holds a DOS handle of the current PSP), record
// transfers through the kernel's copy buffer (a device's records do not,
// see DOS_HandleReadGuest), FCB searches through the
// temporary DTA, and the file-name parser of INT 21h AH=29h.
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "callback.h"
#include "dos.h"
#include "mainloop.h"
#include "memory.h"

bool DOS_FcbNameCharValid(unsigned char c) { return c >= 0x20 && !std::strchr(":.;,=+ \t/\"[]<>|", c); }

namespace {

unsigned char Upper(unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c; }

// Parses one part (name or extension) of `width` positions into out.
void ParsePart(const unsigned char* s, size_t* i, uint8_t* out, size_t width, uint8_t* result) {
    for (size_t pos = 0; pos < width; pos++) {
        unsigned char c = s[*i];
        if (c == '*') {
            for (size_t p = pos; p < width; p++) out[p] = '?';
            if (*result != 0xff) *result = 1;
            (*i)++;
            return;
        }
        if (c == '?') {
            out[pos] = '?';
            if (*result != 0xff) *result = 1;
            (*i)++;
        } else if (c && DOS_FcbNameCharValid(c)) {
            out[pos] = Upper(c);
            (*i)++;
        } else {
            for (size_t p = pos; p < width; p++) out[p] = ' ';
            return;
        }
    }
}

}  // namespace

uint8_t DOS_FcbParseNameLong(uint16_t segment, uint16_t offset, uint8_t flags, const char* text, size_t* consumed) {
    DOS_FcbView fcb;
    fcb.Attach(segment, offset);
    uint8_t drive = MEM_LoadByte(fcb.linear);
    uint8_t name[8], ext[3];
    MEM_CopyToHost(fcb.linear + 1, name, 8);
    MEM_CopyToHost(fcb.linear + 9, ext, 3);
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    uint8_t result = 0;
    bool drive_given = false, name_given = false, ext_given = false;
    if ((flags & 1) && s[0] && std::strchr(":.;,=+", s[0])) i++;
    while (s[i] == ' ' || s[i] == '\t') i++;
    if (s[i] && s[i + 1] == ':') {
        unsigned char letter = Upper(s[i]);
        if (letter >= 'A' && letter <= 'Z' && DOS_DriveTable[letter - 'A']) {
            drive = static_cast<uint8_t>(letter - 'A' + 1);
        } else {
            drive = 0;
            result = 0xff;
        }
        drive_given = true;
        i += 2;
    }
    bool parse_name = true;
    if (s[i] == '.' && s[i + 1] == 0) {
        std::memcpy(name, ".       ", 8);
        result = 0;
        name_given = true;
        parse_name = false;
        i++;
    } else if (s[i] == '.') {
        i++;
        parse_name = false;
        if (s[i] == '.') {
            i++;
            ParsePart(s, &i, ext, 3, &result);
            ext_given = true;
        }
    }
    if (parse_name) {
        // The name counts as given when the text holds at least one of its
        // characters, so that flag bit 2 can keep the old one.
        size_t start = i;
        uint8_t parsed[8];
        ParsePart(s, &i, parsed, 8, &result);
        name_given = i > start;
        if (name_given) std::memcpy(name, parsed, 8);
        if (s[i] == '.') {
            i++;
            ParsePart(s, &i, ext, 3, &result);
            ext_given = true;
        }
    }
    if (!drive_given && !(flags & 2)) drive = static_cast<uint8_t>(DOS_State.current_drive + 1);
    if (!name_given && !(flags & 4)) std::memset(name, ' ', 8);
    if (!ext_given && !(flags & 8)) std::memset(ext, ' ', 3);
    MEM_StoreByte(fcb.linear, drive);
    MEM_CopyFromHost(fcb.linear + 1, name, 8);
    MEM_CopyFromHost(fcb.linear + 9, ext, 3);
    *consumed = i;
    return result;
}

uint8_t DOS_FcbParseName(uint16_t segment, uint16_t offset, uint8_t flags, const char* text, uint8_t* consumed) {
    size_t used = 0;
    uint8_t result = DOS_FcbParseNameLong(segment, offset, flags, text, &used);
    *consumed = static_cast<uint8_t>(used > 255 ? 255 : used);
    return result;
}

void DOS_FcbSplitName(const char* name, char* name8, char* ext3) {
    std::memset(name8, ' ', 8);
    std::memset(ext3, ' ', 3);
    name8[8] = ext3[3] = 0;
    // The directory entries "." and ".." keep their dots as the name.
    const char* dot = name[0] == '.' ? nullptr : std::strchr(name, '.');
    size_t length = dot ? static_cast<size_t>(dot - name) : std::strlen(name);
    std::memcpy(name8, name, std::min<size_t>(length, 8));
    if (dot) std::memcpy(ext3, dot + 1, std::min<size_t>(std::strlen(dot + 1), 3));
}

// ---- FCB services ----

namespace {

constexpr uint16_t DEFAULT_RECORD_SIZE = 128;
constexpr uint32_t BIOS_TICKS = 0x46c;
// The search state at the start of a DTA (drive, pattern, attributes and
// search number), and where a search FCB keeps it: in its reserved bytes
// from 0Ch on, as DOS keeps its own there.
constexpr uint32_t DTA_SEARCH_BYTES = 0x0f;
constexpr uint32_t FCB_SEARCH_STATE = 0x0c;

DOS_FcbView Fcb(uint16_t segment, uint16_t offset) {
    DOS_FcbView fcb;
    fcb.Attach(segment, offset);
    return fcb;
}

// The 11 name bytes: characters of file names or filling spaces, with at
// least one character in the name; '?' only in a search pattern.
bool NameBytesValid(const uint8_t* name11, bool pattern) {
    bool named = false;
    for (int i = 0; i < 11; i++) {
        uint8_t c = name11[i];
        if (c == ' ') continue;
        if (c == '?' ? !pattern : (!DOS_FcbNameCharValid(c) || c == '*' || c == '\\')) return false;
        if (i < 8) named = true;
    }
    return named;
}

// The 8 name bytes of the FCB without their filling spaces.
std::string TrimmedName(const DOS_FcbView& fcb) {
    uint8_t name[11];
    fcb.GetName(name);
    std::string text(reinterpret_cast<const char*>(name), 8);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

bool NamesDevice(const DOS_FcbView& fcb, DOS_File* file) {
    return strcasecmp(TrimmedName(fcb).c_str(), static_cast<DOS_Device*>(file)->device_name) == 0;
}

// The open file behind the FCB's handle byte, or null: nothing open there,
// or a device the FCB does not name. A stale handle byte (the 0 of a cleared
// FCB whose open failed) must neither wait for the keyboard nor close the
// program's standard input.
DOS_File* FcbFile(const DOS_FcbView& fcb, uint8_t handle) {
    uint8_t index = DOS_HandleIndex(handle);
    if (index == 0xff) return nullptr;
    DOS_File* file = DOS_OpenFileTable[index];
    return file->IsDevice() && !NamesDevice(fcb, file) ? nullptr : file;
}

// The name the handle layer is given for the FCB: a device by its name
// alone (drive and extension do not matter), else drive, colon, name, dot
// and extension. False for invalid name bytes or a drive byte that names no
// drive letter.
bool FullName(const DOS_FcbView& fcb, bool pattern, char* out) {
    uint8_t name[11];
    fcb.GetName(name);
    if (fcb.GetDrive() > 25 || !NameBytesValid(name, pattern)) return false;
    if (!pattern) {
        std::string device = TrimmedName(fcb);
        if (DOS_DeviceFind(device.c_str()) != 255) {
            std::strcpy(out, device.c_str());
            return true;
        }
    }
    fcb.GetFullName(out);
    return true;
}

// Whether the named file is open already, and in the current program.
enum class Held { NOWHERE, HERE, ELSEWHERE };

// The current program holding the file open (same drive, same path) gives
// the FCB a handle of its own on that open file.
Held ShareOpenFile(const char* name, uint16_t* handle) {
    char path[DOS_PATHLENGTH];
    uint8_t drive;
    if (!DOS_PathCanonicalize(name, path, &drive)) return Held::NOWHERE;
    DOS_PspView psp(DOS_State.current_psp);
    Held held = Held::NOWHERE;
    for (uint8_t slot = 0; slot < DOS_FILES; slot++) {
        DOS_File* file = DOS_OpenFileTable[slot];
        if (!file || file->IsDevice() || !file->IsOpen() || file->drive != drive || !file->NameEquals(path)) continue;
        uint8_t own = psp.FindHandle(slot);
        if (own != 0xff) return DOS_HandleDuplicate(own, handle) ? Held::HERE : Held::ELSEWHERE;
        held = Held::ELSEWHERE;
    }
    return held;
}

// A handle-layer search through the temporary DTA; the program's DTA stays.
bool TempSearch(const char* name, uint16_t attributes) {
    uint32_t saved = DOS_State.dta;
    DOS_State.dta = DOS_State.temp_dta;
    bool found = name ? DOS_SearchFirst(name, attributes) : DOS_SearchNext();
    DOS_State.dta = saved;
    return found;
}

// An FCB search goes on from its own FCB, not from the one temporary DTA:
// searches through different FCBs, and the deletes and renames between
// their steps (which search as well), leave each other alone.
void KeepSearch(const DOS_FcbView& fcb) {
    MEM_CopyInGuest(fcb.linear + FCB_SEARCH_STATE, DOS_RealToLinear(DOS_State.temp_dta), DTA_SEARCH_BYTES);
}

void ResumeSearch(const DOS_FcbView& fcb) {
    MEM_CopyInGuest(DOS_RealToLinear(DOS_State.temp_dta), fcb.linear + FCB_SEARCH_STATE, DTA_SEARCH_BYTES);
}

// Writes the entry found in the temporary DTA into the program's DTA as an
// FCB of the search FCB's kind.
void StoreFound(bool extended) {
    DOS_DtaView temp(DOS_State.temp_dta);
    char name[13];
    uint32_t size;
    uint16_t date, time;
    uint8_t attributes;
    temp.GetFound(name, &size, &date, &time, &attributes);
    char name8[9], ext3[4];
    DOS_FcbSplitName(name, name8, ext3);
    DOS_FcbView out = Fcb(static_cast<uint16_t>(DOS_State.dta >> 16), static_cast<uint16_t>(DOS_State.dta));
    out.Create(extended);
    out.SetAttribute(attributes);
    out.SetName(static_cast<uint8_t>(temp.SearchDrive() + 1), reinterpret_cast<const uint8_t*>(name8),
                reinterpret_cast<const uint8_t*>(ext3));
    out.SetFoundEntry(attributes, size, date, time);
}

// The files an FCB pattern finds (plain files; an extended FCB may add
// hidden and system ones), and the drive and directory they are in
// ("C:\DIR\").
struct Matches {
    std::string directory;
    std::vector<std::string> names;
};

bool FindMatches(const DOS_FcbView& fcb, Matches* matches) {
    char pattern[16], path[DOS_PATHLENGTH];
    uint8_t drive;
    if (!FullName(fcb, true, pattern) || !DOS_PathCanonicalize(pattern, path, &drive)) return false;
    matches->directory = std::string(1, static_cast<char>('A' + drive)) + ":\\";
    if (const char* slash = std::strrchr(path, '\\'))
        matches->directory.append(path, static_cast<size_t>(slash - path) + 1);
    uint16_t attributes = fcb.GetAttribute() & (DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM);
    DOS_DtaView temp(DOS_State.temp_dta);
    for (bool found = TempSearch(pattern, attributes); found; found = TempSearch(nullptr, 0)) {
        char name[13];
        uint32_t size;
        uint16_t date, time;
        uint8_t found_attributes;
        temp.GetFound(name, &size, &date, &time, &found_attributes);
        if (found_attributes & (DOS_ATTR_DIRECTORY | DOS_ATTR_VOLUME)) continue;
        matches->names.push_back(name);
    }
    return !matches->names.empty();
}

// "NAME.EXT" of 11 name bytes (filling spaces dropped).
std::string JoinName(const uint8_t* name11) {
    std::string name(reinterpret_cast<const char*>(name11), 8), ext(reinterpret_cast<const char*>(name11) + 8, 3);
    name.erase(name.find_last_not_of(' ') + 1);
    ext.erase(ext.find_last_not_of(' ') + 1);
    return ext.empty() ? name : name + "." + ext;
}

// Record size, with 0 taken (and stored) as 128.
uint16_t RecordSize(DOS_FcbView& fcb) {
    uint8_t handle;
    uint16_t size;
    fcb.GetHandleAndRecordSize(&handle, &size);
    if (size == 0) {
        size = DEFAULT_RECORD_SIZE;
        fcb.SetRecordSize(size);
    }
    return size;
}

// Positions the file at a byte below 4 GB; the seek must land there (host
// files of a DOS drive are positioned up to 2 GB).
bool SeekTo(uint8_t handle, DOS_File* file, uint64_t position) {
    if (position > 0xffffffffull) return false;
    uint32_t at = static_cast<uint32_t>(position);
    return DOS_HandleSeek(handle, &at, 0) && (at == position || file->IsDevice());
}

// Where a record transfer goes: the open file behind the FCB's handle, the
// record size and the record's position in the file.
struct Transfer {
    uint8_t handle;
    DOS_File* file;
    uint16_t size;
    uint64_t position;
    uint32_t dta;  // linear address of the record in the DTA
};

// FCB_NO_DATA for a handle that is not the FCB's (FcbFile) and for a record
// the file cannot be positioned at; FCB_SEGMENT_WRAP when record k would run
// past the end of the DTA's segment.
uint8_t PrepareTransfer(DOS_FcbView& fcb, uint16_t k, Transfer* t) {
    uint16_t ignored;
    fcb.GetHandleAndRecordSize(&t->handle, &ignored);
    t->size = RecordSize(fcb);
    t->file = FcbFile(fcb, t->handle);
    if (!t->file) return FCB_NO_DATA;
    uint16_t block;
    uint8_t record;
    fcb.GetRecord(&block, &record);
    t->position = uint64_t{t->size} * (uint64_t{block} * 128 + record);
    uint32_t dta_offset = DOS_State.dta & 0xffff;
    if (dta_offset + (uint64_t{k} + 1) * t->size > 0x10000) return FCB_SEGMENT_WRAP;
    t->dta = DOS_RealToLinear(DOS_State.dta) + uint32_t{k} * t->size;
    // A record lies below 4 GB.
    if (t->position + t->size > 0xffffffffull || !SeekTo(t->handle, t->file, t->position)) return FCB_NO_DATA;
    return FCB_SUCCESS;
}

// The time and date of a write, into the open file and the FCB, with the
// FCB's new size.
void StampWrite(DOS_FcbView& fcb, DOS_File* file, uint32_t size) {
    DOS_ClockTime now = DOS_TimeFromTicks(MEM_LoadDword(BIOS_TICKS));
    uint16_t time = DOS_PackTime(now.hours, now.minutes, now.seconds);
    uint16_t date = DOS_PackDate(DOS_State.year, DOS_State.month, DOS_State.day);
    file->time = time;
    file->date = date;
    fcb.SetSizeDateTime(size, date, time);
}

// AH=28h with no records: the file is cut or extended to end at the random
// record, as a handle write of no bytes does at the file's position.
uint8_t SetSizeToRandom(DOS_FcbView& fcb, uint32_t random) {
    uint8_t handle;
    uint16_t ignored;
    fcb.GetHandleAndRecordSize(&handle, &ignored);
    DOS_File* file = FcbFile(fcb, handle);
    const uint64_t end = uint64_t{RecordSize(fcb)} * random;
    uint16_t none = 0;
    if (!file || !SeekTo(handle, file, end) || !DOS_HandleWrite(handle, DOS_State.copy_buffer, &none))
        return FCB_NO_DATA;
    StampWrite(fcb, file, static_cast<uint32_t>(end));
    return FCB_SUCCESS;
}

void AdvanceRecord(DOS_FcbView& fcb) {
    uint16_t block;
    uint8_t record;
    fcb.GetRecord(&block, &record);
    if (++record >= 128) {
        record = 0;
        block++;
    }
    fcb.SetRecord(block, record);
}

// Record k of the DTA to or from the file at the current block and record;
// both advance after a complete record.
uint8_t RecordTransfer(uint16_t segment, uint16_t offset, uint16_t k, bool write) {
    DOS_FcbView fcb = Fcb(segment, offset);
    Transfer t;
    uint8_t prepared = PrepareTransfer(fcb, k, &t);
    if (prepared != FCB_SUCCESS) return prepared;
    uint16_t count = t.size;
    if (!write) {
        if (!DOS_HandleReadGuest(t.handle, t.dta, &count) || count == 0) return FCB_NO_DATA;
        // The rest of a partial record is zero.
        for (uint32_t i = count; i < t.size; i++) MEM_StoreByte(t.dta + i, 0);
        AdvanceRecord(fcb);
        return count == t.size ? FCB_SUCCESS : FCB_PARTIAL;
    }
    if (!DOS_HandleWriteGuest(t.handle, t.dta, &count)) return FCB_NO_DATA;
    uint32_t size;
    uint16_t date, time;
    fcb.GetSizeDateTime(&size, &date, &time);
    StampWrite(fcb, t.file, static_cast<uint32_t>(std::max<uint64_t>(size, t.position + count)));
    // A record that did not fit (disk full) is not complete.
    if (count < t.size) return FCB_NO_DATA;
    AdvanceRecord(fcb);
    return FCB_SUCCESS;
}

uint8_t RandomTransfer(uint16_t segment, uint16_t offset, uint16_t* count, bool restore, bool write) {
    DOS_FcbView fcb = Fcb(segment, offset);
    uint16_t requested = *count;
    *count = 0;
    uint32_t random = fcb.GetRandom();
    if ((random >> 7) > 0xffff) return FCB_NO_DATA;
    uint16_t block = static_cast<uint16_t>(random >> 7);
    uint8_t record = static_cast<uint8_t>(random & 0x7f);
    fcb.SetRecord(block, record);
    if (write && requested == 0 && !restore) return SetSizeToRandom(fcb, random);
    // The whole transfer must fit the DTA's segment, or nothing moves.
    if ((DOS_State.dta & 0xffff) + uint64_t{requested} * RecordSize(fcb) > 0x10000) return FCB_SEGMENT_WRAP;
    uint8_t result = FCB_SUCCESS;
    // Records of the console hold the host for long: the machine is served
    // between them as between the pieces of one record. A file's records
    // move at once, with no guest code run in the middle of the transfer.
    uint8_t handle;
    uint16_t ignored;
    fcb.GetHandleAndRecordSize(&handle, &ignored);
    DOS_File* file = FcbFile(fcb, handle);
    const bool device = file && file->IsDevice();
    const uint32_t started = MAIN_HostTicks();
    for (uint16_t k = 0; k < requested; k++) {
        if (k && device) CALLBACK_ServiceCatchUp(started);
        result = RecordTransfer(segment, offset, k, write);
        if (result == FCB_SUCCESS || result == FCB_PARTIAL) (*count)++;
        if (result != FCB_SUCCESS) break;
    }
    if (restore) {
        fcb.SetRecord(block, record);
    } else {
        fcb.GetRecord(&block, &record);
        fcb.SetRandom(uint32_t{block} * 128 + record);
    }
    return result;
}

}  // namespace

bool DOS_FcbOpen(uint16_t segment, uint16_t offset) {
    DOS_FcbView fcb = Fcb(segment, offset);
    char name[16];
    if (!FullName(fcb, false, name)) return false;
    uint16_t handle;
    Held held = ShareOpenFile(name, &handle);
    if (held == Held::ELSEWHERE) return false;
    // A read-only file opens for reading.
    if (held == Held::NOWHERE && !DOS_FileOpen(name, DOS_OPEN_READWRITE, &handle) &&
        !DOS_FileOpen(name, DOS_OPEN_READ, &handle))
        return false;
    fcb.FinishOpen(static_cast<uint8_t>(handle));
    return true;
}

bool DOS_FcbCreate(uint16_t segment, uint16_t offset) {
    DOS_FcbView fcb = Fcb(segment, offset);
    char name[16];
    uint16_t handle;
    if (!FullName(fcb, false, name) || !DOS_FileCreate(name, fcb.GetAttribute(), &handle)) return false;
    fcb.FinishOpen(static_cast<uint8_t>(handle));
    return true;
}

bool DOS_FcbClose(uint16_t segment, uint16_t offset) {
    DOS_FcbView fcb = Fcb(segment, offset);
    uint8_t handle = fcb.Close();
    if (FcbFile(fcb, handle)) DOS_HandleClose(handle);
    return true;
}

bool DOS_FcbSearchFirst(uint16_t segment, uint16_t offset) {
    DOS_FcbView fcb = Fcb(segment, offset);
    char pattern[16];
    if (!FullName(fcb, true, pattern)) return false;
    uint16_t attributes = fcb.IsExtended() ? fcb.GetAttribute() : DOS_ATTR_ARCHIVE;
    if (!TempSearch(pattern, attributes)) return false;
    KeepSearch(fcb);
    StoreFound(fcb.IsExtended());
    return true;
}

bool DOS_FcbSearchNext(uint16_t segment, uint16_t offset) {
    DOS_FcbView fcb = Fcb(segment, offset);
    ResumeSearch(fcb);
    if (!TempSearch(nullptr, 0)) return false;
    StoreFound(fcb.IsExtended());
    return true;
}

bool DOS_FcbDelete(uint16_t segment, uint16_t offset) {
    Matches matches;
    if (!FindMatches(Fcb(segment, offset), &matches)) return false;
    bool deleted = false;
    for (const std::string& name : matches.names)
        if (DOS_FileUnlink((matches.directory + name).c_str())) deleted = true;
    return deleted;
}

bool DOS_FcbRename(uint16_t segment, uint16_t offset) {
    DOS_FcbView fcb = Fcb(segment, offset);
    // The new name: a second FCB at offset 10h (its drive byte is not used).
    DOS_FcbView target;
    target.first = target.linear = fcb.linear + 0x10;
    uint8_t new_name[11];
    target.GetName(new_name);
    Matches matches;
    if (!NameBytesValid(new_name, true) || !FindMatches(fcb, &matches)) return false;
    for (const std::string& name : matches.names) {
        char name8[9], ext3[4];
        DOS_FcbSplitName(name.c_str(), name8, ext3);
        uint8_t renamed[11];
        for (int i = 0; i < 11; i++) {
            char old_char = i < 8 ? name8[i] : ext3[i - 8];
            renamed[i] = new_name[i] == '?' ? static_cast<uint8_t>(old_char) : new_name[i];
        }
        if (!NameBytesValid(renamed, false)) return false;
        std::string to = JoinName(renamed);
        if (to == name) continue;
        if (!DOS_FileRename((matches.directory + name).c_str(), (matches.directory + to).c_str())) return false;
    }
    return true;
}

bool DOS_FcbFileSize(uint16_t segment, uint16_t offset) {
    DOS_FcbView fcb = Fcb(segment, offset);
    char name[16];
    uint16_t handle;
    if (!FullName(fcb, false, name) || !DOS_FileOpen(name, DOS_OPEN_READ, &handle)) return false;
    uint8_t index = DOS_HandleIndex(handle);
    uint64_t size = index != 0xff ? DOS_OpenFileTable[index]->size : 0;
    DOS_HandleClose(handle);
    uint16_t record_size = RecordSize(fcb);
    fcb.SetRandom(static_cast<uint32_t>((size + record_size - 1) / record_size));
    return true;
}

void DOS_FcbSetRandom(uint16_t segment, uint16_t offset) {
    DOS_FcbView fcb = Fcb(segment, offset);
    uint16_t block;
    uint8_t record;
    fcb.GetRecord(&block, &record);
    fcb.SetRandom(uint32_t{block} * 128 + record);
}

uint8_t DOS_FcbReadRecord(uint16_t segment, uint16_t offset, uint16_t k) {
    return RecordTransfer(segment, offset, k, false);
}

uint8_t DOS_FcbWriteRecord(uint16_t segment, uint16_t offset, uint16_t k) {
    return RecordTransfer(segment, offset, k, true);
}

uint8_t DOS_FcbReadRandom(uint16_t segment, uint16_t offset, uint16_t* count, bool restore) {
    return RandomTransfer(segment, offset, count, restore, false);
}

uint8_t DOS_FcbWriteRandom(uint16_t segment, uint16_t offset, uint16_t* count, bool restore) {
    return RandomTransfer(segment, offset, count, restore, true);
}
