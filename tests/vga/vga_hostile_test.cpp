// Hostile register values: whatever a guest programs into start address,
// offset, preset row scan, panning, line compare, display widths, banks or
// the Tandy pages, no drawer, handler or window reaches outside video memory.
// These cases matter most in the sanitizer build.
#include <filesystem>

#include "vga_test_util.h"

using namespace vgatest;

namespace {

void Crtc(uint8_t index, uint8_t value) { OutIndexed(0x3D4, index, value); }

// The largest values the registers take.
void ProgramHostileRegisters() {
    Crtc(0x11, 0x00);
    Crtc(0x0C, 0xFF);
    Crtc(0x0D, 0xFF);
    Crtc(0x69, 0x1F);  // display start 1FFFFFh
    Crtc(0x13, 0xFF);
    Crtc(0x51, 0x33);  // offset 3FFh (with 43h), start bits 16-17
    Crtc(0x43, 0x04);
    Crtc(0x08, 0x1F);  // preset row scan 31
    Crtc(0x0E, 0xFF);
    Crtc(0x0F, 0xFF);  // cursor at the end of its range
    Crtc(0x0A, 0x00);
    Crtc(0x0B, 0x1F);
    OutAttr(0x33, 0x0F);  // most panning
    In(0x3DA);
    Out(0x3C0, 0x20);
}

// The widest and tallest display the timing registers allow.
void ProgramWidestDisplay() {
    Crtc(0x01, 0xFF);
    Crtc(0x02, 0xFF);
    Crtc(0x12, 0xFF);
    Crtc(0x15, 0xFF);
    Crtc(0x07, 0xFF);
    Crtc(0x06, 0xFF);
    Crtc(0x00, 0xFF);
}

struct HostileMode {
    const char* name;
    const ModeRegs* base;
    uint8_t attr10, cr17, gfx05, s3_67, seq04;
};

const HostileMode kModes[] = {
    {"text", &kMode03, 0x04, 0xA3, 0x10, 0x00, 0x02},
    {"planar", &kMode12, 0x01, 0xE3, 0x00, 0x00, 0x06},
    {"chained 256", &kMode13, 0x41, 0xA3, 0x40, 0x00, 0x0E},
    {"mode X", &kMode13, 0x41, 0xE3, 0x40, 0x00, 0x06},
    {"linear 8 bpp", &kMode13, 0x41, 0xAB, 0x40, 0x10, 0x0E},
    {"CGA 4 colours", &kMode13, 0x01, 0xA2, 0x20, 0x00, 0x02},
    {"CGA 2 colours", &kMode13, 0x01, 0xA2, 0x00, 0x00, 0x02},
};

void EnterMode(const HostileMode& m) {
    SetMode(*m.base);
    OutIndexed(0x3C4, 0x04, m.seq04);
    OutAttr(0x10, m.attr10);
    Crtc(0x17, m.cr17);
    OutIndexed(0x3CE, 0x05, m.gfx05);
    Crtc(0x67, m.s3_67);
    In(0x3DA);
    Out(0x3C0, 0x20);
    ASSERT_NE(VGA_State.mode, VGAMODE_NONE) << m.name;
}

}  // namespace

TEST(VgaHostile, FramesWithExtremeRegisters) {
    for (const HostileMode& m : kModes) {
        for (int variant = 0; variant < 3; variant++) {
            const std::string dir = MakeTempDir();
            BootOptions o;
            o.snapdir = dir;
            Boot(o);
            EnterMode(m);
            ProgramHostileRegisters();
            if (variant >= 1) ProgramWidestDisplay();
            if (variant == 2) {
                Crtc(0x09, 0x80);  // line doubling, one-line rows
                Crtc(0x18, 0x00);
                Crtc(0x07, 0x00);  // split screen at the top
            }
            RunMs(120);  // recalculation and several frames
            EXPECT_GT(VGA_State.draw.width, 0u) << m.name;
            EXPECT_EQ(VGA_State.mode == VGAMODE_TEXT || VGA_State.draw.width <= VGA_MAX_LINE_WIDTH, true);
            RENDER_RequestSnapshot();
            RunMs(200);
            EXPECT_TRUE(std::filesystem::exists(dir + "/snap0000.png")) << m.name << " " << variant;
            // The display start written straight into the record, as the
            // VESA service does, takes any 32-bit value.
            VGA_State.displayStart = 0xFFFFFFFFu;
            VGA_State.offset = 0xFFFFu;
            VGADRAW_SetRowAdvance();
            RunMs(40);
            std::filesystem::remove_all(dir);
        }
    }
}

TEST(VgaHostile, DrawersStayInsideVideoMemory) {
    Boot();
    SetMode(kMode13);
    RENDER_LineBuffer = RENDER_State.lineCache[0];
    const VGA_LineDrawer drawers[] = {VGADRAW_Line1bpp,  VGADRAW_Line2bpp,   VGADRAW_LineTandy16,
                                      VGADRAW_LineEGA16, VGADRAW_LineVGA256, VGADRAW_TextLine,
                                      VGADRAW_TextLine9};
    const uint32_t values[] = {0, 0x1FFF, 0xFFFF, 0x1FFFFF, 0x200000, 0x7FFFFFFF, 0xFFFFFFFF};
    VGA_State.draw.blocks = 0xFFFFFFFFu;
    VGA_State.tandyDisplayPage = 0xFF;
    VGA_State.cursorEnabled = true;
    VGA_State.frameCounter = 0x08;
    VGA_State.cursorEnd = 0x1F;
    uint32_t sum = 0;
    for (VGA_Mode mode : {VGAMODE_VGA256, VGAMODE_LIN8}) {
        VGA_State.mode = mode;
        for (VGA_LineDrawer drawer : drawers) {
            for (uint32_t address : values) {
                for (uint32_t panning : {0u, 7u, 255u, 0xFFFFFFFFu}) {
                    for (uint32_t line : {0u, 31u, 255u, 0xFFFFFFFFu}) {
                        VGA_State.cursorAddress = address & 0xFFFF;
                        const uint8_t* p = drawer(address, panning, line);
                        for (uint32_t i = 0; i < VGA_MAX_LINE_WIDTH; i++) sum += p[i];
                    }
                }
            }
        }
    }
    EXPECT_GE(sum, 0u);
}

TEST(VgaHostile, WindowsStayInsideVideoMemory) {
    // Every bank with both window sizes, written and read over the whole
    // A0000h-BFFFFh range through guest memory.
    Boot();
    SetMode(kMode13);
    Crtc(0x67, 0x10);
    for (uint8_t misc : {0x01, 0x05}) {
        OutIndexed(0x3CE, 0x06, misc);
        for (uint32_t bank = 0; bank < 64; bank += 3) {
            Crtc(0x6A, static_cast<uint8_t>(bank));
            for (uint32_t a = 0xA0000; a < 0xC0000; a += 0x3FF) {
                MEM_StoreDword(a & ~3u, a);
                MEM_LoadWord(a | 1);
            }
        }
    }
    // The Tandy window with any page number.
    BootOptions o;
    o.machine = MACHINE_TANDY;
    Boot(o);
    for (uint32_t page : {0u, 7u, 8u, 0xFFu}) {
        VGA_State.tandyCrtPage = static_cast<uint8_t>(page);
        VGA_MapWindow();
        MEM_StoreByte(0xB8000, 0x11);
        MEM_StoreByte(0xBFFFF, 0x22);
        EXPECT_EQ(VGA_State.memory[(page & 7) * 16384], 0x11) << page;
        EXPECT_EQ(VGA_State.memory[((page & 7) * 16384 + 0x7FFF) & (VGA_TANDY_SIZE - 1)], 0x22) << page;
    }
    MEM_StoreByte(0x9FFFF, 0x33);
    EXPECT_EQ(VGA_State.memory[0x1FFFF], 0x33);
}
