// Host-directory drives and their files: every DOS path becomes a host path
// below the drive's base directory, with the cache's 8.3 names translated
// back into the real host names.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>

#include "dos.h"
#include "support.h"

namespace {

// Carries DOS file calls out on the host. HostPath checks a DOS name and yields two paths: the
// expanded one for host calls and the raw one, still in short names, for the directory cache.
// Calls that create, delete or rename change the host first and tell dirCache only after success,
// so the cache does not record a failed change. Opened files become localFile objects that own
// their stream, while searches pass through the cache's slots with the slot number kept in the
// DTA.
bool HostTimeToDos(time_t t, uint16_t* time_word, uint16_t* date_word) {
    struct tm result;
    // On failure both words stay untouched, so a caller can preset defaults. Seconds are stored in
    // steps of two: 14:35:20 packs as 14<<11, 35<<5 and 10, which is 0x746A.
    if (!localtime_r(&t, &result)) return false;
    *time_word = static_cast<uint16_t>((result.tm_hour << 11) | (result.tm_min << 5) | (result.tm_sec >> 1));
    *date_word = static_cast<uint16_t>((((result.tm_year + 1900 - 1980) & 0x7f) << 9) |
                                       ((result.tm_mon + 1) << 5) | result.tm_mday);
    return true;
}

bool StatRegular(const std::string& path, struct stat* st) {
    return stat(path.c_str(), st) == 0 && S_ISREG(st->st_mode);
}

// A host file without its owner's write permission is write-protected: DOS
// may read it but never change, truncate or delete it (also when the
// emulator runs with rights that would let the host do so).
bool WriteProtected(const struct stat& st) { return !(st.st_mode & S_IWUSR); }

// Creating over or deleting a host entry: refused (5) when it exists and is
// not a plain file, or is write-protected.
bool MayReplace(const std::string& path) {
    struct stat st;
    // A path that cannot be examined passes, so a missing file may be created and other problems
    // surface in the host call that follows.
    if (stat(path.c_str(), &st) == 0 && (!S_ISREG(st.st_mode) || WriteProtected(st))) {
        DOS_StoreError(DOSERR_ACCESS_DENIED);
        return false;
    }
    return true;
}

// A DOS name may reach the host only if none of its components can climb out
// of the base directory.
bool SafeDosName(const char* name) {
    size_t length = std::strlen(name);
    if (length >= DOS_PATHLENGTH * 2) return false;
    const char* p = name;
    while (*p) {
        const char* end = std::strchr(p, '\\');
        size_t comp = end ? static_cast<size_t>(end - p) : std::strlen(p);
        // An empty component means a leading or doubled backslash. An entirely empty name does not
        // enter the loop and is accepted, so callers that treat the root specially test for it
        // themselves.
        if (comp == 0) return false;
        bool all_dots = true;
        for (size_t i = 0; i < comp; i++) {
            unsigned char c = static_cast<unsigned char>(p[i]);
            // A slash would act as a separator on the host and split the component after it was
            // checked.
            if (c == '/' || c < 0x20) return false;
            if (c != '.') all_dots = false;
        }
        // Refuses "." and ".." as well as longer runs of dots, so "A\..\B" fails as a whole.
        if (all_dots) return false;
        if (!end) break;
        p = end + 1;
        // A trailing backslash is refused too.
        if (!*p) return false;
    }
    return true;
}

FILE* OpenShared(const std::string& path, const char* mode) {
    FILE* f = std::fopen(path.c_str(), mode);
    // Unbuffered, so that several handles on one host file see each other's
    // writes at once.
    if (f) setvbuf(f, nullptr, _IONBF, 0);
    return f;
}

}  // namespace

localDrive::localDrive(const char* base_dir, uint16_t bytes_per_sector, uint8_t sectors_per_cluster,
                       uint16_t total_clusters, uint16_t free_clusters, uint8_t media_byte)
    : basedir(base_dir) {
    // The closing slash lets other methods append a DOS name directly.
    if (basedir.empty() || basedir.back() != '/') basedir += '/';
    std::snprintf(info, sizeof(info), "local directory %s", basedir.c_str());
    allocation.bytes_per_sector = bytes_per_sector;
    allocation.sectors_per_cluster = sectors_per_cluster;
    allocation.total_clusters = total_clusters;
    allocation.free_clusters = free_clusters;
    allocation.media_byte = media_byte;
    dirCache.SetBaseDir(basedir.c_str());
}

// Builds the host path for a DOS name. The unexpanded form matters to callers that update the
// cache, because AddEntry and DeleteEntry look entries up by short name and would miss them under
// the host name.
bool localDrive::HostPath(const char* name, std::string* out, std::string* unexpanded) {
    if (!SafeDosName(name)) return false;
    std::string raw = basedir + name;
    // Starts after basedir, since a backslash in the host's own directory name is an ordinary
    // character.
    for (size_t i = basedir.size(); i < raw.size(); i++)
        if (raw[i] == '\\') raw[i] = '/';
    if (unexpanded) *unexpanded = raw;
    *out = dirCache.GetExpandedName(raw);
    return true;
}

bool localDrive::OpenFile(DOS_File** out, const char* name, uint32_t mode) {
    std::string path;
    if (!HostPath(name, &path)) return false;
    struct stat st;
    // A directory can be opened for reading on the host, so the type is checked before fopen.
    if (!StatRegular(path, &st)) return false;
    bool write = (mode & 3) != 0;
    // The permission bits decide before the open, because a privileged process could open a
    // protected file for writing.
    FILE* f = write && WriteProtected(st) ? nullptr : OpenShared(path, write ? "rb+" : "rb");
    if (!f) {
        if (write) {
            // Opening for reading tells a write-protected file from one that cannot be opened at
            // all; the warning is meant for the first case.
            FILE* probe = std::fopen(path.c_str(), "rb");
            if (probe) {
                std::fclose(probe);
                static LogRepeats protected_opens("DOS");
                LOG_Repeated(protected_opens, std::hash<std::string>()(path),
                             "Warning: file %s exists and failed to open in write mode.\nPlease Remove write-protection",
                             path.c_str());
            }
        }
        return false;
    }
    *out = new localFile(name, f, 0x202);
    (*out)->flags = mode;
    return true;
}

bool localDrive::CreateFile(DOS_File** out, const char* name, uint16_t) {
    std::string path, raw;
    if (!HostPath(name, &path, &raw)) {
        DOS_StoreError(DOSERR_PATH_NOT_FOUND);
        return false;
    }
    // Must precede the open, because "wb+" empties an existing file at once.
    if (!MayReplace(path)) return false;
    FILE* f = OpenShared(path, "wb+");
    if (!f) {
        // Saved first, since logging may change errno.
        int e = errno;
        static LogRepeats failed_creates("DOS");
        LOG_Repeated(failed_creates, std::hash<std::string>()(path), "Warning: file creation failed: %s", path.c_str());
        DOS_StoreError(DOS_HostErrorCode(e, path));
        return false;
    }
    // Checking for an existing entry matters here: overwriting a file must not add its name a
    // second time.
    dirCache.AddEntry(raw, true);
    *out = new localFile(name, f, 0x202);
    (*out)->flags = DOS_OPEN_READWRITE;
    return true;
}

bool localDrive::DeleteFile(const char* name) {
    std::string path, raw;
    if (!HostPath(name, &path, &raw)) {
        DOS_StoreError(DOSERR_PATH_NOT_FOUND);
        return false;
    }
    // Needed although unlink can fail by itself: the host looks at the permissions of the
    // directory, not at those of the file.
    if (!MayReplace(path)) return false;
    if (unlink(path.c_str()) != 0) {
        DOS_StoreError(DOS_HostErrorCode(errno, path));
        return false;
    }
    dirCache.DeleteEntry(raw, true);
    return true;
}

// Host paths of a directory to make or remove: the root itself is refused (5),
// a name that cannot be expanded answers 3.
bool localDrive::DirectoryPath(const char* name, std::string* path, std::string* raw) {
    if (name[0] == 0) {
        DOS_StoreError(DOSERR_ACCESS_DENIED);
        return false;
    }
    if (!HostPath(name, path, raw)) {
        DOS_StoreError(DOSERR_PATH_NOT_FOUND);
        return false;
    }
    return true;
}

bool localDrive::RemoveDirectory(const char* name) {
    std::string path, raw;
    if (!DirectoryPath(name, &path, &raw)) return false;
    if (rmdir(path.c_str()) != 0) {
        int e = errno;
        // A missing directory answers with error 3 whatever DOS_HostErrorCode would choose for
        // ENOENT.
        DOS_StoreError(e == ENOENT ? uint16_t{DOSERR_PATH_NOT_FOUND} : DOS_HostErrorCode(e, path));
        return false;
    }
    // Drops the directory's entry together with anything cached below it.
    dirCache.DeleteEntry(raw, true);
    return true;
}

bool localDrive::CreateDirectory(const char* name) {
    std::string path, raw;
    if (!DirectoryPath(name, &path, &raw)) return false;
    // The new directory is open to its owner alone.
    if (mkdir(path.c_str(), 0700) == 0) {
        dirCache.AddEntry(raw, true);
        return true;
    }
    int e = errno;
    struct stat st;
    // An existing directory is success; a file of that name is not.
    if (e == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    DOS_StoreError(e == ENOENT ? uint16_t{DOSERR_PATH_NOT_FOUND} : DOS_HostErrorCode(e, path));
    return false;
}

bool localDrive::DirectoryExists(const char* name) {
    std::string path;
    // An empty name stands for the root of the drive, which is the base directory itself.
    if (name[0] == 0) path = basedir;
    else if (!HostPath(name, &path)) return false;
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && access(path.c_str(), F_OK) == 0;
}

bool localDrive::GetAttributes(const char* name, uint16_t* attributes) {
    *attributes = 0;
    std::string path;
    if (name[0] == 0) path = basedir;
    else if (!HostPath(name, &path)) return false;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    *attributes = S_ISDIR(st.st_mode) ? 0x30 : 0x20;
    return true;
}

// Renames or moves files and directories alike. Both names are expanded before anything changes on
// the host, because expansion reads the cache as it stands.
bool localDrive::RenameEntry(const char* old_name, const char* new_name) {
    std::string old_path, old_raw, new_path, new_raw;
    if (!HostPath(old_name, &old_path, &old_raw) || !HostPath(new_name, &new_path, &new_raw) || !old_name[0] ||
        !new_name[0]) {
        DOS_StoreError(DOSERR_PATH_NOT_FOUND);
        return false;
    }
    struct stat st;
    // lstat looks at a symbolic link itself, so a link whose target is gone can still be renamed,
    // and below it still counts as an occupied name.
    if (lstat(old_path.c_str(), &st) != 0) {
        DOS_StoreError(DOS_HostErrorCode(errno, old_path));
        return false;
    }
    // Never replace an existing target.
    if (lstat(new_path.c_str(), &st) == 0) {
        DOS_StoreError(DOSERR_ACCESS_DENIED);
        return false;
    }
    if (std::rename(old_path.c_str(), new_path.c_str()) != 0) {
        DOS_StoreError(DOS_HostErrorCode(errno, new_path));
        return false;
    }
    // The other names of both directories stay as they were listed.
    dirCache.DeleteEntry(old_raw, false);
    // A moved directory gets a new entry, so its contents are listed again under the new path when
    // they are next needed.
    dirCache.AddEntry(new_raw, true);
    return true;
}

// Reports the figures given to the constructor; the host's real free space plays no part.
bool localDrive::GetAllocation(uint16_t* bytes_per_sector, uint8_t* sectors_per_cluster, uint16_t* total_clusters,
                               uint16_t* free_clusters) {
    *bytes_per_sector = allocation.bytes_per_sector;
    *sectors_per_cluster = allocation.sectors_per_cluster;
    *total_clusters = allocation.total_clusters;
    *free_clusters = allocation.free_clusters;
    return true;
}

// Directories do not count as files here.
bool localDrive::FileExists(const char* name) {
    std::string path;
    if (!HostPath(name, &path)) return false;
    struct stat st;
    return StatRegular(path, &st);
}

bool localDrive::StatFile(const char* name, DOS_FileStat* out) {
    std::string path;
    if (!HostPath(name, &path)) return false;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    out->size = static_cast<uint32_t>(st.st_size);
    HostTimeToDos(st.st_mtime, &out->time, &out->date);
    return true;
}

FILE* localDrive::OpenHostFile(const char* name, const char* host_mode) {
    std::string path;
    if (!HostPath(name, &path)) return nullptr;
    // Only regular files: a directory opens on the host, a pipe would block.
    struct stat st;
    // A missing file passes this test, so a writing mode can still create it.
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return nullptr;
    return std::fopen(path.c_str(), host_mode);
}

// Starts a search in a directory given without its pattern. The pattern and wanted attributes are
// read from the DTA, and the cache slot is stored there for SearchNext.
bool localDrive::SearchFirst(const char* directory, DOS_DtaView* dta) {
    if (directory[0] && !SafeDosName(directory)) {
        DOS_StoreError(DOSERR_PATH_NOT_FOUND);
        return false;
    }
    std::string dir = basedir + directory;
    for (size_t i = basedir.size(); i < dir.size(); i++)
        if (dir[i] == '\\') dir[i] = '/';
    if (allocation.media_byte == 0xf0) FlushCache();
    // dir holds at least basedir, so back() has a character to look at.
    if (dir.back() != '/') dir += '/';
    uint16_t id;
    if (!dirCache.FindFirst(dir, &id)) {
        DOS_StoreError(DOSERR_PATH_NOT_FOUND);
        return false;
    }
    dta->SetSearchId(id);
    uint8_t attributes;
    char pattern[14];
    dta->GetSearch(&attributes, pattern);
    // A request that includes the volume bit in the root is answered with the label first. The
    // slot is already open, so a following SearchNext goes on with the ordinary entries.
    if ((attributes & DOS_ATTR_VOLUME) && directory[0] == 0) {
        const char* label = dirCache.GetLabel();
        if (label[0] == 0) {
            dta->SetFound("NOLABEL", 0, 0, 0, DOS_ATTR_VOLUME);
            return true;
        }
        if (DOS_WildcardMatch(label, pattern)) {
            dta->SetFound(label, 0, 0, 0, DOS_ATTR_VOLUME);
            return true;
        }
    }
    return SearchNext(dta);
}

// Takes items from the slot until one matches the pattern, still exists and has a wanted type.
// Directories need the directory bit in the request, while plain files are returned whatever the
// attributes are.
bool localDrive::SearchNext(DOS_DtaView* dta) {
    uint16_t id = dta->GetSearchId();
    uint8_t attributes;
    char pattern[14];
    dta->GetSearch(&attributes, pattern);
    const DOS_SearchItem* item;
    while (id < DOS_DirCache::SEARCH_SLOTS && dirCache.FindNext(id, &item)) {
        if (!DOS_WildcardMatch(item->shortName.c_str(), pattern)) continue;
        std::string path = dirCache.SearchDir(id) + item->hostName;
        struct stat st;
        // The snapshot may be older than the host directory, so names deleted since are skipped.
        if (stat(path.c_str(), &st) != 0) continue;
        bool is_dir = S_ISDIR(st.st_mode);
        if (is_dir && !(attributes & DOS_ATTR_DIRECTORY)) continue;
        // These values stay if the host time cannot be converted.
        uint16_t time_word = 6, date_word = 4;
        HostTimeToDos(st.st_mtime, &time_word, &date_word);
        // Twelve characters of a full 8.3 name such as "LONGFI~1.TEX" plus the terminating zero.
        char found[13];
        std::snprintf(found, sizeof(found), "%s", item->shortName.c_str());
        dta->SetFound(found, static_cast<uint32_t>(st.st_size), date_word, time_word,
                      is_dir ? DOS_ATTR_DIRECTORY : DOS_ATTR_ARCHIVE);
        return true;
    }
    DOS_StoreError(DOSERR_NO_MORE_FILES);
    return false;
}

// ---- localFile ----

localFile::localFile(const char* dos_name, FILE* stream, uint16_t info_word) : fhandle(stream), infoWord(info_word) {
    attributes = DOS_ATTR_ARCHIVE;
    struct stat st;
    if (fstat(fileno(stream), &st) == 0) {
        size = static_cast<uint32_t>(st.st_size);
        if (!HostTimeToDos(st.st_mtime, &time, &date)) time = date = 1;
    } else {
        time = date = 1;
    }
    open = true;
    SetName(dos_name);
}

localFile::~localFile() {
    // Close sets fhandle to null, so a stream is not closed twice.
    if (fhandle) std::fclose(fhandle);
}

namespace {
// A transfer needs an open stream and an access mode other than the one that forbids it.
bool TransferAllowed(const localFile& file, uint32_t forbidden_mode) {
    if (!file.fhandle) {
        DOS_StoreError(DOSERR_INVALID_HANDLE);
        return false;
    }
    if ((file.flags & 3) == forbidden_mode) {
        DOS_StoreError(DOSERR_ACCESS_DENIED);
        return false;
    }
    return true;
}
}  // namespace

bool localFile::Read(uint8_t* data, uint16_t* count) {
    if (!TransferAllowed(*this, DOS_OPEN_WRITE)) return false;
    // lastAction is 1 after a read, 2 after a write and 0 after a seek. C requires a repositioning
    // call when an update stream changes from writing to reading, and seeking to the current
    // position meets that rule without moving.
    if (lastAction == 2) fseeko(fhandle, ftello(fhandle), SEEK_SET);
    lastAction = 1;
    *count = static_cast<uint16_t>(std::fread(data, 1, *count, fhandle));
    return true;
}

bool localFile::Write(uint8_t* data, uint16_t* count) {
    if (!TransferAllowed(*this, DOS_OPEN_READ)) return false;
    if (lastAction == 1) fseeko(fhandle, ftello(fhandle), SEEK_SET);
    lastAction = 2;
    // Writing zero bytes sets the file's length to the current position. At position 100 a file of
    // 300 bytes is cut to 100, and at position 500 it grows to 500.
    if (*count == 0) {
        // Buffered bytes must reach the file before it is cut.
        std::fflush(fhandle);
        off_t at = ftello(fhandle);
        if (at < 0 || ftruncate(fileno(fhandle), at) != 0) {
            DOS_StoreError(DOSERR_ACCESS_DENIED);
            return false;
        }
        size = static_cast<uint32_t>(at);
        return true;
    }
    *count = static_cast<uint16_t>(std::fwrite(data, 1, *count, fhandle));
    off_t at = ftello(fhandle);
    // An overwrite inside the file leaves the size alone. A failed ftello gives -1 and changes
    // nothing either.
    if (at > static_cast<off_t>(size)) size = static_cast<uint32_t>(at);
    return true;
}

// Moves the position and returns the new one through the same argument.
bool localFile::Seek(uint32_t* position, uint32_t origin) {
    if (!fhandle || origin > 2) {
        DOS_StoreError(DOSERR_FUNCTION_NUMBER_INVALID);
        return false;
    }
    static const int whence[3] = {SEEK_SET, SEEK_CUR, SEEK_END};
    // The distance is signed: 0xFFFFFFF6 is -10, so with origin 2 a file of 300 bytes is placed at
    // 290.
    off_t offset = static_cast<int32_t>(*position);
    // A target before the start of the file is refused by the host, and the position then goes to
    // the end.
    if (fseeko(fhandle, offset, whence[origin]) != 0) fseeko(fhandle, 0, SEEK_END);
    *position = static_cast<uint32_t>(ftello(fhandle));
    // The seek has already satisfied the rule for changing direction, so the next transfer needs
    // no extra one.
    lastAction = 0;
    return true;
}

// Closes the stream when at most one reference is left; with more, the call succeeds and the file
// stays usable. The count itself is not lowered here.
bool localFile::Close() {
    if (ref_count <= 1 && fhandle) {
        std::fclose(fhandle);
        fhandle = nullptr;
        open = false;
    }
    return true;
}

// Reads time and date again from the open stream, since writes change them on the host. If that
// fails both become 1, as in the constructor, and the call still succeeds.
bool localFile::SyncHostTime() {
    if (!open || !fhandle) return false;
    struct stat st;
    if (fstat(fileno(fhandle), &st) != 0 || !HostTimeToDos(st.st_mtime, &time, &date)) time = date = 1;
    return true;
}
