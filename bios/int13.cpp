// The disk BIOS: INT 13h on the images in the drive slots, the fixed-disk
// parameter vectors and the ctrl-F4 swap hotkey.
#include <algorithm>
#include <cstring>

#include "bios.h"
#include "callback.h"
#include "cpu.h"
#include "disk_image.h"
#include "keyboard.h"
#include "memory.h"
#include "support.h"

// Serves INT 13h by mapping the drive number in DL to an image slot and moving whole sectors
// between that image and the guest's ES:BX. INT13_Handler picks the function from AH, and its
// helpers leave the outcome in AH and in the carry flag of the interrupt frame. INT13_State
// carries the last status from one call to the next, together with a flag that makes a later read
// fail. BIOS_DiskServicesInit installs the service and empties the slots, so it has to run before
// images are put into them.
DiskBiosState INT13_State;

namespace {

constexpr uint32_t SECTOR_BYTES = 512;

// The 16-byte stub area of a claimed callback number without a handler,
// cleared, as the target of a parameter-table vector.
void ZeroTableVector(uint32_t vector) {
    // The number is claimed but gets no CALLBACK_Setup, so its stub bytes are free to serve as the
    // table.
    uint32_t number = CALLBACK_AllocateHandler();
    uint16_t offset = static_cast<uint16_t>(number * CALLBACK_STUB_SIZE);
    for (uint32_t i = 0; i < CALLBACK_STUB_SIZE; i++) MEM_PhysStoreByte(CALLBACK_BASE + offset + i, 0);
    BIOS_SetVector(vector, CALLBACK_SEGMENT, offset);
}

// Guest buffer ES:offset, the offset wrapping within the segment.
void CopyToGuest(uint16_t offset, const uint8_t* data, uint32_t size) {
    uint32_t base = CPU_State.seg_base[SEG_ES];
    // With offset FF00h and 512 bytes, 256 go to the end of the segment and the other 256 to its
    // start.
    uint32_t first = std::min<uint32_t>(size, 0x10000u - offset);
    MEM_CopyFromHost(base + offset, data, first);
    if (first < size) MEM_CopyFromHost(base, data + first, size - first);
}

void CopyFromGuest(uint16_t offset, uint8_t* data, uint32_t size) {
    uint32_t base = CPU_State.seg_base[SEG_ES];
    uint32_t first = std::min<uint32_t>(size, 0x10000u - offset);
    MEM_CopyToHost(base + offset, data, first);
    if (first < size) MEM_CopyToHost(base, data + first, size - first);
}

// A request for an inactive drive: status 01h and carry set.
bool RefuseInactive(uint8_t slot) {
    // True means the refusal is already recorded and the caller must stop, since the slot may not
    // be a valid index into DiskImageSlots.
    if (!INT13_DriveInactive(slot)) return false;
    // Programs probe every drive number, often in a loop: once per number.
    static LogRepeats refused("INT13");
    if (slot > 3) LOG_Repeated(refused, slot, "Disk %d non-existant", slot);
    else LOG_Repeated(refused, slot, "Disk %d not active", slot);
    INT13_State.last_status = DISK_BAD_COMMAND;
    CALLBACK_SetFrameCF(1);
    return true;
}

void Answer(uint8_t status) {
    INT13_State.last_status = status;
    set_ah(status);
    CALLBACK_SetFrameCF(status ? 1 : 0);
}

// AH=02h (read) and AH=03h (write) of AL sectors from head DH, cylinder CH
// (with CL bits 6-7), sector CL bits 0-5; sector numbers past the track
// continue in LBA order. A read fails once after AH=17h.
void TransferSectors(uint8_t slot, bool write) {
    if (RefuseInactive(slot)) {
        set_ah(0xFF);
        return;
    }
    DiskImage* image = DiskImageSlots[slot];
    uint32_t head = reg_dh(), cylinder = reg_ch() | ((reg_cl() & 0xC0u) << 2), sector = reg_cl() & 0x3Fu;
    uint8_t buffer[SECTOR_BYTES];
    uint32_t offset = reg_bx();
    for (uint32_t i = 0; i < reg_al(); i++, offset += SECTOR_BYTES) {
        if (write) {
            CopyFromGuest(static_cast<uint16_t>(offset), buffer, SECTOR_BYTES);
            uint8_t status = image->WriteSectorCHS(head, cylinder, sector + i, buffer);
            if (status != DISK_OK) {
                Answer(status);
                return;
            }
            continue;
        }
        uint8_t status = image->ReadSectorCHS(head, cylinder, sector + i, buffer);
        if (status != DISK_OK || INT13_State.fail_next_read) {
            // A boot sector retries a failing read in a loop: once, counted.
            static LogRepeats read_errors("INT13");
            LOG_Repeated(read_errors, 0, "Error in disk read");
            INT13_State.fail_next_read = false;
            Answer(DISK_SECTOR_NOT_FOUND);
            return;
        }
        CopyToGuest(static_cast<uint16_t>(offset), buffer, SECTOR_BYTES);
    }
    Answer(DISK_OK);
}

void DriveParameters(uint8_t slot) {
    if (INT13_DriveInactive(slot)) {
        Answer(DISK_DRIVE_PARAMETERS);
        return;
    }
    const DiskImage* image = DiskImageSlots[slot];
    uint32_t heads, cylinders, sectors, size;
    image->GetGeometry(&heads, &cylinders, &sectors, &size);
    uint32_t last_cylinder = cylinders ? cylinders - 1 : 0;
    set_ax(0);
    set_bl(image->GetBiosType());
    set_ch(last_cylinder & 0xFF);
    // Last cylinder 1023 (3FFh) with 63 sectors gives CH=FFh and CL=C0h|3Fh=FFh.
    set_cl(((last_cylinder >> 2) & 0xC0) | (sectors & 0x3F));
    set_dh(heads ? heads - 1 : 0);
    uint8_t hard_disks = 0;
    for (uint32_t s = 2; s < DISK_SLOTS; s++)
        if (DiskImageSlots[s]) hard_disks++;
    set_dl(hard_disks);
    INT13_State.last_status = DISK_OK;
    CALLBACK_SetFrameCF(0);
}

}  // namespace

uint8_t INT13_DriveSlot(uint8_t drive) {
    switch (drive) {
    case 0x00: return 0;
    case 0x01: return 1;
    case 0x80: return 2;
    case 0x81: return 3;
    case 0x82: return 4;
    case 0x83: return 5;
    // Lies beyond the slot array, so INT13_DriveInactive turns it down before it can be used as an
    // index.
    default: return 0x7F;
    }
}

bool INT13_DriveInactive(uint8_t slot) {
    // The bounds test must come first, and the null test before the look at the image.
    return slot >= DISK_SLOTS || !DiskImageSlots[slot] || !DiskImageSlots[slot]->active;
}

uint32_t INT13_Handler() {
    uint8_t slot = INT13_DriveSlot(reg_dl());
    switch (reg_ah()) {
    case 0x00:
        if (RefuseInactive(slot)) break;
        INT13_State.last_status = DISK_OK;
        CALLBACK_SetFrameCF(0);
        break;
    case 0x01:
        set_ah(INT13_State.last_status);
        CALLBACK_SetFrameCF(INT13_State.last_status ? 1 : 0);
        break;
    case 0x02:
        TransferSectors(slot, false);
        break;
    case 0x03:
        TransferSectors(slot, true);
        break;
    case 0x04:
        if (RefuseInactive(slot)) break;
        set_ax(0);
        CALLBACK_SetFrameCF(0);
        break;
    case 0x08:
        DriveParameters(slot);
        break;
    case 0x11:
        set_ah(0);
        CALLBACK_SetFrameCF(0);
        break;
    case 0x17:
        INT13_State.fail_next_read = true;
        set_ah(0);
        CALLBACK_SetFrameCF(0);
        break;
    default: {
        static LogRepeats unknown("INT13");
        // The key joins function and drive, so AH=15h on drive 80h is counted as 1580h, apart from
        // other pairs.
        LOG_Repeated(unknown, static_cast<unsigned long>(reg_ah()) << 8 | reg_dl(),
                     "INT13: Function %x called on drive %x (dos drive %d)", reg_ah(), reg_dl(), slot);
        set_ah(0xFF);
        CALLBACK_SetFrameCF(1);
        break;
    }
    }
    return 0;
}

void BIOS_DiskServicesInit() {
    BIOS_InstallService(0x13, INT13_Handler, CB_IRET, "Int 13 Bios disk");
    // Slots are only cleared while swap entries are deleted, so an image held by both is freed
    // once.
    for (DiskImage*& slot : DiskImageSlots) slot = nullptr;
    for (DiskImage*& entry : DiskSwapList.entries) {
        delete entry;
        entry = nullptr;
    }
    ZeroTableVector(0x41);
    ZeroTableVector(0x46);
    DiskSwapList.position = 0;
    MEM_StoreByte(BIOS_HARD_DISK_COUNT, 2);
    KEYBOARD_RegisterHotkey(KBD_f4, KBD_MOD_CTRL, BIOS_CycleSwapDisks);
    INT13_State = DiskBiosState{};
}
