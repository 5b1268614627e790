// The drive table, the drive base class, DOS time words and 8.3 matching.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "dos.h"

// Holds the drive table and the helpers drives share: base state, packed date and time words,
// wildcard matching and translation of host errors. Matching splits name and pattern into padded
// 8+3 fields, then compares them by position. The table owns its drives, since release deletes
// them.
DOS_Drive* DOS_DriveTable[26];

DOS_Drive::DOS_Drive() {
    curdir[0] = 0;
    info[0] = 0;
}

DOS_Drive::~DOS_Drive() = default;

bool DOS_Drive::SetCurrentDir(const char* directory) {
    std::strncpy(curdir, directory, DOS_PATHLENGTH - 1);
    curdir[DOS_PATHLENGTH - 1] = 0;
    return true;
}

void DOS_Drive::FlushCache() { dirCache.Flush(); }

void DOS_DrivesRelease(Section*) {
    // Iterating by reference clears the slot itself, so a repeated release deletes null, which
    // does nothing.
    for (DOS_Drive*& drive : DOS_DriveTable) {
        delete drive;
        drive = nullptr;
    }
}

// Seconds are stored halved, so odd ones round down: 13:45:31 packs to 0x6DAF, the same as
// 13:45:30.
uint16_t DOS_PackTime(uint32_t hours, uint32_t minutes, uint32_t seconds) {
    return static_cast<uint16_t>(((hours & 0x1f) << 11) | ((minutes & 0x3f) << 5) | ((seconds >> 1) & 0x1f));
}

// Seven bits of year cover 1980 to 2107; 15 March 2000 packs to 0x286F.
uint16_t DOS_PackDate(uint32_t year, uint32_t month, uint32_t day) {
    return static_cast<uint16_t>((((year - 1980) & 0x7f) << 9) | ((month & 0x0f) << 5) | (day & 0x1f));
}

namespace {

// The fields are space-padded and carry no terminator. Splitting is at the first dot, and longer
// parts are cut: "longfilename.text" gives "LONGFILE" and "TEX".
void SplitForMatch(const char* text, char name[8], char ext[3]) {
    std::memset(name, ' ', 8);
    std::memset(ext, ' ', 3);
    const char* dot = std::strchr(text, '.');
    size_t name_len = dot ? static_cast<size_t>(dot - text) : std::strlen(text);
    for (size_t i = 0; i < name_len && i < 8; i++) name[i] = text[i];
    if (dot) {
        for (size_t i = 0; i < 3 && dot[1 + i]; i++) ext[i] = dot[1 + i];
    }
    for (int i = 0; i < 8; i++)
        if (name[i] >= 'a' && name[i] <= 'z') name[i] = static_cast<char>(name[i] - 32);
    for (int i = 0; i < 3; i++)
        if (ext[i] >= 'a' && ext[i] <= 'z') ext[i] = static_cast<char>(ext[i] - 32);
}

// A star accepts the rest of its field, so "A*B" acts as "A*". A question mark also matches
// padding, so "AB?" accepts "AB".
bool MatchPart(const char* file, const char* pattern, int length) {
    for (int i = 0; i < length; i++) {
        if (pattern[i] == '*') return true;
        if (pattern[i] == '?') continue;
        if (pattern[i] != file[i]) return false;
    }
    return true;
}

}  // namespace

bool DOS_WildcardMatch(const char* file, const char* pattern) {
    char file_name[8], file_ext[3], pat_name[8], pat_ext[3];
    SplitForMatch(file, file_name, file_ext);
    SplitForMatch(pattern, pat_name, pat_ext);
    return MatchPart(file_name, pat_name, 8) && MatchPart(file_ext, pat_ext, 3);
}

// For ENOENT the search for the parent skips a trailing slash: "/a/b/" checks "/a/". An existing
// parent means the file is missing, otherwise the path is. Unlisted errors become access denied.
uint16_t DOS_HostErrorCode(int host_errno, const std::string& host_path) {
    switch (host_errno) {
    case ENOENT: {
        // A missing parent directory is "path not found".
        size_t slash = host_path.rfind('/', host_path.size() > 1 ? host_path.size() - 2 : 0);
        if (slash == std::string::npos) return DOSERR_FILE_NOT_FOUND;
        struct stat st;
        std::string parent = host_path.substr(0, slash + 1);
        if (stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return DOSERR_FILE_NOT_FOUND;
        return DOSERR_PATH_NOT_FOUND;
    }
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return DOSERR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE:
        return DOSERR_TOO_MANY_OPEN_FILES;
    default:
        return DOSERR_ACCESS_DENIED;
    }
}
