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

class DOS_FcbView {
public:
    void Attach(uint16_t segment, uint16_t offset);
    bool IsExtended() const { return extended; }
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
