// IOCTL (INT 21h AH=44h), the standard-input readiness test and the INT 2Fh
// multiplex chain with the do-nothing INT 2Ah.
#include <vector>

#include "callback.h"
#include "cpu.h"
#include "dos.h"
#include "memory.h"

namespace {
// These routines answer IOCTL requests and multiplex calls by reading the guest's registers and
// writing the results back into them. IOCTL requests up to 07h go through the handle in BX to an
// open file, while the later ones work on a drive number in BL. Multiplex calls walk this shared
// list until one handler claims the call. DOS_MultiplexSetup empties the list, so handlers added
// before it runs are lost.
std::vector<DOS_MultiplexHandler> multiplex_chain;  // newest first

// BL counts drives from 1 and uses 0 for the current drive, while the drive table counts from 0:
// BL = 3 gives 2, drive C.
uint8_t DriveOfBl() {
    return reg_bl() == 0 ? DOS_State.current_drive : static_cast<uint8_t>(reg_bl() - 1);
}

// True ends the walk through the chain. False leaves the registers as they were, for the next
// handler to try.
bool MultiplexBuiltin() {
    switch (reg_ax()) {
    case 0x1680:
        set_al(0);
        return true;
    case 0x1689:
    case 0x168f:
        return true;
    case 0x4a01:
    case 0x4a02:
        // BX = 0 with ES:DI = FFFF:FFFF reports that no high memory area space is free.
        set_bx(0);
        set_di(0xffff);
        CPU_SetSegReal(SEG_ES, 0xffff);
        return true;
    default:
        return false;
    }
}
}  // namespace

bool DOS_StdinReady() {
    uint8_t index = DOS_PspView(DOS_State.current_psp).GetHandle(0);
    if (index == 0xff || index >= DOS_FILES) return false;
    DOS_File* file = DOS_OpenFileTable[index];
    // Bit 6 set counts as nothing to read, the same reading that request 06h below gives it for
    // devices.
    if (file && (file->DeviceInfoWord() & 0x40)) return false;
    return true;
}

// False comes back both with a stored error code and, for unsupported requests, without one being
// stored here.
bool DOS_IoctlHandler() {
    uint8_t al = reg_al();
    if (al <= 0x07) {
        uint8_t index = DOS_HandleIndex(reg_bx());
        if (index == 0xff) {
            DOS_StoreError(DOSERR_INVALID_HANDLE);
            return false;
        }
        DOS_File* file = DOS_OpenFileTable[index];
        switch (al) {
        case 0x00:
            set_dx(file->DeviceInfoWord());
            return true;
        case 0x06: {
            uint16_t info = file->DeviceInfoWord();
            // Bit 15 marks a character device, which has no position to compare.
            if (info & 0x8000) {
                set_al(info & 0x40 ? 0x00 : 0xff);
                return true;
            }
            uint32_t here = 0, end = 0;
            file->Seek(&here, 1);
            file->Seek(&end, 2);
            set_al(here < end ? 0xff : 0x00);
            // Finding the end moved the file position, so it is put back. At position 10 of a
            // 100-byte file AL becomes FFh, at position 100 it becomes 0.
            file->Seek(&here, 0);
            return true;
        }
        case 0x07:
            set_al(0xff);
            return true;
        default:
            return false;
        }
    }
    switch (al) {
    case 0x08:
    case 0x09:
    case 0x0e: {
        uint8_t drive = DriveOfBl();
        // The range test comes first because BL can yield numbers beyond the table.
        if (drive > 25 || !DOS_DriveTable[drive]) {
            DOS_StoreError(DOSERR_INVALID_DRIVE);
            return false;
        }
        if (al == 0x08) {
            set_ax(drive < 2 ? 0 : 1);
        } else if (al == 0x09) {
            set_dx(DOS_DriveTable[drive]->IsRemote() ? 0x1000 : 0);
            set_al(0);
        } else {
            set_al(0);
        }
        return true;
    }
    case 0x0d: {
        if (reg_cl() != 0x60) return false;
        uint8_t drive = DriveOfBl();
        // The parameter block is the caller's, at DS:DX. Offsets 09h to 1Eh keep whatever the
        // caller had there.
        uint32_t p = CPU_State.seg_base[SEG_DS] + reg_dx();
        MEM_StoreByte(p + 0x00, 0x03);
        MEM_StoreByte(p + 0x01, drive < 2 ? 0x14 : 0x05);
        MEM_StoreWord(p + 0x02, drive >= 2 ? 1 : 0);
        MEM_StoreWord(p + 0x04, 0);
        MEM_StoreByte(p + 0x06, 0);
        MEM_StoreByte(p + 0x07, drive);
        MEM_StoreByte(p + 0x08, 0);
        MEM_StoreDword(p + 0x1f, 0xffffffff);
        return true;
    }
    default:
        return false;
    }
}

void DOS_MultiplexAddHandler(DOS_MultiplexHandler handler) {
    // Inserting at the front lets a later handler see a call before the built-in one and override
    // it.
    multiplex_chain.insert(multiplex_chain.begin(), handler);
}

uint32_t DOS_Int2FHandler() {
    for (DOS_MultiplexHandler handler : multiplex_chain)
        if (handler()) break;
    return 0;
}

uint32_t DOS_Int2AHandler() { return 0; }

void DOS_MultiplexSetup() {
    multiplex_chain.clear();
    uint32_t number = CALLBACK_AllocateHandler();
    CALLBACK_Setup(number, DOS_Int2FHandler, CB_IRET, "DOS Int 2f");
    // Each vector is four bytes, offset first: interrupt 2Fh has its offset at BCh and its segment
    // at BEh.
    MEM_StoreWord(0x2f * 4, static_cast<uint16_t>(number * CALLBACK_STUB_SIZE));
    MEM_StoreWord(0x2f * 4 + 2, CALLBACK_SEGMENT);
    DOS_MultiplexAddHandler(MultiplexBuiltin);
    number = CALLBACK_AllocateHandler();
    CALLBACK_Setup(number, DOS_Int2AHandler, CB_IRET, "DOS Int 2a");
    MEM_StoreWord(0x2a * 4, static_cast<uint16_t>(number * CALLBACK_STUB_SIZE));
    MEM_StoreWord(0x2a * 4 + 2, CALLBACK_SEGMENT);
}
