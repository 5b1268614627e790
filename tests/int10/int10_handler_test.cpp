// The INT 10h dispatcher with guest registers set up by hand.
#include "int10_test_util.h"

namespace {

void Boot() {
    int10test::Boot();
    CPU_State = CpuState{};
}

void Int10(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    set_ax(ax);
    set_bx(bx);
    set_cx(cx);
    set_dx(dx);
    EXPECT_EQ(INT10_Handler(), 0u);
}

uint8_t Indexed(uint16_t port, uint8_t index) {
    IO_WriteB(port, index);
    return IO_ReadB(port + 1);
}

TEST(Int10Handler, InformationFunctions) {
    Boot();
    Int10(0x0F00);
    EXPECT_EQ(reg_ax(), 0x5003);
    EXPECT_EQ(reg_bh(), 0);
    Int10(0x4500);  // unsupported: AL = 0, AH kept
    EXPECT_EQ(reg_ax(), 0x4500);
    Int10(0xFF33, 0x1234);
    EXPECT_EQ(reg_ax(), 0xFF33);
    Int10(0x1200, 0x0010);
    EXPECT_EQ(reg_bx(), 0x0003);
    EXPECT_EQ(reg_cx(), 0x0009);
    EXPECT_EQ(reg_al(), 0x00);
    Int10(0x1200, 0x0036);
    EXPECT_EQ(reg_al(), 0x12);
    Int10(0x1A00);
    EXPECT_EQ(reg_al(), 0x1A);
    EXPECT_EQ(reg_bx(), 0x0008);
    Int10(0x1A01, 0x0007);
    EXPECT_EQ(MEM_LoadByte(0x48A), 0x07);
    Int10(0x1C00, 0x5555);
    EXPECT_EQ(reg_bx(), 0);
    EXPECT_EQ(reg_al(), 0x1C);
    Int10(0x0400);
    EXPECT_EQ(reg_ah(), 0);
}

TEST(Int10Handler, CursorAndPages) {
    Boot();
    Int10(0x0200, 0x0000, 0, 0x0A14);
    Int10(0x0300, 0x0000);
    EXPECT_EQ(reg_dx(), 0x0A14);
    EXPECT_EQ(reg_cx(), 0x0607);
    EXPECT_EQ(reg_ah(), 0);
    Int10(0x0580);  // bit 7: ignored
    EXPECT_EQ(MEM_LoadByte(0x462), 0);
    Int10(0x0501);
    EXPECT_EQ(MEM_LoadByte(0x462), 1);
    Int10(0x0F00);
    EXPECT_EQ(reg_bh(), 1);
}

TEST(Int10Handler, ScrollCountIsUnsigned) {
    Boot();
    for (uint32_t r = 0; r < 25; r++) MEM_StoreWord(0xB8000 + r * 160, static_cast<uint16_t>(0x0700 | ('a' + r)));
    // AL = FFh asks for more lines than the window has: the window is cleared,
    // not scrolled down by one.
    Int10(0x06FF, 0x1E00, 0x0000, 0x0400);
    for (uint32_t r = 0; r <= 4; r++) EXPECT_EQ(MEM_LoadWord(0xB8000 + r * 160), 0x1E20) << r;
    EXPECT_EQ(MEM_LoadByte(0xB8000 + 5 * 160), 'f');
    Int10(0x07FF, 0x2F00, 0x0500, 0x0900);
    for (uint32_t r = 5; r <= 9; r++) EXPECT_EQ(MEM_LoadWord(0xB8000 + r * 160), 0x2F20) << r;
    EXPECT_EQ(MEM_LoadByte(0xB8000 + 10 * 160), 'k');
    // A window entirely below the screen changes nothing.
    Int10(0x0601, 0x4F00, 0x1E00, 0x2A4F);
    EXPECT_EQ(MEM_LoadByte(0xB8000 + 24 * 160), 'y');
}

TEST(Int10Handler, WriteStringOnPageBh) {
    Boot();
    MEM_CopyFromHost(0x20100, "OK", 2);
    CPU_SetSegReal(SEG_ES, 0x2000);
    set_bp(0x0100);
    Int10(0x1300, 0x0241, 2, 0x0102);
    EXPECT_EQ(MEM_LoadWord(0xB8000 + 2 * 0x1000 + (1 * 80 + 2) * 2), 0x414F);
    EXPECT_EQ(MEM_LoadWord(0xB8000 + (1 * 80 + 2) * 2), 0x0720);
}

TEST(Int10Handler, FontFunctions) {
    Boot();
    Int10(0x1112);
    EXPECT_EQ(MEM_LoadByte(0x484), 49);
    EXPECT_EQ(MEM_LoadWord(0x485), 8);
    EXPECT_EQ(Indexed(0x3D4, 0x09) & 0x1F, 7);
    Int10(0x1114);
    EXPECT_EQ(MEM_LoadByte(0x484), 24);
    EXPECT_EQ(MEM_LoadWord(0x485), 16);
    Int10(0x1130, 0x0600);
    EXPECT_EQ(CPU_Selector(SEG_ES), 0xC000);
    EXPECT_EQ(CPU_State.seg_base[SEG_ES], 0xC0000u);
    EXPECT_EQ(reg_bp(), 0x1603);
    EXPECT_EQ(reg_cx(), 16);
    EXPECT_EQ(reg_dl(), 24);
    Int10(0x1121, 0x0000, 14, 30);
    EXPECT_EQ(MEM_LoadByte(0x484), 29);
    EXPECT_EQ(MEM_LoadWord(0x485), 14);
    Int10(0x1103, 0x0005);
    EXPECT_EQ(Indexed(0x3C4, 0x03), 0x05);
    // A user font with height 0 loads nothing and keeps the rows.
    Int10(0x1110, 0x0000, 256, 0);
    EXPECT_EQ(MEM_LoadByte(0x484), 29);
    // A user font: two glyphs of 8 lines from ES:BP at character 41h.
    for (uint32_t i = 0; i < 16; i++) MEM_StoreByte(0x30000 + i, static_cast<uint8_t>(0xA0 + i));
    CPU_SetSegReal(SEG_ES, 0x3000);
    set_bp(0);
    Int10(0x1100, 0x0800, 2, 0x41);
    for (uint32_t i = 0; i < 8; i++) {
        EXPECT_EQ(VGA_State.fontPlane[0x41 * 32 + i], 0xA0 + i);
        EXPECT_EQ(VGA_State.fontPlane[0x42 * 32 + i], 0xA8 + i);
    }
}

TEST(Int10Handler, StateInformationAndModeSet) {
    Boot();
    Int10(0x0012);
    EXPECT_EQ(MEM_LoadByte(0x449), 0x12);
    CPU_SetSegReal(SEG_ES, 0x1000);
    set_di(0x20);
    Int10(0x1B00, 0x0000);
    EXPECT_EQ(reg_al(), 0x1B);
    EXPECT_EQ(MEM_LoadWord(0x10020 + 39), 16);
    EXPECT_EQ(MEM_LoadByte(0x10020 + 42), 3);
    EXPECT_EQ(MEM_LoadByte(0x10020 + 41), 1);
    // A pixel through AH=0Ch / 0Dh.
    Int10(0x0C05, 0x0000, 10, 20);
    Int10(0x0D00, 0x0000, 10, 20);
    EXPECT_EQ(reg_al(), 5);
    // AH=00h with bit 7 keeps video memory.
    Int10(0x0003);
    MEM_StoreWord(0xB8000, 0x1234);
    Int10(0x0083);
    EXPECT_EQ(MEM_LoadWord(0xB8000), 0x1234);
    EXPECT_EQ(MEM_LoadByte(0x487), 0xE0);
}

TEST(Int10Handler, PaletteAndDacFunctions) {
    Boot();
    Int10(0x0013);
    // 1007h BL = 10h reads the mode control register.
    Int10(0x1007, 0x0010);
    EXPECT_EQ(reg_bh(), 0x41);
    EXPECT_EQ(reg_ax(), 0x1007);  // AX unchanged
    // 1000h with BL = 15h changes nothing but closes the palette access.
    VGA_State.attr.paletteAccess = 0;
    const uint8_t overscan = VGA_State.attr.overscanColour;
    Int10(0x1000, 0x3715);
    EXPECT_NE(VGA_State.attr.paletteAccess, 0);
    EXPECT_EQ(VGA_State.attr.overscanColour, overscan);
    Int10(0x1001, 0x2A00);
    EXPECT_EQ(VGA_State.attr.overscanColour, 0x2A);
    Int10(0x1008);
    EXPECT_EQ(reg_bh(), 0x2A);
    // 1010h: DAC entry 4 pure red; 1015h reads it back.
    Int10(0x1010, 0x0004, 0x0000, 0x3F00);
    EXPECT_EQ(VGA_State.dac.rgb[4].red, 0x3F);
    EXPECT_EQ(VGA_State.dac.rgb[4].green, 0);
    Int10(0x1015, 0x0004);
    EXPECT_EQ(reg_dh(), 0x3F);
    EXPECT_EQ(reg_cx(), 0x0000);
    // 1012h then 1017h over the same range returns the same bytes (6 bits).
    for (uint32_t i = 0; i < 30; i++) MEM_StoreByte(0x20000 + i, static_cast<uint8_t>(i * 7));
    CPU_SetSegReal(SEG_ES, 0x2000);
    Int10(0x1012, 0x0020, 10, 0x0000);
    Int10(0x1017, 0x0020, 10, 0x0100);
    for (uint32_t i = 0; i < 30; i++) EXPECT_EQ(MEM_LoadByte(0x20100 + i), (i * 7) & 0x3F) << i;
    // 1018h / 1019h.
    Int10(0x1018, 0x0000);
    Int10(0x1019, 0x00FF);
    EXPECT_EQ(reg_bl(), 0x00);
    // 1002h / 1009h: all 16 palette registers and the overscan colour.
    Int10(0x0003);
    for (uint32_t i = 0; i < 17; i++) MEM_StoreByte(0x20200 + i, static_cast<uint8_t>(0x3F - i));
    Int10(0x1002, 0, 0, 0x0200);
    Int10(0x1009, 0, 0, 0x0300);
    for (uint32_t i = 0; i < 17; i++) EXPECT_EQ(MEM_LoadByte(0x20300 + i), 0x3F - i) << i;
    // 1003h BL = 0 clears the blink bit; 1013h BL = 1, BH = 2 selects colour select 08h.
    Int10(0x1003, 0x0000);
    EXPECT_EQ(VGA_State.attr.modeControl & 0x08, 0);
    Int10(0x1013, 0x0201);
    EXPECT_EQ(VGA_State.attr.colourSelect, 0x08);
    Int10(0x1013, 0x0100);
    EXPECT_EQ(VGA_State.attr.modeControl & 0x80, 0x80);
    // Mode 7: the status port there (3BAh) resets the flip-flop.
    Int10(0x0007);
    VGA_State.attrFlipFlop = true;
    Int10(0x1001, 0x1500);
    EXPECT_EQ(VGA_State.attr.overscanColour, 0x15);
    // 0Bh: background and CGA palette in the BIOS data (no VGA port there).
    Int10(0x0004);
    Int10(0x0B00, 0x0009);
    EXPECT_EQ(MEM_LoadByte(0x466), 0x29);
    Int10(0x0B00, 0x0100);
    EXPECT_EQ(MEM_LoadByte(0x466), 0x09);
}

}  // namespace
