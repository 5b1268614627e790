// The video BIOS: INT 10h services, the mode tables and the ROM image at
// C000:0000. Every service reaches the adapter through the I/O handler tables,
// as guest OUT and IN would, and video memory through guest memory accesses.
#pragma once
#include <cstdint>

class Section;

// One mode of the video BIOS mode tables (16 unsigned 32-bit fields).
struct VideoModeEntry {
    uint32_t mode;      // mode number; FFFFh ends a table
    uint32_t type;      // VGA_Mode value of the adapter
    uint32_t swidth, sheight;  // screen size in pixels
    uint32_t twidth, theight;  // text columns and rows
    uint32_t cwidth, cheight;  // character cell
    uint32_t ptotal;    // number of pages
    uint32_t pstart;    // linear address of page 0
    uint32_t plength;   // page length in bytes
    uint32_t htotal, vtotal;   // horizontal total (characters), vertical total (lines); 6845 rows on CGA/Tandy
    uint32_t hdispend, vdispend;
    uint32_t special;   // bit 0: halve the dot clock; bit 1: double scan
};

// Mode tables; each ends with an entry whose mode is FFFFh.
extern const VideoModeEntry VideoModeTable_VGA[];
extern const VideoModeEntry VideoModeTable_CGATandy[];
extern const VideoModeEntry VideoModeEntry_Hercules;

// The entry of the current mode (read by the mouse driver).
extern const VideoModeEntry* INT10_CurMode;

// Palettes, 6-bit components {red, green, blue}.
extern const uint8_t (&Palette_CGA16)[16][3];
extern const uint8_t (&Palette_EGA64)[64][3];
extern const uint8_t (&Palette_EGAText64)[64][3];
extern const uint8_t (&Palette_VGA256)[256][3];

// Fonts: code page 437, one byte per glyph line, leftmost pixel in bit 7.
extern const uint8_t INT10_Font8[256 * 8];
extern const uint8_t INT10_Font14[256 * 14];
extern const uint8_t INT10_Font16[256 * 16];

// Far pointers are segment << 16 | offset.
struct Int10RomData {
    uint32_t font_8_first;
    uint32_t font_8_second;
    uint32_t font_14;
    uint32_t font_16;
    uint32_t static_state;
    uint32_t vesa_oem_string;
    uint32_t vesa_modes;
    uint32_t pmode_interface;
    uint16_t pmode_interface_size;
    uint16_t used;  // ROM fill counter, starts at 3
};
extern Int10RomData INT10_RomData;

// Start-up: init function of section "bios", after the BIOS set-up.
void INT10_Init(Section* section);
// The INT 10h callback handler; returns 0 (continue).
uint32_t INT10_Handler();

// Start-up steps.
void INT10_InitVgaPorts();
void INT10_SetupTandyBios();
void INT10_InitBiosData();
void INT10_SetupRomFonts();

// Text services (rows, columns, pages and characters are 8-bit values; page
// FFh is the active page).
void INT10_SetActivePage(uint8_t page);
void INT10_SetCursorShape(uint8_t start, uint8_t end);
void INT10_PlaceCursor(uint8_t row, uint8_t column, uint8_t page);
void INT10_ReadCharAttr(uint16_t* result, uint8_t page);
void INT10_WriteCharAt(uint8_t column, uint8_t row, uint8_t page, uint8_t character, uint8_t attribute,
                       bool use_attribute);
void INT10_WriteCharRepeat(uint8_t character, uint8_t attribute, uint8_t page, uint16_t count,
                           bool use_attribute);
void INT10_TeletypeAttr(uint8_t character, uint8_t attribute, bool use_attribute);
void INT10_TtyPutChar(uint8_t character, uint8_t attribute);
// address is the linear guest address of the string (ES:BP for AH=13h).
void INT10_WriteString(uint8_t row, uint8_t column, uint8_t flags, uint8_t attribute, uint32_t address,
                       uint16_t count, uint8_t page);

// Cursor position of a page (0-7) from the BIOS data area.
uint8_t INT10_CursorColumn(uint8_t page);
uint8_t INT10_CursorRow(uint8_t page);

// Mode set. Below 100h, bit 7 of the mode number keeps video memory.
// False for a mode the machine's tables do not hold (nothing changes then).
bool INT10_EnterMode(uint16_t mode);
bool INT10_SetModeNonVga(uint16_t mode, bool clear);
void INT10_FinishModeSet(bool clear);
bool INT10_SelectMode(const VideoModeEntry* table, uint16_t mode);

// Scroll: lines < 0 scrolls up, > 0 down, 0 clears. Counts of -255..255.
void INT10_ScrollArea(uint8_t top, uint8_t left, uint8_t bottom, uint8_t right, int16_t lines,
                      uint8_t attribute, uint8_t page);
// Pixels: colour bit 7 means XOR (except in the 256-colour type).
void INT10_PutPixel(uint16_t x, uint16_t y, uint8_t page, uint8_t colour);
void INT10_GetPixel(uint16_t x, uint16_t y, uint8_t page, uint8_t* colour);

// Fonts: copies count glyphs of height bytes from the guest address into font
// block block of the font plane, starting at character first.
void INT10_LoadFont(uint32_t address, bool recalc, uint16_t count, uint16_t first, uint8_t block,
                    uint8_t height);
// AH=1Bh: 64 bytes of state information at the linear guest address.
void INT10_GetStateInfo(uint32_t address);

// Palette and DAC services (AH=10h, AH=0Bh); addresses are linear guest
// addresses of the caller's tables (ES:DX).
void INT10_SetSinglePaletteReg(uint8_t reg, uint8_t value);
void INT10_SetOverscanColor(uint8_t value);
void INT10_SetAllPaletteRegs(uint32_t address);
void INT10_ToggleBlinking(uint8_t state);
void INT10_GetSinglePaletteReg(uint8_t reg, uint8_t* value);
void INT10_GetOverscanColor(uint8_t* value);
void INT10_GetAllPaletteRegs(uint32_t address);
void INT10_SetDacRegister(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);
void INT10_GetDacRegister(uint8_t index, uint8_t* red, uint8_t* green, uint8_t* blue);
void INT10_SetDacBlock(uint16_t index, uint16_t count, uint32_t address);
void INT10_GetDacBlock(uint16_t index, uint16_t count, uint32_t address);
void INT10_SelectDacPage(uint8_t function, uint8_t page);
void INT10_SetPelMask(uint8_t mask);
uint8_t INT10_GetPelMask();
void INT10_SetBackgroundColor(uint8_t colour);
void INT10_SetCgaPalette(uint8_t palette);

// VESA BIOS extensions (AH=4Fh). Each service returns 0 for success and 1
// for failure; buffers are segment:offset, the offset wrapping in the segment.
void VESA_Setup();
uint8_t VESA_GetControllerInfo(uint16_t segment, uint16_t offset);
uint8_t VESA_GetModeInfo(uint16_t mode, uint16_t segment, uint16_t offset);
uint8_t VESA_SetMode(uint16_t mode);
uint8_t VESA_GetCurrentMode(uint16_t* mode);
uint8_t VESA_SetWindow(uint8_t window, uint16_t position);
uint8_t VESA_GetWindow(uint8_t window, uint16_t* position);
uint8_t VESA_ScanLineLength(uint8_t subfunction, uint16_t* bx, uint16_t* cx, uint16_t* dx);
uint8_t VESA_SetDisplayStart(uint16_t x, uint16_t y);
uint8_t VESA_GetDisplayStart(uint16_t* x, uint16_t* y);
// address: linear guest address of the {blue, green, red, spare} entries.
uint8_t VESA_SetPaletteData(uint32_t address, uint16_t first, uint16_t count);
uint8_t VESA_GetPaletteData(uint32_t address, uint16_t first, uint16_t count);
