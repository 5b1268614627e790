// Disk images behind INT 13h: host image files with a drive geometry, the
// four BIOS drive slots (00h, 01h, 80h, 81h), the swap list of 20 floppy
// images that ctrl-F4 steps through, and the INT 13h services.
#pragma once
#include <cstdint>
#include <cstdio>

// Disk status codes answered in AH.
enum : uint8_t {
    DISK_OK = 0x00,
    DISK_BAD_COMMAND = 0x01,
    DISK_WRITE_PROTECTED = 0x03,
    DISK_SECTOR_NOT_FOUND = 0x04,
    DISK_DRIVE_PARAMETERS = 0x07,
};

struct FloppyGeometry {
    uint32_t size_kb;
    uint8_t sectors;  // per track
    uint8_t heads;
    uint8_t cylinders;
    uint8_t cmos_type;
};
constexpr uint32_t FLOPPY_TYPES = 8;
extern const FloppyGeometry FloppyGeometryTable[FLOPPY_TYPES];

class DiskImage {
public:
    // Takes over the open file (closed with the image). A floppy image whose
    // size in KB is in the geometry table becomes active; any other image
    // stays inactive and refuses every request. A read-only image refuses
    // writes with status 03h.
    DiskImage(FILE* file, const char* name, uint32_t size_kb, bool hard_disk, bool read_only = false);
    ~DiskImage();
    DiskImage(const DiskImage&) = delete;
    DiskImage& operator=(const DiskImage&) = delete;

    // One sector of sector-size bytes. Status DISK_OK, DISK_WRITE_PROTECTED or
    // DISK_SECTOR_NOT_FOUND (sector 0, head or cylinder outside the geometry,
    // a sector past the end of the image file, or a short host transfer); a
    // refused request leaves the image file as it was.
    uint8_t ReadSectorCHS(uint32_t head, uint32_t cylinder, uint32_t sector, uint8_t* buffer);
    uint8_t WriteSectorCHS(uint32_t head, uint32_t cylinder, uint32_t sector, const uint8_t* buffer);
    uint8_t ReadSectorLBA(uint64_t lba, uint8_t* buffer);
    uint8_t WriteSectorLBA(uint64_t lba, const uint8_t* buffer);

    void GetGeometry(uint32_t* heads_out, uint32_t* cylinders_out, uint32_t* sectors_out,
                     uint32_t* sector_size_out) const;
    uint32_t GetSectorSize() const { return sector_size; }
    // CMOS drive type: 0 for a hard disk or a size outside the table.
    uint8_t GetBiosType() const;

    bool hard_disk;
    bool active = false;
    FILE* file;
    char name[512];
    uint8_t floppy_type = 0;
    uint32_t sector_size = 512;
    uint32_t heads = 0;
    uint32_t cylinders = 0;
    uint32_t sectors = 0;
    bool read_only;
    uint64_t file_bytes = 0;  // length of the image file when it was attached
};

constexpr uint32_t DISK_SLOTS = 4;
constexpr uint32_t DISK_SWAP_ENTRIES = 20;

// Slots for A:, B:, 80h and 81h; null = no image. They only point at images
// of the swap list.
extern DiskImage* DiskImageSlots[DISK_SLOTS];

struct DiskSwapListState {
    DiskImage* entries[DISK_SWAP_ENTRIES];  // owned; null = empty
    uint32_t position;                      // 0-19
};
extern DiskSwapListState DiskSwapList;

struct DiskBiosState {
    uint8_t last_status;  // AH=01h
    bool fail_next_read;  // set by AH=17h
};
extern DiskBiosState INT13_State;

struct LogRepeats;
// Fills slots A: and B: from the swap list, from the swap position on, and
// logs each. With repeats (BOOT, which a batch file can run in a loop) a
// line already logged for the same slot, position and image is counted
// instead; the ctrl-F4 hotkey logs every change.
void BIOS_LoadSwapDisks(LogRepeats* repeats = nullptr);
// The ctrl-F4 hotkey: the next images of the list into A: and B:.
void BIOS_CycleSwapDisks();
// Stores an image in swap entry index (0-19), deleting the one there; slots
// that pointed at the deleted image are emptied.
void BIOS_SetSwapDisk(uint32_t index, DiskImage* image);

// BIOS drive number to slot: 00h 0, 01h 1, 80h 2, 81h 3, 82h 4, 83h 5,
// anything else 7Fh.
uint8_t INT13_DriveSlot(uint8_t drive);
// True (status 01h and carry set for the caller) when the slot is above 3,
// empty, or holds an inactive image.
bool INT13_DriveInactive(uint8_t slot);
uint32_t INT13_Handler();
