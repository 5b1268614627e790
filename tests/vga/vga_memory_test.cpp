// Video memory through guest memory accesses: the planar write modes 0-3 and
// read modes 0-1, chained mode 13h, mode X, the text and font-plane windows,
// the S3 bank window and the linear frame-buffer window.
#include <array>

#include "vga_test_util.h"

using namespace vgatest;

namespace {

using Planes = std::array<uint8_t, 4>;

Planes PlanesAt(uint32_t address) {
    const uint8_t* g = VGA_State.memory + address * 4;
    return {g[0], g[1], g[2], g[3]};
}
void SetPlanes(uint32_t address, const Planes& p) {
    for (int i = 0; i < 4; i++) VGA_State.memory[address * 4 + i] = p[i];
}

void Gfx(uint8_t index, uint8_t value) { OutIndexed(0x3CE, index, value); }
void Seq(uint8_t index, uint8_t value) { OutIndexed(0x3C4, index, value); }

}  // namespace

TEST(VgaMemory, PlanarWriteModes) {
    struct Case {
        const char* name;
        uint8_t map_mask, set_reset, enable_sr, rotate_rop, mode, bit_mask;
        Planes latch;  // loaded by a read of address 0 before the write
        uint8_t value;
        Planes expected;  // at address 0
    } cases[] = {
        {"mode 0 plain", 0x0F, 0x00, 0x00, 0x00, 0x00, 0xFF, {0, 0, 0, 0}, 0x80, {0x80, 0x80, 0x80, 0x80}},
        {"mode 0 set/reset", 0x0F, 0x05, 0x0F, 0x00, 0x00, 0xFF, {0, 0, 0, 0}, 0x12, {0xFF, 0x00, 0xFF, 0x00}},
        {"mode 0 bit mask keeps latch", 0x0F, 0x05, 0x0F, 0x00, 0x00, 0x0F, {0xAA, 0xAA, 0xAA, 0xAA}, 0x00,
         {0xAF, 0xA0, 0xAF, 0xA0}},
        {"mode 0 partial set/reset", 0x0F, 0x01, 0x03, 0x00, 0x00, 0xFF, {0, 0, 0, 0}, 0x3C,
         {0xFF, 0x00, 0x3C, 0x3C}},
        {"mode 0 rotate and AND", 0x0F, 0x00, 0x00, 0x09, 0x00, 0xFF, {0xFF, 0x0F, 0xF0, 0x00}, 0x81,
         {0xC0, 0x00, 0xC0, 0x00}},
        {"mode 0 OR", 0x0F, 0x00, 0x00, 0x10, 0x00, 0xFF, {0x01, 0x02, 0x04, 0x08}, 0x30, {0x31, 0x32, 0x34, 0x38}},
        {"mode 0 XOR under bit mask", 0x0F, 0x00, 0x00, 0x18, 0x00, 0xF0, {0xFF, 0x00, 0x0F, 0xF0}, 0xFF,
         {0x0F, 0xF0, 0xFF, 0x00}},
        {"mode 0 map mask", 0x05, 0x00, 0x00, 0x00, 0x00, 0xFF, {0x11, 0x22, 0x33, 0x44}, 0x99,
         {0x99, 0x22, 0x99, 0x44}},
        {"mode 1 copies the latch", 0x0F, 0x0F, 0x0F, 0x18, 0x01, 0x00, {0x12, 0x34, 0x56, 0x78}, 0xFF,
         {0x12, 0x34, 0x56, 0x78}},
        {"mode 2 colour under bit mask", 0x0F, 0x00, 0x00, 0x00, 0x02, 0xF0, {0, 0, 0, 0}, 0x0A,
         {0x00, 0xF0, 0x00, 0xF0}},
        {"mode 2 ignores rotation", 0x0F, 0x00, 0x00, 0x04, 0x02, 0xFF, {0, 0, 0, 0}, 0x01, {0xFF, 0, 0, 0}},
        {"mode 3 rotated value masks set/reset", 0x0F, 0x0C, 0x00, 0x00, 0x03, 0x3C, {0x00, 0xFF, 0x00, 0xFF},
         0xF0, {0x00, 0xCF, 0x30, 0xFF}},
        {"mode 3 with rotation", 0x0F, 0x0F, 0x00, 0x04, 0x03, 0xFF, {0, 0, 0, 0}, 0x0F,
         {0xF0, 0xF0, 0xF0, 0xF0}},
    };
    Boot();
    SetMode(kMode12);
    ASSERT_EQ(VGA_State.mode, VGAMODE_EGA16);
    for (const Case& c : cases) {
        SetPlanes(0, c.latch);
        Seq(0x02, c.map_mask);
        Gfx(0x00, c.set_reset);
        Gfx(0x01, c.enable_sr);
        Gfx(0x03, c.rotate_rop);
        Gfx(0x05, c.mode);
        Gfx(0x08, c.bit_mask);
        MEM_LoadByte(0xA0000);
        MEM_StoreByte(0xA0000, c.value);
        EXPECT_EQ(PlanesAt(0), c.expected) << c.name;
    }
}

TEST(VgaMemory, PlanarPixelCopyAndLatchCopy) {
    Boot();
    SetMode(kMode12);
    MEM_StoreByte(0xA0000, 0x80);
    const uint8_t* pixels = VGA_State.memory + VGA_PIXELS_OFFSET;
    EXPECT_EQ(pixels[0], 15);
    for (int k = 1; k < 8; k++) EXPECT_EQ(pixels[k], 0);

    // Planes F0h, CCh, AAh, 00h: pixel k holds bit 7-k of each plane.
    for (int p = 0; p < 4; p++) {
        Seq(0x02, static_cast<uint8_t>(1 << p));
        MEM_StoreByte(0xA0000 + 0x1234, static_cast<uint8_t>(Planes{0xF0, 0xCC, 0xAA, 0x00}[p]));
    }
    const uint8_t expected[8] = {7, 3, 5, 1, 6, 2, 4, 0};
    for (int k = 0; k < 8; k++) {
        EXPECT_EQ(pixels[0x1234 * 8 + k], expected[k]) << k;
        EXPECT_EQ(pixels[VGA_PIXELS_SIZE + 0x1234 * 8 + k], expected[k]) << k;
    }

    // Write mode 1: a read at 1234h and a write at 0 duplicate all planes.
    Seq(0x02, 0x0F);
    Gfx(0x05, 0x01);
    MEM_LoadByte(0xA0000 + 0x1234);
    MEM_StoreByte(0xA0000 + 0x0000, 0x00);
    EXPECT_EQ(PlanesAt(0), PlanesAt(0x1234));
    for (int k = 0; k < 8; k++) EXPECT_EQ(pixels[k], expected[k]);

    // Word and dword writes reach consecutive plane addresses.
    Gfx(0x05, 0x00);
    MEM_StoreDword(0xA0000 + 0x100, 0x44332211);
    for (uint32_t i = 0; i < 4; i++) EXPECT_EQ(PlanesAt(0x100 + i)[2], 0x11 * (i + 1));
}

TEST(VgaMemory, PlanarReadModes) {
    Boot();
    SetMode(kMode12);
    SetPlanes(7, {0x0F, 0x33, 0x55, 0xFF});
    struct Case {
        uint8_t mode, map_select, compare, dont_care;
        uint32_t address;
        uint8_t expected;
    } cases[] = {
        {0x00, 0, 0, 0, 7, 0x0F}, {0x00, 2, 0, 0, 7, 0x55}, {0x00, 3, 0, 0, 7, 0xFF},
        {0x08, 0, 0x00, 0x0F, 8, 0xFF},  // a cleared address matches colour 0
        {0x08, 0, 0x0F, 0x0F, 8, 0x00},
        {0x08, 0, 0x0F, 0x0F, 7, 0x01},  // only pixel 7 has all four planes set
        {0x08, 0, 0x01, 0x01, 7, 0x0F},  // plane 0 alone decides
        {0x08, 0, 0x08, 0x09, 7, 0xF0},  // plane 0 clear and plane 3 set
        {0x08, 0, 0x00, 0x00, 7, 0xFF},  // nothing compared: all match
    };
    for (const Case& c : cases) {
        Gfx(0x05, c.mode);
        Gfx(0x04, c.map_select);
        Gfx(0x02, c.compare);
        Gfx(0x07, c.dont_care);
        EXPECT_EQ(MEM_LoadByte(0xA0000 + c.address), c.expected)
            << int(c.mode) << " " << int(c.compare) << " " << int(c.dont_care);
    }
    // The read latched the group.
    EXPECT_EQ(VGA_State.latch, [] {
        uint32_t v;
        std::memcpy(&v, VGA_State.memory + 7 * 4, 4);
        return v;
    }());
}

TEST(VgaMemory, ChainedMode13AndOutsideTheWindow) {
    Boot();
    SetMode(kMode13);
    ASSERT_EQ(VGA_State.mode, VGAMODE_VGA256);
    MEM_StoreByte(0xA0005, 0x5A);
    EXPECT_EQ(VGA_State.memory[5], 0x5A);  // plane 1 of plane address 1
    EXPECT_EQ(PlanesAt(1)[1], 0x5A);
    MEM_StoreWord(0xAFFFE, 0x1234);
    EXPECT_EQ(VGA_State.memory[0xFFFE], 0x34);
    EXPECT_EQ(VGA_State.memory[0xFFFF], 0x12);
    // B0000h-BFFFFh lie outside the 64 KB window: plain memory that keeps
    // its contents across mode changes.
    MEM_StoreByte(0xB8000, 0x77);
    EXPECT_EQ(VGA_State.memory[0x18000], 0x00);
    SetMode(kMode12);
    EXPECT_EQ(MEM_LoadByte(0xB8000), 0x77);
}

TEST(VgaMemory, ModeXUnchained) {
    Boot();
    SetMode(kMode13);
    Seq(0x04, 0x06);  // chain-4 off
    Seq(0x02, 0x02);
    MEM_StoreByte(0xA0010, 0x77);
    EXPECT_EQ(PlanesAt(0x10), (Planes{0, 0x77, 0, 0}));
    EXPECT_EQ(VGA_State.memory[VGA_MIRROR_OFFSET + 0x10 * 4 + 1], 0x77);
    Seq(0x02, 0x0F);
    MEM_StoreByte(0xAFFFF, 0x3C);
    EXPECT_EQ(PlanesAt(0xFFFF), (Planes{0x3C, 0x3C, 0x3C, 0x3C}));
    EXPECT_EQ(VGA_State.memory[VGA_MIRROR_OFFSET + 0xFFFF * 4 + 3], 0x3C);
    // Unchained writes never rotate, and write mode 1 copies the latch.
    Gfx(0x03, 0x03);
    MEM_StoreByte(0xA0020, 0x81);
    EXPECT_EQ(PlanesAt(0x20)[0], 0x81);
    Gfx(0x05, 0x41);
    MEM_LoadByte(0xA0010);
    MEM_StoreByte(0xA0021, 0);
    EXPECT_EQ(PlanesAt(0x21), PlanesAt(0x10));
    // No pixel copy is kept for this layout.
    EXPECT_EQ(VGA_State.memory[VGA_PIXELS_OFFSET + 0x10 * 8 + 1], 0);
}

TEST(VgaMemory, TextAndFontPlane) {
    Boot();
    SetMode(kMode03);
    ASSERT_EQ(VGA_State.mode, VGAMODE_TEXT);
    MEM_StoreWord(0xB8000 + 2 * 81, 0x1F41);
    EXPECT_EQ(VGA_State.memory[162], 0x41);
    EXPECT_EQ(VGA_State.memory[163], 0x1F);
    EXPECT_EQ(MEM_LoadByte(0xA0000), 0x00);  // A0000h: plain memory in this window

    // Font loading: the 64 KB window at A0000h with odd/even off reaches plane 2.
    Gfx(0x06, 0x04);
    Seq(0x02, 0x03);
    MEM_StoreByte(0xA1000, 0xAB);
    EXPECT_EQ(VGA_State.fontPlane[0x1000], 0x00);
    Seq(0x02, 0x04);
    MEM_StoreByte(0xA1000, 0xAB);
    EXPECT_EQ(VGA_State.fontPlane[0x1000], 0xAB);
    // The whole 64 KB of the plane: font blocks 2, 3, 6 and 7 are their own.
    EXPECT_EQ(MEM_LoadByte(0xA9000), 0x00);
    MEM_StoreByte(0xA9001, 0xCD);
    EXPECT_EQ(VGA_State.fontPlane[0x9001], 0xCD);
    EXPECT_EQ(VGA_State.fontPlane[0x1001], 0x00);
    MEM_StoreByte(0xAFFFF, 0xEF);
    EXPECT_EQ(VGA_State.fontPlane[0xFFFF], 0xEF);
    EXPECT_EQ(VGA_State.fontPlane[0x7FFF], 0x00);
    EXPECT_EQ(MEM_LoadByte(0xAFFFF), 0xEF);
    Gfx(0x06, 0x0E);
    EXPECT_EQ(MEM_LoadByte(0xB8000 + 162), 0x41);
}

TEST(VgaMemory, BankWindowWrapsInsideVideoMemory) {
    Boot();
    SetMode(kMode13);
    Out(0x3D4, 0x67);
    Out(0x3D5, 0x10);
    ASSERT_EQ(VGA_State.mode, VGAMODE_LIN8);
    struct Case {
        uint8_t misc, bank;
        uint32_t address, offset;
    } cases[] = {
        {0x05, 0, 0xA0000, 0},                              // 64 KB window at A0000h
        {0x05, 3, 0xA0123, 3 * 65536 + 0x123},
        {0x05, 31, 0xAFFFF, 31 * 65536 + 0xFFFF},           // last byte of the 2 MB
        {0x01, 31, 0xB0010, 0x10},                          // 128 KB window past the end wraps
        {0x01, 63, 0xA0000, 63u * 65536 & VGA_MEMORY_MASK}, // banks 32-63 wrap
        {0x01, 40, 0xBFFFF, (40u * 65536 + 0x1FFFF) & VGA_MEMORY_MASK},
    };
    uint8_t value = 1;
    for (const Case& c : cases) {
        Gfx(0x06, c.misc);
        Out(0x3D4, 0x6A);
        Out(0x3D5, c.bank);
        MEM_StoreByte(c.address, value);
        EXPECT_EQ(VGA_State.memory[c.offset], value) << int(c.bank) << " " << std::hex << c.address;
        EXPECT_EQ(MEM_LoadByte(c.address), value);
        value++;
    }
    // 35h and 51h give the bank in two halves.
    Gfx(0x06, 0x05);
    OutIndexed(0x3D4, 0x38, 0x48);
    OutIndexed(0x3D4, 0x35, 0x02);
    OutIndexed(0x3D4, 0x51, 0x04);
    EXPECT_EQ(VGA_State.s3.bank, 0x12);
    MEM_StoreByte(0xA0001, 0xEE);
    EXPECT_EQ(VGA_State.memory[0x12 * 65536 + 1], 0xEE);
}

TEST(VgaMemory, LinearFrameBufferRemap) {
    Boot();
    SetMode(kMode13);
    const uint32_t pending = PIC_PendingEvents();
    OutIndexed(0x3D4, 0x5A, 0x10);
    OutIndexed(0x3D4, 0x59, 0xC0);
    EXPECT_EQ(PIC_PendingEvents(), pending + 1);  // one remap for both writes
    RunMs(1);
    MEM_StoreByte(0xC0100000u + 0x123456, 0x99);
    EXPECT_EQ(VGA_State.memory[0x123456], 0x99);
    VGA_State.memory[0x1FFFFF] = 0x42;
    EXPECT_EQ(MEM_LoadByte(0xC02FFFFFu), 0x42);
    // Moving the window.
    OutIndexed(0x3D4, 0x59, 0xD0);
    RunMs(1);
    EXPECT_EQ(MEM_LoadByte(0xD0100000u + 0x123456), 0x99);
}
