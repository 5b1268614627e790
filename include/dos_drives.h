// The drive model: the abstract drive, the drive table, 8.3 wildcard
// matching, the internal drive Z:, host-directory drives with their files and
// the host directory cache that gives every host name a unique 8.3 name.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "dos_files.h"

class DOS_DtaView;

struct DOS_FileStat {
    uint32_t size;
    uint16_t time;
    uint16_t date;
    uint16_t attributes;
};

// DOS time and date words.
uint16_t DOS_PackTime(uint32_t hours, uint32_t minutes, uint32_t seconds);
uint16_t DOS_PackDate(uint32_t year, uint32_t month, uint32_t day);

// Compares a file name as a drive found it with a pattern of the form
// "NNNNNNNN.EEE" (space padded, from DOS_DtaView::GetSearch).
bool DOS_WildcardMatch(const char* file, const char* pattern);

// ---- Host directory cache ----
struct DOS_DirCacheEntry;

// One entry of a search snapshot: the names as the cache gave them out.
struct DOS_SearchItem {
    std::string shortName;
    std::string hostName;
    bool isDirectory;
};
// Immutable, shared by every search of the same directory state.
using DOS_SearchList = std::shared_ptr<const std::vector<DOS_SearchItem>>;

struct DOS_DirCacheEntry {
    std::string hostName;
    std::string shortName;
    bool isDirectory = false;
    bool read = false;
    uint32_t nameNumber = 0;
    // Sorted by shortName (byte order); owning.
    std::vector<std::unique_ptr<DOS_DirCacheEntry>> children;
    // Highest number handed out per numbered-name stem (first characters of
    // the name and the extension): where the next search for a free number
    // starts.
    std::unordered_map<std::string, uint32_t> numberHint;
    // Snapshot of children for searches, built on demand, dropped on change.
    DOS_SearchList snapshot;
};

class DOS_DirCache {
public:
    static constexpr uint32_t SEARCH_SLOTS = 2048;

    DOS_DirCache();
    ~DOS_DirCache();
    DOS_DirCache(const DOS_DirCache&) = delete;
    DOS_DirCache& operator=(const DOS_DirCache&) = delete;

    void SetBaseDir(const char* host_dir);
    void Flush();
    bool SetLabel(const char* text);
    const char* GetLabel() const { return label.c_str(); }

    // Host path (base directory + DOS path with '/') to the real host path.
    void ExpandName(std::string& path);
    std::string GetExpandedName(const std::string& path);
    void AddEntry(const std::string& path, bool check_existing);
    void CacheOut(const std::string& path, bool parent_only);
    // Forgets one entry only, so the other names of its directory keep
    // naming the files they were listed for.
    void DeleteEntry(const std::string& path, bool parent_only);

    // Search snapshots. The path is a host directory ending with '/'.
    bool FindFirst(const std::string& path, uint16_t* slot);
    // Next item of the search; false at the end (the snapshot is dropped)
    // or for a slot that holds no search.
    bool FindNext(uint16_t slot, const DOS_SearchItem** item);
    // The expanded host directory of a running search ("" when none).
    const std::string& SearchDir(uint16_t slot) const;

    // Exposed for the drive and tests.
    DOS_DirCacheEntry* LocateDirectory(const std::string& path, std::string* expanded);
    static int LookupShortName(const DOS_DirCacheEntry* dir, const std::string& name);

private:
    bool ReadDirectory(DOS_DirCacheEntry* dir, const std::string& host_path);
    void CreateEntry(DOS_DirCacheEntry* dir, const std::string& dir_host_path, const std::string& host_name);
    void CreateShortName(DOS_DirCacheEntry* dir, DOS_DirCacheEntry* entry);
    void InsertSorted(DOS_DirCacheEntry* dir, std::unique_ptr<DOS_DirCacheEntry> entry);
    void ClearMemo();

    std::unique_ptr<DOS_DirCacheEntry> root;
    std::string hostRoot;
    DOS_DirCacheEntry* lastEntry = nullptr;
    std::string lastPath;
    std::string lastHostPath;

    struct Search {
        DOS_SearchList items;
        std::string dir;
        uint32_t nextIndex = 0;
        bool active = false;
    };
    std::vector<Search> searches;
    uint32_t nextSearchSlot = 0;
    std::string label;
};

// ---- The abstract drive ----
class DOS_Drive {
public:
    DOS_Drive();
    virtual ~DOS_Drive();
    DOS_Drive(const DOS_Drive&) = delete;
    DOS_Drive& operator=(const DOS_Drive&) = delete;

    virtual bool OpenFile(DOS_File** out, const char* name, uint32_t mode) = 0;
    virtual bool CreateFile(DOS_File** out, const char* name, uint16_t attributes) = 0;
    virtual bool DeleteFile(const char* name) = 0;
    virtual bool RemoveDirectory(const char* name) = 0;
    virtual bool CreateDirectory(const char* name) = 0;
    virtual bool DirectoryExists(const char* name) = 0;
    virtual bool SearchFirst(const char* directory, DOS_DtaView* dta) = 0;
    virtual bool SearchNext(DOS_DtaView* dta) = 0;
    virtual bool GetAttributes(const char* name, uint16_t* attributes) = 0;
    virtual bool RenameEntry(const char* old_name, const char* new_name) = 0;
    virtual bool GetAllocation(uint16_t* bytes_per_sector, uint8_t* sectors_per_cluster, uint16_t* total_clusters,
                               uint16_t* free_clusters) = 0;
    virtual bool FileExists(const char* name) = 0;
    virtual bool StatFile(const char* name, DOS_FileStat* out) = 0;
    virtual uint8_t MediaByte() = 0;
    virtual bool SetCurrentDir(const char* directory);
    virtual void FlushCache();
    virtual bool IsRemote() = 0;

    const char* GetInfo() const { return info; }

    char curdir[DOS_PATHLENGTH];
    char info[256];
    DOS_DirCache dirCache;
};

extern DOS_Drive* DOS_DriveTable[26];
// Destroy function of section "dos": deletes every drive.
class Section;
void DOS_DrivesRelease(Section* section);

// ---- Drive Z: ----
struct VirtualFileNode {
    const char* name;
    const uint8_t* data;
    uint32_t size;
    uint16_t date;
    uint16_t time;
    VirtualFileNode* next;
};
extern VirtualFileNode* ZDRIVE_FirstFile;
constexpr uint16_t ZDRIVE_DATE = 0x2d41;
constexpr uint16_t ZDRIVE_TIME = 0x645c;
// name and data are not copied and must stay valid.
void ZDRIVE_RegisterFile(const char* name, const uint8_t* data, uint32_t size);

class Virtual_Drive : public DOS_Drive {
public:
    Virtual_Drive();
    bool OpenFile(DOS_File** out, const char* name, uint32_t mode) override;
    bool CreateFile(DOS_File** out, const char* name, uint16_t attributes) override;
    bool DeleteFile(const char* name) override;
    bool RemoveDirectory(const char* name) override;
    bool CreateDirectory(const char* name) override;
    bool DirectoryExists(const char* name) override;
    bool SearchFirst(const char* directory, DOS_DtaView* dta) override;
    bool SearchNext(DOS_DtaView* dta) override;
    bool GetAttributes(const char* name, uint16_t* attributes) override;
    bool RenameEntry(const char* old_name, const char* new_name) override;
    bool GetAllocation(uint16_t* bytes_per_sector, uint8_t* sectors_per_cluster, uint16_t* total_clusters,
                       uint16_t* free_clusters) override;
    bool FileExists(const char* name) override;
    bool StatFile(const char* name, DOS_FileStat* out) override;
    uint8_t MediaByte() override { return 0xf8; }
    void FlushCache() override {}
    bool IsRemote() override { return false; }

    VirtualFileNode* searchCursor = nullptr;
};

class Virtual_File : public DOS_File {
public:
    Virtual_File(const uint8_t* data, uint32_t size);
    bool Read(uint8_t* data, uint16_t* count) override;
    bool Write(uint8_t* data, uint16_t* count) override;  // error 5
    bool Seek(uint32_t* position, uint32_t origin) override;
    bool Close() override { return true; }
    uint16_t DeviceInfoWord() override { return 0; }

    uint32_t position = 0;
    const uint8_t* data;
};

// ---- Host-directory drives ----
class localDrive : public DOS_Drive {
public:
    // base_dir must end with '/'.
    localDrive(const char* base_dir, uint16_t bytes_per_sector, uint8_t sectors_per_cluster, uint16_t total_clusters,
               uint16_t free_clusters, uint8_t media_byte);
    bool OpenFile(DOS_File** out, const char* name, uint32_t mode) override;
    bool CreateFile(DOS_File** out, const char* name, uint16_t attributes) override;
    bool DeleteFile(const char* name) override;
    bool RemoveDirectory(const char* name) override;
    bool CreateDirectory(const char* name) override;
    bool DirectoryExists(const char* name) override;
    bool SearchFirst(const char* directory, DOS_DtaView* dta) override;
    bool SearchNext(DOS_DtaView* dta) override;
    bool GetAttributes(const char* name, uint16_t* attributes) override;
    bool RenameEntry(const char* old_name, const char* new_name) override;
    bool GetAllocation(uint16_t* bytes_per_sector, uint8_t* sectors_per_cluster, uint16_t* total_clusters,
                       uint16_t* free_clusters) override;
    bool FileExists(const char* name) override;
    bool StatFile(const char* name, DOS_FileStat* out) override;
    uint8_t MediaByte() override { return allocation.media_byte; }
    bool IsRemote() override { return false; }
    virtual FILE* OpenHostFile(const char* name, const char* host_mode);

    const char* GetBaseDir() const { return basedir.c_str(); }
    // The host path of a DOS name: base directory + name with '/', each known
    // component replaced by its host name. False when the name holds a
    // component that could leave the base directory.
    bool HostPath(const char* name, std::string* out, std::string* unexpanded = nullptr);
    bool DirectoryPath(const char* name, std::string* path, std::string* raw);

    std::string basedir;
    struct {
        uint16_t bytes_per_sector;
        uint8_t sectors_per_cluster;
        uint16_t total_clusters;
        uint16_t free_clusters;
        uint8_t media_byte;
    } allocation;
};

// A CD-ROM drive: a host directory that refuses every change, reports itself
// as remote and is served by MSCDEX (which may play audio from a host drive).
class cdromDrive : public localDrive {
public:
    // result: MSCDEX's answer to attaching the drive (the drive exists
    // whatever it says; without a subunit MSCDEX does not know it).
    cdromDrive(char letter, const char* base_dir, uint16_t bytes_per_sector, uint8_t sectors_per_cluster,
               uint16_t total_clusters, uint16_t free_clusters, uint8_t media_byte, int* result);
    bool OpenFile(DOS_File** out, const char* name, uint32_t mode) override;
    bool CreateFile(DOS_File** out, const char* name, uint16_t attributes) override;
    bool DeleteFile(const char* name) override;
    bool RemoveDirectory(const char* name) override;
    bool CreateDirectory(const char* name) override;
    bool RenameEntry(const char* old_name, const char* new_name) override;
    bool GetAttributes(const char* name, uint16_t* attributes) override;
    bool SearchFirst(const char* directory, DOS_DtaView* dta) override;
    bool SetCurrentDir(const char* directory) override;
    bool IsRemote() override { return true; }
    // Read modes only: the host files behind a CD-ROM never change.
    FILE* OpenHostFile(const char* name, const char* host_mode) override;

    uint8_t subunit;

private:
    // A new disc: the cache is read again and takes the disc's label.
    void CheckMedia();
};

class localFile : public DOS_File {
public:
    localFile(const char* dos_name, FILE* stream, uint16_t info_word);
    bool Read(uint8_t* data, uint16_t* count) override;
    bool Write(uint8_t* data, uint16_t* count) override;
    bool Seek(uint32_t* position, uint32_t origin) override;
    bool Close() override;
    uint16_t DeviceInfoWord() override { return infoWord; }
    bool SyncHostTime() override;
    ~localFile() override;

    FILE* fhandle;
    uint32_t lastAction = 0;  // 0 none, 1 read, 2 write
    uint16_t infoWord;
};

// DOS error code for a host errno value (existence of the parent directory
// decides between 2 and 3 for a missing name).
uint16_t DOS_HostErrorCode(int host_errno, const std::string& host_path);
