// VESA BIOS extensions through INT 10h AH=4Fh with registers set by hand.
#include "int10_test_util.h"

namespace {

// A fresh CpuState clears what the boot left in the registers, so a test sees just the values it
// loads itself.
void Boot() {
    int10test::Boot();
    CPU_State = CpuState{};
}

// Loads AX to DX on each call, so an omitted argument is zero and not a leftover result of the
// previous call. ES and DI stay as they are; tests that pass a buffer set them first. The VESA
// status comes back in AX, 004Fh for success, separately from the handler's own return value.
void Vbe(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    set_ax(ax);
    set_bx(bx);
    set_cx(cx);
    set_dx(dx);
    EXPECT_EQ(INT10_Handler(), 0u);
}

// The segment is in the high half: C0002613h becomes C000h * 16 + 2613h = C2613h.
uint32_t FarToLinear(uint32_t far) { return (far >> 16) * 16 + (far & 0xFFFF); }

// Stops at the zero byte or after 64 characters, so a string without a terminator fails the
// comparison instead of running on through memory.
std::string GuestText(uint32_t address) {
    std::string text;
    for (uint8_t c; (c = MEM_LoadByte(address)) != 0 && text.size() < 64; address++) text += static_cast<char>(c);
    return text;
}

TEST(Int10Vesa, RomImage) {
    Boot();
    // The three items lie back to back. Eight mode words take 16 bytes, 2613h to 2623h, and the 23
    // characters of the OEM string plus its zero take 18h more, up to 263Bh. A longer list or
    // string moves what follows.
    EXPECT_EQ(INT10_RomData.vesa_modes, 0xC0002613u);
    EXPECT_EQ(INT10_RomData.vesa_oem_string, 0xC0002623u);
    EXPECT_EQ(INT10_RomData.pmode_interface, 0xC000263Bu);
    const uint16_t modes[] = {0x100, 0x101, 0x103, 0x150, 0x151, 0x152, 0x153, 0xFFFF};
    for (uint32_t i = 0; i < 8; i++) EXPECT_EQ(MEM_LoadWord(0xC2613 + i * 2), modes[i]);
    EXPECT_EQ(GuestText(0xC2623), "S3 Incorporated. Trio64");
    // These words are offsets from the start of the table at 263Bh; 0008h is the first byte after
    // the four words themselves.
    EXPECT_EQ(MEM_LoadWord(0xC263B), 0x0008);
    EXPECT_EQ(MEM_LoadWord(0xC263D), 0x0019);
    EXPECT_EQ(MEM_LoadWord(0xC263F), 0x0057);
    EXPECT_EQ(MEM_LoadWord(0xC2641), 0x0000);
    Vbe(0x4F0A);
    EXPECT_EQ(reg_ax(), 0x004F);
    EXPECT_EQ(CPU_Selector(SEG_ES), 0xC000);
    EXPECT_EQ(reg_di(), 0x263B);
    EXPECT_EQ(reg_cx(), 142);
    // An unsupported function returns AL other than 4Fh; here AL is cleared while AH keeps its
    // 4Fh.
    Vbe(0x4F04);
    EXPECT_EQ(reg_ax(), 0x4F00);
}

TEST(Int10Vesa, ControllerInformation) {
    Boot();
    CPU_SetSegReal(SEG_ES, 0x2000);
    set_di(0x0010);
    MEM_CopyFromHost(0x20010, "VBE2", 4);
    Vbe(0x4F00);
    EXPECT_EQ(reg_ax(), 0x004F);
    EXPECT_EQ(GuestText(0x20010).substr(0, 4), "VESA");
    EXPECT_EQ(MEM_LoadWord(0x20014), 0x0200);
    // The offset is 0010h + 100h: with the VBE2 signature the strings go into the caller's own
    // block, 256 bytes after its start.
    EXPECT_EQ(MEM_LoadDword(0x20016), 0x20000110u);
    EXPECT_EQ(GuestText(FarToLinear(MEM_LoadDword(0x20016))), "S3 Incorporated. Trio64");
    EXPECT_EQ(GuestText(FarToLinear(MEM_LoadDword(0x20010 + 22))), "Tarvik Development Team");
    EXPECT_EQ(GuestText(FarToLinear(MEM_LoadDword(0x20010 + 26))), "Tarvik - The DOS Emulator");
    EXPECT_EQ(GuestText(FarToLinear(MEM_LoadDword(0x20010 + 30))), "Tarvik 0.61");
    EXPECT_EQ(MEM_LoadDword(0x20010 + 14), 0xC0002613u);
    // Memory is counted in 64 KB blocks, so 32 means 2 MB.
    EXPECT_EQ(MEM_LoadWord(0x20010 + 18), 32);
    // Without the signature: version 1.2 and the ROM's OEM string.
    MEM_CopyFromHost(0x20010, "XXXX", 4);
    Vbe(0x4F00);
    EXPECT_EQ(MEM_LoadWord(0x20014), 0x0102);
    EXPECT_EQ(MEM_LoadDword(0x20016), 0xC0002623u);
    // A buffer at the end of the segment wraps within it.
    MEM_StoreDword(0x30000, 0x12345678);
    // The block at 3000:FFF0 starts at linear 3FFF0h, so a write that failed to wrap would reach
    // 40000h and destroy this marker. The one at 30000h is meant to be overwritten.
    MEM_StoreDword(0x40000, 0x12345678);
    CPU_SetSegReal(SEG_ES, 0x3000);
    set_di(0xFFF0);
    Vbe(0x4F00);
    EXPECT_EQ(MEM_LoadWord(0x3FFF4), 0x0102);
    // The mode list pointer at offset FFFEh: its segment half wraps to offset 0.
    EXPECT_EQ(MEM_LoadWord(0x3FFFE), 0x2613);
    EXPECT_EQ(MEM_LoadWord(0x30000), 0xC000);
    EXPECT_EQ(MEM_LoadDword(0x40000), 0x12345678u);            // nothing past the segment
}

TEST(Int10Vesa, ModeInformationAndModeSet) {
    Boot();
    CPU_SetSegReal(SEG_ES, 0x2000);
    set_di(0);
    Vbe(0x4F01, 0, 0x0101);
    EXPECT_EQ(reg_ax(), 0x004F);
    EXPECT_EQ(MEM_LoadWord(0x20000), 0x009B);
    EXPECT_EQ(MEM_LoadWord(0x20004), 64);
    EXPECT_EQ(MEM_LoadWord(0x20008), 0xA000);
    EXPECT_EQ(MEM_LoadWord(0x20000 + 14), 0xC800);
    EXPECT_EQ(MEM_LoadWord(0x20000 + 16), 640);
    EXPECT_EQ(MEM_LoadWord(0x20000 + 18), 640);
    EXPECT_EQ(MEM_LoadWord(0x20000 + 20), 480);
    EXPECT_EQ(MEM_LoadByte(0x20000 + 25), 8);
    EXPECT_EQ(MEM_LoadByte(0x20000 + 27), 4);
    EXPECT_EQ(MEM_LoadDword(0x20000 + 40), 0xC0000000u);
    // The far-callable window function of the mode information.
    const uint32_t window_function = MEM_LoadWord(0x20000 + 12) / 16;
    // BH selects set (0) or read (1). The callback number comes from the pointer's offset divided
    // by 16, which lets the test run the function without executing guest code.
    set_bx(0x0000);
    set_dx(5);
    EXPECT_EQ(CALLBACK_Run(window_function), 0u);
    EXPECT_EQ(reg_ax(), 0x004F);
    EXPECT_EQ(VGA_State.s3.bank, 5);
    set_bx(0x0100);
    // DX is cleared first, so the 5 read back must come from the call.
    set_dx(0);
    CALLBACK_Run(window_function);
    EXPECT_EQ(reg_dx(), 5);
    // 13h is a mode the BIOS can set but not a VESA one, and 102h is absent from the ROM's mode
    // list; both are refused.
    Vbe(0x4F01, 0, 0x0013);
    EXPECT_EQ(reg_ax(), 0x014F);
    Vbe(0x4F01, 0, 0x0102);
    EXPECT_EQ(reg_ax(), 0x014F);

    // Bit 14 asks for the linear frame buffer and is not part of the mode number. The BIOS data
    // byte is 01h + 68h = 69h.
    Vbe(0x4F02, 0x4101);
    EXPECT_EQ(reg_ax(), 0x004F);
    EXPECT_EQ(INT10_CurMode->mode, 0x101u);
    EXPECT_EQ(VGA_State.mode, VGAMODE_LIN8);
    EXPECT_EQ(MEM_LoadByte(0x449), 0x69);
    Vbe(0x4F03);
    EXPECT_EQ(reg_bx(), 0x0101);
    Vbe(0x4F02, 0x0150);
    EXPECT_EQ(VGA_State.mode, VGAMODE_VGA256);  // narrower than 640: the 256-colour drawer
    Vbe(0x4F02, 0x0199);
    EXPECT_EQ(reg_ax(), 0x014F);
    EXPECT_EQ(INT10_CurMode->mode, 0x150u);
}

TEST(Int10Vesa, WindowScanLinesDisplayStartAndPalette) {
    Boot();
    Vbe(0x4F06, 0x0001);  // not in a linear mode
    EXPECT_EQ(reg_ax(), 0x014F);
    Vbe(0x4F02, 0x0101);
    // Window: banks 0-31; 32 fails.
    Vbe(0x4F05, 0x0000, 0, 32);
    EXPECT_EQ(reg_ax(), 0x014F);
    Vbe(0x4F05, 0x0000, 0, 31);
    EXPECT_EQ(reg_ax(), 0x004F);
    EXPECT_EQ(VGA_State.s3.bank, 31);
    Vbe(0x4F05, 0x0100, 0, 0);
    EXPECT_EQ(reg_dx(), 31);
    // An unknown subfunction changes AH alone, so 4F05h returns as 0105h; 4F07h and 4F09h do the
    // same below, while 4F06h answers 014Fh.
    Vbe(0x4F05, 0x0200, 0, 0);
    EXPECT_EQ(reg_ax(), 0x0105);  // AL unchanged
    Vbe(0x4F05, 0x0001, 0, 3);  // window B does not exist
    EXPECT_EQ(reg_ax(), 0x014F);
    // Scan lines.
    Vbe(0x4F06, 0x0001);
    EXPECT_EQ(reg_bx(), 640);
    EXPECT_EQ(reg_cx(), 640);
    EXPECT_EQ(reg_dx(), 4095);
    Vbe(0x4F06, 0x0000, 1024);
    EXPECT_EQ(reg_bx(), 1024);
    Vbe(0x4F06, 0x0001);
    EXPECT_EQ(reg_bx(), 1024);
    // Subfunction 2 takes bytes where 0 takes pixels, which are equal at 8 bits per pixel. The row
    // offset counts units of 8 bytes, so 1000 is stored exactly, as 125.
    Vbe(0x4F06, 0x0002, 1000);
    Vbe(0x4F06, 0x0001);
    EXPECT_EQ(reg_bx(), 1000);
    Vbe(0x4F06, 0x0003);
    EXPECT_EQ(reg_bx(), 4096);
    Vbe(0x4F06, 0x0004);
    EXPECT_EQ(reg_ax(), 0x014F);
    // Restores the row length before the start is set: 10 * 640 + 3 = byte 6403, which is not a
    // multiple of 4, so reading back x = 3 also checks the remainder below displayStart's
    // four-byte units.
    Vbe(0x4F06, 0x0000, 640);
    // Display start.
    Vbe(0x4F07, 0x0000, 3, 10);
    EXPECT_EQ(reg_ax(), 0x004F);
    Vbe(0x4F07, 0x0001);
    EXPECT_EQ(reg_cx(), 3);
    EXPECT_EQ(reg_dx(), 10);
    EXPECT_EQ(reg_bh(), 0);
    Vbe(0x4F07, 0x0002);
    EXPECT_EQ(reg_ax(), 0x0107);
    // Far corners stay inside video memory; a row offset of 0 divides nothing.
    Vbe(0x4F06, 0x0000, 0xFFFF);
    Vbe(0x4F06, 0x0001);
    EXPECT_EQ(reg_bx(), 0x3FF * 8);  // the longest row offset
    Vbe(0x4F07, 0x0000, 0xFFFF, 0xFFFF);
    EXPECT_LT(VGA_State.displayStart * 4, VGA_MEMORY_SIZE);
    // The row offset is spread over CRTC registers 13h, 43h and 51h, so all three are cleared to
    // make it zero before the start address is split into column and row again.
    IO_WriteB(0x3D4, 0x13), IO_WriteB(0x3D5, 0);
    IO_WriteB(0x3D4, 0x43), IO_WriteB(0x3D5, 0);
    IO_WriteB(0x3D4, 0x51), IO_WriteB(0x3D5, 0);
    Vbe(0x4F07, 0x0001);
    EXPECT_EQ(reg_ax(), 0x004F);
    // Palette data: {blue, green, red, spare} entries.
    CPU_SetSegReal(SEG_ES, 0x2000);
    set_di(0);
    // Bytes 10h to 17h form two entries, so colour 5 gets blue 10h, green 11h, red 12h, and colour
    // 6 has its red at 16h.
    for (uint32_t i = 0; i < 8; i++) MEM_StoreByte(0x20000 + i, static_cast<uint8_t>(0x10 + i));
    Vbe(0x4F09, 0x0000, 2, 5);
    EXPECT_EQ(reg_ax(), 0x004F);
    EXPECT_EQ(VGA_State.dac.rgb[5].red, 0x12);
    EXPECT_EQ(VGA_State.dac.rgb[5].green, 0x11);
    EXPECT_EQ(VGA_State.dac.rgb[5].blue, 0x10);
    EXPECT_EQ(VGA_State.dac.rgb[6].red, 0x16);
    set_di(0x100);
    // The marker in the spare byte must survive, as the read fills in just the three colours.
    MEM_StoreByte(0x20103, 0xEE);
    Vbe(0x4F09, 0x0001, 1, 5);
    EXPECT_EQ(MEM_LoadByte(0x20100), 0x10);
    EXPECT_EQ(MEM_LoadByte(0x20102), 0x12);
    EXPECT_EQ(MEM_LoadByte(0x20103), 0xEE);
    // 250 + 10 runs past the 256 palette entries, and the whole request is refused; a first entry
    // of 256 is out of range even for one colour.
    Vbe(0x4F09, 0x0000, 10, 250);
    EXPECT_EQ(reg_ax(), 0x014F);
    Vbe(0x4F09, 0x0001, 1, 256);
    EXPECT_EQ(reg_ax(), 0x014F);
    Vbe(0x4F09, 0x0002, 1, 0);
    EXPECT_EQ(reg_ax(), 0x0109);
}

}  // namespace
