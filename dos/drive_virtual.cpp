// Drive Z:: read-only files that live in host memory.
#include <strings.h>

#include <cstring>

#include "dos.h"

// Serves a flat set of read-only files whose bytes sit in host memory, tracked in one singly
// linked list. Registration pushes a node on the front; opening, existence checks, stat and search
// walk the list. An opened file points at the registered bytes and keeps its own position, so the
// contents are not copied.
VirtualFileNode* ZDRIVE_FirstFile = nullptr;

// Name and data are kept as pointers, so both must outlive the node. A name registered twice
// resolves to the newer entry, because lookups stop at the first match from the front.
void ZDRIVE_RegisterFile(const char* name, const uint8_t* data, uint32_t size) {
    auto* node = new VirtualFileNode{name, data, size, ZDRIVE_DATE, ZDRIVE_TIME, ZDRIVE_FirstFile};
    ZDRIVE_FirstFile = node;
}

namespace {
VirtualFileNode* FindNode(const char* name) {
    for (VirtualFileNode* n = ZDRIVE_FirstFile; n; n = n->next)
        if (strcasecmp(n->name, name) == 0) return n;
    return nullptr;
}
}  // namespace

Virtual_File::Virtual_File(const uint8_t* contents, uint32_t length) : data(contents) {
    attributes = DOS_ATTR_ARCHIVE;
    size = length;
    open = true;
    date = ZDRIVE_DATE;
    time = ZDRIVE_TIME;
}

// Clamps the request to what is left, so a read at the end succeeds with a count of 0. With size
// 10 and position 8, asking for 5 copies 2.
bool Virtual_File::Read(uint8_t* buffer, uint16_t* count) {
    uint32_t left = position < size ? size - position : 0;
    uint32_t n = *count < left ? *count : left;
    if (n) std::memcpy(buffer, data + position, n);
    position += n;
    *count = static_cast<uint16_t>(n);
    return true;
}

bool Virtual_File::Write(uint8_t*, uint16_t* count) {
    *count = 0;
    DOS_StoreError(DOSERR_ACCESS_DENIED);
    return false;
}

// The offset is unsigned from the start but signed from the position or the end: origin 2 with
// 0xFFFFFFFE in a 10-byte file lands on 8. Landing exactly on the size is allowed; a rejected seek
// leaves position and offset unchanged.
bool Virtual_File::Seek(uint32_t* offset, uint32_t origin) {
    int64_t target;
    switch (origin) {
    case 0: target = *offset; break;
    case 1: target = static_cast<int64_t>(position) + static_cast<int32_t>(*offset); break;
    case 2: target = static_cast<int64_t>(size) + static_cast<int32_t>(*offset); break;
    default: return false;
    }
    if (target < 0 || target > size) return false;
    position = static_cast<uint32_t>(target);
    *offset = position;
    return true;
}

Virtual_Drive::Virtual_Drive() { std::strcpy(info, "Internal Virtual Drive"); }

// The caller receives a newly allocated file object; when the name is unknown, the output pointer
// is left untouched.
bool Virtual_Drive::OpenFile(DOS_File** out, const char* name, uint32_t mode) {
    VirtualFileNode* node = FindNode(name);
    if (!node) return false;
    *out = new Virtual_File(node->data, node->size);
    (*out)->flags = mode;
    return true;
}

// Drive Z: cannot be changed.
bool Virtual_Drive::CreateFile(DOS_File**, const char*, uint16_t) {
    DOS_StoreError(DOSERR_ACCESS_DENIED);
    return false;
}
bool Virtual_Drive::DeleteFile(const char*) {
    DOS_StoreError(DOSERR_ACCESS_DENIED);
    return false;
}
bool Virtual_Drive::RemoveDirectory(const char*) {
    DOS_StoreError(DOSERR_ACCESS_DENIED);
    return false;
}
bool Virtual_Drive::CreateDirectory(const char*) {
    DOS_StoreError(DOSERR_ACCESS_DENIED);
    return false;
}
bool Virtual_Drive::RenameEntry(const char*, const char*) {
    DOS_StoreError(DOSERR_ACCESS_DENIED);
    return false;
}

bool Virtual_Drive::GetAttributes(const char*, uint16_t* attributes) {
    *attributes = 0;
    return false;
}

// The root, passed as an empty string, is the one directory here.
bool Virtual_Drive::DirectoryExists(const char* name) { return name[0] == 0; }

bool Virtual_Drive::FileExists(const char* name) { return FindNode(name) != nullptr; }

bool Virtual_Drive::StatFile(const char* name, DOS_FileStat* out) {
    VirtualFileNode* node = FindNode(name);
    if (!node) return false;
    out->size = node->size;
    out->time = ZDRIVE_TIME;
    out->date = ZDRIVE_DATE;
    out->attributes = DOS_ATTR_ARCHIVE;
    return true;
}

bool Virtual_Drive::SearchFirst(const char* directory, DOS_DtaView* dta) {
    if (directory[0] != 0) {
        DOS_StoreError(DOSERR_PATH_NOT_FOUND);
        return false;
    }
    searchCursor = ZDRIVE_FirstFile;
    return SearchNext(dta);
}

bool Virtual_Drive::SearchNext(DOS_DtaView* dta) {
    uint8_t attributes;
    char pattern[14];
    dta->GetSearch(&attributes, pattern);
    while (searchCursor) {
        VirtualFileNode* node = searchCursor;
        // Step past the node before testing it, so the next call resumes after a hit instead of
        // returning it again.
        searchCursor = node->next;
        if (DOS_WildcardMatch(node->name, pattern)) {
            dta->SetFound(node->name, node->size, node->date, node->time, DOS_ATTR_ARCHIVE);
            return true;
        }
    }
    DOS_StoreError(DOSERR_NO_MORE_FILES);
    return false;
}

// Fixed geometry: 512 * 127 * 16513 is 1,073,741,312 bytes, just under 1 GiB, with no free space.
bool Virtual_Drive::GetAllocation(uint16_t* bytes_per_sector, uint8_t* sectors_per_cluster, uint16_t* total_clusters,
                                  uint16_t* free_clusters) {
    *bytes_per_sector = 512;
    *sectors_per_cluster = 127;
    *total_clusters = 16513;
    *free_clusters = 0;
    return true;
}
