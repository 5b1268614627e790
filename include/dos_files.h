// DOS open files, devices, handles and path names: the kernel's file layer
// between the INT 21h dispatcher, the shell and the drives.
#pragma once
#include <cstdint>
#include <string>

// Access mode bits of the DOS open-mode byte, and the "not inherited" bit.
constexpr uint32_t DOS_OPEN_READ = 0;
constexpr uint32_t DOS_OPEN_WRITE = 1;
constexpr uint32_t DOS_OPEN_READWRITE = 2;
constexpr uint32_t DOS_OPEN_NOINHERIT = 0x80;

// Directory-entry attributes.
constexpr uint16_t DOS_ATTR_READONLY = 0x01;
constexpr uint16_t DOS_ATTR_HIDDEN = 0x02;
constexpr uint16_t DOS_ATTR_SYSTEM = 0x04;
constexpr uint16_t DOS_ATTR_VOLUME = 0x08;
constexpr uint16_t DOS_ATTR_DIRECTORY = 0x10;
constexpr uint16_t DOS_ATTR_ARCHIVE = 0x20;
// Found entries of a search for a device name.
constexpr uint16_t DOS_ATTR_DEVICE = 0x40;

// Canonical DOS paths (upper case, '\' separated, relative to the root) fit
// in 80 bytes, terminator included.
constexpr uint32_t DOS_PATHLENGTH = 80;
// Open-file slots (system file numbers) and handle-table limits.
constexpr uint32_t DOS_FILES = 50;
constexpr uint32_t DOS_DEVICES = 10;
constexpr uint32_t DOS_MAX_HANDLES = 255;
// On the console a byte can cost a scroll of the whole screen (some 150 us
// in a 16-colour graphics mode), so long writes to a device go in pieces of
// this size, which cost a few milliseconds at most, and the machine is
// served between them.
constexpr uint16_t DOS_DEVICE_PIECE = 64;

// An open file: a device, a file of drive Z: or a host file.
class DOS_File {
public:
    DOS_File() = default;
    virtual ~DOS_File() = default;
    DOS_File(const DOS_File&) = delete;
    DOS_File& operator=(const DOS_File&) = delete;

    virtual bool Read(uint8_t* data, uint16_t* count) = 0;
    virtual bool Write(uint8_t* data, uint16_t* count) = 0;
    // position in: offset (signed for origins 1 and 2); out: new position.
    virtual bool Seek(uint32_t* position, uint32_t origin) = 0;
    // False: the handle stays (devices).
    virtual bool Close() = 0;
    virtual uint16_t DeviceInfoWord() = 0;
    virtual void SetName(const char* text) { name = text ? text : ""; has_name = text != nullptr; }
    virtual const char* GetName() { return has_name ? name.c_str() : nullptr; }
    virtual bool IsOpen() { return open; }
    virtual bool NameEquals(const char* text) { return has_name && text && name == text; }
    virtual void Retain() { ref_count++; }
    virtual int32_t Release() { return static_cast<int32_t>(--ref_count); }
    virtual bool SyncHostTime() { return true; }
    // True for objects of DOS_Device.
    virtual bool IsDevice() { return false; }

    uint32_t flags = 0;
    uint16_t time = 0;
    uint16_t date = 0;
    uint16_t attributes = 0;
    uint32_t size = 0;
    uint32_t ref_count = 0;
    bool open = false;
    std::string name;
    bool has_name = false;
    // Drive the file was opened on (0 = A:); FFh for devices.
    uint8_t drive = 0xff;
};

// A character device: a file with a fixed name that is always present.
class DOS_Device : public DOS_File {
public:
    explicit DOS_Device(const char* device_name) : device_name(device_name) {}
    bool IsDevice() override { return true; }
    const char* device_name;
    uint8_t file_slot = 0;
};

// A device that programs only look for by name to find a driver (EMMXXXX0,
// MSCD001): it holds no data and stays open; information word 8093h.
class DOS_NameDevice : public DOS_Device {
public:
    explicit DOS_NameDevice(const char* device_name) : DOS_Device(device_name) {}
    // Such a driver takes no data: reads and writes are refused with access
    // denied, not with whatever error an earlier call left.
    bool Read(uint8_t*, uint16_t*) override;
    bool Write(uint8_t*, uint16_t*) override;
    bool Seek(uint32_t*, uint32_t) override { return false; }
    bool Close() override { return false; }
    uint16_t DeviceInfoWord() override { return 0x8093; }
};

// The console: keyboard through INT 16h, screen through the video BIOS
// teletype with an ANSI escape-sequence interpreter.
class device_CON : public DOS_Device {
public:
    device_CON();
    bool Read(uint8_t* data, uint16_t* count) override;
    bool Write(uint8_t* data, uint16_t* count) override;
    bool Seek(uint32_t* position, uint32_t origin) override;
    bool Close() override;
    uint16_t DeviceInfoWord() override;
    // Echoes a byte a read returned as a read with the echo flag does.
    void Echo(uint8_t ch);

    static constexpr uint32_t ANSI_PARAMS = 10;
    uint8_t pending_key = 0;
    bool escape_seen = false;
    bool bracket_seen = false;
    bool attribute_in_use = false;
    uint8_t attribute = 0x07;
    uint8_t params[ANSI_PARAMS] = {};
    uint8_t param_index = 0;
    uint8_t saved_column = 0;
    uint8_t saved_row = 0;

private:
    void ResetParser();
    void Final(uint8_t final);
};

// The null device: reads give nothing, writes vanish ("> NUL" in batch files).
class device_NUL : public DOS_Device {
public:
    device_NUL();
    bool Read(uint8_t* data, uint16_t* count) override;
    bool Write(uint8_t* data, uint16_t* count) override;
    bool Seek(uint32_t* position, uint32_t origin) override;
    bool Close() override;
    uint16_t DeviceInfoWord() override;
};

struct DOS_DeviceList {
    DOS_Device* devices[DOS_DEVICES];
    uint32_t count;
};
extern DOS_DeviceList DOS_DeviceTable;
extern DOS_File* DOS_OpenFileTable[DOS_FILES];

// Devices.
void DOS_DeviceAdd(DOS_Device* device);
uint8_t DOS_DeviceFind(const char* name);  // device index, or 255
// The device a file name reaches, or 255: as in DOS, the name part of its
// last component (C:\DIR\NUL.LST reaches NUL) once the directory in front
// of it exists; the drive and the extension do not matter.
uint8_t DOS_DeviceFindPath(const char* name);
void DOS_DevicesSetup();

// Drives and directories.
uint8_t DOS_DriveGetDefault();
void DOS_DriveSetDefault(uint8_t drive);
bool DOS_DriveSelect(uint8_t drive);
bool DOS_PathCanonicalize(const char* name, char* path, uint8_t* drive);
bool DOS_PathTruename(const char* name, char* out);
bool DOS_DirGetCurrent(uint8_t drive, char* out);
bool DOS_DirChange(const char* path);
bool DOS_DirMake(const char* path);
bool DOS_DirRemove(const char* path);
bool DOS_DriveFreeSpace(uint8_t drive, uint16_t* bytes_per_sector, uint8_t* sectors_per_cluster,
                        uint16_t* total_clusters, uint16_t* free_clusters);
bool DOS_DriveAllocInfo(uint8_t drive, uint16_t* bytes_per_sector, uint8_t* sectors_per_cluster,
                        uint16_t* total_clusters);

// Files by name.
bool DOS_FileOpen(const char* name, uint8_t mode, uint16_t* handle);
bool DOS_FileCreate(const char* name, uint16_t attributes, uint16_t* handle);
bool DOS_FileOpenExtended(const char* name, uint16_t mode, uint16_t attributes, uint16_t action,
                          uint16_t* handle, uint16_t* result);
// path: a 256-byte buffer holding a directory that ends with '\'.
bool DOS_FileCreateTemp(char* path, uint16_t* handle);
bool DOS_FileUnlink(const char* name);
bool DOS_FileRename(const char* old_name, const char* new_name);
bool DOS_FileGetAttr(const char* name, uint16_t* attributes);
bool DOS_FileSetAttr(const char* name, uint16_t attributes);
bool DOS_FileExists(const char* name);
bool DOS_SearchFirst(const char* name, uint16_t attributes);
bool DOS_SearchNext();

// Handles of the current PSP.
bool DOS_HandleRead(uint16_t handle, uint8_t* data, uint16_t* count);
// Reads up to *count bytes into guest memory at linear, as INT 21h AH=3Fh
// does: from a file through the copy buffer; from a device through a
// buffer of the call's own, since the console waits for keys with the
// machine running and a DOS call made meanwhile reuses the copy buffer.
bool DOS_HandleReadGuest(uint16_t handle, uint32_t linear, uint16_t* count);
bool DOS_HandleWrite(uint16_t handle, uint8_t* data, uint16_t* count);
// Writes *count bytes of guest memory from linear, as INT 21h AH=40h does.
// A file takes them whole through the copy buffer. A device takes them in
// pieces read from guest memory as it goes, the machine catching up with
// host time between them (CALLBACK_ServiceCatchUp): interrupt handlers run
// meanwhile and may call DOS, which reuses the copy buffer, so the pieces
// never pass through it.
bool DOS_HandleWriteGuest(uint16_t handle, uint32_t linear, uint16_t* count);
bool DOS_HandleSeek(uint16_t handle, uint32_t* position, uint32_t origin);
bool DOS_HandleClose(uint16_t handle);
bool DOS_HandleDuplicate(uint16_t handle, uint16_t* new_handle);
bool DOS_HandleForceDuplicate(uint16_t handle, uint16_t target);
bool DOS_HandleGetDateTime(uint16_t handle, uint16_t* time, uint16_t* date);
// The open-file slot of a handle of the current PSP, or 0xff when invalid.
uint8_t DOS_HandleIndex(uint16_t handle);

// Empties the open-file and drive tables and installs drive Z:.
void DOS_FilesSetup();
