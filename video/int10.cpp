// Video BIOS start-up and the INT 10h dispatcher.
#include <cstring>
#include "callback.h"
#include "cpu.h"
#include "int10_local.h"

namespace {

// Handler number from CALLBACK_AllocateHandler; INT10_Init turns it into the offset of the
// interrupt entry.
uint32_t int10_callback = 0;

constexpr uint32_t kEs = SEG_ES;

// Uses the segment base the CPU holds, not selector times 16. The sum is a linear address and does
// not wrap at 64 KB.
uint32_t GuestAddress(uint32_t seg, uint16_t offset) { return CPU_State.seg_base[seg] + offset; }

// BL of the "rows by BL" font functions.
void SetRowsByBl() {
    // The BIOS data area holds the number of rows minus one: BL = 1 means 14 rows and stores 13,
    // BL = 3 means 43 and stores 42, BL = 2 means 25 and falls to the default of 24. For BL = 0
    // the caller gives the count in DL, so DL = 30 stores 29.
    uint8_t rows;
    switch (reg_bl()) {
    case 0: rows = static_cast<uint8_t>(reg_dl() - 1); break;
    case 1: rows = 13; break;
    case 3: rows = 42; break;
    default: rows = 24; break;
    }
    BDA_SetByte(BIOSMEM_NB_ROWS, rows);
}

// Vector 43h and the character height belong together: DrawGlyph finds a glyph at vector + code *
// height, so changing one without the other would draw from the wrong bytes.
void SetFontVector(uint32_t far, uint16_t height) {
    INT10_SetVector(0x43, far);
    BDA_SetWord(BIOSMEM_CHAR_HEIGHT, height);
    SetRowsByBl();
}

// AL below 20h loads glyphs through INT10_LoadFont, 20h-24h only redirect the font vectors used in
// graphics modes, and 30h reports a font.
void FontFunctions() {
    const uint32_t es_bp = GuestAddress(kEs, reg_bp());
    switch (reg_al()) {
    case 0x00:
    case 0x10:
        // CX is the number of glyphs, DX the first character code, BL the font block and BH the
        // bytes for each glyph.
        INT10_LoadFont(es_bp, reg_al() == 0x10, reg_cx(), reg_dx(), reg_bl(), reg_bh());
        break;
    case 0x01:
    case 0x11: INT10_LoadFont(INT10_RealToLinear(INT10_RomData.font_14), true, 256, 0, 0, 14); break;
    case 0x02:
    case 0x12: INT10_LoadFont(INT10_RealToLinear(INT10_RomData.font_8_first), true, 256, 0, 0, 8); break;
    case 0x03: INT10_OutIndexed(0x3C4, 0x03, reg_bl()); break;
    case 0x04:
    case 0x14: INT10_LoadFont(INT10_RealToLinear(INT10_RomData.font_16), true, 256, 0, 0, 16); break;
    // A vector needs segment:offset, so the selector is packed with BP here instead of using the
    // linear es_bp.
    case 0x20: INT10_SetVector(0x1F, INT10_RealMake(CPU_Selector(SEG_ES), reg_bp())); break;
    case 0x21: SetFontVector(INT10_RealMake(CPU_Selector(SEG_ES), reg_bp()), reg_cx()); break;
    case 0x22: SetFontVector(INT10_RomData.font_14, 14); break;
    case 0x23: SetFontVector(INT10_RomData.font_8_first, 8); break;
    case 0x24: SetFontVector(INT10_RomData.font_16, 16); break;
    case 0x30: {
        // An unlisted BH clears the flag, so ES:BP keep the caller's values, while CX and DL are
        // still filled in.
        uint32_t far = 0;
        bool set = true;
        switch (reg_bh()) {
        case 0: far = INT10_GetVector(0x1F); set_cx(8); break;
        case 1: far = INT10_GetVector(0x43); set_cx(8); break;
        case 2: far = INT10_RomData.font_14; set_cx(14); break;
        case 3: far = INT10_RomData.font_8_first; set_cx(8); break;
        case 4: far = INT10_RomData.font_8_second; set_cx(8); break;
        case 6: far = INT10_RomData.font_16; set_cx(16); break;
        default: set = false; set_cx(16); break;
        }
        if (set) {
            // The far pointer has the segment in its high word and the offset in its low word:
            // C0001234h gives ES = C000h and BP = 1234h.
            CPU_SetSegReal(SEG_ES, far >> 16);
            set_bp(far & 0xFFFF);
        }
        // Returned as stored, which is rows minus one: 24 for a 25-line screen.
        set_dl(BDA_Byte(BIOSMEM_NB_ROWS));
        break;
    }
    default: break;
    }
}

// Results go back through the guest registers or the buffer at ES:DX. An unlisted AL changes
// nothing.
void PaletteFunctions() {
    const uint32_t es_dx = GuestAddress(kEs, reg_dx());
    switch (reg_al()) {
    case 0x00: INT10_SetSinglePaletteReg(reg_bl(), reg_bh()); break;
    case 0x01: INT10_SetOverscanColor(reg_bh()); break;
    case 0x02: INT10_SetAllPaletteRegs(es_dx); break;
    case 0x03: INT10_ToggleBlinking(reg_bl()); break;
    case 0x07: {
        // Preset with the caller's BH, so that BH survives if the getter stores nothing.
        uint8_t value = reg_bh();
        INT10_GetSinglePaletteReg(reg_bl(), &value);
        set_bh(value);
        break;
    }
    case 0x08: {
        uint8_t value = reg_bh();
        INT10_GetOverscanColor(&value);
        set_bh(value);
        break;
    }
    case 0x09: INT10_GetAllPaletteRegs(es_dx); break;
    // The colour arrives as DH red, CH green, CL blue; function 15h returns it in the same
    // registers.
    case 0x10: INT10_SetDacRegister(reg_bl(), reg_dh(), reg_ch(), reg_cl()); break;
    case 0x12: INT10_SetDacBlock(reg_bx(), reg_cx(), es_dx); break;
    case 0x13: INT10_SelectDacPage(reg_bl(), reg_bh()); break;
    case 0x15: {
        uint8_t red, green, blue;
        INT10_GetDacRegister(reg_bl(), &red, &green, &blue);
        set_dh(red);
        set_ch(green);
        set_cl(blue);
        break;
    }
    case 0x17: INT10_GetDacBlock(reg_bx(), reg_cx(), es_dx); break;
    case 0x18: INT10_SetPelMask(reg_bl()); break;
    case 0x19: set_bl(INT10_GetPelMask()); break;
    default: break;
    }
}

}  // namespace

void INT10_InitVgaPorts() {
    // Bit 0 of the miscellaneous output register puts the CRTC at 3D4h and bit 1 lets the CPU
    // reach video memory.
    INT10_Out(0x3C2, 0xC3);
    INT10_Out(0x3C4, 0x04);
    INT10_Out(0x3C5, 0x02);
}

void INT10_SetupTandyBios() {
    static const char kText[] =
        "!BIOS ROM version 02.00.00\r\nCompatibility Software\r\nCopyright (C) 1984,1985,1986,1987\r\n"
        "Phoenix Software Associates Ltd.\r\nand Tandy";
    // Programs recognise a Tandy 1000 by FFh in this byte together with the '!' (21h) at FC000h,
    // so the text must keep its first character.
    MEM_PhysStoreByte(0xFFFFE, 0xFF);
    // The - 1 leaves out the string's terminating zero.
    for (uint32_t i = 0; i < sizeof kText - 1; i++) MEM_PhysStoreByte(0xFC000 + i, static_cast<uint8_t>(kText[i]));
}

void INT10_InitBiosData() {
    BDA_SetWord(BIOSMEM_CHAR_HEIGHT, 16);
    // Bits 0 and 3 are clear in 60h, which is what makes INT10_SetCursorShape scale cursor shapes
    // to the character height.
    BDA_SetByte(BIOSMEM_VIDEO_CTL, 0x60);
    // The low four bits, 9 here, are what function 12h with BL = 10h returns in CL.
    BDA_SetByte(BIOSMEM_SWITCHES, 0xF9);
    BDA_SetByte(BIOSMEM_MODESET_CTL, 0x51);
    BDA_SetByte(BIOSMEM_CURRENT_MSR, 0x09);
}

void INT10_Init(Section*) {
    INT10_InitVgaPorts();
    if (MACHINE_Type == MACHINE_TANDY) INT10_SetupTandyBios();
    int10_callback = CALLBACK_AllocateHandler();
    CALLBACK_Setup(int10_callback, INT10_Handler, CB_IRET, "Int 10 video");
    // Callback entries are 16 bytes apart: handler 5 would be entered at CALLBACK_SEGMENT:0050h.
    INT10_SetVector(0x10, INT10_RealMake(CALLBACK_SEGMENT, static_cast<uint16_t>(int10_callback * 16)));
    INT10_SetupRomFonts();
    INT10_InitBiosData();
    VESA_Setup();
    // The first mode set comes last, after the vector, ROM fonts and BIOS data are in place.
    // Hercules starts in monochrome text mode 7, the other machines in mode 3.
    INT10_EnterMode(MACHINE_Type == MACHINE_HERCULES ? 7 : 3);
}

// Arguments and results are the guest's registers; the return value is 0 on every path. Functions
// that only a VGA has leave AL as it was on other machines, which is how programs find out that
// they are absent.
uint32_t INT10_Handler() {
    const bool vga = MACHINE_Type == MACHINE_VGA;
    switch (reg_ah()) {
    case 0x00: INT10_EnterMode(reg_al()); break;
    case 0x01: INT10_SetCursorShape(reg_ch(), reg_cl()); break;
    case 0x02: INT10_PlaceCursor(reg_dh(), reg_dl(), reg_bh()); break;
    case 0x03:
        set_dl(INT10_CursorColumn(reg_bh()));
        set_dh(INT10_CursorRow(reg_bh()));
        // CH gets the start line and CL the end line as the program set them, not the scaled
        // values sent to the CRTC.
        set_cx(BDA_Word(BIOSMEM_CURSOR_TYPE));
        set_ah(0);
        break;
    case 0x04: set_ah(0); break;
    case 0x05:
        if (!(reg_al() & 0x80)) INT10_SetActivePage(reg_al());
        break;
    case 0x06:
    case 0x07: {
        // AL is a count of 0-255, never a signed byte.
        const int16_t lines = reg_ah() == 0x06 ? static_cast<int16_t>(-reg_al()) : static_cast<int16_t>(reg_al());
        // Negative counts scroll up: AL = 200 becomes -200 for 06h and 200 for 07h, neither of
        // which fits a signed byte.
        INT10_ScrollArea(reg_ch(), reg_cl(), reg_dh(), reg_dl(), lines, reg_bh(), 0xFF);
        break;
    }
    case 0x08: {
        // INT10_ReadCharAttr returns without storing for a page above 7; the preset then leaves AX
        // unchanged.
        uint16_t cell = reg_ax();
        INT10_ReadCharAttr(&cell, reg_bh());
        set_ax(cell);
        break;
    }
    case 0x09: INT10_WriteCharRepeat(reg_al(), reg_bl(), reg_bh(), reg_cx(), true); break;
    // Without the attribute, text cells keep their colours. In graphics modes BL still matters,
    // since DrawGlyph takes it as the colour.
    case 0x0A: INT10_WriteCharRepeat(reg_al(), reg_bl(), reg_bh(), reg_cx(), false); break;
    case 0x0B:
        if (reg_bh() == 0)
            INT10_SetBackgroundColor(reg_bl());
        else if (reg_bh() == 1)
            INT10_SetCgaPalette(reg_bl());
        break;
    case 0x0C: INT10_PutPixel(reg_cx(), reg_dx(), reg_bh(), reg_al()); break;
    case 0x0D: {
        uint8_t colour = reg_al();
        INT10_GetPixel(reg_cx(), reg_dx(), reg_bh(), &colour);
        set_al(colour);
        break;
    }
    case 0x0E: INT10_TtyPutChar(reg_al(), reg_bl()); break;
    case 0x0F:
        set_bh(BDA_Byte(BIOSMEM_CURRENT_PAGE));
        set_al(BDA_Byte(BIOSMEM_CURRENT_MODE));
        set_ah(BDA_Byte(BIOSMEM_NB_COLS));
        break;
    case 0x10: PaletteFunctions(); break;
    case 0x11:
        // The Hercules, CGA and Tandy BIOSes have no character generator
        // services: their glyphs stay fixed, and so do rows and height.
        if (vga) FontFunctions();
        break;
    case 0x12:
        if (!vga) break;
        if (reg_bl() == 0x10) {
            // BH tells a monochrome adapter (CRTC at 3B4h) from a colour one, and BL = 3 stands
            // for 256 KB of video memory.
            set_bh(BDA_Word(BIOSMEM_CRTC_ADDRESS) == 0x3B4 ? 1 : 0);
            set_bl(3);
            set_cx(BDA_Byte(BIOSMEM_SWITCHES) & 0x0F);
        } else {
            set_al(0x12);
        }
        break;
    case 0x13:
        INT10_WriteString(reg_dh(), reg_dl(), reg_al(), reg_bl(), GuestAddress(kEs, reg_bp()), reg_cx(), reg_bh());
        break;
    case 0x1A:
        if (!vga) break;
        if (reg_al() == 0) {
            set_bl(BDA_Byte(BIOSMEM_DCC_INDEX));
            set_bh(0);
            // AL = 1Ah tells the program that the function exists; an AL other than 0 or 1 does
            // not get this answer.
            set_al(0x1A);
        } else if (reg_al() == 1) {
            BDA_SetByte(BIOSMEM_DCC_INDEX, reg_bl());
            set_al(0x1A);
        }
        break;
    case 0x1B:
        if (vga && reg_bx() == 0) {
            INT10_GetStateInfo(GuestAddress(kEs, reg_di()));
            set_al(0x1B);
        }
        break;
    case 0x1C:
        if (!vga) break;
        if (reg_al() == 0) set_bx(0);
        set_al(0x1C);
        break;
    case 0x4F:
        // VESA extensions belong to the VGA adapter alone.
        if (vga) INT10_VesaFunctions();
        break;
    // Listed apart so that AL survives; the default would clear it.
    case 0xFF: break;
    default: set_al(0); break;
    }
    return 0;
}
