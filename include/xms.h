// The XMS 3.00 driver: found through INT 2Fh AX=4300h/4310h and far-called at
// its entry point with the function in AH. Extended memory blocks are
// contiguous page chains of guest memory above 1 MB + 64 KB, so a locked
// block's linear address is its first page x 4096. There is no high memory
// area and there are no upper memory blocks; the A20 functions drive the gate
// of port 92h.
#pragma once
#include <cstdint>

class Section;

constexpr uint32_t XMS_HANDLES = 50;  // 0 is reserved; 1-49 are handed out

// XMS error codes (BL).
enum : uint8_t {
    XMS_OK = 0x00,
    XMS_NOT_IMPLEMENTED = 0x80,
    XMS_HMA_NOT_EXIST = 0x90,
    XMS_OUT_OF_MEMORY = 0xa0,
    XMS_OUT_OF_HANDLES = 0xa1,
    XMS_INVALID_HANDLE = 0xa2,
    XMS_INVALID_SOURCE_HANDLE = 0xa3,
    XMS_INVALID_SOURCE_OFFSET = 0xa4,
    XMS_INVALID_DEST_HANDLE = 0xa5,
    XMS_INVALID_DEST_OFFSET = 0xa6,
    XMS_INVALID_LENGTH = 0xa7,
    XMS_BLOCK_NOT_LOCKED = 0xaa,
    XMS_BLOCK_LOCKED = 0xab,
    XMS_NO_UMB = 0xb1,
};

struct XMS_Block {
    uint32_t size_kb;
    int32_t chain;  // first page of the block's chain; -1 for an empty block
    uint8_t locks;  // at most 255
    bool free;
};

extern XMS_Block XMS_HandleTable[XMS_HANDLES];
extern uint32_t XMS_EntryPoint;  // far pointer (segment << 16 | offset) of the entry stub

// Init function of section "dos" (after DOS_KernelSetup): with key "xms" on,
// XMS_Setup.
void XMS_Init(Section* section);
// Installs the driver: extended size for INT 15h AH=88h zeroed, the INT 2Fh
// member, the entry callback, every handle free (0 reserved).
void XMS_Setup();

// INT 2Fh chain member: AX=4300h (installed) and 4310h (entry point).
bool XMS_MultiplexHandler();
// The entry point's callback: the function in AH.
uint32_t XMS_Handler();

// Operations; each returns an XMS error code (XMS_OK on success).
uint8_t XMS_EnableA20(bool enable);
uint8_t XMS_QueryA20(bool& enabled);
uint8_t XMS_QueryFreeExtended(uint32_t& largest_kb, uint32_t& total_kb);
uint8_t XMS_AllocateEMB(uint32_t kb, uint16_t& handle);
uint8_t XMS_FreeEMB(uint16_t handle);
// The 16-byte move structure at a linear address.
uint8_t XMS_MoveEMB(uint32_t structure);
uint8_t XMS_LockEMB(uint16_t handle, uint32_t& address);
uint8_t XMS_UnlockEMB(uint16_t handle);
uint8_t XMS_GetEMBHandleInfo(uint16_t handle, uint8_t& locks, uint8_t& free_handles, uint16_t& size_kb);
uint8_t XMS_ReallocateEMB(uint16_t handle, uint32_t kb);
