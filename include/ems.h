// The expanded-memory manager (EMS 4.0): INT 67h with the function in AH, a
// page frame of four 16 KB pages at segment E000h and the device "EMMXXXX0"
// by which programs detect it. Expanded pages are page chains of guest
// memory, one 16 KB page being four consecutive 4 KB pages of a handle's
// chain; mapping a page into the frame remaps four linear pages of the
// paging unit, so the guest reaches expanded memory at full speed. INT 4Bh
// answers the virtual DMA services' presence check whether EMS is on or not.
#pragma once
#include <cstdint>
#include <vector>

#include "dos_files.h"

class Section;

constexpr uint32_t EMS_HANDLES = 100;
constexpr uint32_t EMS_FRAME_PAGES = 4;
constexpr uint16_t EMS_FRAME_SEGMENT = 0xE000;
constexpr uint32_t EMS_FRAME_FIRST_PAGE = 0xE0;  // linear 4 KB page of physical page 0
constexpr uint32_t EMS_PAGE_SIZE = 16384;
constexpr uint16_t EMS_NONE = 0xFFFF;  // free handle, unmapped frame entry

// Status codes (AH).
enum : uint8_t {
    EMS_OK = 0x00,
    EMS_INVALID_HANDLE = 0x83,
    EMS_FUNCTION_UNDEFINED = 0x84,
    EMS_NO_FREE_HANDLE = 0x85,
    EMS_NOT_ENOUGH_PAGES = 0x88,
    EMS_ZERO_PAGES = 0x89,
    EMS_LOGICAL_OUT_OF_RANGE = 0x8a,
    EMS_PHYSICAL_OUT_OF_RANGE = 0x8b,
    EMS_MAP_ALREADY_SAVED = 0x8d,
    EMS_EXCHANGE_OVERLAP = 0x97,
    EMS_NAME_NOT_FOUND = 0xa0,
    EMS_WRAPS_AROUND_1MB = 0xa2,
};

// What a frame page shows: a handle's logical page, or EMS_NONE/EMS_NONE.
struct EMS_Mapping {
    uint16_t handle;
    uint16_t page;
};

struct EMS_Handle {
    uint16_t pages;  // 16 KB pages; EMS_NONE for a free handle
    int32_t chain;   // first page of the chain; -1 without one
    uint8_t name[8];
    bool saved;      // saved_map holds the frame mapping of AH=47h
    EMS_Mapping saved_map[EMS_FRAME_PAGES];
    std::vector<int32_t> chain_pages;  // the chain's 4 KB pages in order: pages x 4 of them
};

extern EMS_Handle EMS_HandleTable[EMS_HANDLES];
extern EMS_Mapping EMS_PageFrameMap[EMS_FRAME_PAGES];

// The detection device: opened by name, it can be neither read nor written.
class device_EMM : public DOS_NameDevice {
public:
    device_EMM() : DOS_NameDevice("EMMXXXX0") {}
};

// Init function of section "dos" (after DOS_KernelSetup and XMS_Init): INT
// 4Bh always; with key "ems" on, EMS_Setup.
void EMS_Init(Section* section);
// INT 4Bh's callback into its vector.
void EMS_SetupInt4B();
// Installs the manager: extended size for INT 15h AH=88h zeroed, the INT 67h
// callback behind a vector whose segment holds "EMMXXXX0" at offset 0Ah, the
// device, every handle free and the frame unmapped.
void EMS_Setup();

uint32_t INT4B_Handler();
uint32_t INT67_Handler();

// Operations; each returns the status.
uint16_t EMS_FreePageCount();
uint8_t EMS_AllocatePages(uint16_t count, uint16_t& handle);
uint8_t EMS_ReallocatePages(uint16_t handle, uint16_t count);
uint8_t EMS_MapHandlePage(uint16_t physical, uint16_t handle, uint16_t logical);
uint8_t EMS_DeallocatePages(uint16_t handle);
uint8_t EMS_SavePageMap(uint16_t handle);
uint8_t EMS_RestorePageMap(uint16_t handle);
uint8_t EMS_ReapplyMappings();
