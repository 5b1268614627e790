// CD-ROM drives: host directories that refuse every change, report
// themselves as remote and are registered with MSCDEX.
#include <cstdio>
#include <cstring>

#include "dos.h"
#include "mscdex.h"

// Layers a read-only drive over localDrive: calls that would change something are refused here,
// and the rest go to the base class. The constructor lets localDrive build the directory cache
// first, then registers with MSCDEX, whose subunit number later calls use. Searches and directory
// changes first run CheckMedia, which renews the cache and label after a disc change.
cdromDrive::cdromDrive(char letter, const char* base_dir, uint16_t bytes_per_sector, uint8_t sectors_per_cluster,
                       uint16_t total_clusters, uint16_t free_clusters, uint8_t media_byte, int* result)
    : localDrive(base_dir, bytes_per_sector, sectors_per_cluster, total_clusters, free_clusters, media_byte) {
    *result = MSCDEX_AttachDrive(letter, base_dir, &subunit);
    std::snprintf(info, sizeof(info), "CDRom.");
    char name[32];
    if (MSCDEX_VolumeName(subunit, name)) dirCache.SetLabel(name);
}

// Flush keeps the old label, so the volume name has to be fetched again.
void cdromDrive::CheckMedia() {
    if (!MSCDEX_MediaChanged(subunit)) return;
    dirCache.Flush();
    char name[32];
    if (MSCDEX_VolumeName(subunit, name)) dirCache.SetLabel(name);
}

bool cdromDrive::OpenFile(DOS_File** out, const char* name, uint32_t mode) {
    // Read/write opens read-only; every access mode that writes is refused.
    switch (mode & 3) {
    case DOS_OPEN_READ:
        break;
    case DOS_OPEN_READWRITE:
        // Clearing the low two bits turns 0x42 into 0x40: the sharing bits stay, and localDrive
        // sees a read access.
        mode &= ~3u;
        break;
    default:
        DOS_StoreError(DOSERR_ACCESS_DENIED);
        return false;
    }
    return localDrive::OpenFile(out, name, mode);
}

namespace {
// Returns false so that an override can store the error and fail in one expression.
bool Refused() {
    DOS_StoreError(DOSERR_ACCESS_DENIED);
    return false;
}
}  // namespace

bool cdromDrive::CreateFile(DOS_File**, const char*, uint16_t) { return Refused(); }
bool cdromDrive::DeleteFile(const char*) { return Refused(); }
bool cdromDrive::RemoveDirectory(const char*) { return Refused(); }
bool cdromDrive::CreateDirectory(const char*) { return Refused(); }
bool cdromDrive::RenameEntry(const char*, const char*) { return Refused(); }

// Adds the read-only bit to what localDrive reports, so a plain file's 0x20 becomes 0x21.
bool cdromDrive::GetAttributes(const char* name, uint16_t* attributes) {
    if (!localDrive::GetAttributes(name, attributes)) return false;
    *attributes |= DOS_ATTR_READONLY;
    return true;
}

bool cdromDrive::SearchFirst(const char* directory, DOS_DtaView* dta) {
    // Must come before the base class search, because a flush replaces the tree that search walks.
    CheckMedia();
    return localDrive::SearchFirst(directory, dta);
}

bool cdromDrive::SetCurrentDir(const char* directory) {
    CheckMedia();
    return localDrive::SetCurrentDir(directory);
}

FILE* cdromDrive::OpenHostFile(const char* name, const char* host_mode) {
    // "rb" passes, while "wb", "ab" and "rb+" give null.
    if (std::strpbrk(host_mode, "wa+")) return nullptr;
    return localDrive::OpenHostFile(name, host_mode);
}
