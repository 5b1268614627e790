// DOS files, handles and path names: canonical paths, the open-file table,
// the handle tables of the PSPs, and the name operations that go straight to
// the drives.
#include <algorithm>
#include <cstring>
#include <ctime>
#include <vector>

#include "callback.h"
#include "cpu.h"
#include "dos.h"
#include "mainloop.h"
#include "memory.h"

// Turns DOS names and handle numbers into calls on DOS_Drive and DOS_File objects. A name is first
// reduced by DOS_PathCanonicalize to a drive index and a path with no drive letter or leading
// backslash, and that drive's entry in DOS_DriveTable does the rest. A handle is looked up in two
// steps: the current PSP gives an entry number and this table gives the object. Several handles
// may share one entry, so the object's reference count decides when a file is deleted.
// DOS_FilesSetup has to run before the other calls, since it empties both tables.
DOS_File* DOS_OpenFileTable[DOS_FILES];

namespace {

bool HasWildcard(const char* text) { return std::strpbrk(text, "*?") != nullptr; }

DOS_PspView CurrentPsp() { return DOS_PspView(DOS_State.current_psp); }

// Returns the lowest empty entry, or 0xff when the table is full. The counter is a byte and 0xff
// means "none", so DOS_FILES must not exceed 255.
uint8_t FreeFileSlot() {
    for (uint8_t i = 0; i < DOS_FILES; i++)
        if (!DOS_OpenFileTable[i]) return i;
    return 0xff;
}

// Canonicalises and refuses wildcards (error code given).
bool CanonicalNoWild(const char* name, char* path, uint8_t* drive, uint16_t wildcard_error) {
    if (!DOS_PathCanonicalize(name, path, drive)) return false;
    if (HasWildcard(path)) {
        DOS_StoreError(wildcard_error);
        return false;
    }
    return true;
}

// Expects letters already in upper case. The wildcards pass, because searches need them; a colon
// does not, so one is accepted only as part of a leading drive letter. Zero is tested separately
// because strchr would match the string's own terminator.
bool ValidPathChar(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return c != 0 && std::strchr("!#$%&'()*+-.?\\^_`{}~@", c) != nullptr;
}

// A free entry of the open-file table and a free handle of the current PSP.
bool ReserveHandle(uint8_t* slot, uint8_t* handle) {
    *slot = FreeFileSlot();
    *handle = *slot == 0xff ? 0xff : CurrentPsp().FreeHandleSlot();
    if (*handle == 0xff) {
        DOS_StoreError(DOSERR_TOO_MANY_OPEN_FILES);
        return false;
    }
    // Nothing is marked as taken yet: entry and handle stay free until InstallFile fills them, so
    // a caller whose open fails has nothing to undo.
    return true;
}

// A newly opened file of the drive takes its reserved entry and handle.
void InstallFile(DOS_File* file, uint8_t drive, uint8_t slot, uint8_t h, uint16_t* handle) {
    file->drive = drive;
    // The table holds the pointer and the count holds the number of handles that name it.
    // DOS_HandleClose drops one count for each handle, so every place that stores an entry number
    // in a PSP must pair it with a Retain().
    DOS_OpenFileTable[slot] = file;
    file->Retain();
    CurrentPsp().SetHandle(h, slot);
    *handle = h;
}

// Opens the device of the table index into a handle of the current PSP.
// A device opens on a handle of its own, as DOS does: the program may close
// it without touching its standard handles.
bool OpenDevice(uint8_t device, uint16_t* handle) {
    DOS_PspView psp = CurrentPsp();
    uint8_t slot = DOS_DeviceTable.devices[device]->file_slot;
    uint8_t h = psp.FreeHandleSlot();
    if (h == 0xff) {
        DOS_StoreError(DOSERR_TOO_MANY_OPEN_FILES);
        return false;
    }
    // A device has one permanent table entry that all its handles share, so only a PSP handle is
    // needed here and no free table entry.
    DOS_OpenFileTable[slot]->Retain();
    psp.SetHandle(h, slot);
    *handle = h;
    return true;
}

// State of the generator behind temporary file names; 0 means not yet seeded.
uint32_t temp_random = 0;

}  // namespace

// ---- Devices by name ----

uint8_t DOS_DeviceFindPath(const char* name) {
    char path[DOS_PATHLENGTH];
    uint8_t drive;
    // 255 means "no device". Names with wildcards never match one, so a search for *.* is not
    // taken for a device.
    if (!DOS_PathCanonicalize(name, path, &drive) || HasWildcard(path)) return 255;
    char* slash = std::strrchr(path, '\\');
    char* last = slash ? slash + 1 : path;
    // The extension does not count: NUL.TXT is looked up as NUL.
    if (char* dot = std::strchr(last, '.')) *dot = 0;
    uint8_t device = DOS_DeviceFind(last);
    if (device == 255 || !slash) return device;
    *slash = 0;
    // A device name is valid only in a directory that exists. For C:\DIR\NUL the path is DIR\NUL,
    // which is cut to DIR for this test; a name in the root has no backslash and has returned
    // above.
    return DOS_DriveTable[drive]->DirectoryExists(path) ? device : 255;
}

// ---- Drives and paths ----

uint8_t DOS_DriveGetDefault() { return DOS_State.current_drive; }

// Checks only the range A to Z, not whether the drive exists; DOS_DriveSelect checks both and
// reports the result.
void DOS_DriveSetDefault(uint8_t drive) {
    if (drive <= 25) DOS_State.current_drive = drive;
}

bool DOS_DriveSelect(uint8_t drive) {
    if (drive <= 25 && DOS_DriveTable[drive]) {
        DOS_State.current_drive = drive;
        return true;
    }
    return false;
}

// Produces the form the drives expect: upper case, spaces removed, backslashes as separators,
// names shortened, dots resolved and the current directory put in front of a relative name. The
// root is the empty string. The caller's path buffer must hold DOS_PATHLENGTH bytes; path and
// drive_out are written only on success. Wildcards are kept, so callers that cannot take them must
// check.
bool DOS_PathCanonicalize(const char* name, char* path, uint8_t* drive_out) {
    if (!name[0]) {
        DOS_StoreError(DOSERR_FILE_NOT_FOUND);
        return false;
    }
    uint8_t drive = DOS_State.current_drive;
    if (name[1] == ':') {
        // Setting bit 0x20 folds the case: 'C' and 'c' both give 2. A character that is no letter
        // ends up above 25 after the cast and is refused by the check below.
        drive = static_cast<uint8_t>((name[0] | 0x20) - 'a');
        name += 2;
    }
    if (drive > 25 || !DOS_DriveTable[drive]) {
        DOS_StoreError(DOSERR_PATH_NOT_FOUND);
        return false;
    }
    char work[DOS_PATHLENGTH];
    size_t w = 0, consumed = 0;
    for (const char* p = name; *p; p++) {
        // Counts input characters, the skipped spaces included, so work always has room for its
        // terminator.
        if (++consumed > DOS_PATHLENGTH - 1) {
            DOS_StoreError(DOSERR_PATH_NOT_FOUND);
            return false;
        }
        unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 32);
        else if (c == ' ') continue;
        else if (c == '/') c = '\\';
        if (!ValidPathChar(c)) {
            DOS_StoreError(DOSERR_PATH_NOT_FOUND);
            return false;
        }
        work[w++] = static_cast<char>(c);
    }
    work[w] = 0;
    // Without a leading backslash the path starts from the current directory of the named drive,
    // which need not be the current drive. "C:" alone therefore yields C's current directory.
    std::string out = work[0] == '\\' ? "" : DOS_DriveTable[drive]->curdir;
    size_t pos = 0;
    // The bound includes w so that a last component with no backslash after it is handled. Empty
    // components, from doubled or trailing backslashes, are skipped.
    while (pos <= w) {
        const char* start = work + pos;
        const char* end = std::strchr(start, '\\');
        size_t len = end ? static_cast<size_t>(end - start) : std::strlen(start);
        pos += len + 1;
        if (len == 0) continue;
        std::string comp(start, len);
        if (comp == ".") continue;
        if (comp.find_first_not_of('.') == std::string::npos) {
            // k dots climb k - 1 levels; above the root the path stays there.
            for (size_t k = 1; k < len; k++) {
                // Cuts the last component: from A\B\C, ".." leaves A\B and "..." leaves A. With no
                // backslash left only one component remains, so the path becomes the root.
                size_t slash = out.rfind('\\');
                if (slash == std::string::npos) out.clear();
                else out.resize(slash);
            }
            continue;
        }
        size_t dot = comp.find('.');
        if (dot != std::string::npos) {
            std::string ext = comp.substr(dot + 1, 3);
            std::string base = comp.substr(0, dot);
            // The extension has at most 3 characters here, so a total above 12 means a base of at
            // least 9 and the resize can only shorten. LONGFILENAME.TEXT has base 12 and extension
            // TEX, 16 in all, and becomes LONGFILE.TEX.
            if (base.size() + 1 + ext.size() > 12) base.resize(8);
            // "NAME." is the name NAME.
            comp = ext.empty() ? base : base + "." + ext;
        } else if (comp.size() > 8) {
            comp.resize(8);
        }
        if (!out.empty()) out += '\\';
        out += comp;
    }
    // Checked again because the current directory may have lengthened a name that passed the input
    // limit.
    if (out.size() > DOS_PATHLENGTH - 1) {
        DOS_StoreError(DOSERR_PATH_NOT_FOUND);
        return false;
    }
    std::memcpy(path, out.c_str(), out.size() + 1);
    *drive_out = drive;
    return true;
}

// Puts back the drive letter and root backslash that the canonical form leaves out: drive 2 with
// path DOS becomes C:\DOS. The out buffer needs three bytes more than the canonical path and its
// terminator.
bool DOS_PathTruename(const char* name, char* out) {
    char path[DOS_PATHLENGTH];
    uint8_t drive;
    if (!DOS_PathCanonicalize(name, path, &drive)) return false;
    out[0] = static_cast<char>('A' + drive);
    out[1] = ':';
    out[2] = '\\';
    std::strcpy(out + 3, path);
    return true;
}

// Drive numbers here count from 1, with 0 for the current drive, so 3 means C and index 2. The
// result has no drive letter or leading backslash and is empty in the root.
bool DOS_DirGetCurrent(uint8_t drive, char* out) {
    uint8_t d = drive == 0 ? DOS_State.current_drive : static_cast<uint8_t>(drive - 1);
    if (d > 25 || !DOS_DriveTable[d]) {
        DOS_StoreError(DOSERR_INVALID_DRIVE);
        return false;
    }
    std::strcpy(out, DOS_DriveTable[d]->curdir);
    return true;
}

// Sets the directory of the drive named in the path and leaves the current drive as it is.
bool DOS_DirChange(const char* name) {
    char path[DOS_PATHLENGTH];
    uint8_t drive;
    if (!CanonicalNoWild(name, path, &drive, DOSERR_PATH_NOT_FOUND)) return false;
    // A current directory must fit the 64-byte buffer of AH=47h.
    if (std::strlen(path) > 63 || !DOS_DriveTable[drive]->DirectoryExists(path)) {
        DOS_StoreError(DOSERR_PATH_NOT_FOUND);
        return false;
    }
    std::strcpy(DOS_DriveTable[drive]->curdir, path);
    return true;
}

bool DOS_DirMake(const char* name) {
    char path[DOS_PATHLENGTH];
    uint8_t drive;
    if (!CanonicalNoWild(name, path, &drive, DOSERR_PATH_NOT_FOUND)) return false;
    return DOS_DriveTable[drive]->CreateDirectory(path);
}

bool DOS_DirRemove(const char* name) {
    char path[DOS_PATHLENGTH];
    uint8_t drive;
    if (!CanonicalNoWild(name, path, &drive, DOSERR_PATH_NOT_FOUND)) return false;
    return DOS_DriveTable[drive]->RemoveDirectory(path);
}

bool DOS_DriveFreeSpace(uint8_t drive, uint16_t* bytes_per_sector, uint8_t* sectors_per_cluster,
                        uint16_t* total_clusters, uint16_t* free_clusters) {
    uint8_t d = drive == 0 ? DOS_State.current_drive : static_cast<uint8_t>(drive - 1);
    if (d > 25 || !DOS_DriveTable[d]) {
        DOS_StoreError(DOSERR_INVALID_DRIVE);
        return false;
    }
    return DOS_DriveTable[d]->GetAllocation(bytes_per_sector, sectors_per_cluster, total_clusters, free_clusters);
}

// Besides filling the outputs it changes the guest's registers: DS:BX points at this drive's byte
// in the media ID table. An invalid drive returns false without storing an error code.
bool DOS_DriveAllocInfo(uint8_t drive, uint16_t* bytes_per_sector, uint8_t* sectors_per_cluster,
                        uint16_t* total_clusters) {
    uint8_t d = drive == 0 ? DOS_State.current_drive : static_cast<uint8_t>(drive - 1);
    if (d > 25 || !DOS_DriveTable[d]) return false;
    uint16_t free_clusters;
    if (!DOS_DriveTable[d]->GetAllocation(bytes_per_sector, sectors_per_cluster, total_clusters, &free_clusters))
        return false;
    uint32_t table = DOS_State.media_id_table;
    CPU_SetSegReal(SEG_DS, table >> 16);
    set_bx((table & 0xffff) + d);
    return true;
}

// ---- Files by name ----

bool DOS_FileOpen(const char* name, uint8_t mode, uint16_t* handle) {
    uint16_t attributes;
    // Tested before the open so that a directory or volume label is refused as access denied. A
    // failed attribute query is no reason to stop here, since the name may still be a device.
    if (DOS_FileGetAttr(name, &attributes) && (attributes & (DOS_ATTR_VOLUME | DOS_ATTR_DIRECTORY))) {
        DOS_StoreError(DOSERR_ACCESS_DENIED);
        return false;
    }
    uint8_t device = DOS_DeviceFindPath(name);
    if (device != 255) return OpenDevice(device, handle);
    char path[DOS_PATHLENGTH];
    uint8_t drive;
    if (!CanonicalNoWild(name, path, &drive, DOSERR_FILE_NOT_FOUND)) return false;
    uint8_t slot, h;
    // Done before the drive is asked, so that a full table or PSP fails before a file is opened
    // that no handle could own.
    if (!ReserveHandle(&slot, &h)) return false;
    DOS_File* file = nullptr;
    if (!DOS_DriveTable[drive]->OpenFile(&file, path, mode)) {
        DOS_StoreError(DOSERR_FILE_NOT_FOUND);
        return false;
    }
    InstallFile(file, drive, slot, h, handle);
    return true;
}

bool DOS_FileCreate(const char* name, uint16_t attributes, uint16_t* handle) {
    // A device name opens the device instead of making a file of that name.
    uint8_t device = DOS_DeviceFindPath(name);
    if (device != 255) return OpenDevice(device, handle);
    char path[DOS_PATHLENGTH];
    uint8_t drive;
    if (!CanonicalNoWild(name, path, &drive, DOSERR_PATH_NOT_FOUND)) return false;
    // An empty canonical path is the root directory, which cannot be created as a file.
    if (!path[0]) {
        DOS_StoreError(DOSERR_ACCESS_DENIED);
        return false;
    }
    uint8_t slot, h;
    if (!ReserveHandle(&slot, &h)) return false;
    DOS_File* file = nullptr;
    if (!DOS_DriveTable[drive]->CreateFile(&file, path, attributes)) return false;
    InstallFile(file, drive, slot, h, handle);
    return true;
}

bool DOS_FileOpenExtended(const char* name, uint16_t mode, uint16_t attributes, uint16_t action, uint16_t* handle,
                          uint16_t* result) {
    // The low digit says what to do when the file exists (0 fail, 1 open, 2 replace), the next one
    // when it is missing (0 fail, 1 create). Action 0x12 thus replaces or creates. The result
    // reports 1 opened, 2 created or 3 replaced.
    uint16_t if_exists = action & 0x0f, if_missing = (action >> 4) & 0x0f;
    if (if_exists > 2 || if_missing > 1) {
        DOS_StoreError(DOSERR_FUNCTION_NUMBER_INVALID);
        return false;
    }
    // The open doubles as the test for existence, which is why the fail and replace cases must
    // close the handle again.
    if (DOS_FileOpen(name, static_cast<uint8_t>(mode), handle)) {
        switch (if_exists) {
        case 1: *result = 1; return true;
        case 2:
            DOS_HandleClose(*handle);
            if (!DOS_FileCreate(name, attributes, handle)) return false;
            *result = 3;
            return true;
        default:
            DOS_HandleClose(*handle);
            DOS_StoreError(DOSERR_ACCESS_DENIED);
            return false;
        }
    }
    // The error code left by DOS_FileOpen is the one the caller sees.
    if (!if_missing) return false;
    if (!DOS_FileCreate(name, attributes, handle)) return false;
    *result = 2;
    return true;
}

// Appends the generated name directly to path, adding no backslash, so the caller's buffer needs
// 13 spare bytes: 8 letters, a dot, 3 letters and the terminator. On failure path is cut back to
// what the caller passed.
bool DOS_FileCreateTemp(char* path, uint16_t* handle) {
    size_t len = std::strlen(path);
    if (len + 13 > 255) {
        DOS_StoreError(DOSERR_PATH_NOT_FOUND);
        return false;
    }
    // The lowest bit is set so that the seed cannot be 0, which would read as unseeded.
    if (!temp_random) temp_random = static_cast<uint32_t>(std::time(nullptr)) | 1;
    // A bounded number of names; an existing file is never touched.
    for (int tries = 0; tries < 64; tries++) {
        char* p = path + len;
        for (int i = 0; i < 12; i++) {
            if (i == 8) {
                *p++ = '.';
                continue;
            }
            // The letter comes from the upper half of the state because the low bits of such a
            // generator repeat after short periods.
            temp_random = temp_random * 1103515245u + 12345u;
            *p++ = static_cast<char>('A' + (temp_random >> 16) % 26);
        }
        *p = 0;
        uint16_t attributes;
        // A successful query means that the name is taken, so another is tried. A failed creation,
        // in contrast, ends the attempts and keeps its own error code.
        if (DOS_FileGetAttr(path, &attributes)) continue;
        if (DOS_FileCreate(path, 0, handle)) return true;
        path[len] = 0;
        return false;
    }
    path[len] = 0;
    DOS_StoreError(DOSERR_ACCESS_DENIED);
    return false;
}

bool DOS_FileUnlink(const char* name) {
    char path[DOS_PATHLENGTH];
    uint8_t drive;
    if (!CanonicalNoWild(name, path, &drive, DOSERR_FILE_NOT_FOUND)) return false;
    return DOS_DriveTable[drive]->DeleteFile(path);
}

bool DOS_FileRename(const char* old_name, const char* new_name) {
    char old_path[DOS_PATHLENGTH], new_path[DOS_PATHLENGTH];
    uint8_t old_drive, new_drive;
    if (!CanonicalNoWild(old_name, old_path, &old_drive, DOSERR_FILE_NOT_FOUND)) return false;
    if (!CanonicalNoWild(new_name, new_path, &new_drive, DOSERR_PATH_NOT_FOUND)) return false;
    if (old_drive != new_drive) {
        DOS_StoreError(DOSERR_NOT_SAME_DEVICE);
        return false;
    }
    // Stored ahead of the call as the default code, which RenameEntry may replace. It is set
    // whatever the outcome, so only the return value tells success.
    DOS_StoreError(DOSERR_FILE_NOT_FOUND);
    return DOS_DriveTable[new_drive]->RenameEntry(old_path, new_path);
}

bool DOS_FileGetAttr(const char* name, uint16_t* attributes) {
    char path[DOS_PATHLENGTH];
    uint8_t drive;
    if (!CanonicalNoWild(name, path, &drive, DOSERR_FILE_NOT_FOUND)) return false;
    if (!DOS_DriveTable[drive]->GetAttributes(path, attributes)) {
        DOS_StoreError(DOSERR_FILE_NOT_FOUND);
        return false;
    }
    return true;
}

bool DOS_FileSetAttr(const char* name, uint16_t) {
    char path[DOS_PATHLENGTH];
    uint8_t drive;
    if (!CanonicalNoWild(name, path, &drive, DOSERR_FILE_NOT_FOUND)) return false;
    // CD-ROM drives are recognised by this exact text, full stop included; it has to stay in step
    // with what their GetInfo() returns.
    if (std::strcmp(DOS_DriveTable[drive]->GetInfo(), "CDRom.") == 0) {
        DOS_StoreError(DOSERR_ACCESS_DENIED);
        return false;
    }
    uint16_t attributes;
    if (!DOS_DriveTable[drive]->GetAttributes(path, &attributes)) {
        DOS_StoreError(DOSERR_FILE_NOT_FOUND);
        return false;
    }
    return true;
}

bool DOS_FileExists(const char* name) {
    char path[DOS_PATHLENGTH];
    uint8_t drive;
    if (!DOS_PathCanonicalize(name, path, &drive) || HasWildcard(path)) return false;
    return DOS_DriveTable[drive]->FileExists(path);
}

bool DOS_SearchFirst(const char* name, uint16_t attributes) {
    char path[DOS_PATHLENGTH];
    uint8_t drive;
    if (!DOS_PathCanonicalize(name, path, &drive)) return false;
    char* slash = std::strrchr(path, '\\');
    char directory[DOS_PATHLENGTH] = "";
    // Splits the canonical path at its last backslash: DIR\*.TXT gives directory DIR and pattern
    // *.TXT. Without a backslash the directory is empty, the root. Wildcards are allowed in the
    // pattern only.
    const char* pattern = path;
    if (slash) {
        *slash = 0;
        std::strcpy(directory, path);
        pattern = slash + 1;
    }
    if (HasWildcard(directory)) {
        DOS_StoreError(DOSERR_PATH_NOT_FOUND);
        return false;
    }
    DOS_DtaView dta(DOS_State.dta);
    // Must come before the drive's search, which receives only the directory and this DTA and so
    // takes the pattern and attributes from it.
    dta.SetSearch(drive, static_cast<uint8_t>(attributes), pattern);
    const uint8_t device = DOS_DeviceFindPath(name);
    const bool found = DOS_DriveTable[drive]->SearchFirst(directory, &dta);
    if (device == 255) return found;
    // A device is found in every directory, as DOS finds it ("IF EXIST
    // C:\DIR\NUL" asks whether the directory exists); the drive's search
    // ran all the same, so a search for the next entry ends.
    DOS_ClockTime now = DOS_TimeFromTicks(MEM_LoadDword(0x46c));
    // Overwrites what the drive's search may have put in the DTA. Devices have no stored time, so
    // the current date and the time from the BIOS tick count are given, with size 0.
    dta.SetFound(DOS_DeviceTable.devices[device]->device_name, 0,
                 DOS_PackDate(DOS_State.year, DOS_State.month, DOS_State.day),
                 DOS_PackTime(now.hours, now.minutes, now.seconds), DOS_ATTR_DEVICE);
    return true;
}

bool DOS_SearchNext() {
    DOS_DtaView dta(DOS_State.dta);
    uint8_t drive = dta.SearchDrive();
    // The DTA lies in guest memory, where a program may have changed it or never begun a search,
    // so the drive number is checked before it is used as an index.
    if (drive > 25 || !DOS_DriveTable[drive]) {
        DOS_StoreError(DOSERR_NO_MORE_FILES);
        return false;
    }
    return DOS_DriveTable[drive]->SearchNext(&dta);
}

// ---- Handles ----

uint8_t DOS_HandleIndex(uint16_t handle) {
    // Maps a handle of the current PSP to its table entry, or 0xff. A closed handle holds 0xff,
    // which the range check catches; the null check catches numbers whose entry is empty. The
    // handle functions below rely on this before they touch the table.
    uint8_t index = CurrentPsp().GetHandle(handle);
    if (index >= DOS_FILES || !DOS_OpenFileTable[index]) return 0xff;
    return index;
}

bool DOS_HandleRead(uint16_t handle, uint8_t* data, uint16_t* count) {
    uint8_t index = DOS_HandleIndex(handle);
    if (index == 0xff) {
        DOS_StoreError(DOSERR_INVALID_HANDLE);
        return false;
    }
    return DOS_OpenFileTable[index]->Read(data, count);
}

bool DOS_HandleWrite(uint16_t handle, uint8_t* data, uint16_t* count) {
    uint8_t index = DOS_HandleIndex(handle);
    if (index == 0xff) {
        DOS_StoreError(DOSERR_INVALID_HANDLE);
        return false;
    }
    return DOS_OpenFileTable[index]->Write(data, count);
}

bool DOS_HandleReadGuest(uint16_t handle, uint32_t linear, uint16_t* count) {
    uint8_t index = DOS_HandleIndex(handle);
    if (index == 0xff) {
        DOS_StoreError(DOSERR_INVALID_HANDLE);
        return false;
    }
    DOS_File* file = DOS_OpenFileTable[index];
    std::vector<uint8_t> own;
    uint8_t* buffer = DOS_State.copy_buffer;
    // copy_buffer is shared by all DOS calls, so a device read gets its own storage, which another
    // call arriving during the read cannot overwrite. Files use the shared buffer, which must hold
    // a full count of up to 65535 bytes.
    if (file->IsDevice()) {
        own.resize(*count);
        buffer = own.data();
    }
    if (!file->Read(buffer, count)) return false;
    // Read() has changed count to the bytes delivered, so guest memory beyond a short read stays
    // untouched.
    MEM_CopyFromHost(linear, buffer, *count);
    return true;
}

bool DOS_HandleWriteGuest(uint16_t handle, uint32_t linear, uint16_t* count) {
    uint8_t index = DOS_HandleIndex(handle);
    if (index == 0xff) {
        DOS_StoreError(DOSERR_INVALID_HANDLE);
        return false;
    }
    // Taken once: devices are never deleted, whatever the handlers that run
    // between the pieces do with this handle or the current PSP.
    DOS_File* file = DOS_OpenFileTable[index];
    if (!file->IsDevice()) {
        MEM_CopyToHost(linear, DOS_State.copy_buffer, *count);
        return file->Write(DOS_State.copy_buffer, count);
    }
    // A long device write goes out in pieces so that the machine can be serviced in between. If a
    // piece were 64 bytes, a write of 100 would go as 64 and 36, with one catch-up between them,
    // measured from this starting time.
    const uint32_t started = MAIN_HostTicks();
    const uint16_t total = *count;
    uint16_t done = 0;
    // One write even of no bytes, as for a file.
    do {
        if (done) CALLBACK_ServiceCatchUp(started);
        uint8_t piece[DOS_DEVICE_PIECE];
        const uint16_t size = std::min<uint16_t>(DOS_DEVICE_PIECE, static_cast<uint16_t>(total - done));
        MEM_CopyToHost(linear + done, piece, size);
        uint16_t took = size;
        // A failure still reports the bytes that earlier pieces delivered.
        if (!file->Write(piece, &took)) {
            *count = done;
            return false;
        }
        done = static_cast<uint16_t>(done + took);
        // A piece taken only in part ends the write successfully with the smaller count; without
        // this, a device that takes nothing would keep the loop running forever.
        if (took != size) break;
    } while (done < total);
    *count = done;
    return true;
}

bool DOS_HandleSeek(uint16_t handle, uint32_t* position, uint32_t origin) {
    uint8_t index = DOS_HandleIndex(handle);
    if (index == 0xff) {
        DOS_StoreError(DOSERR_INVALID_HANDLE);
        return false;
    }
    return DOS_OpenFileTable[index]->Seek(position, origin);
}

bool DOS_HandleClose(uint16_t handle) {
    uint8_t index = DOS_HandleIndex(handle);
    if (index == 0xff) {
        DOS_StoreError(DOSERR_INVALID_HANDLE);
        return false;
    }
    DOS_File* file = DOS_OpenFileTable[index];
    // A device stays open for the handles that still name it, but this
    // handle is free again: a program closes handle 1 to put a file there.
    const bool device = !file->Close();
    // The handle is freed even when the object lives on. With handles 5 and 6 on one file the
    // count is 2: closing 5 leaves 1 and the entry stays, closing 6 reaches 0 and the file is
    // deleted. Device entries are kept at any count, since OpenDevice needs them again.
    CurrentPsp().SetHandle(handle, 0xff);
    if (file->Release() <= 0 && !device) {
        delete file;
        DOS_OpenFileTable[index] = nullptr;
    }
    return true;
}

// Every handle, the standard ones included, duplicates to a new handle: a
// duplicate that answered the same handle would be closed together with it.
bool DOS_HandleDuplicate(uint16_t handle, uint16_t* new_handle) {
    uint8_t index = DOS_HandleIndex(handle);
    if (index == 0xff) {
        DOS_StoreError(DOSERR_INVALID_HANDLE);
        return false;
    }
    DOS_PspView psp = CurrentPsp();
    uint8_t h = psp.FreeHandleSlot();
    if (h == 0xff) {
        DOS_StoreError(DOSERR_TOO_MANY_OPEN_FILES);
        return false;
    }
    // Both handles now name the same DOS_File, so they share its state rather than each having a
    // separate open file.
    DOS_OpenFileTable[index]->Retain();
    psp.SetHandle(h, index);
    *new_handle = h;
    return true;
}

bool DOS_HandleForceDuplicate(uint16_t handle, uint16_t target) {
    uint8_t index = DOS_HandleIndex(handle);
    if (index == 0xff) {
        DOS_StoreError(DOSERR_INVALID_HANDLE);
        return false;
    }
    // Returns before the close below, which would otherwise close the very file to be duplicated.
    if (target == handle) return true;
    DOS_PspView psp = CurrentPsp();
    // The target is checked before anything is closed, so a refused call leaves it as it was.
    if (target >= psp.HandleCount() || target >= DOS_MAX_HANDLES) {
        DOS_StoreError(DOSERR_INVALID_HANDLE);
        return false;
    }
    // If target already names the same entry, the count is at least 2 and the close cannot delete
    // the file, so index stays valid. The test also keeps a target that is not open from storing
    // an error code.
    if (DOS_HandleIndex(target) != 0xff) DOS_HandleClose(target);
    // The close may have left a device in place; the entry is taken over.
    DOS_OpenFileTable[index]->Retain();
    psp.SetHandle(target, index);
    return true;
}

bool DOS_HandleGetDateTime(uint16_t handle, uint16_t* time, uint16_t* date) {
    uint8_t index = DOS_HandleIndex(handle);
    // An entry that cannot supply a host time is reported in the same way as a handle that is not
    // open.
    if (index == 0xff || !DOS_OpenFileTable[index]->SyncHostTime()) {
        DOS_StoreError(DOSERR_INVALID_HANDLE);
        return false;
    }
    *time = DOS_OpenFileTable[index]->time;
    *date = DOS_OpenFileTable[index]->date;
    return true;
}

// Drops the pointers without deleting what they point to, so it must run before files, devices or
// drives are installed. Index 25 is drive Z.
void DOS_FilesSetup() {
    for (DOS_File*& f : DOS_OpenFileTable) f = nullptr;
    for (DOS_Drive*& d : DOS_DriveTable) d = nullptr;
    DOS_DriveTable[25] = new Virtual_Drive();
}
