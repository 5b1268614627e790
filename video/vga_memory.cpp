// Video memory: the read and write modes of the planar and unchained
// layouts, the video page handlers, the memory window and the linear
// frame-buffer window.
#include <cstring>

#include "machine.h"
#include "memory.h"
#include "paging.h"
#include "pic.h"
#include "vga.h"

uint8_t VGA_RamBlock[VGA_RAM_BLOCK_SIZE];
uint32_t VGA_WindowBasePage = 0xA0;

namespace {

bool lfb_remap_pending = false;
// What the window's offsets are kept to: all of video memory, or the CGA's
// 16 KB, which the 32 KB window at B8000h shows twice.
uint32_t window_mask = VGA_MEMORY_MASK;

// Plane words are loaded and stored in host order with memcpy: every
// operation on them works byte lane by byte lane, so plane p stays at memory
// offset p on any host.
inline uint32_t LoadGroup(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void StoreGroup(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

inline uint32_t RasterOp(uint32_t value, uint32_t mask) {
    const uint32_t latch = VGA_State.latch;
    switch (VGA_State.rasterOp) {
    case 0: return (value & mask) | (latch & ~mask);
    case 1: return latch & (value | ~mask);
    case 2: return (value & mask) | latch;
    default: return (value & mask) ^ latch;
    }
}

// The new plane bytes for a write of d (already rotated as the layout wants:
// rotated is used by write modes 0 and 3, raw by mode 2).
inline uint32_t WritePlanes(uint8_t rotated, uint8_t raw) {
    const VgaState& v = VGA_State;
    switch (v.writeMode) {
    case 0: {
        const uint32_t value = v.fullEnableAndSetReset | (v.fullNotEnableSetReset & v.tables.byteReplicate[rotated]);
        return RasterOp(value, v.fullBitMask);
    }
    case 1:
        return v.latch;
    case 2:
        return RasterOp(v.tables.nibbleToMask[raw & 0x0F], v.fullBitMask);
    default:
        return RasterOp(v.fullSetReset, v.fullBitMask & v.tables.byteReplicate[rotated]);
    }
}

inline uint32_t MergeMapMask(uint32_t planes, uint32_t old) {
    return (planes & VGA_State.fullMapMask) | (old & VGA_State.fullNotMapMask);
}

// ---- Page handlers ----

class VGARead_PageHandler : public PageHandler {
public:
    explicit VGARead_PageHandler(uint32_t f) : PageHandler(f) {}
    uint8_t ReadByte(uint32_t address) override { return VGA_LatchRead(address & VGA_PLANE_ADDRESS_MASK); }
    uint16_t ReadWord(uint32_t address) override {
        const uint8_t lo = VGA_LatchRead(address & VGA_PLANE_ADDRESS_MASK);
        const uint8_t hi = VGA_LatchRead((address + 1) & VGA_PLANE_ADDRESS_MASK);
        return static_cast<uint16_t>(lo | (hi << 8));
    }
    uint32_t ReadDword(uint32_t address) override {
        uint32_t v = 0;
        for (uint32_t i = 0; i < 4; i++) v |= static_cast<uint32_t>(VGA_LatchRead((address + i) & VGA_PLANE_ADDRESS_MASK)) << (8 * i);
        return v;
    }
};

// The planar (16-colour) and unchained (mode X) windows differ only in how a
// byte is written.
template <void (*Write)(uint32_t, uint8_t)>
class VGAPlanes_PageHandler final : public VGARead_PageHandler {
public:
    VGAPlanes_PageHandler() : VGARead_PageHandler(PFLAG_NOCODE) {}
    void WriteByte(uint32_t address, uint8_t value) override { Write(address & VGA_PLANE_ADDRESS_MASK, value); }
    void WriteWord(uint32_t address, uint16_t value) override {
        Write(address & VGA_PLANE_ADDRESS_MASK, static_cast<uint8_t>(value));
        Write((address + 1) & VGA_PLANE_ADDRESS_MASK, static_cast<uint8_t>(value >> 8));
    }
    void WriteDword(uint32_t address, uint32_t value) override {
        for (uint32_t i = 0; i < 4; i++) Write((address + i) & VGA_PLANE_ADDRESS_MASK, static_cast<uint8_t>(value >> (8 * i)));
    }
};

using VGA_16_PageHandler = VGAPlanes_PageHandler<VGA_PlanarWrite>;
using VGA_256_PageHandler = VGAPlanes_PageHandler<VGA_UnchainedWrite>;

// Plane 2 (the font plane, all 64 KB of it with its eight font blocks) in
// text mode with the odd/even window off.
class VGA_TEXT_PageHandler final : public PageHandler {
public:
    VGA_TEXT_PageHandler() : PageHandler(PFLAG_NOCODE) {}
    uint8_t ReadByte(uint32_t address) override { return VGA_State.fontPlane[address & (VGA_FONT_PLANE_SIZE - 1)]; }
    void WriteByte(uint32_t address, uint8_t value) override {
        if (VGA_State.seq.mapMask & 0x04) VGA_State.fontPlane[address & (VGA_FONT_PLANE_SIZE - 1)] = value;
    }
};

// The pages of A0000h-BFFFFh outside the window: plain memory.
class VGA_RAM_PageHandler final : public PageHandler {
public:
    VGA_RAM_PageHandler() : PageHandler(PFLAG_READABLE | PFLAG_WRITEABLE | PFLAG_NOCODE) {}
    uint8_t* GetHostPage(uint32_t page) override { return VGA_RamBlock + ((page - 0xA0) & 0x1F) * 4096; }
};

// The window onto video memory; a bank placing it past the end of the 2 MB
// wraps to the start.
class VGA_MAP_PageHandler final : public PageHandler {
public:
    VGA_MAP_PageHandler() : PageHandler(PFLAG_READABLE | PFLAG_WRITEABLE | PFLAG_NOCODE) {}
    uint8_t* GetHostPage(uint32_t page) override {
        const uint32_t offset = VGA_State.s3.bank * 65536u + (page - VGA_WindowBasePage) * 4096u;
        return VGA_State.memory + (offset & window_mask);
    }
};

// Tandy video memory: 128 KB at 80000h, with the CPU page (16 KB units,
// 3 bits, tandyCrtPage) seen at B8000h.
class VGA_TANDY_PageHandler final : public PageHandler {
public:
    VGA_TANDY_PageHandler() : PageHandler(PFLAG_READABLE | PFLAG_WRITEABLE) {}
    uint8_t* GetHostPage(uint32_t page) override {
        uint32_t offset;
        if (page < 0xB8)
            offset = (page - 0x80) * 4096u;
        else
            offset = (VGA_State.tandyCrtPage & 7u) * 16384u + (page - 0xB8) * 4096u;
        return VGA_State.memory + (offset & (VGA_TANDY_SIZE - 1));
    }
};

struct VideoPageHandlers {
    VGA_RAM_PageHandler ram;
    VGA_MAP_PageHandler map;
    VGA_TEXT_PageHandler text;
    VGA_TANDY_PageHandler tandy;
    VGA_256_PageHandler unchained;
    VGA_16_PageHandler planar;
};

}  // namespace

// The six video page handlers, constructed by static initialisation.
static VideoPageHandlers VGA_PageHandlers;

uint8_t VGA_LatchRead(uint32_t address) {
    VgaState& v = VGA_State;
    const uint8_t* group = v.memory + (address & VGA_PLANE_ADDRESS_MASK) * 4;
    v.latch = LoadGroup(group);
    if (!v.readMode) return group[v.readMapSelect & 3];
    const uint32_t care = v.tables.nibbleToMask[v.colourDontCare];
    const uint32_t x = v.tables.nibbleToMask[v.colourCompare & v.colourDontCare] ^ (v.latch & care);
    const uint32_t any = x | (x >> 8) | (x >> 16) | (x >> 24);
    return static_cast<uint8_t>(~any);
}

void VGA_PlanarWrite(uint32_t address, uint8_t value) {
    VgaState& v = VGA_State;
    address &= VGA_PLANE_ADDRESS_MASK;
    const uint32_t rot = v.dataRotate & 7;
    const uint8_t rotated = rot ? static_cast<uint8_t>((value >> rot) | (value << (8 - rot))) : value;
    uint8_t* group = v.memory + address * 4;
    const uint32_t planes = MergeMapMask(WritePlanes(rotated, value), LoadGroup(group));
    StoreGroup(group, planes);
    // Rebuild the 8 pixels of this address in both pixel copies.
    uint8_t bytes[4];
    std::memcpy(bytes, &planes, 4);
    uint32_t left = 0, right = 0;
    for (uint32_t p = 0; p < 4; p++) {
        left |= v.tables.planarToPixel[p][bytes[p] >> 4];
        right |= v.tables.planarToPixel[p][bytes[p] & 0x0F];
    }
    uint8_t* pixels = v.memory + VGA_PIXELS_OFFSET + address * 8;
    StoreGroup(pixels, left);
    StoreGroup(pixels + 4, right);
    StoreGroup(pixels + VGA_PIXELS_SIZE, left);
    StoreGroup(pixels + VGA_PIXELS_SIZE + 4, right);
}

void VGA_UnchainedWrite(uint32_t address, uint8_t value) {
    VgaState& v = VGA_State;
    address &= VGA_PLANE_ADDRESS_MASK;
    uint8_t* group = v.memory + address * 4;
    const uint32_t planes = MergeMapMask(WritePlanes(value, value), LoadGroup(group));
    StoreGroup(group, planes);
    StoreGroup(group + VGA_MIRROR_OFFSET, planes);
}

void VGA_ClearMemory() { std::memset(VGA_State.memory, 0, sizeof(VGA_State.memory)); }

void VGA_MapWindow() {
    VgaState& v = VGA_State;
    VideoPageHandlers& h = VGA_PageHandlers;
    window_mask = MACHINE_Type == MACHINE_CGA ? VGA_CGA_SIZE - 1 : VGA_MEMORY_MASK;
    switch (MACHINE_Type) {
    case MACHINE_HERCULES:
        // The first page at B0000h; the second at B8000h only while the
        // configuration switch lets it in.
        VGA_WindowBasePage = 0xB0;
        MEM_SetPageHandlers(0xA0, 16, &h.ram);
        MEM_SetPageHandlers(0xB0, 8, &h.map);
        MEM_SetPageHandlers(0xB8, 8, (v.herculesConfig & 0x02) ? static_cast<PageHandler*>(&h.map) : &h.ram);
        break;
    case MACHINE_CGA:
        VGA_WindowBasePage = 0xB8;
        MEM_SetPageHandlers(0xA0, 24, &h.ram);
        MEM_SetPageHandlers(0xB8, 8, &h.map);
        break;
    case MACHINE_TANDY:
        VGA_WindowBasePage = 0xB8;
        MEM_SetPageHandlers(0x80, 32, &h.tandy);
        MEM_SetPageHandlers(0xA0, 24, &h.ram);
        MEM_SetPageHandlers(0xB8, 8, &h.tandy);
        break;
    case MACHINE_VGA: {
        PageHandler* handler;
        switch (v.mode) {
        case VGAMODE_NONE:
            return;  // nothing mapped yet, the cache stays as it is
        case VGAMODE_TEXT:
            handler = (v.gfx.miscellaneous & 0x02) ? static_cast<PageHandler*>(&h.map) : &h.text;
            break;
        case VGAMODE_EGA16:
            handler = &h.planar;
            break;
        case VGAMODE_VGA256:
            handler = v.chain4 ? static_cast<PageHandler*>(&h.map) : &h.unchained;
            break;
        default:  // CGA2, CGA4, LIN8
            handler = &h.map;
            break;
        }
        switch ((v.gfx.miscellaneous >> 2) & 3) {
        case 0:
            VGA_WindowBasePage = 0xA0;
            MEM_SetPageHandlers(0xA0, 32, handler);
            break;
        case 1:
            VGA_WindowBasePage = 0xA0;
            MEM_SetPageHandlers(0xA0, 16, handler);
            MEM_SetPageHandlers(0xB0, 16, &h.ram);
            break;
        case 2:
            VGA_WindowBasePage = 0xB0;
            MEM_SetPageHandlers(0xA0, 16, &h.ram);
            MEM_SetPageHandlers(0xB0, 8, handler);
            MEM_SetPageHandlers(0xB8, 8, &h.ram);
            break;
        default:
            VGA_WindowBasePage = 0xB8;
            MEM_SetPageHandlers(0xA0, 24, &h.ram);
            MEM_SetPageHandlers(0xB8, 8, handler);
            break;
        }
        break;
    }
    }
    PAGING_FlushTlb();
}

void VGA_LfbRemapEvent(uint32_t) {
    lfb_remap_pending = false;
    MEM_SetFrameBufferWindow(static_cast<uint32_t>(VGA_State.s3.linearWindow) << 4, VGA_MEMORY_SIZE / 4096,
                             VGA_State.memory);
}

void VGA_ScheduleLfbRemap() {
    if (lfb_remap_pending) return;
    lfb_remap_pending = true;
    PIC_ScheduleEvent(VGA_LfbRemapEvent, 100, 0);
}
