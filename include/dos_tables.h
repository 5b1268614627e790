// DOS guest structures: views over the PSP, the DTA find record, FCBs, the
// EXEC parameter block and the system information block, and the allocator
// of DOS-internal tables in segments D000h-DFFFh.
#pragma once
#include <cstdint>

constexpr uint16_t DOS_SYSINFO_SEGMENT = 0x004e;
constexpr uint16_t DOS_FIRST_MCB = 0x0060;

class DOS_PspView {
public:
    explicit DOS_PspView(uint16_t segment) : linear(static_cast<uint32_t>(segment) << 4), segment(segment) {}
    void Create(uint16_t size);
    uint8_t GetHandle(uint16_t handle) const;
    void SetHandle(uint16_t handle, uint8_t index);
    uint8_t FreeHandleSlot() const;
    uint8_t FindHandle(uint8_t index) const;
    void CopyHandles(const DOS_PspView& source, bool inherit);
    void CloseHandles();
    void SaveVectors();
    void RestoreVectors();
    void SetCommandTail(uint32_t far_pointer);
    void SetFcb1(uint32_t far_pointer);
    void SetFcb2(uint32_t far_pointer);
    // False (error 8) when no table can be had.
    bool SetHandleCount(uint16_t count);

    uint16_t HandleCount() const;
    uint32_t HandleTable() const;  // far pointer
    uint16_t Parent() const;
    void SetParent(uint16_t psp);
    uint16_t Environment() const;
    void SetEnvironment(uint16_t segment);
    uint32_t StackPointer() const;
    void SetStackPointer(uint32_t far_pointer);
    uint32_t Dta() const;
    void SetDta(uint32_t far_pointer);
    uint32_t Int22() const;

    uint32_t linear;
    uint16_t segment;
};

class DOS_DtaView {
public:
    explicit DOS_DtaView(uint32_t far_pointer);
    void SetSearch(uint8_t drive, uint8_t attributes, const char* pattern);
    void SetFound(const char* name, uint32_t size, uint16_t date, uint16_t time, uint8_t attributes);
    void GetFound(char* name, uint32_t* size, uint16_t* date, uint16_t* time, uint8_t* attributes) const;
    uint8_t SearchDrive() const;
    // pattern: 13 bytes, "NNNNNNNN.EEE" and a zero.
    void GetSearch(uint8_t* attributes, char* pattern) const;
    uint16_t GetSearchId() const;
    void SetSearchId(uint16_t id);

    uint32_t linear;
};

// An FCB: drive (0 = current, 1 = A:), 8 name and 3 extension bytes, block,
// record size, file size, date, time, the DOS handle (1Bh), the record in
// the block (20h) and the random record (21h). An extended FCB starts with
// FFh and a 7-byte prefix whose last byte holds attributes.
class DOS_FcbView {
public:
    void Attach(uint16_t segment, uint16_t offset);
    bool IsExtended() const { return extended; }
    // Clears 36 bytes (43 when extended, the first of them FFh) from the
    // first byte.
    void Create(bool extended_fcb);
    void SetName(uint8_t drive, const uint8_t* name8, const uint8_t* ext3);
    // The 8 name and 3 extension bytes.
    void GetName(uint8_t* name11) const;
    void SetSizeDateTime(uint32_t size, uint16_t date, uint16_t time);
    void GetSizeDateTime(uint32_t* size, uint16_t* date, uint16_t* time) const;
    void GetRecord(uint16_t* block, uint8_t* record) const;
    void SetRecord(uint16_t block, uint8_t record);
    void GetHandleAndRecordSize(uint8_t* handle, uint16_t* record_size) const;
    void SetRecordSize(uint16_t record_size);
    uint32_t GetRandom() const;
    void SetRandom(uint32_t random);
    // Attribute byte of the extended prefix (0 for a normal FCB).
    uint8_t GetAttribute() const;
    void SetAttribute(uint8_t attributes);
    // Drive byte made explicit, handle, block 0, record size 128, random 0,
    // and the size, date and time of the open file behind the handle.
    void FinishOpen(uint8_t handle);
    // The handle byte, which becomes FFh.
    uint8_t Close();
    // 0 = A:; the current drive for drive byte 0.
    uint8_t GetDrive() const;
    // 15 bytes: drive letter, colon, name, dot, extension (filling spaces
    // kept) and a zero.
    void GetFullName(char* out) const;
    // A search result: after the drive byte and the name the rest of the
    // found directory entry (attributes 0Ch, time 17h, date 19h, first
    // cluster 0 at 1Bh, size 1Dh).
    void SetFoundEntry(uint8_t attributes, uint32_t size, uint16_t date, uint16_t time);

    uint32_t linear = 0;
    bool extended = false;
    uint32_t first = 0;
};

class DOS_ExecBlockView {
public:
    explicit DOS_ExecBlockView(uint32_t linear) : linear(linear) {}
    void Clear();
    void Load();
    void Store();
    uint32_t linear;
    uint16_t env_segment = 0;
    uint32_t command_tail = 0, fcb1 = 0, fcb2 = 0, initial_sssp = 0, initial_csip = 0;
    uint16_t load_segment = 0, relocation = 0;
};

class DOS_SysInfoView {
public:
    void Place(uint16_t segment);
    void SetFirstMcb(uint16_t segment);
    void SetFirstSft(uint32_t far_pointer);
    void SetBuffers(uint16_t x, uint16_t y);
    uint32_t ListPointer() const;
    uint32_t linear = 0;
    uint16_t segment = 0;
};
extern DOS_SysInfoView DOS_SysInfo;

// Paragraphs of the D000h-DFFFh table area; exhausting it is fatal.
uint16_t DOS_TableAlloc(uint16_t paragraphs);
// As DOS_TableAlloc, but answers 0 instead of a fatal error.
uint16_t DOS_TableTryAlloc(uint16_t paragraphs);
void DOS_TablesSetup();
