// The XMS driver: the INT 2Fh member, the far-called entry point, extended
// memory blocks as contiguous page chains, moves and the A20 functions.
#include "xms.h"

#include <algorithm>

#include "bios.h"
#include "callback.h"
#include "config.h"
#include "cpu.h"
#include "dos.h"
#include "memory.h"

XMS_Block XMS_HandleTable[XMS_HANDLES];
uint32_t XMS_EntryPoint;

namespace {

// A handle-0 side of a move addresses real-mode memory: segment:offset, so
// it ends at FFFF:FFFF at the latest.
constexpr uint64_t REAL_MODE_END = 0x10fff0;

// Moves go through this buffer a piece at a time.
uint8_t move_buffer[64 * 1024];

bool ValidHandle(uint32_t handle) { return handle > 0 && handle < XMS_HANDLES && !XMS_HandleTable[handle].free; }

uint32_t PagesForKb(uint32_t kb) { return kb / 4 + (kb % 4 != 0); }

// AX := 1 on success, else 0; BL := the code.
void Answer(uint8_t code) {
    set_ax(code == XMS_OK ? 1 : 0);
    set_bl(code);
}

// One side of a move: handle 0 is a real-mode segment:offset, any other
// handle an offset into its block. Checks the handle, the offset and that
// length bytes fit from there; linear receives the start.
uint8_t MoveSide(uint16_t handle, uint32_t offset, uint32_t length, uint8_t bad_handle, uint8_t bad_offset,
                 uint32_t& linear) {
    if (handle == 0) {
        linear = (offset >> 16) * 16 + (offset & 0xffff);
        return linear + uint64_t{length} <= REAL_MODE_END ? XMS_OK : XMS_INVALID_LENGTH;
    }
    if (!ValidHandle(handle)) return bad_handle;
    const XMS_Block& block = XMS_HandleTable[handle];
    const uint64_t size = uint64_t{block.size_kb} * 1024;
    if (offset >= size) return bad_offset;
    if (length > size - offset) return XMS_INVALID_LENGTH;
    linear = static_cast<uint32_t>(block.chain) * 4096 + offset;
    return XMS_OK;
}

// Guest to guest as memmove: a destination above an overlapping source is
// copied from the end.
void GuestMove(uint32_t destination, uint32_t source, uint32_t length) {
    const bool backwards = destination > source && destination - source < length;
    uint32_t done = 0;
    while (done < length) {
        const uint32_t n = std::min<uint32_t>(length - done, sizeof(move_buffer));
        const uint32_t at = backwards ? length - done - n : done;
        MEM_CopyToHost(source + at, move_buffer, n);
        MEM_CopyFromHost(destination + at, move_buffer, n);
        done += n;
    }
}

}  // namespace

// ---- Operations ----

uint8_t XMS_EnableA20(bool enable) {
    uint32_t value = MEM_ReadPort92(0x92, 1);
    MEM_WritePort92(0x92, enable ? value | 2 : value & ~2u, 1);
    return XMS_OK;
}

uint8_t XMS_QueryA20(bool& enabled) {
    enabled = (MEM_ReadPort92(0x92, 1) & 2) != 0;
    return XMS_OK;
}

uint8_t XMS_QueryFreeExtended(uint32_t& largest_kb, uint32_t& total_kb) {
    largest_kb = MEM_LargestFreeRun() * 4;
    total_kb = MEM_FreePageCount() * 4;
    return total_kb ? XMS_OK : XMS_OUT_OF_MEMORY;
}

uint8_t XMS_AllocateEMB(uint32_t kb, uint16_t& handle) {
    uint32_t h = 1;
    while (h < XMS_HANDLES && !XMS_HandleTable[h].free) h++;
    if (h == XMS_HANDLES) return XMS_OUT_OF_HANDLES;
    int32_t chain = -1;
    if (kb > 0) {
        chain = MEM_ChainAlloc(PagesForKb(kb), true);
        if (chain <= 0) return XMS_OUT_OF_MEMORY;
    }
    XMS_HandleTable[h] = {kb, chain, 0, false};
    handle = static_cast<uint16_t>(h);
    return XMS_OK;
}

uint8_t XMS_FreeEMB(uint16_t handle) {
    if (!ValidHandle(handle)) return XMS_INVALID_HANDLE;
    MEM_ChainFree(XMS_HandleTable[handle].chain);
    XMS_HandleTable[handle] = {0, -1, 0, true};
    return XMS_OK;
}

uint8_t XMS_MoveEMB(uint32_t structure) {
    const uint32_t length = MEM_LoadDword(structure);
    const uint16_t source_handle = MEM_LoadWord(structure + 4);
    const uint32_t source_offset = MEM_LoadDword(structure + 6);
    const uint16_t dest_handle = MEM_LoadWord(structure + 10);
    const uint32_t dest_offset = MEM_LoadDword(structure + 12);
    if (length & 1) return XMS_INVALID_LENGTH;
    uint32_t source, destination;
    uint8_t code = MoveSide(source_handle, source_offset, length, XMS_INVALID_SOURCE_HANDLE,
                            XMS_INVALID_SOURCE_OFFSET, source);
    if (code != XMS_OK) return code;
    code = MoveSide(dest_handle, dest_offset, length, XMS_INVALID_DEST_HANDLE, XMS_INVALID_DEST_OFFSET, destination);
    if (code != XMS_OK) return code;
    GuestMove(destination, source, length);
    return XMS_OK;
}

uint8_t XMS_LockEMB(uint16_t handle, uint32_t& address) {
    if (!ValidHandle(handle)) return XMS_INVALID_HANDLE;
    XMS_Block& block = XMS_HandleTable[handle];
    if (block.locks < 255) block.locks++;
    // An empty block has no memory; its address is never used.
    address = block.chain > 0 ? static_cast<uint32_t>(block.chain) * 4096 : 0;
    return XMS_OK;
}

uint8_t XMS_UnlockEMB(uint16_t handle) {
    if (!ValidHandle(handle)) return XMS_INVALID_HANDLE;
    XMS_Block& block = XMS_HandleTable[handle];
    if (block.locks == 0) return XMS_BLOCK_NOT_LOCKED;
    block.locks--;
    return XMS_OK;
}

uint8_t XMS_GetEMBHandleInfo(uint16_t handle, uint8_t& locks, uint8_t& free_handles, uint16_t& size_kb) {
    if (!ValidHandle(handle)) return XMS_INVALID_HANDLE;
    locks = XMS_HandleTable[handle].locks;
    free_handles = 0;
    for (uint32_t h = 1; h < XMS_HANDLES; h++)
        if (XMS_HandleTable[h].free) free_handles++;
    size_kb = static_cast<uint16_t>(XMS_HandleTable[handle].size_kb);
    return XMS_OK;
}

uint8_t XMS_ReallocateEMB(uint16_t handle, uint32_t kb) {
    if (!ValidHandle(handle)) return XMS_INVALID_HANDLE;
    XMS_Block& block = XMS_HandleTable[handle];
    if (block.locks) return XMS_BLOCK_LOCKED;
    int32_t chain = block.chain;
    if (!MEM_ChainResize(chain, PagesForKb(kb), true)) return XMS_OUT_OF_MEMORY;
    block.chain = chain > 0 ? chain : -1;
    block.size_kb = kb;
    return XMS_OK;
}

// ---- Guest interfaces ----

bool XMS_MultiplexHandler() {
    switch (reg_ax()) {
    case 0x4300:
        set_al(0x80);
        return true;
    case 0x4310:
        CPU_SetSegReal(SEG_ES, XMS_EntryPoint >> 16);
        set_bx(XMS_EntryPoint & 0xffff);
        return true;
    default:
        return false;
    }
}

uint32_t XMS_Handler() {
    switch (reg_ah()) {
    case 0x00:  // version: 3.00, driver 3.01, no HMA
        set_ax(0x0300);
        set_bx(0x0301);
        set_dx(0);
        break;
    case 0x01:  // request and release the HMA
    case 0x02:
        set_ax(0);
        set_bl(XMS_HMA_NOT_EXIST);
        break;
    case 0x03:  // global and local enable A20
    case 0x05:
        Answer(XMS_EnableA20(true));
        break;
    case 0x04:  // global and local disable A20
    case 0x06:
        Answer(XMS_EnableA20(false));
        break;
    case 0x07: {
        bool enabled = false;
        set_bl(XMS_QueryA20(enabled));
        set_ax(enabled ? 1 : 0);
        break;
    }
    case 0x08: {
        uint32_t largest = 0, total = 0;
        const uint8_t code = XMS_QueryFreeExtended(largest, total);
        set_ax(largest);
        set_dx(total);
        set_bl(code);
        break;
    }
    case 0x09:
    case 0x89: {  // allocate DX KB; 89h takes all of EDX
        uint16_t handle = 0;
        const uint8_t code = XMS_AllocateEMB(reg_ah() == 0x89 ? reg_edx() : reg_dx(), handle);
        set_dx(handle);
        Answer(code);
        break;
    }
    case 0x0a:
        Answer(XMS_FreeEMB(reg_dx()));
        break;
    case 0x0b:
        Answer(XMS_MoveEMB(CPU_State.seg_base[SEG_DS] + reg_si()));
        break;
    case 0x0c: {
        uint32_t address = 0;
        const uint8_t code = XMS_LockEMB(reg_dx(), address);
        if (code != XMS_OK) {
            Answer(code);
            break;
        }
        set_ax(1);
        set_dx(address >> 16);
        set_bx(address & 0xffff);
        break;
    }
    case 0x0d:
        Answer(XMS_UnlockEMB(reg_dx()));
        break;
    case 0x0e: {
        uint8_t locks = 0, free_handles = 0;
        uint16_t size = 0;
        const uint8_t code = XMS_GetEMBHandleInfo(reg_dx(), locks, free_handles, size);
        if (code != XMS_OK) {
            Answer(code);
            break;
        }
        set_ax(1);
        set_bh(locks);
        set_bl(free_handles);
        set_dx(size);
        break;
    }
    case 0x0f:
        Answer(XMS_ReallocateEMB(reg_dx(), reg_bx()));
        break;
    case 0x10:  // request an upper memory block: there are none
        set_ax(0);
        set_bl(XMS_NO_UMB);
        set_dx(0);
        break;
    case 0x88: {
        uint32_t largest = 0, total = 0;
        const uint8_t code = XMS_QueryFreeExtended(largest, total);
        reg_eax() = largest;
        reg_edx() = total;
        set_bl(code);
        reg_ecx() = MEM_PageCount() * 4096 - 1;
        break;
    }
    default:
        set_ax(0);
        set_bl(XMS_NOT_IMPLEMENTED);
        break;
    }
    return 0;
}

// ---- Set-up ----

void XMS_Setup() {
    BIOS_ZeroExtendedSize();
    DOS_MultiplexAddHandler(XMS_MultiplexHandler);
    const uint32_t number = CALLBACK_AllocateHandler();
    CALLBACK_Setup(number, XMS_Handler, CB_RETF, "XMS Handler");
    // A short jump over three NOPs in front of the callback, so that a
    // program may hook the entry with a far jump of five bytes.
    const uint32_t stub = CALLBACK_BASE + CALLBACK_STUB_SIZE * number;
    static const uint8_t code[10] = {0xeb, 0x03, 0x90, 0x90, 0x90, 0xfe, 0x38, 0, 0, 0xcb};
    for (uint32_t i = 0; i < sizeof(code); i++) MEM_PhysStoreByte(stub + i, code[i]);
    MEM_PhysStoreWord(stub + 7, static_cast<uint16_t>(number));
    XMS_EntryPoint = (uint32_t{CALLBACK_SEGMENT} << 16) | (CALLBACK_STUB_SIZE * number);
    for (XMS_Block& block : XMS_HandleTable) block = {0, -1, 0, true};
    XMS_HandleTable[0].free = false;
}

void XMS_Init(Section* section) {
    if (!static_cast<Section_prop*>(section)->GetBool("xms")) return;
    XMS_Setup();
}
