// MSCDEX: the CD-ROM extension calls at INT 2Fh AH=15h, the device driver
// "MSCD001" with its request packets, and the audio state of every drive.
#include "mscdex.h"

#include <cstring>
#include <memory>

#include "byteorder.h"
#include "callback.h"
#include "cdrom.h"
#include "config.h"
#include "cpu.h"
#include "dos.h"
#include "memory.h"
#include "support.h"

namespace {

constexpr uint32_t SECTOR_SIZE = 2048;
constexpr uint32_t VOLUME_DESCRIPTOR = 16;
// Offsets of the header's strategy and interrupt stubs.
constexpr uint16_t STRATEGY_STUB = 0x18;
constexpr uint16_t INTERRUPT_STUB = 0x1d;

// Request status words.
constexpr uint16_t STATUS_DONE = 0x0100;
constexpr uint16_t STATUS_BUSY = 0x0200;
constexpr uint16_t STATUS_ERROR = 0x8000;
constexpr uint16_t STATUS_NO_UNIT = 0x0002;

// Error codes of the INT 2Fh functions.
constexpr uint16_t ERROR_INVALID_FUNCTION = 0x01;
constexpr uint16_t ERROR_FILE_NOT_FOUND = 0x02;
constexpr uint16_t ERROR_NO_MEMORY = 0x08;
constexpr uint16_t ERROR_INVALID_DRIVE = 0x0f;
constexpr uint16_t ERROR_NOT_READY = 0x15;

struct DriveRecord {
    uint8_t letter = 0;  // 0 = A
    bool playing = false;
    bool paused = false;
    uint32_t audioStart = 0;   // sector of the last play, or of the pause position
    uint32_t audioLength = 0;  // sectors of the last play
    bool lastResult = true;    // of the last back-end call of a request
    CDROM_Msf leadOut{};       // seen by the last media check
    std::unique_ptr<CDROM_Interface> cdrom;
};

struct Manager {
    uint32_t driveCount = 0;
    uint32_t defaultBuffer = 0;  // linear address of a 2048-byte block, 0 until needed
    DriveRecord drives[MSCDEX_MAX_DRIVES];
    uint16_t headerSegment = 0;
    uint32_t request = 0;  // far pointer stored by the strategy entry; 0 for none
    int forcedDrive = -1;
};

std::unique_ptr<Manager> manager;

DriveRecord* DriveOfSubunit(uint32_t subunit) {
    return manager && subunit < manager->driveCount ? &manager->drives[subunit] : nullptr;
}

DriveRecord* DriveOfLetter(uint32_t letter) {
    if (!manager) return nullptr;
    for (uint32_t i = 0; i < manager->driveCount; i++)
        if (manager->drives[i].letter == letter) return &manager->drives[i];
    return nullptr;
}

uint32_t SubunitOf(const DriveRecord& d) { return static_cast<uint32_t>(&d - manager->drives); }

// ---- Addresses ----

// The HSG sector of an address (addresses before 00:02:00 wrap around, and
// play adds the 150 frames back).
uint32_t SectorOf(const CDROM_Msf& a) { return CDROM_MsfToFrames(a) - CDROM_LEAD_IN; }

// A Red Book dword (frame, second, minute, 0) as an HSG sector.
uint32_t RedBookSector(uint32_t value) {
    return SectorOf({static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)});
}

void StoreRedBook(uint32_t address, const CDROM_Msf& a) {
    MEM_StoreByte(address, a.frame);
    MEM_StoreByte(address + 1, a.second);
    MEM_StoreByte(address + 2, a.minute);
    MEM_StoreByte(address + 3, 0);
}

void StoreMsf(uint32_t address, const CDROM_Msf& a) {
    MEM_StoreByte(address, a.minute);
    MEM_StoreByte(address + 1, a.second);
    MEM_StoreByte(address + 2, a.frame);
}

// ---- Back-end queries whose outputs are cleared when they fail ----

struct Tracks {
    bool ok;
    int first = 0, last = 0;
    CDROM_Msf leadOut{};
};
Tracks QueryTracks(DriveRecord& d) {
    Tracks t{};
    t.ok = d.cdrom->AudioTracks(&t.first, &t.last, &t.leadOut);
    if (!t.ok) t = Tracks{};
    return t;
}

struct Subchannel {
    bool ok;
    uint8_t control = 0, track = 0, index = 0;
    CDROM_Msf relative{}, absolute{};
};
Subchannel QuerySubchannel(DriveRecord& d) {
    Subchannel s{};
    s.ok = d.cdrom->AudioSubchannel(&s.control, &s.track, &s.index, &s.relative, &s.absolute);
    if (!s.ok) s = Subchannel{};
    return s;
}

// ---- Buffers and the volume descriptor ----

// The block the volume descriptor and directory sectors are read into. It is
// DOS's own memory, so it never belongs to (nor dies with) a program, and it
// is there also while a program holds all conventional memory.
uint32_t DefaultBuffer() {
    if (!manager->defaultBuffer) {
        uint16_t segment = DOS_TableTryAlloc(SECTOR_SIZE / 16);
        if (!segment) {
            // Tried again on every request that needs it: once, counted.
            static LogRepeats no_buffer("MSCDEX");
            LOG_Repeated(no_buffer, 0, "MSCDEX: cannot allocate default buffer.");
            return 0;
        }
        manager->defaultBuffer = uint32_t{segment} << 4;
    }
    return manager->defaultBuffer;
}

// Reads one cooked sector into the buffer, cleared first so that a back end
// that leaves it alone yields zeros.
bool ReadSector(DriveRecord& d, uint32_t buffer, uint32_t sector) {
    static const uint8_t zeros[SECTOR_SIZE] = {};
    MEM_CopyFromHost(buffer, zeros, sizeof(zeros));
    return d.cdrom->ReadSectors(buffer, false, sector, 1);
}

// The default buffer holding the volume descriptor, or 0.
uint32_t VolumeDescriptor(DriveRecord& d) {
    uint32_t buffer = DefaultBuffer();
    return buffer && ReadSector(d, buffer, VOLUME_DESCRIPTOR) ? buffer : 0;
}

// ---- Audio ----

bool Play(DriveRecord& d, uint32_t start, uint32_t length) {
    bool ok = d.paused && start == d.audioStart ? d.cdrom->PauseResume(true) : d.cdrom->PlaySectors(start, length);
    d.lastResult = ok;
    if (ok) {
        d.playing = true;
        d.paused = false;
        d.audioStart = start;
        d.audioLength = length;
    }
    return ok;
}

// A first stop pauses at the current position, a second one stops.
void Stop(DriveRecord& d) {
    bool was_playing = d.playing;
    bool ok = was_playing ? d.cdrom->PauseResume(false) : d.cdrom->StopAudio();
    d.lastResult = ok;
    if (ok) {
        if (was_playing) {
            Subchannel s = QuerySubchannel(d);
            d.lastResult = s.ok;
            d.audioStart = SectorOf(s.absolute);
            d.paused = true;
        } else {
            d.paused = false;
            d.audioStart = 0;
            d.audioLength = 0;
        }
    }
    d.playing = false;
}

// ---- Directory-entry lookup ----

// Walks the ISO 9660 directories of the disc for the name at name_address
// (a length byte, then the path) and copies the found record to buffer.
// code: 1 (ISO 9660) on success, else the error.
bool GetDirectoryEntry(DriveRecord& d, bool copy_flag, uint32_t name_address, uint32_t buffer, uint16_t* code) {
    char name[256];
    uint8_t max_length = MEM_LoadByte(name_address);
    MEM_StringToHost(name_address + 1, name, max_length);
    for (char* p = name; *p; p++)
        if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 32);

    uint32_t scratch = DefaultBuffer();
    if (!scratch) {
        *code = ERROR_NO_MEMORY;
        return false;
    }
    if (!ReadSector(d, scratch, VOLUME_DESCRIPTOR)) {
        *code = 0;
        return false;
    }
    uint8_t sector[SECTOR_SIZE];
    MEM_CopyToHost(scratch, sector, sizeof(sector));
    if (std::memcmp(sector + 1, "CD001", 5) != 0) {
        // Programs poll their CD with lookups: once, counted.
        static LogRepeats not_iso("MSCDEX");
        LOG_Repeated(not_iso, 0, "MSCDEX: GetDirEntry: Not an ISO 9960 CD.");
        *code = 0;
        return false;
    }
    // The root directory record of the primary volume descriptor.
    uint32_t extent = LE_ReadDword(sector + 0x9e);
    uint32_t size = LE_ReadDword(sector + 0xa6);

    const char* component = name;
    for (;;) {
        const char* end = std::strchr(component, '\\');
        size_t length = end ? static_cast<size_t>(end - component) : std::strlen(component);
        bool last = end == nullptr;
        bool found = false;
        uint32_t at = extent, left = size;
        while (left > 0 && !found) {
            if (!ReadSector(d, scratch, at)) break;
            MEM_CopyToHost(scratch, sector, sizeof(sector));
            // Records never cross a sector; one whose length, name field or
            // name would reach past it ends the sector.
            for (uint32_t pos = 0; pos + 0x21 <= SECTOR_SIZE;) {
                uint8_t record = sector[pos];
                uint8_t name_length = sector[pos + 0x20];
                if (record < 0x21 || pos + record > SECTOR_SIZE || 0x21u + name_length > record) break;
                if (name_length == length && std::memcmp(sector + pos + 0x21, component, length) == 0) {
                    if (last) {
                        if (copy_flag) {
                            static LogRepeats copy_flags("MSCDEX");
                            LOG_Repeated(copy_flags, 0, "MSCDEX: GetDirEntry: Unsupported copyflag");
                            *code = ERROR_INVALID_FUNCTION;
                            return false;
                        }
                        MEM_CopyFromHost(buffer, sector + pos, record);
                        *code = 1;
                        return true;
                    }
                    extent = LE_ReadDword(sector + pos + 0x02);
                    size = LE_ReadDword(sector + pos + 0x0a);
                    found = true;
                    break;
                }
                pos += record;
            }
            at++;
            left = left > SECTOR_SIZE ? left - SECTOR_SIZE : 0;
        }
        if (!found) {
            *code = ERROR_FILE_NOT_FOUND;
            return false;
        }
        component = end + 1;
    }
}

// ---- Device requests ----

uint32_t DeviceStatus(DriveRecord& d) {
    bool present = false, changed = false, open = false;
    d.lastResult = d.cdrom->TrayStatus(&present, &changed, &open);
    if (!d.lastResult) present = open = false;
    return 0x214 | (open ? 0x001u : 0) | (present ? 0 : 0x800u);
}

void IoctlInput(DriveRecord& d, uint32_t cb) {
    switch (MEM_LoadByte(cb)) {
    case 0x00:
        MEM_StoreDword(cb + 1, DOS_MakeFar(manager->headerSegment, 0));
        break;
    case 0x01: {
        Subchannel s = QuerySubchannel(d);
        d.lastResult = s.ok;
        MEM_StoreByte(cb + 1, 1);
        StoreRedBook(cb + 2, s.absolute);
        break;
    }
    case 0x06:
        MEM_StoreDword(cb + 1, DeviceStatus(d));
        break;
    case 0x07:
        MEM_StoreWord(cb + 2, MEM_LoadByte(cb + 1) == 1 ? 2352 : 2048);
        break;
    case 0x08: {
        Tracks t = QueryTracks(d);
        d.lastResult = t.ok;
        MEM_StoreDword(cb + 1, CDROM_MsfToFrames(t.leadOut));
        break;
    }
    case 0x09:
        MEM_StoreByte(cb + 1, 1);
        break;
    case 0x0a: {
        Tracks t = QueryTracks(d);
        d.lastResult = t.ok;
        MEM_StoreByte(cb + 1, static_cast<uint8_t>(t.first));
        MEM_StoreByte(cb + 2, static_cast<uint8_t>(t.last));
        StoreRedBook(cb + 3, t.leadOut);
        break;
    }
    case 0x0b: {
        CDROM_Msf start{};
        uint8_t control = 0;
        d.lastResult = d.cdrom->AudioTrackInfo(MEM_LoadByte(cb + 1), &start, &control);
        if (!d.lastResult) {
            start = {};
            control = 0;
        }
        StoreRedBook(cb + 2, start);
        MEM_StoreByte(cb + 6, control);
        break;
    }
    case 0x0c: {
        Subchannel s = QuerySubchannel(d);
        d.lastResult = s.ok;
        MEM_StoreByte(cb + 1, s.control);
        MEM_StoreByte(cb + 2, s.track);
        MEM_StoreByte(cb + 3, s.index);
        StoreMsf(cb + 4, s.relative);
        MEM_StoreByte(cb + 7, 0);
        StoreMsf(cb + 8, s.absolute);
        break;
    }
    case 0x0e: {
        uint8_t control = 0, upc[7] = {};
        d.lastResult = d.cdrom->ReadUpc(&control, upc);
        if (!d.lastResult) {
            control = 0;
            std::memset(upc, 0, sizeof(upc));
        }
        MEM_StoreByte(cb + 1, control);
        MEM_CopyFromHost(cb + 2, upc, sizeof(upc));
        MEM_StoreByte(cb + 9, 0);
        break;
    }
    case 0x0f:
        // The status word (bit 0 paused), then the start and end of the
        // last play, which a resume continues.
        MEM_StoreWord(cb + 1, d.paused ? 1 : 0);
        StoreRedBook(cb + 3, CDROM_FramesToMsf(d.audioStart + CDROM_LEAD_IN));
        StoreRedBook(cb + 7, CDROM_FramesToMsf(d.audioStart + d.audioLength + CDROM_LEAD_IN));
        break;
    default:
        break;
    }
}

void IoctlOutput(DriveRecord& d, uint32_t cb) {
    switch (MEM_LoadByte(cb)) {
    case 0x00:
        d.lastResult = d.cdrom->LoadUnload(true);
        break;
    case 0x05:
        d.lastResult = d.cdrom->LoadUnload(false);
        break;
    default:
        break;
    }
}

void Execute(DriveRecord& d, uint32_t request) {
    const uint32_t transfer = DOS_RealToLinear(MEM_LoadDword(request + 0x0e));
    const bool red_book = MEM_LoadByte(request + 0x0d) != 0;
    switch (MEM_LoadByte(request + 2)) {
    case 0x03:
        IoctlInput(d, transfer);
        break;
    case 0x0c:
        IoctlOutput(d, transfer);
        break;
    case 0x80:
    case 0x82: {
        uint32_t start = MEM_LoadDword(request + 0x14);
        if (red_book) start = RedBookSector(start);
        d.lastResult =
            d.cdrom->ReadSectors(transfer, MEM_LoadByte(request + 0x18) == 1, start, MEM_LoadWord(request + 0x12));
        break;
    }
    case 0x84: {
        uint32_t start = MEM_LoadDword(request + 0x0e);
        if (red_book) start = RedBookSector(start);
        Play(d, start, MEM_LoadDword(request + 0x12));
        break;
    }
    case 0x85:
        Stop(d);
        break;
    case 0x88:
        Play(d, d.audioStart, d.audioLength);
        break;
    default:
        break;
    }
}

// Carries out the request packet at a linear address and writes its status
// word. The subunit comes from the packet: one that names no drive runs no
// command.
void ExecuteRequest(uint32_t request) {
    DriveRecord* d = DriveOfSubunit(MEM_LoadByte(request + 1));
    uint16_t status = STATUS_NO_UNIT;
    if (d) {
        Execute(*d, request);
        status = d->lastResult ? STATUS_DONE : STATUS_ERROR;
        if (d->playing) {
            bool playing = false, paused = false;
            if (!d->cdrom->AudioStatus(&playing, &paused)) playing = false;
            d->playing = playing;
            if (playing) status |= STATUS_BUSY;
        }
        d->lastResult = true;
    }
    MEM_StoreWord(request + 3, status);
}

// ---- The device header ----

void WriteStub(uint32_t address, uint32_t number) {
    MEM_StoreByte(address, 0xfe);
    MEM_StoreByte(address + 1, 0x38);
    MEM_StoreWord(address + 2, static_cast<uint16_t>(number));
    MEM_StoreByte(address + 4, 0xcb);
}

void BuildHeader() {
    const uint32_t strategy = CALLBACK_AllocateHandler();
    CALLBACK_Setup(strategy, MSCDEX_DeviceStrategy, CB_RETF, "MSCDEX Strategy");
    const uint32_t interrupt = CALLBACK_AllocateHandler();
    CALLBACK_Setup(interrupt, MSCDEX_DeviceInterrupt, CB_RETF, "MSCDEX Interrupt");
    const uint16_t segment = DOS_TableAlloc(3);
    const uint32_t base = uint32_t{segment} << 4;
    MEM_StoreDword(base + 0x00, 0xffffffff);
    MEM_StoreWord(base + 0x04, 0);
    MEM_StoreWord(base + 0x06, STRATEGY_STUB);
    MEM_StoreWord(base + 0x08, INTERRUPT_STUB);
    MEM_CopyFromHost(base + 0x0a, "MSCD001 ", 8);
    MEM_StoreWord(base + 0x12, 0);
    MEM_StoreByte(base + 0x14, 0);
    MEM_StoreByte(base + 0x15, 0);
    WriteStub(base + STRATEGY_STUB, strategy);
    WriteStub(base + INTERRUPT_STUB, interrupt);
    manager->headerSegment = segment;
}

// Checks that a drive of this letter may be added; builds the header once.
int CheckNewDrive(uint8_t letter) {
    Manager& m = *manager;
    if (m.driveCount > 0 && letter != m.drives[m.driveCount - 1].letter + 1) return MSCDEX_ATTACH_NOT_CONTIGUOUS;
    if (!m.headerSegment) BuildHeader();
    if (m.driveCount + 1 > MSCDEX_MAX_DRIVES) return MSCDEX_ATTACH_TOO_MANY;
    return MSCDEX_ATTACH_OK;
}

int AddDrive(uint8_t letter, std::unique_ptr<CDROM_Interface> cdrom, int result, uint8_t* subunit) {
    Manager& m = *manager;
    const uint32_t base = uint32_t{m.headerSegment} << 4;
    if (m.driveCount == 0) MEM_StoreByte(base + 0x14, static_cast<uint8_t>(letter + 1));
    DriveRecord& d = m.drives[m.driveCount];
    d = DriveRecord();
    d.letter = letter;
    d.cdrom = std::move(cdrom);
    *subunit = static_cast<uint8_t>(m.driveCount);
    m.driveCount++;
    MEM_StoreByte(base + 0x15, static_cast<uint8_t>(m.driveCount));
    Stop(d);
    // The disc as it is now is no change: the drive keeps its label until
    // the disc is exchanged.
    d.leadOut = QueryTracks(d).leadOut;
    d.lastResult = true;
    return result;
}

// AX := the error code, carry set.
void Fail(uint16_t code) {
    set_ax(code);
    CALLBACK_SetFrameCF(1);
}

}  // namespace

// ---- Interfaces ----

void MSCDEX_Setup(Section* section) {
    if (section) section->AddDestroyFunction(MSCDEX_Shutdown);
    DOS_DeviceAdd(new device_MSCDEX());
    DOS_MultiplexAddHandler(MSCDEX_Int2FHandler);
    manager = std::make_unique<Manager>();
}

void MSCDEX_Shutdown(Section*) {
    // The default buffer is DOS table memory, which is never given back.
    manager.reset();
}

// Both interface kinds reach a host drive the same way: the kind is not kept.
void MSCDEX_SelectInterface(int, int forced_drive) {
    if (!manager) return;
    manager->forcedDrive = forced_drive;
}

int MSCDEX_AttachDrive(char letter, const char* path, uint8_t* subunit) {
    *subunit = MSCDEX_NO_SUBUNIT;
    if (!manager || letter < 'A' || letter > 'Z') return MSCDEX_ATTACH_NOT_SUPPORTED;
    const uint8_t index = static_cast<uint8_t>(letter - 'A');
    int code = CheckNewDrive(index);
    if (code != MSCDEX_ATTACH_OK) return code;
    std::unique_ptr<CDROM_Interface> cdrom;
    int result;
    if (CDROM_ProbeMountType(path, manager->forcedDrive) == CDROM_MOUNT_HOST_DRIVE) {
        cdrom = std::make_unique<CDROM_Interface_SDL>();
        result = MSCDEX_ATTACH_OK;
    } else {
        cdrom = std::make_unique<CDROM_Interface_Fake>();
        result = MSCDEX_ATTACH_DIRECTORY;
    }
    if (!cdrom->Open(path, manager->forcedDrive)) return MSCDEX_ATTACH_BAD_PATH;
    return AddDrive(index, std::move(cdrom), result, subunit);
}

int MSCDEX_AttachInterface(char letter, CDROM_Interface* cdrom_in, uint8_t* subunit) {
    std::unique_ptr<CDROM_Interface> cdrom(cdrom_in);
    *subunit = MSCDEX_NO_SUBUNIT;
    if (!manager || letter < 'A' || letter > 'Z') return MSCDEX_ATTACH_NOT_SUPPORTED;
    const uint8_t index = static_cast<uint8_t>(letter - 'A');
    int code = CheckNewDrive(index);
    if (code != MSCDEX_ATTACH_OK) return code;
    return AddDrive(index, std::move(cdrom), MSCDEX_ATTACH_OK, subunit);
}

uint32_t MSCDEX_DriveCount() { return manager ? manager->driveCount : 0; }

bool MSCDEX_VolumeName(uint8_t subunit, char* out) {
    out[0] = 0;
    DriveRecord* d = DriveOfSubunit(subunit);
    if (!d) return false;
    uint32_t buffer = VolumeDescriptor(*d);
    if (!buffer) return false;
    MEM_StringToHost(buffer + 40, out, 31);
    size_t n = std::strlen(out);
    while (n > 0 && (out[n - 1] == ' ' || out[n - 1] == '\t' || out[n - 1] == '\r' || out[n - 1] == '\n')) n--;
    out[n] = 0;
    return true;
}

bool MSCDEX_MediaChanged(uint8_t subunit) {
    DriveRecord* d = DriveOfSubunit(subunit);
    if (!d) return false;
    Tracks t = QueryTracks(*d);
    bool changed = !t.ok || t.leadOut.minute != d->leadOut.minute || t.leadOut.second != d->leadOut.second ||
                   t.leadOut.frame != d->leadOut.frame;
    d->leadOut = t.leadOut;
    return changed;
}

uint32_t MSCDEX_DeviceStrategy() {
    if (manager) manager->request = DOS_MakeFar(CPU_Selector(SEG_ES), reg_bx());
    return 0;
}

uint32_t MSCDEX_DeviceInterrupt() {
    if (manager && manager->request) ExecuteRequest(DOS_RealToLinear(manager->request));
    return 0;
}

bool MSCDEX_Int2FHandler() {
    if (reg_ah() != 0x15 || !manager) return false;
    Manager& m = *manager;
    const uint32_t es_bx = CPU_State.seg_base[SEG_ES] + reg_bx();
    switch (reg_al()) {
    case 0x00:
        set_bx(static_cast<uint16_t>(m.driveCount));
        if (m.driveCount) set_cx(m.drives[0].letter);
        break;
    case 0x01:
        for (uint32_t i = 0; i < m.driveCount; i++) {
            MEM_StoreByte(es_bx + 5 * i, static_cast<uint8_t>(i));
            MEM_StoreDword(es_bx + 5 * i + 1, DOS_MakeFar(m.headerSegment, 0));
        }
        break;
    case 0x02:
    case 0x03:
    case 0x04: {
        // Copyright, abstract and bibliographic file names.
        static const uint32_t offsets[3] = {702, 739, 776};
        DriveRecord* d = DriveOfLetter(reg_cx());
        uint32_t descriptor = d ? VolumeDescriptor(*d) : 0;
        if (!descriptor) {
            Fail(ERROR_INVALID_DRIVE);
            break;
        }
        MEM_CopyInGuest(es_bx, descriptor + offsets[reg_al() - 2], 37);
        MEM_StoreByte(es_bx + 37, 0);
        CALLBACK_SetFrameCF(0);
        break;
    }
    case 0x05: {
        DriveRecord* d = DriveOfLetter(reg_cx());
        if (!d || !d->cdrom->ReadSectors(es_bx, false, VOLUME_DESCRIPTOR, 1)) {
            Fail(ERROR_NOT_READY);
            break;
        }
        CALLBACK_SetFrameCF(0);
        break;
    }
    case 0x08: {
        DriveRecord* d = DriveOfLetter(reg_cx());
        uint32_t start = (uint32_t{reg_si()} << 16) | reg_di();
        if (!d || !d->cdrom->ReadSectors(es_bx, false, start, reg_dx())) {
            Fail(ERROR_INVALID_DRIVE);
            break;
        }
        CALLBACK_SetFrameCF(0);
        break;
    }
    case 0x09:
        Fail(ERROR_NOT_READY);
        break;
    case 0x0b:
        set_ax(DriveOfLetter(reg_cx()) ? 1 : 0);
        set_bx(0xadad);
        break;
    case 0x0c:
        set_bx(0x0217);
        break;
    case 0x0d:
        for (uint32_t i = 0; i < m.driveCount; i++) MEM_StoreByte(es_bx + i, m.drives[i].letter);
        break;
    case 0x0f: {
        DriveRecord* d = DriveOfLetter(reg_cl());
        if (!d) {
            Fail(ERROR_INVALID_DRIVE);
            break;
        }
        uint16_t code = 0;
        uint32_t buffer = (uint32_t{reg_si()} << 4) + reg_di();
        bool ok = GetDirectoryEntry(*d, (reg_ch() & 1) != 0, es_bx, buffer, &code);
        set_ax(code);
        CALLBACK_SetFrameCF(ok ? 0 : 1);
        break;
    }
    case 0x10: {
        DriveRecord* d = DriveOfLetter(reg_cx());
        if (!d) {
            Fail(ERROR_INVALID_DRIVE);
            break;
        }
        m.request = DOS_MakeFar(CPU_Selector(SEG_ES), reg_bx());
        MEM_StoreByte(es_bx + 1, static_cast<uint8_t>(SubunitOf(*d)));
        ExecuteRequest(es_bx);
        CALLBACK_SetFrameCF(0);
        break;
    }
    default:
        // 1506h, 1507h, 150Ah, 150Eh and above 1510h: nothing.
        break;
    }
    return true;
}
