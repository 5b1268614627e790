// Video BIOS services called from host code on a booted adapter: the mode set
// of every table mode with its BIOS data and port read-backs, teletype,
// strings, scrolling, pixels, fonts and the ROM image, and hostile arguments
// that must not reach memory outside the video window.
#include "int10_test_util.h"

namespace {

void Boot() { int10test::Boot(); }

uint8_t In(uint16_t port) { return IO_ReadB(port); }
void Out(uint16_t port, uint8_t value) { IO_WriteB(port, value); }
uint8_t Indexed(uint16_t port, uint8_t index) {
    Out(port, index);
    return In(port + 1);
}
uint8_t Crtc(uint8_t index) { return Indexed(MEM_LoadWord(0x463), index); }
uint8_t Attr(uint8_t index) {
    In(MEM_LoadWord(0x463) + 6);
    Out(0x3C0, static_cast<uint8_t>(index | 0x20));
    return In(0x3C1);
}

// The first megabyte outside the video window (A0000h-BFFFFh), as one snapshot;
// the interrupt vectors and the BIOS data area (below 600h) are left out.
std::vector<uint8_t> OutsideVideo() {
    std::vector<uint8_t> bytes(0x100000 - 0x20000);
    MEM_CopyToHost(0x600, bytes.data() + 0x600, 0xA0000 - 0x600);
    MEM_CopyToHost(0xC0000, bytes.data() + 0xA0000, 0x100000 - 0xC0000);
    return bytes;
}

void FillRam(uint8_t value) {
    for (uint32_t a = 0x600; a < 0xA0000; a += 4) MEM_StoreDword(a, value * 0x01010101u);
    for (uint32_t a = 0xD0000; a < 0xF0000; a += 4) MEM_StoreDword(a, value * 0x01010101u);
}

TEST(Int10, EveryTableModeSetsBiosDataAndRegisters) {
    Boot();
    for (const VideoModeEntry* m = VideoModeTable_VGA; m->mode != 0xFFFF; m++) {
        SCOPED_TRACE(m->mode);
        // Leftovers of a VESA program in the S3 start, offset and doubling bits.
        const uint16_t crtc = MEM_LoadWord(0x463);
        Out(crtc, 0x51), Out(crtc + 1, 0x33);
        Out(crtc, 0x69), Out(crtc + 1, 0x1F);
        Out(crtc, 0x43), Out(crtc + 1, 0x04);
        ASSERT_TRUE(INT10_EnterMode(static_cast<uint16_t>(m->mode)));
        EXPECT_EQ(INT10_CurMode, m);
        const uint8_t number = static_cast<uint8_t>(m->mode >= 0x80 ? (m->mode & 0xFF) + 0x68 : m->mode);
        EXPECT_EQ(MEM_LoadByte(0x449), number);
        EXPECT_EQ(MEM_LoadWord(0x44A), m->twidth);
        EXPECT_EQ(MEM_LoadWord(0x44C), m->plength & 0xFFFF);
        EXPECT_EQ(MEM_LoadWord(0x463), m->mode == 7 ? 0x3B4 : 0x3D4);
        EXPECT_EQ(MEM_LoadByte(0x484), m->theight - 1);
        EXPECT_EQ(MEM_LoadWord(0x485), m->cheight);
        EXPECT_EQ(MEM_LoadByte(0x487), 0x60);
        EXPECT_EQ(MEM_LoadByte(0x462), 0);
        EXPECT_EQ(In(0x3CC), m->mode > 0xFF ? 0xEF : (m->mode == 7 ? 0x02 : 0x03));
        EXPECT_EQ(Crtc(0x51), 0);
        EXPECT_EQ(Crtc(0x69), 0);
        EXPECT_EQ(Crtc(0x43), 0);
        EXPECT_EQ(Crtc(0x13), m->type == VGAMODE_LIN8 ? m->swidth / 8 : m->hdispend / 2);
        EXPECT_EQ(Crtc(0x11) & 0x80, 0x80);
        // The S3 linear modes narrower than 640 pixels draw as the 256-colour type.
        const bool narrow = m->type == VGAMODE_LIN8 && m->swidth < 640;
        EXPECT_EQ(VGA_State.mode, narrow ? VGAMODE_VGA256 : static_cast<VGA_Mode>(m->type));
        uint8_t gfx_mode = 0, seq_memory = 0x02, attr_mode = 0x01, mode_control = 0;
        switch (m->type) {
        case VGAMODE_TEXT: gfx_mode = 0x10, seq_memory = 0x07, attr_mode = 0x0C, mode_control = 0xA3; break;
        case VGAMODE_CGA2: gfx_mode = 0x00, mode_control = 0xA2; break;
        case VGAMODE_CGA4: gfx_mode = 0x20, mode_control = 0xA2; break;
        case VGAMODE_EGA16: mode_control = 0xE3; break;
        case VGAMODE_VGA256: gfx_mode = 0x40, seq_memory = 0x0E, attr_mode = 0x41, mode_control = 0xA3; break;
        case VGAMODE_LIN8: gfx_mode = 0x40, seq_memory = 0x0E, attr_mode = 0x41, mode_control = 0xAB; break;
        }
        EXPECT_EQ(Indexed(0x3CE, 0x05), gfx_mode);
        EXPECT_EQ(Indexed(0x3C4, 0x04), seq_memory);
        EXPECT_EQ(Crtc(0x17), mode_control);
        EXPECT_EQ(Attr(0x10), attr_mode);
        if (m->type == VGAMODE_TEXT) {
            EXPECT_EQ(Crtc(0x09) & 0x1F, 15);
            const uint32_t base = m->mode == 7 ? 0xB0000 : 0xB8000;
            EXPECT_EQ(MEM_LoadWord(base), m->mode == 7 ? 0x0120 : 0x0720);
            EXPECT_EQ(MEM_LoadWord(base + 0x7FFE), m->mode == 7 ? 0x0120 : 0x0720);
        }
    }
    // A mode that is not in the tables changes nothing.
    ASSERT_TRUE(INT10_EnterMode(3));
    EXPECT_FALSE(INT10_EnterMode(0x14));
    EXPECT_EQ(MEM_LoadByte(0x449), 3);
    EXPECT_EQ(INT10_CurMode->mode, 3u);
}

TEST(Int10, KeepMemoryBitAndMode7StatusPort) {
    Boot();
    MEM_StoreWord(0xB8000, 0x1E41);
    ASSERT_TRUE(INT10_EnterMode(0x83));
    EXPECT_EQ(MEM_LoadWord(0xB8000), 0x1E41);
    EXPECT_EQ(MEM_LoadByte(0x487), 0xE0);
    // Mode 7: the attribute writes start from the index state, so every
    // register holds what the mode set meant, even with the flip-flop set on entry.
    VGA_State.attrFlipFlop = true;
    ASSERT_TRUE(INT10_EnterMode(7));
    EXPECT_EQ(Attr(0x10), 0x0C);
    EXPECT_EQ(Attr(0x13), 0x08);
    EXPECT_EQ(Attr(0x09), 0x39);
    EXPECT_EQ(In(0x3DA), 0xFF);  // no status port at 3DAh in mode 7
}

TEST(Int10, CursorShapeAndPages) {
    Boot();
    INT10_SetCursorShape(0x20, 0x00);
    EXPECT_EQ(Crtc(0x0A), 0x1E);
    EXPECT_EQ(Crtc(0x0B), 0x00);
    INT10_SetCursorShape(0x06, 0x07);
    EXPECT_EQ(Crtc(0x0A), 0x0D);
    EXPECT_EQ(Crtc(0x0B), 0x0E);
    EXPECT_EQ(MEM_LoadWord(0x460), 0x0607);
    INT10_PlaceCursor(5, 10, 0);
    EXPECT_EQ(Crtc(0x0E) << 8 | Crtc(0x0F), 5 * 80 + 10);
    INT10_PlaceCursor(7, 3, 2);  // not the active page: the hardware cursor stays
    EXPECT_EQ(Crtc(0x0E) << 8 | Crtc(0x0F), 5 * 80 + 10);
    EXPECT_EQ(MEM_LoadByte(0x454), 3);
    EXPECT_EQ(MEM_LoadByte(0x455), 7);
    INT10_SetActivePage(2);
    EXPECT_EQ(MEM_LoadWord(0x44E), 0x2000);
    EXPECT_EQ(Crtc(0x0C) << 8 | Crtc(0x0D), 0x1000);
    EXPECT_EQ(Crtc(0x0E) << 8 | Crtc(0x0F), 0x1000 + 7 * 80 + 3);
    INT10_SetActivePage(9);  // ignored
    EXPECT_EQ(MEM_LoadByte(0x462), 2);
}

TEST(Int10, TeletypeControlCodesAndBottomLineScroll) {
    Boot();
    INT10_PlaceCursor(0, 5, 0);
    INT10_TeletypeAttr('\t', 0x1F, true);
    EXPECT_EQ(MEM_LoadByte(0x450), 8);
    for (uint32_t x = 5; x < 8; x++) EXPECT_EQ(MEM_LoadWord(0xB8000 + x * 2), 0x1F20);
    // Row 0 holds 'Q'; at the last row a LF scrolls the screen up by one line.
    MEM_StoreWord(0xB8000 + 80 * 2, 0x4E51);
    INT10_PlaceCursor(24, 0, 0);
    INT10_TtyPutChar('Z', 0x4F);
    EXPECT_EQ(MEM_LoadWord(0xB8000 + 24 * 160), 0x075A);  // text mode keeps the attribute
    INT10_TtyPutChar('\r', 7);
    INT10_TtyPutChar('\n', 7);
    EXPECT_EQ(MEM_LoadWord(0xB8000), 0x4E51);
    EXPECT_EQ(MEM_LoadWord(0xB8000 + 23 * 160), 0x075A);
    for (uint32_t x = 0; x < 80; x++) EXPECT_EQ(MEM_LoadWord(0xB8000 + 24 * 160 + x * 2), 0x0720);
    EXPECT_EQ(MEM_LoadByte(0x451), 24);
    EXPECT_EQ(MEM_LoadByte(0x450), 0);
}

TEST(Int10, GraphicsTeletypeScrollBlanksWithColourZero) {
    Boot();
    for (uint16_t mode : {0x04, 0x06, 0x0D, 0x12, 0x13}) {
        SCOPED_TRACE(mode);
        ASSERT_TRUE(INT10_EnterMode(mode));
        const uint32_t ch = MEM_LoadWord(0x485);
        const uint32_t w = INT10_CurMode->swidth, h = INT10_CurMode->theight * ch;
        const uint8_t colour = mode == 0x06 ? 1 : 3;
        INT10_PlaceCursor(static_cast<uint8_t>(INT10_CurMode->theight - 1), 0, 0);
        INT10_TtyPutChar(0xDB, 0x03);  // a full block in colour 3
        uint8_t c = 0xEE;
        INT10_GetPixel(0, static_cast<uint16_t>(h - 1), 0, &c);
        EXPECT_EQ(c, colour);
        INT10_TtyPutChar('\n', 0x03);
        // The block moved up one character row; the new bottom line is colour 0.
        INT10_GetPixel(0, static_cast<uint16_t>(h - 1 - ch), 0, &c);
        EXPECT_EQ(c, colour);
        for (uint32_t y = h - ch; y < h; y++)
            for (uint32_t x = 0; x < w; x += 7) {
                INT10_GetPixel(static_cast<uint16_t>(x), static_cast<uint16_t>(y), 0, &c);
                ASSERT_EQ(c, 0) << x << "," << y;
            }
    }
}

TEST(Int10, WriteStringUsesItsPageAndCursorFlags) {
    Boot();
    const uint32_t text = 0x7000;
    MEM_CopyFromHost(text, "Hi", 2);
    INT10_PlaceCursor(3, 4, 1);
    INT10_WriteString(10, 20, 0, 0x2E, text, 2, 1);
    EXPECT_EQ(MEM_LoadWord(0xB8000 + 0x1000 + (10 * 80 + 20) * 2), 0x2E48);
    EXPECT_EQ(MEM_LoadWord(0xB8000 + 0x1000 + (10 * 80 + 21) * 2), 0x2E69);
    EXPECT_EQ(MEM_LoadWord(0xB8000 + (10 * 80 + 20) * 2), 0x0720);  // page 0 untouched
    EXPECT_EQ(MEM_LoadByte(0x452), 4);
    EXPECT_EQ(MEM_LoadByte(0x453), 3);
    // Bit 0: the cursor stays after the string; DH = FFh writes at the cursor.
    INT10_WriteString(0xFF, 0, 1, 0x07, text, 2, 1);
    EXPECT_EQ(MEM_LoadWord(0xB8000 + 0x1000 + (3 * 80 + 4) * 2), 0x0748);
    EXPECT_EQ(MEM_LoadByte(0x452), 6);
    // Bit 1: character and attribute pairs.
    MEM_CopyFromHost(text, "A\x1F" "B\x2F", 4);
    INT10_WriteString(0, 0, 3, 0x07, text, 2, 0);
    EXPECT_EQ(MEM_LoadWord(0xB8000), 0x1F41);
    EXPECT_EQ(MEM_LoadWord(0xB8002), 0x2F42);
}

TEST(Int10, RepeatWritesWithoutMovingTheCursor) {
    Boot();
    INT10_WriteCharRepeat('x', 0x1E, 0, 0, true);
    EXPECT_EQ(MEM_LoadWord(0xB8000), 0x0720);
    INT10_WriteCharRepeat('x', 0x1E, 0, 2000, true);
    for (uint32_t i = 0; i < 2000; i++) ASSERT_EQ(MEM_LoadWord(0xB8000 + i * 2), 0x1E78) << i;
    EXPECT_EQ(MEM_LoadWord(0xB8000 + 4000), 0x0720);
    EXPECT_EQ(MEM_LoadWord(0x450), 0);
    INT10_WriteCharRepeat('y', 0x00, 0, 1, false);
    EXPECT_EQ(MEM_LoadWord(0xB8000), 0x1E79);
    uint16_t cell = 0;
    INT10_ReadCharAttr(&cell, 0xFF);
    EXPECT_EQ(cell, 0x1E79);
}

TEST(Int10, TextScrollMovesAndBlanks) {
    Boot();
    for (uint32_t r = 0; r < 25; r++) MEM_StoreWord(0xB8000 + r * 160, static_cast<uint16_t>(0x0700 | ('a' + r)));
    INT10_ScrollArea(0, 0, 24, 79, -1, 0x17, 0xFF);
    for (uint32_t r = 0; r < 24; r++) EXPECT_EQ(MEM_LoadByte(0xB8000 + r * 160), 'a' + r + 1);
    EXPECT_EQ(MEM_LoadWord(0xB8000 + 24 * 160), 0x1720);
    INT10_ScrollArea(5, 0, 10, 0, 2, 0x20, 0xFF);
    EXPECT_EQ(MEM_LoadByte(0xB8000 + 7 * 160), 'a' + 6);
    EXPECT_EQ(MEM_LoadByte(0xB8000 + 10 * 160), 'a' + 9);
    EXPECT_EQ(MEM_LoadWord(0xB8000 + 5 * 160), 0x2020);
    EXPECT_EQ(MEM_LoadWord(0xB8000 + 6 * 160), 0x2020);
    EXPECT_EQ(MEM_LoadWord(0xB8000 + 5 * 160 + 2), 0x0720);  // column 1 is outside the window
    // A count above the window height clears it.
    INT10_ScrollArea(0, 0, 1, 1, -255, 0x30, 0xFF);
    EXPECT_EQ(MEM_LoadWord(0xB8000), 0x3020);
    EXPECT_EQ(MEM_LoadWord(0xB8000 + 160 + 2), 0x3020);
}

TEST(Int10, HostileScrollAndPixelArgumentsStayInVideoMemory) {
    Boot();
    FillRam(0x5A);
    const std::vector<uint8_t> before = OutsideVideo();
    for (uint16_t mode : {0x03, 0x04, 0x06, 0x07, 0x0D, 0x0E, 0x10, 0x12, 0x13}) {
        SCOPED_TRACE(mode);
        ASSERT_TRUE(INT10_EnterMode(mode));
        // A window below the screen, a full 255 x 255 window, then both
        // with BIOS data that claims 256 rows, 65535 columns and tall glyphs.
        INT10_ScrollArea(30, 0, 40, 79, -1, 0x77, 0xFF);
        INT10_ScrollArea(0, 0, 255, 255, -3, 0x77, 0xFF);
        INT10_ScrollArea(0, 0, 255, 255, 3, 0x77, 7);
        MEM_StoreByte(0x484, 0xFF);
        MEM_StoreWord(0x44A, 0xFFFF);
        MEM_StoreWord(0x485, 0xFFFF);
        MEM_StoreWord(0x44C, 0xFFFF);
        INT10_ScrollArea(0, 0, 255, 255, -1, 0x77, 0xFF);
        INT10_ScrollArea(200, 200, 255, 255, 1, 0x77, 0xFF);
        INT10_ScrollArea(0, 0, 255, 255, 0, 0x77, 0xFF);
        for (uint32_t y : {0u, 199u, 479u, 4096u, 32767u, 65535u})
            for (uint32_t x : {0u, 639u, 8191u, 65535u}) {
                INT10_PutPixel(static_cast<uint16_t>(x), static_cast<uint16_t>(y), 0xFF, 0x8F);
                INT10_PutPixel(static_cast<uint16_t>(x), static_cast<uint16_t>(y), 7, 0x0F);
            }
        INT10_PlaceCursor(255, 255, 0);
        INT10_WriteCharRepeat(0xDB, 0x0F, 0, 600, true);
        INT10_TtyPutChar('\n', 0x0F);
        INT10_LoadFont(0, false, 0x0900, 0xFFFF, 0xFF, 32);
    }
    const std::vector<uint8_t> after = OutsideVideo();
    for (size_t i = 0; i < after.size(); i++)
        ASSERT_EQ(after[i], before[i]) << std::hex << (i < 0xA0000 ? i : i + 0x20000);
}

TEST(Int10, PixelLayouts) {
    Boot();
    struct Case {
        uint16_t mode;
        uint16_t x, y;
        uint8_t colour;
        uint32_t address;  // byte the pixel lives in (chained layouts)
        uint8_t value;
    } cases[] = {
        {0x06, 9, 3, 1, 0xB8000 + 0x2000 + 80 + 1, 0x40},
        {0x04, 5, 2, 2, 0xB8000 + 80 + 1, 0x20},
        {0x13, 7, 2, 0x9C, 0xA0000 + 647, 0x9C},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_TRUE(INT10_EnterMode(c.mode));
        INT10_PutPixel(c.x, c.y, 0, c.colour);
        EXPECT_EQ(MEM_LoadByte(c.address), c.value);
        uint8_t back = 0;
        INT10_GetPixel(c.x, c.y, 0, &back);
        EXPECT_EQ(back, c.colour);
        if (c.mode != 0x13) {
            INT10_PutPixel(c.x, c.y, 0, static_cast<uint8_t>(0x80 | c.colour));  // XOR
            INT10_GetPixel(c.x, c.y, 0, &back);
            EXPECT_EQ(back, 0);
        }
    }
    // Mode 13h wraps at 64 KB: y = 205 is past the end of the segment.
    INT10_PutPixel(0, 205, 0, 0x42);
    EXPECT_EQ(MEM_LoadByte(0xA0000 + ((205 * 320) & 0xFFFF)), 0x42);
    // Mode 12h: set colour 5, XOR colour 1 into it.
    ASSERT_TRUE(INT10_EnterMode(0x12));
    INT10_PutPixel(100, 50, 0, 5);
    INT10_PutPixel(100, 50, 0, 0x81);
    uint8_t c = 0;
    INT10_GetPixel(100, 50, 0, &c);
    EXPECT_EQ(c, 4);
    INT10_GetPixel(101, 50, 0, &c);
    EXPECT_EQ(c, 0);
    // Text and linear modes have no pixel services.
    ASSERT_TRUE(INT10_EnterMode(0x03));
    INT10_PutPixel(0, 0, 0, 0x0F);
    EXPECT_EQ(MEM_LoadWord(0xB8000), 0x0720);
}

TEST(Int10, RomImageAndFonts) {
    Boot();
    EXPECT_EQ(MEM_LoadByte(0xC0000), 0x55);
    EXPECT_EQ(MEM_LoadByte(0xC0001), 0xAA);
    EXPECT_EQ(MEM_LoadByte(0xC0002), 0x40);
    EXPECT_EQ(INT10_RomData.font_8_first, 0xC0000003u);
    EXPECT_EQ(INT10_RomData.font_8_second, 0xC0000403u);
    EXPECT_EQ(INT10_RomData.font_14, 0xC0000803u);
    EXPECT_EQ(INT10_RomData.font_16, 0xC0001603u);
    EXPECT_EQ(INT10_RomData.static_state, 0xC0002603u);
    std::vector<uint8_t> rom(4096);
    MEM_CopyToHost(0xC1603, rom.data(), 4096);
    EXPECT_EQ(0, std::memcmp(rom.data(), INT10_Font16, 4096));
    MEM_CopyToHost(0xC0803, rom.data(), 3584);
    EXPECT_EQ(0, std::memcmp(rom.data(), INT10_Font14, 3584));
    MEM_CopyToHost(0xFFA6E, rom.data(), 1024);
    EXPECT_EQ(0, std::memcmp(rom.data(), INT10_Font8, 1024));
    EXPECT_EQ(MEM_LoadDword(0x1F * 4), 0xC0000403u);
    EXPECT_EQ(MEM_LoadDword(0x43 * 4), 0xC0001603u);
    // The text mode set loaded the 8x16 font into block 0 of the font plane.
    for (uint32_t ch : {0x00u, 0x41u, 0xB3u, 0xFFu})
        EXPECT_EQ(0, std::memcmp(VGA_State.fontPlane + ch * 32, INT10_Font16 + ch * 16, 16)) << ch;
    // 8x8 gives 50 rows, 8x16 gives 25 again.
    INT10_LoadFont(0xC0003, true, 256, 0, 0, 8);
    EXPECT_EQ(MEM_LoadByte(0x484), 49);
    EXPECT_EQ(MEM_LoadWord(0x485), 8);
    EXPECT_EQ(Crtc(0x09) & 0x1F, 7);
    EXPECT_EQ(0, std::memcmp(VGA_State.fontPlane + 0x41 * 32, INT10_Font8 + 0x41 * 8, 8));
    INT10_LoadFont(0xC1603, true, 256, 0, 0, 16);
    EXPECT_EQ(MEM_LoadByte(0x484), 24);
    EXPECT_EQ(Crtc(0x09) & 0x1F, 15);
    // Height 0 loads nothing and leaves the rows alone.
    INT10_LoadFont(0xC1603, true, 256, 0, 0, 0);
    EXPECT_EQ(MEM_LoadByte(0x484), 24);
    EXPECT_EQ(MEM_LoadWord(0x485), 16);
}

TEST(Int10, StateInformation) {
    Boot();
    ASSERT_TRUE(INT10_EnterMode(0x12));
    INT10_GetStateInfo(0x8000);
    EXPECT_EQ(MEM_LoadDword(0x8000), 0xC0002603u);
    EXPECT_EQ(MEM_LoadByte(0x8004), 0x12);
    EXPECT_EQ(MEM_LoadWord(0x8000 + 39), 16);
    EXPECT_EQ(MEM_LoadByte(0x8000 + 41), 1);
    EXPECT_EQ(MEM_LoadByte(0x8000 + 42), 3);
    EXPECT_EQ(MEM_LoadByte(0x8000 + 49), 3);
}

TEST(Int10, VgaDefaultPalette) {
    // Known entries of the IBM default palette.
    EXPECT_EQ(Palette_VGA256[6][1], 0x15);
    EXPECT_EQ(Palette_VGA256[31][0], 0x3F);
    EXPECT_EQ(Palette_VGA256[32][2], 0x3F);
    EXPECT_EQ(Palette_VGA256[40][0], 0x3F);
    EXPECT_EQ(Palette_VGA256[40][2], 0x00);
    EXPECT_EQ(Palette_VGA256[104][0], 0x00);
    EXPECT_EQ(Palette_VGA256[104][2], 0x1C);
    EXPECT_EQ(Palette_VGA256[247][0], 0x0B);
    EXPECT_EQ(Palette_VGA256[247][2], 0x10);
    EXPECT_EQ(Palette_VGA256[255][0], 0x00);
}

}  // namespace

namespace {

void BootMachine(MachineType machine) { int10test::Boot(nullptr, machine); }

TEST(Int10, CgaTandyAndHerculesModeSets) {
    struct Case {
        MachineType machine;
        uint16_t mode;
        bool ok;
        uint8_t control, select;  // 465h and 466h after the set
    } cases[] = {
        {MACHINE_CGA, 0x04, true, 0x2A, 0x30},  {MACHINE_CGA, 0x06, true, 0x1E, 0x3F},
        {MACHINE_CGA, 0x13, false, 0, 0},       {MACHINE_CGA, 0x08, false, 0, 0},
        {MACHINE_TANDY, 0x09, true, 0x2B, 0x30}, {MACHINE_TANDY, 0x0A, true, 0x3B, 0x3F},
        {MACHINE_TANDY, 0x0D, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        BootMachine(c.machine);
        EXPECT_EQ(MEM_LoadByte(0x449), 3);
        EXPECT_EQ(INT10_EnterMode(c.mode), c.ok);
        if (!c.ok) {
            EXPECT_EQ(MEM_LoadByte(0x449), 3);
            continue;
        }
        EXPECT_EQ(MEM_LoadByte(0x449), c.mode);
        EXPECT_EQ(MEM_LoadByte(0x465), c.control);
        EXPECT_EQ(MEM_LoadByte(0x466), c.select);
        EXPECT_EQ(MEM_LoadWord(0x463), 0x3D4);
    }
    BootMachine(MACHINE_HERCULES);
    EXPECT_EQ(MEM_LoadByte(0x449), 7);
    EXPECT_EQ(MEM_LoadWord(0x463), 0x3B4);
    EXPECT_EQ(MEM_LoadWord(0x485), 14);
    // Cleared to spaces in normal video: the adapter underlines 01h.
    EXPECT_EQ(MEM_LoadWord(0xB0000), 0x0720);
    EXPECT_EQ(MEM_LoadWord(0xB7FFE), 0x0720);
    EXPECT_FALSE(INT10_EnterMode(3));
    EXPECT_EQ(MEM_LoadByte(0xC0000), 0x00);  // no VGA ROM signature
    // A Tandy machine carries its BIOS identification.
    BootMachine(MACHINE_TANDY);
    EXPECT_EQ(MEM_LoadByte(0xFFFFE), 0xFF);
    EXPECT_EQ(MEM_LoadByte(0xFC000), '!');
}

}  // namespace
