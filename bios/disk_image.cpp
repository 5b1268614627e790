// Disk images: sector access to host image files, the BIOS drive slots and
// the swap list behind ctrl-F4.
#include "disk_image.h"

#include <sys/types.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "support.h"

// Wraps an open host image file as a drive and moves whole sectors between it and a caller's
// buffer. The CHS calls work out an LBA and pass it to the LBA calls, which check the range, seek
// and transfer. An image owns its FILE and the swap list owns its images, while the swap code puts
// plain copies of those pointers into DiskImageSlots. An image that is replaced in the list must
// therefore leave the slots before it is deleted.
const FloppyGeometry FloppyGeometryTable[FLOPPY_TYPES] = {
    {160, 8, 1, 40, 0},  {180, 9, 1, 40, 0},   {320, 8, 2, 40, 1},   {360, 9, 2, 40, 1},
    {720, 9, 2, 80, 3},  {1200, 15, 2, 80, 2}, {1440, 18, 2, 80, 4}, {2880, 36, 2, 80, 6},
};

DiskImage* DiskImageSlots[DISK_SLOTS];
DiskSwapListState DiskSwapList;

DiskImage::DiskImage(FILE* image_file, const char* image_name, uint32_t size_kb, bool hard, bool write_protected)
    : hard_disk(hard), file(image_file), read_only(write_protected) {
    std::snprintf(name, sizeof(name), "%s", image_name ? image_name : "");
    if (file && fseeko(file, 0, SEEK_END) == 0) {
        off_t end = ftello(file);
        // ftello returns -1 on failure, so only a positive end is stored. Both sector calls use
        // this length as their limit.
        if (end > 0) file_bytes = static_cast<uint64_t>(end);
    }
    // Nothing gives a hard-disk image a geometry: it stays inactive.
    if (hard_disk) return;
    for (uint8_t i = 0; i < FLOPPY_TYPES; i++) {
        const FloppyGeometry& g = FloppyGeometryTable[i];
        // The geometry follows the caller's size_kb, not the file length: 1440 picks 18 sectors, 2
        // heads and 80 cylinders. A size missing from the table never sets active.
        if (g.size_kb != size_kb) continue;
        heads = g.heads;
        cylinders = g.cylinders;
        sectors = g.sectors;
        floppy_type = i;
        active = true;
        return;
    }
}

DiskImage::~DiskImage() {
    if (file) std::fclose(file);
}

namespace {

// The LBA of a CHS address, or false when the address is outside the
// geometry. Sector numbers past the track continue in LBA order.
bool ChsToLba(const DiskImage& image, uint32_t head, uint32_t cylinder, uint32_t sector, uint64_t* lba) {
    // Sectors count from 1, heads and cylinders from 0. On a 1440 KB disk, head 1, cylinder 2,
    // sector 3 gives 3 + 18 * (1 + 2 * 2) - 1 = 92. Sector 19 of head 0, cylinder 0 gives 18, the
    // first sector of head 1.
    if (sector == 0 || head >= image.heads || cylinder >= image.cylinders) return false;
    *lba = sector + uint64_t{image.sectors} * (head + uint64_t{cylinder} * image.heads) - 1;
    return true;
}

}  // namespace

uint8_t DiskImage::ReadSectorCHS(uint32_t head, uint32_t cylinder, uint32_t sector, uint8_t* buffer) {
    uint64_t lba;
    if (!ChsToLba(*this, head, cylinder, sector, &lba)) return DISK_SECTOR_NOT_FOUND;
    return ReadSectorLBA(lba, buffer);
}

uint8_t DiskImage::WriteSectorCHS(uint32_t head, uint32_t cylinder, uint32_t sector, const uint8_t* buffer) {
    uint64_t lba;
    if (!ChsToLba(*this, head, cylinder, sector, &lba)) return DISK_SECTOR_NOT_FOUND;
    return WriteSectorLBA(lba, buffer);
}

uint8_t DiskImage::ReadSectorLBA(uint64_t lba, uint8_t* buffer) {
    // Only whole sectors inside the file: no sector is made up from past its end.
    if (!file || lba >= file_bytes / sector_size) return DISK_SECTOR_NOT_FOUND;
    // A C stream needs repositioning between a write and a read, so this seek also lets the two
    // calls alternate on one file.
    if (fseeko(file, static_cast<off_t>(lba * sector_size), SEEK_SET) != 0) return DISK_SECTOR_NOT_FOUND;
    if (std::fread(buffer, 1, sector_size, file) != sector_size) return DISK_SECTOR_NOT_FOUND;
    return DISK_OK;
}

uint8_t DiskImage::WriteSectorLBA(uint64_t lba, const uint8_t* buffer) {
    if (read_only) return DISK_WRITE_PROTECTED;
    // Never past the end: the image keeps its size.
    if (!file || lba >= file_bytes / sector_size) return DISK_SECTOR_NOT_FOUND;
    if (fseeko(file, static_cast<off_t>(lba * sector_size), SEEK_SET) != 0) return DISK_SECTOR_NOT_FOUND;
    if (std::fwrite(buffer, 1, sector_size, file) != sector_size) return DISK_SECTOR_NOT_FOUND;
    // Written sectors reach the host file at once.
    if (std::fflush(file) != 0) return DISK_SECTOR_NOT_FOUND;
    return DISK_OK;
}

void DiskImage::GetGeometry(uint32_t* heads_out, uint32_t* cylinders_out, uint32_t* sectors_out,
                            uint32_t* sector_size_out) const {
    *heads_out = heads;
    *cylinders_out = cylinders;
    *sectors_out = sectors;
    *sector_size_out = sector_size;
}

uint8_t DiskImage::GetBiosType() const {
    if (hard_disk || !active) return 0;
    return FloppyGeometryTable[floppy_type].cmos_type;
}

// ---- Swap list ----

void BIOS_LoadSwapDisks(LogRepeats* repeats) {
    DiskSwapListState& list = DiskSwapList;
    bool any = false;
    for (DiskImage* image : list.entries) any = any || image;
    if (!any) return;
    uint32_t at = list.position % DISK_SWAP_ENTRIES;
    for (uint32_t slot = 0; slot < 2; slot++) {
        while (!list.entries[at]) at = (at + 1) % DISK_SWAP_ENTRIES;
        DiskImageSlots[slot] = list.entries[at];
        // Room for the longest name; the log cuts the line to its own size.
        char line[sizeof(DiskImage::name) + 64];
        std::snprintf(line, sizeof(line), "Loaded disk %d from swaplist position %d - \"%s\"", static_cast<int>(slot),
                      static_cast<int>(at), list.entries[at]->name);
        if (repeats) LOG_Repeated(*repeats, std::hash<std::string>()(line), "%s", line);
        else LOG_Line("%s", line);
        at = (at + 1) % DISK_SWAP_ENTRIES;
    }
}

void BIOS_CycleSwapDisks() {
    DiskSwapListState& list = DiskSwapList;
    list.position++;
    if (list.position >= DISK_SWAP_ENTRIES || !list.entries[list.position]) list.position = 0;
    BIOS_LoadSwapDisks();
}

void BIOS_SetSwapDisk(uint32_t index, DiskImage* image) {
    if (index >= DISK_SWAP_ENTRIES) {
        // The list takes over the image even when the index is bad, so the caller must not use it
        // afterwards.
        delete image;
        return;
    }
    DiskImage* old = DiskSwapList.entries[index];
    DiskSwapList.entries[index] = image;
    // Storing the same image again stops here, or the delete below would free the entry just set.
    if (!old || old == image) return;
    for (DiskImage*& slot : DiskImageSlots)
        if (slot == old) slot = nullptr;
    delete old;
}
