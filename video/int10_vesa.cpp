// VESA BIOS extensions 1.2 / 2.0 (INT 10h AH=4Fh) of an S3 Trio64-class
// adapter with 2 MB: controller and mode information, mode set, the 64 KB
// bank window at A000h with its far-callable window function, scan-line
// length, display start, palette data and the protected-mode interface.
// Everything goes through the adapter's ports except the display start,
// which is written straight into the adapter state.
#include <algorithm>
#include <vector>

#include "callback.h"
#include "cpu.h"
#include "int10_local.h"

namespace {

// Answers the guest's VESA BIOS calls. The dispatcher at the end picks a service by AL, hands it
// registers and guest addresses, and puts the service's status in AH, 0 for success and 1 for
// failure. The services read the current mode entry and the adapter state, and program the
// hardware mostly through indexed ports. Setup has to run first, because it puts into the ROM
// image and the callback table the things whose addresses later replies give to the guest.
const char kOemString[] = "S3 Incorporated. Trio64";
const char kVendorName[] = "Tarvik Development Team";
const char kProductName[] = "Tarvik - The DOS Emulator";
const char kProductRevision[] = "Tarvik 0.61";

// The protected-mode interface: the offsets of its three routines (set
// window 0008h, set display start 0019h, set palette 0057h), a zero word,
// then their 32-bit code. Assembled from scripts/vesa_pmi.asm.
const uint8_t kPmInterface[142] = {
    0x08, 0x00, 0x19, 0x00, 0x57, 0x00, 0x00, 0x00, 0x52, 0x50, 0xb0, 0x6a, 0x88, 0xd4, 0x66, 0xba,
    0xd4, 0x03, 0x66, 0xef, 0x58, 0x5a, 0xc3, 0x90, 0x90, 0x52, 0x50, 0x66, 0xba, 0xda, 0x03, 0xec,
    0xa8, 0x01, 0x75, 0xfb, 0x66, 0xba, 0xd4, 0x03, 0xb0, 0x0d, 0x88, 0xcc, 0x66, 0xef, 0xb0, 0x0c,
    0x88, 0xec, 0x66, 0xef, 0x58, 0x5a, 0x52, 0x50, 0xb0, 0x69, 0x88, 0xd4, 0x66, 0xba, 0xd4, 0x03,
    0x66, 0xef, 0xf6, 0xc3, 0x80, 0x74, 0x09, 0x66, 0xba, 0xda, 0x03, 0xec, 0xa8, 0x08, 0x74, 0xfb,
    0x58, 0x5a, 0xc3, 0x90, 0x90, 0x90, 0x90, 0x52, 0x88, 0xd4, 0xf6, 0xc3, 0x80, 0x74, 0x0e, 0x66,
    0xba, 0xda, 0x03, 0xec, 0xa8, 0x08, 0x75, 0xfb, 0xec, 0xa8, 0x08, 0x74, 0xfb, 0x88, 0xe0, 0x66,
    0xba, 0xc8, 0x03, 0xee, 0x66, 0x42, 0xe3, 0x13, 0x26, 0x8a, 0x47, 0x02, 0xee, 0x26, 0x8a, 0x47,
    0x01, 0xee, 0x26, 0x8a, 0x07, 0xee, 0x83, 0xc7, 0x04, 0xe2, 0xed, 0x5a, 0xc3, 0x90,
};

// Handler number, 0 until VESA_Setup runs. Mode information multiplies it by 16 to get the entry
// point's offset within CALLBACK_SEGMENT.
uint32_t window_callback = 0;

// Guest buffers are addressed as segment:offset, the offset wrapping within
// the segment.
void StoreByte(uint16_t segment, uint32_t offset, uint8_t value) {
    MEM_StoreByte(segment * 16u + (offset & 0xFFFF), value);
}
void StoreWord(uint16_t segment, uint32_t offset, uint16_t value) {
    StoreByte(segment, offset, static_cast<uint8_t>(value));
    StoreByte(segment, offset + 1, static_cast<uint8_t>(value >> 8));
}
void StoreDword(uint16_t segment, uint32_t offset, uint32_t value) {
    StoreWord(segment, offset, static_cast<uint16_t>(value));
    StoreWord(segment, offset + 2, static_cast<uint16_t>(value >> 16));
}
void StoreText(uint16_t segment, uint32_t offset, const char* text, uint32_t size) {
    for (uint32_t i = 0; i < size; i++) StoreByte(segment, offset + i, static_cast<uint8_t>(text[i]));
}

// Appends at the first unused ROM offset and advances it. INT10_SetupRomFonts restarts that offset
// at 3, so it has to run before VESA_Setup; in the other order the fonts would overwrite these
// blocks.
uint32_t RomPut(const uint8_t* data, uint32_t size) {
    const uint16_t offset = INT10_RomData.used;
    for (uint32_t i = 0; i < size; i++) MEM_PhysStoreByte(0xC0000 + offset + i, data[i]);
    INT10_RomData.used = static_cast<uint16_t>(offset + size);
    return INT10_RealMake(0xC000, offset);
}

// Linear search up to the FFFFh entry that ends the table. An unknown mode gives nullptr, which
// the caller has to test.
const VideoModeEntry* FindMode(uint16_t mode) {
    for (const VideoModeEntry* e = VideoModeTable_VGA; e->mode != 0xFFFF; e++)
        if (e->mode == mode) return e;
    return nullptr;
}

bool IsLin8() { return INT10_CurMode->type == VGAMODE_LIN8; }

uint32_t WindowCallback() {
    // Starts as the caller's DX, so a failed query gives DX back unchanged.
    uint16_t position = reg_dx();
    const uint8_t result = reg_bh() ? VESA_GetWindow(reg_bl(), &position) : VESA_SetWindow(reg_bl(), reg_dx());
    if (reg_bh()) set_dx(position);
    set_ah(result);
    set_al(0x4F);
    return 0;
}

}  // namespace

void VESA_Setup() {
    // The mode list grows with the table: every VESA mode, then FFFFh.
    std::vector<uint8_t> list;
    for (const VideoModeEntry* e = VideoModeTable_VGA; e->mode != 0xFFFF; e++) {
        // Numbers up to FFh are the plain BIOS modes; VESA_GetModeInfo refuses them by the same
        // test.
        if (e->mode <= 0xFF) continue;
        list.push_back(static_cast<uint8_t>(e->mode));
        list.push_back(static_cast<uint8_t>(e->mode >> 8));
    }
    list.push_back(0xFF);
    list.push_back(0xFF);
    INT10_RomData.vesa_modes = RomPut(list.data(), static_cast<uint32_t>(list.size()));
    INT10_RomData.vesa_oem_string = RomPut(reinterpret_cast<const uint8_t*>(kOemString), sizeof kOemString);
    INT10_RomData.pmode_interface = RomPut(kPmInterface, sizeof kPmInterface);
    INT10_RomData.pmode_interface_size = sizeof kPmInterface;
    window_callback = CALLBACK_AllocateHandler();
    // The stub ends in a far return because the guest calls it directly, through the pointer in
    // the mode information block.
    CALLBACK_Setup(window_callback, WindowCallback, CB_RETF, "VESA Real Mode Window Function");
}

uint8_t VESA_GetControllerInfo(uint16_t segment, uint16_t offset) {
    const uint32_t base = segment * 16u;
    // The guest asks for the 2.0 layout by placing VBE2 in its buffer, so this has to be read
    // before the clearing below wipes it.
    const bool vbe2 = MEM_LoadByte(base + offset) == 'V' && MEM_LoadByte(base + ((offset + 1) & 0xFFFF)) == 'B' &&
                      MEM_LoadByte(base + ((offset + 2) & 0xFFFF)) == 'E' &&
                      MEM_LoadByte(base + ((offset + 3) & 0xFFFF)) == '2';
    const uint32_t size = vbe2 ? 512 : 256;
    for (uint32_t i = 0; i < size; i++) StoreByte(segment, offset + i, 0);
    StoreText(segment, offset, "VESA", 4);
    if (vbe2) {
        StoreWord(segment, offset + 4, 0x0200);
        // The strings of the 2.0 reply go into the second half of the guest's own block, packed
        // one after the other with their closing zeros. The pointers are cut to 16 bits and so
        // wrap just as the stored bytes do.
        uint32_t text = offset + 256u;
        StoreDword(segment, offset + 6, INT10_RealMake(segment, static_cast<uint16_t>(text)));
        StoreText(segment, text, kOemString, sizeof kOemString);
        text += sizeof kOemString;
        StoreWord(segment, offset + 20, 0x0200);
        StoreDword(segment, offset + 22, INT10_RealMake(segment, static_cast<uint16_t>(text)));
        StoreText(segment, text, kVendorName, sizeof kVendorName);
        text += sizeof kVendorName;
        StoreDword(segment, offset + 26, INT10_RealMake(segment, static_cast<uint16_t>(text)));
        StoreText(segment, text, kProductName, sizeof kProductName);
        text += sizeof kProductName;
        StoreDword(segment, offset + 30, INT10_RealMake(segment, static_cast<uint16_t>(text)));
        StoreText(segment, text, kProductRevision, sizeof kProductRevision);
    } else {
        StoreWord(segment, offset + 4, 0x0102);
        // The 1.2 reply carries no strings of its own, so the pointer leads to the ROM copy made
        // by VESA_Setup.
        StoreDword(segment, offset + 6, INT10_RomData.vesa_oem_string);
    }
    StoreDword(segment, offset + 10, 0);
    StoreDword(segment, offset + 14, INT10_RomData.vesa_modes);
    StoreWord(segment, offset + 18, 32);
    return 0;
}

// Builds the reply in a local block, then copies out 256 bytes. A listed mode of a type other than
// VGAMODE_LIN8 still succeeds, but its block stays zero apart from the address at bytes 40 to 43.
uint8_t VESA_GetModeInfo(uint16_t mode, uint16_t segment, uint16_t offset) {
    if (mode <= 0xFF) return 1;
    const VideoModeEntry* m = FindMode(mode);
    if (!m) return 1;
    uint8_t block[256] = {};
    if (m->type == VGAMODE_LIN8) {
        auto word = [&block](uint32_t at, uint32_t value) {
            block[at] = static_cast<uint8_t>(value);
            block[at + 1] = static_cast<uint8_t>(value >> 8);
        };
        word(0, 0x009B);
        block[2] = 0x07;
        word(4, 64);
        word(6, 64);
        word(8, 0xA000);
        // Far pointer to the window function, offset first: handler 5 would give offset 50h.
        word(12, window_callback * 16);
        word(14, CALLBACK_SEGMENT);
        word(16, m->swidth);
        word(18, m->swidth);
        word(20, m->sheight);
        block[22] = static_cast<uint8_t>(m->cwidth);
        block[23] = static_cast<uint8_t>(m->cheight);
        block[24] = 1;
        block[25] = 8;
        block[26] = 1;
        block[27] = 4;
        block[29] = 5;
        block[30] = 1;
    }
    // Read as a little-endian dword, these four bytes give C0000000h, the linear frame buffer
    // address.
    block[40] = 0x00;
    block[41] = 0x00;
    block[42] = 0x00;
    block[43] = 0xC0;
    for (uint32_t i = 0; i < sizeof block; i++) StoreByte(segment, offset + i, block[i]);
    return 0;
}

// Bits 14 and 15 of the request are flags, not part of the number: 4101h selects mode 0101h.
// Neither flag is passed on.
uint8_t VESA_SetMode(uint16_t mode) { return INT10_EnterMode(mode & 0x3FFF) ? 0 : 1; }

uint8_t VESA_GetCurrentMode(uint16_t* mode) {
    *mode = static_cast<uint16_t>(INT10_CurMode->mode);
    return 0;
}

uint8_t VESA_SetWindow(uint8_t window, uint16_t position) {
    // Only window 0 exists, and bank 31 is the last one: 32 banks of 64 KB make up the 2 MB.
    if (window != 0 || position > 31) return 1;
    INT10_OutIndexed(INT10_CrtcPort(), 0x6A, static_cast<uint8_t>(position));
    return 0;
}

uint8_t VESA_GetWindow(uint8_t window, uint16_t* position) {
    if (window != 0) return 1;
    *position = INT10_InIndexed(INT10_CrtcPort(), 0x6A);
    return 0;
}

// The pointers carry register values in and results out. Setting a length falls through to the
// query, so the guest is told the length held in the adapter state, not the one it asked for.
uint8_t VESA_ScanLineLength(uint8_t subfunction, uint16_t* bx, uint16_t* cx, uint16_t* dx) {
    if (!IsLin8()) return 1;
    *dx = 4095;
    switch (subfunction) {
    case 0:  // CX in pixels, which are bytes at 8 bits per pixel
    case 2: {
        // CX in bytes (BL, the subfunction, is part of BX). The row offset
        // in 8-byte units goes through CRTC 13h and the S3 extension bits
        // 8-9 (43h bit 2, 51h bits 4-5).
        const uint32_t offset = std::min<uint32_t>((*cx + 7u) / 8u, 0x3FF);
        const uint16_t crtc = INT10_CrtcPort();
        // The length was rounded up to 8-byte units and capped at ten bits. For 2050 bytes the
        // offset is 257 (101h): 13h takes 01h, and bit 8 moves down by 6 into bit 2 of 43h and by
        // 4 into bit 4 of 51h.
        INT10_OutIndexed(crtc, 0x13, static_cast<uint8_t>(offset));
        INT10_OutIndexed(crtc, 0x43, static_cast<uint8_t>((INT10_InIndexed(crtc, 0x43) & ~0x04) |
                                                          ((offset >> 6) & 0x04)));
        INT10_OutIndexed(crtc, 0x51, static_cast<uint8_t>((INT10_InIndexed(crtc, 0x51) & ~0x30) |
                                                          ((offset >> 4) & 0x30)));
        VGA_ScheduleRecalc();
        [[fallthrough]];
    }
    case 1:
        *bx = static_cast<uint16_t>(VGA_State.offset * 8);
        *cx = static_cast<uint16_t>(VGA_State.offset * 8);
        return 0;
    case 3:
        *bx = 4096;
        *cx = 4096;
        return 0;
    default: return 1;
    }
}

uint8_t VESA_SetDisplayStart(uint16_t x, uint16_t y) {
    if (!IsLin8()) return 1;
    // Kept inside the 2 MB of video memory.
    const uint32_t b = (x + VGA_State.offset * 8u * y) & (VGA_MEMORY_SIZE - 1);
    // The start counts units of four bytes, and the two bits left over go to pixel panning. With
    // 640 bytes per line, x = 5 and y = 2 give b = 1285: the start is 321 and the remainder 1 is
    // written as a panning value of 2.
    VGA_State.displayStart = b / 4;
    // Reading this port makes the attribute controller take the next write to 3C0h as an index.
    // The index is 13h, horizontal panning, with bit 5 set to keep the picture on.
    INT10_In(static_cast<uint16_t>(INT10_CrtcPort() + 6));
    INT10_Out(0x3C0, 0x33);
    INT10_Out(0x3C0, static_cast<uint8_t>((b & 3) * 2));
    return 0;
}

uint8_t VESA_GetDisplayStart(uint16_t* x, uint16_t* y) {
    if (!IsLin8()) return 1;
    // Back from four-byte units to bytes, then split by the line length: a start of 321 is byte
    // 1284, which at 640 bytes per line is row 2 with 4 left over, before panning is added.
    const uint32_t b = VGA_State.displayStart * 4;
    const uint32_t line = VGA_State.offset * 8;
    // A row offset of 0 (a guest can program one) has every line at 0.
    const uint32_t row = line ? b / line : 0;
    *y = static_cast<uint16_t>(row);
    *x = static_cast<uint16_t>(b - row * line + VGA_State.pelPanning);
    return 0;
}

uint8_t VESA_SetPaletteData(uint32_t address, uint16_t first, uint16_t count) {
    // The sum is computed as an int, so a large count cannot wrap round and pass. A count of 0 is
    // accepted and writes no colours.
    if (first > 255 || first + count > 256) return 1;
    INT10_Out(0x3C8, static_cast<uint8_t>(first));
    for (uint32_t i = 0; i < count; i++) {
        // Table entries are blue, green, red and an unused byte, while the DAC takes red first. It
        // moves to the next colour by itself after three writes, so the index is set just once.
        INT10_Out(0x3C9, MEM_LoadByte(address + i * 4 + 2));
        INT10_Out(0x3C9, MEM_LoadByte(address + i * 4 + 1));
        INT10_Out(0x3C9, MEM_LoadByte(address + i * 4));
    }
    return 0;
}

uint8_t VESA_GetPaletteData(uint32_t address, uint16_t first, uint16_t count) {
    if (first >= 256 || first + count > 256) return 1;
    INT10_Out(0x3C7, static_cast<uint8_t>(first));
    for (uint32_t i = 0; i < count; i++) {
        MEM_StoreByte(address + i * 4 + 2, INT10_In(0x3C9));
        MEM_StoreByte(address + i * 4 + 1, INT10_In(0x3C9));
        MEM_StoreByte(address + i * 4, INT10_In(0x3C9));
    }
    return 0;
}

// AL = 4Fh tells the guest that the function is supported, and AH carries the status. Rejected
// subfunctions leave early with AH = 1, and an unknown function leaves with AL = 0.
void INT10_VesaFunctions() {
    uint8_t result = 0;
    switch (reg_al()) {
    case 0x00: result = VESA_GetControllerInfo(CPU_Selector(SEG_ES), reg_di()); break;
    case 0x01: result = VESA_GetModeInfo(reg_cx(), CPU_Selector(SEG_ES), reg_di()); break;
    case 0x02: result = VESA_SetMode(reg_bx()); break;
    case 0x03: {
        uint16_t mode = 0;
        result = VESA_GetCurrentMode(&mode);
        set_bx(mode);
        break;
    }
    case 0x05:
        if (reg_bh() == 0) {
            result = VESA_SetWindow(reg_bl(), reg_dx());
        } else if (reg_bh() == 1) {
            uint16_t position = reg_dx();
            result = VESA_GetWindow(reg_bl(), &position);
            set_dx(position);
        } else {
            set_ah(1);
            return;
        }
        break;
    case 0x06: {
        uint16_t bx = reg_bx(), cx = reg_cx(), dx = reg_dx();
        result = VESA_ScanLineLength(reg_bl(), &bx, &cx, &dx);
        set_bx(bx);
        set_cx(cx);
        set_dx(dx);
        break;
    }
    case 0x07:
        if (reg_bl() == 0x00 || reg_bl() == 0x80) {
            result = VESA_SetDisplayStart(reg_cx(), reg_dx());
        } else if (reg_bl() == 0x01) {
            uint16_t x = reg_cx(), y = reg_dx();
            result = VESA_GetDisplayStart(&x, &y);
            set_bh(0);
            set_cx(x);
            set_dx(y);
        } else {
            set_ah(1);
            return;
        }
        break;
    case 0x09: {
        const uint32_t table = CPU_State.seg_base[SEG_ES] + reg_di();
        if (reg_bl() == 0x00 || reg_bl() == 0x80) {
            result = VESA_SetPaletteData(table, reg_dx(), reg_cx());
        } else if (reg_bl() == 0x01) {
            result = VESA_GetPaletteData(table, reg_dx(), reg_cx());
        } else {
            set_ah(1);
            return;
        }
        break;
    }
    case 0x0A:
        // Points the guest's ES:DI at the ROM copy and gives its length in CX, so that the guest
        // can copy the routines. AX is set whole here, so the common ending is skipped.
        CPU_SetSegReal(SEG_ES, INT10_RomData.pmode_interface >> 16);
        set_di(INT10_RomData.pmode_interface & 0xFFFF);
        set_cx(INT10_RomData.pmode_interface_size);
        set_ax(0x004F);
        return;
    default: set_al(0); return;
    }
    set_ah(result);
    set_al(0x4F);
}
