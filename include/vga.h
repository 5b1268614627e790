// The display adapter: a VGA with S3-style extension registers, its 2 MB of
// video memory behind the video page handlers, mode determination, frame
// timing and scan-line drawing. The whole adapter state lives in VGA_State;
// the video BIOS and the mouse driver reach the registers through the I/O
// port tables (as guest IN and OUT do) and video memory through guest memory.
// Everything runs on the emulation thread.
#pragma once
#include <cstddef>
#include <cstdint>

class Section;

// Draw mode of the adapter (also the mode type of the video BIOS tables).
enum VGA_Mode : uint32_t {
    VGAMODE_TEXT = 0,       // VGA text
    VGAMODE_HERC_GFX = 1,   // Hercules graphics
    VGAMODE_HERC_TEXT = 2,  // Hercules text
    VGAMODE_CGA2 = 3,       // CGA 2-colour graphics
    VGAMODE_CGA4 = 4,       // CGA 4-colour graphics
    VGAMODE_EGA16 = 5,      // 16-colour planar graphics
    VGAMODE_VGA256 = 6,     // 256-colour graphics (chain-4 or unchained)
    VGAMODE_LIN8 = 7,       // S3 8 bpp banked/linear graphics (VESA modes)
    VGAMODE_8 = 8,          // value without a drawer; never produced
    VGAMODE_TANDY2 = 9,     // Tandy 2-colour graphics
    VGAMODE_TANDY4 = 10,    // Tandy 4-colour graphics
    VGAMODE_TANDY16 = 11,   // Tandy 16-colour graphics
    VGAMODE_CGA_TEXT = 12,  // CGA/Tandy text
    VGAMODE_NONE = 13,      // no display (start-up value)
};

// ---- Video memory layout (offsets into VGA_State.memory) ----
constexpr uint32_t VGA_MEMORY_SIZE = 2 * 1024 * 1024;
constexpr uint32_t VGA_MEMORY_MASK = VGA_MEMORY_SIZE - 1;
// Main store: chained layouts as plain bytes, planar layouts as 64 K groups
// of 4 plane bytes (plane p of plane address a at a * 4 + p).
constexpr uint32_t VGA_PLANAR_SIZE = 256 * 1024;
constexpr uint32_t VGA_PLANE_ADDRESS_MASK = 0xFFFF;
// Mirror of the main store, written by the unchained 256-colour path.
constexpr uint32_t VGA_MIRROR_OFFSET = 256 * 1024;
// 16-colour pixel copy: 8 bytes (one colour each) per plane address ...
constexpr uint32_t VGA_PIXELS_OFFSET = 512 * 1024;
// ... and its second copy, so a line drawn past the end wraps to its start.
constexpr uint32_t VGA_PIXELS2_OFFSET = 1024 * 1024;
constexpr uint32_t VGA_PIXELS_SIZE = 512 * 1024;
// The memory of the non-VGA adapters: 128 KB on Tandy (pages 80h-9Fh), 64 KB
// on Hercules (two pages of 32 KB at B0000h and B8000h), 16 KB on CGA (seen
// twice in the window at B8000h).
constexpr uint32_t VGA_TANDY_SIZE = 128 * 1024;
constexpr uint32_t VGA_HERCULES_SIZE = 64 * 1024;
constexpr uint32_t VGA_HERCULES_PAGE = 32 * 1024;
constexpr uint32_t VGA_CGA_SIZE = 16 * 1024;
constexpr uint32_t VGA_TANDY_PAGE = 16 * 1024;

// Size of the font plane (plane 2 kept apart: glyph line l of code c of font
// block b at block offset + c * 32 + l).
constexpr uint32_t VGA_FONT_PLANE_SIZE = 65536;

// Widest line any register setting can ask for, in pixels (the 2-colour
// CGA layout at 256 characters of 16 pixels).
constexpr uint32_t VGA_MAX_LINE_WIDTH = 4096;

struct VGA_DrawState {
    uint32_t width, height;   // output size last handed to the render stage
    uint32_t blocks;          // units per scan line the drawer converts
    uint32_t panning;         // pixel panning of the line being drawn
    uint32_t address;         // video memory address of the current row or line
    uint32_t addressAdd;      // row advance, added after each character row
    uint32_t linesPerRow;     // scan lines per character row
    uint32_t lineInRow;       // scan line within the current character row
    uint32_t linesTotal;      // visible lines per frame
    uint32_t linesLeft;       // lines still to draw in this frame
    uint32_t vertDoubling;    // divisor: line compare value to output lines
    uint32_t splitLine;       // linesLeft value at which the split screen starts
    uint32_t framePeriod;     // microseconds
    uint32_t retraceOffset;   // microseconds from frame start to retrace start
    uint8_t charHeight;       // scan lines per character (CRTC 09h)
    uint32_t dblw, dblh;      // doubling last handed to the render stage
    double aspect;            // and the aspect ratio
    // Where this frame's memory lies, set by the frame event for the machine:
    // text cells at memoryBase + (address & textMask); the CGA-style banks
    // of 8 KB at memoryBase + (line in row & bankLines) x 8 KB, the offset
    // kept to bankOffsetMask.
    uint32_t memoryBase;
    uint32_t textMask;
    uint32_t bankLines;
    uint32_t bankOffsetMask;
};

struct VGA_SeqRegs {
    uint8_t index;
    uint8_t reset;               // 00h
    uint8_t clockingMode;        // 01h
    uint8_t mapMask;             // 02h
    uint8_t characterMapSelect;  // 03h
    uint8_t memoryMode;          // 04h
};

struct VGA_AttrRegs {
    uint8_t palette[16];     // effective DAC index of each palette entry
    uint8_t paletteRaw[16];  // the value written to each entry, from which palette[] is derived
    uint8_t modeControl;          // 10h
    uint8_t horizontalPelPanning; // 13h
    uint8_t overscanColour;       // 11h
    uint8_t colourPlaneEnable;    // 12h
    uint8_t colourSelect;         // 14h
    uint8_t index;                // bits 0-4 of the last index write
    uint8_t paletteAccess;        // bit 5 of the last index write
};

struct VGA_CrtcRegs {
    uint8_t reg[25];  // 00h-18h as written
    uint8_t index;
    bool writeProtect;  // 11h bit 7
};

struct VGA_GfxRegs {
    uint8_t index;  // bits 0-3
    uint8_t setReset, enableSetReset, colourCompare, dataRotate, readMapSelect;  // 00h-04h
    uint8_t mode, miscellaneous, colourDontCare, bitMask;                        // 05h-08h
};

struct VGA_DacEntry {
    uint8_t red, green, blue;  // 6-bit components
};

struct VGA_DacRegs {
    uint8_t pelMask;     // 3C6h, stored only
    uint8_t component;   // 0 red, 1 green, 2 blue
    bool writeState;     // true after a write-index write
    uint8_t writeIndex, readIndex;
    VGA_DacEntry rgb[256];
};

// Dot clock entry, register encoding: 14318 kHz * (m + 2) / ((n + 2) << r).
struct VGA_ClockEntry {
    uint8_t r, n, m;
};

struct VGA_S3Regs {
    uint8_t bank;  // 64 KB bank of the window, bits 0-5
    uint8_t reg38, reg39, reg31, reg35High, reg43, reg58, reg51High, reg55, reg5D, reg5E;
    uint16_t linearWindow;  // linear frame-buffer address bits 31-16
    uint8_t reg67;          // extended mode (pixel format)
    VGA_ClockEntry clock[4];
    VGA_ClockEntry mclk;    // stored only
    uint8_t seq08;          // 06h unlocks the sequencer extension registers
    uint8_t seq15;          // bit 4 halves the dot clock
};

// The 6845's timing registers as written (R0, R1, R4, R6, R5, R7, R9). R0, R4
// and R9 hold the total minus one.
struct VGA_Crtc6845 {
    uint8_t horizontalTotal, horizontalDisplayed, verticalTotal, verticalDisplayed;
    uint8_t verticalTotalAdjust, verticalSyncPosition, maxScanLine;
};

// The Tandy video array (index 3DAh, data 3DEh) and page register (3DFh).
struct VGA_TandyRegs {
    uint8_t index;         // 3DAh write, bits 0-4
    uint8_t paletteMask;   // 01h: pixel values are masked before the palette
    uint8_t border;        // 02h: stored only (no border is drawn)
    uint8_t modeControl;   // 03h: bit 3 640x200 4 colours, bit 4 16 colours
    uint8_t palette[16];   // 10h-1Fh: colour (0-15) of each pixel value
    uint8_t pageRegister;  // 3DFh as written
};

// How the monochrome adapter shows one attribute byte in Hercules text: the
// colours of lit and unlit dots, underline FFh for an underlined character,
// and the VGA_BlinkMask entry it takes (1 for a blinking character).
struct VGA_MonoAttr {
    uint32_t foreground, background;  // colour in all 4 pixels
    uint8_t underline;
    uint8_t blink;
};

// Lookup tables, built once by VGA_Init. A pixel word holds 4 one-byte pixels
// in memory order, leftmost first; a plane word holds the 4 plane bytes,
// plane 0 first in memory. Both are stored and loaded with memcpy, so the
// byte order in memory is the same on every host.
struct VGA_Tables {
    uint32_t byteReplicate[256];    // the byte in all 4 bytes
    uint32_t nibbleToMask[16];      // plane byte p = FFh where bit p is set
    uint32_t expand1bpp[16];        // 4 pixels, leftmost from bit 3, value 0 or 1
    uint32_t expand2bpp[256];       // 4 pixels of 2 bits, leftmost from bits 7-6
    uint32_t fontMask[16];          // pixel byte FFh where the bit is set, leftmost from bit 3
    uint32_t textForeground[16];    // colour i in all 4 pixels
    uint32_t textBackground[16];    // entries 8-15 hold colours 0-7 while blinking
    uint32_t planarToPixel[4][16];  // plane p, nibble j: bit p in each pixel whose nibble bit is set
    // Hercules text by attribute byte: [0] with blinking off (bit 7 brightens
    // a reverse-video background), [1] with blinking on.
    VGA_MonoAttr monoAttr[2][256];
};

struct VgaState {
    // core
    VGA_Mode mode;
    uint8_t miscOutput;
    bool recalcPending;
    // drawing
    VGA_DrawState draw;
    // fonts
    uint8_t fontPlane[VGA_FONT_PLANE_SIZE];
    // text
    uint8_t cursorStart, cursorEnd;
    uint8_t frameCounter;
    bool cursorEnabled;
    // start address
    uint32_t displayStart;   // CRTC 0Ch/0Dh, S3 bits 16-20
    uint32_t latchedStart;   // latched at retrace start, used by the next frame
    bool inRetrace;
    uint32_t offset;         // row offset, 10 bits
    uint32_t cursorAddress;  // CRTC 0Eh/0Fh
    uint32_t lineCompare;    // split-screen line, 11 bits
    // memory
    bool chain4;
    // panning
    uint8_t pelPanning;
    uint8_t presetRowScan;
    // write path (decoded graphics-controller settings)
    uint8_t readMode, writeMode, readMapSelect, colourDontCare, colourCompare, dataRotate, rasterOp;
    uint32_t fullBitMask, fullMapMask, fullNotMapMask, fullSetReset;
    uint32_t fullNotEnableSetReset, fullEnableSetReset, fullEnableAndSetReset;
    // register files
    bool attrFlipFlop;
    VGA_SeqRegs seq;
    VGA_AttrRegs attr;
    VGA_CrtcRegs crtc;
    VGA_GfxRegs gfx;
    VGA_DacRegs dac;
    uint32_t latch;  // the four plane bytes of the last planar read
    VGA_S3Regs s3;
    // 6845-style registers of the Hercules, CGA and Tandy machines (the 6845
    // keeps its register file in crtc.reg and crtc.index)
    uint8_t herculesControl, cgaModeControl;
    // 16 KB units: tandyCrtPage is the page the CPU sees at B8000h (3DFh
    // bits 3-5), tandyDisplayPage the page the CRT shows (bits 0-2).
    uint8_t tandyCrtPage, tandyDisplayPage;
    VGA_Crtc6845 crtc6845;
    uint8_t herculesConfig;   // 3BFh: bit 0 allows graphics, bit 1 the second page
    uint8_t cgaColourSelect;  // 3D9h
    VGA_TandyRegs tandy;
    // Font plane offsets of the two character maps (sequencer 03h): [1] for
    // attribute bit 3 set (map A), [0] for it clear (map B).
    uint32_t charMapOffset[2];
    // video memory (layout above)
    alignas(64) uint8_t memory[VGA_MEMORY_SIZE];
    VGA_Tables tables;
};

extern VgaState VGA_State;

// Replaces the bits of field selected by mask with those of bits.
inline void VGA_SetBits(uint32_t& field, uint32_t mask, uint32_t bits) { field = (field & ~mask) | (bits & mask); }

// Plain memory behind the pages of A0000h-BFFFFh outside the active window.
constexpr uint32_t VGA_RAM_BLOCK_SIZE = 128 * 1024;
extern uint8_t VGA_RamBlock[VGA_RAM_BLOCK_SIZE];
// First page of the window the map handler serves (A0h, B0h or B8h).
extern uint32_t VGA_WindowBasePage;
// Text blink masks: [0] for attribute bit 7 clear (always all ones), [1] for
// bit 7 set (all ones or all zeros, rewritten every text frame).
extern uint32_t VGA_BlinkMask[2];

// ---- Start-up (register files: video/vga.cpp and friends) ----
// Init function of section "cpu"; the section is not read (null is fine).
void VGA_Init(Section* section);
void VGA_MiscPortsInit();
void VGADAC_Setup();
void VGA_SetupGfx();
void VGA_SetupSeq();
void VGAATTR_Setup();
// Programs dot clock slot (0-3) to the nearest frequency for kHz and
// schedules a timing recalculation.
void VGA_ProgramClock(uint32_t slot, uint32_t khz);
// The frequency of a dot clock slot in kHz, as the timing reads it.
uint32_t VGA_ClockKhz(uint32_t slot);

// Offset of font block 0-7 in the font plane.
uint32_t VGA_FontBlockOffset(uint32_t block);

// ---- Hercules, CGA and Tandy register side ----
// Port set-up of the machine's adapter (called by VGA_MiscPortsInit).
void VGAHERC_Setup();
void VGACGA_Setup();
void VGATANDY_Setup();
// The 6845 index and data ports at base (3B4h or 3D4h) and base + 1.
void VGA6845_Setup(uint32_t base);
void VGA6845_WriteIndex(uint32_t port, uint32_t value, uint32_t width);
void VGA6845_WriteData(uint32_t port, uint32_t value, uint32_t width);
uint32_t VGA6845_ReadData(uint32_t port, uint32_t width);
// The light pen latch ports (the adapters' set and clear ports).
void VGA6845_LightPenWrite(uint32_t port, uint32_t value, uint32_t width);
// The raw timing of the 6845 registers and the mode control.
struct VGA_RawTiming {
    uint32_t charClock;  // Hz
    uint32_t htotal, hdisplay, vtotal, vdisplay, vretrace;
};
VGA_RawTiming VGA6845_Timing();
// Status bits of 3DAh (3BAh on Hercules) from the position in the frame.
uint8_t VGA6845_Status();
// Copies 256 glyphs of height lines (one byte per line) into font block 0:
// the character generator of the Hercules, CGA and Tandy adapters.
void VGA_LoadCharacterGenerator(const uint8_t* glyphs, uint32_t height);
// Hercules mode control (3B8h) and configuration switch (3BFh).
void VGAHERC_ModeControlWrite(uint32_t port, uint32_t value, uint32_t width);
void VGAHERC_ConfigWrite(uint32_t port, uint32_t value, uint32_t width);
// CGA and Tandy mode control (3D8h) and colour select (3D9h).
void VGACGA_ModeControlWrite(uint32_t port, uint32_t value, uint32_t width);
void VGACGA_ColourSelectWrite(uint32_t port, uint32_t value, uint32_t width);
// Picks the draw mode from the mode control (and the Tandy video array).
void VGACGA_ModeFromRegisters();
// Attribute entries 0-15 from the mode, the colour select and, on Tandy,
// the video array's palette and mask.
void VGACGA_UpdatePalette();
// The Tandy draw mode for the current registers.
VGA_Mode VGATANDY_Mode();
void VGATANDY_IndexWrite(uint32_t port, uint32_t value, uint32_t width);  // 3DAh
void VGATANDY_DataWrite(uint32_t port, uint32_t value, uint32_t width);   // 3DEh
void VGATANDY_PageWrite(uint32_t port, uint32_t value, uint32_t width);   // 3DFh
// The moment the current frame began, in the emulated microseconds of
// PIT_EmulatedMicros (set by VGADRAW_FrameEvent).
extern uint64_t VGA_FrameStartUs;

// ---- Palette operations of the video BIOS ----
// Derives the effective DAC index of attribute entry (0-15) from value and
// passes it to VGADAC_UpdateAttrColour.
void VGAATTR_SetPaletteEntry(uint8_t entry, uint8_t value);
// Stores the DAC index of an attribute entry; outside the 256-colour modes
// the render palette entry takes that DAC entry's colour.
void VGADAC_UpdateAttrColour(uint8_t entry, uint8_t dac_index);
// Stores a DAC entry (6-bit components); outside the 256-colour modes every
// attribute entry using it gets the colour in the render palette.
void VGADAC_LoadEntry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);

// ---- Port handlers (byte access; the registry splits wider ones) ----
uint32_t VGAATTR_PortRead(uint32_t port, uint32_t width);             // 3C1h
void VGAATTR_PortWrite(uint32_t port, uint32_t value, uint32_t width);  // 3C0h
uint32_t VGA_MiscOutputRead(uint32_t port, uint32_t width);            // 3CCh
void VGA_MiscOutputWrite(uint32_t port, uint32_t value, uint32_t width);  // 3C2h
uint32_t VGA_SeqIndexRead(uint32_t port, uint32_t width);              // 3C4h
void VGA_SeqIndexWrite(uint32_t port, uint32_t value, uint32_t width);
uint32_t VGA_SeqDataRead(uint32_t port, uint32_t width);               // 3C5h
void VGA_SeqDataWrite(uint32_t port, uint32_t value, uint32_t width);
uint32_t VGADAC_MaskRead(uint32_t port, uint32_t width);               // 3C6h
void VGADAC_MaskWrite(uint32_t port, uint32_t value, uint32_t width);
uint32_t VGADAC_StateRead(uint32_t port, uint32_t width);              // 3C7h
void VGADAC_ReadIndexWrite(uint32_t port, uint32_t value, uint32_t width);
void VGADAC_WriteIndexWrite(uint32_t port, uint32_t value, uint32_t width);  // 3C8h
uint32_t VGADAC_DataRead(uint32_t port, uint32_t width);               // 3C9h
void VGADAC_DataWrite(uint32_t port, uint32_t value, uint32_t width);
uint32_t VGA_GfxIndexRead(uint32_t port, uint32_t width);              // 3CEh
void VGA_GfxIndexWrite(uint32_t port, uint32_t value, uint32_t width);
uint32_t VGA_GfxDataRead(uint32_t port, uint32_t width);               // 3CFh
void VGA_GfxDataWrite(uint32_t port, uint32_t value, uint32_t width);
uint32_t VGA_CRTC_ReadIndex(uint32_t port, uint32_t width);            // 3D4h / 3B4h
void VGA_CRTC_WriteIndex(uint32_t port, uint32_t value, uint32_t width);
uint32_t VGA_CRTC_ReadData(uint32_t port, uint32_t width);             // 3D5h / 3B5h
void VGA_CRTC_WriteData(uint32_t port, uint32_t value, uint32_t width);
uint32_t VGA_InputStatusRead(uint32_t port, uint32_t width);           // 3DAh / 3BAh

// ---- Video memory (video/vga_memory.cpp) ----
// Latched planar read of plane address 0-FFFFh (read modes 0 and 1).
uint8_t VGA_LatchRead(uint32_t address);
// Planar 16-colour write (write modes 0-3), keeping the pixel copies current.
void VGA_PlanarWrite(uint32_t address, uint8_t value);
// Unchained 256-colour write (write modes 0-3), keeping the mirror current.
void VGA_UnchainedWrite(uint32_t address, uint8_t value);
// Installs the video page handlers for the machine, the mode and the
// graphics miscellaneous register, then clears the translation cache.
void VGA_MapWindow();
// Moves the linear frame-buffer window to s3.linearWindow, 100 us later.
void VGA_ScheduleLfbRemap();
void VGA_LfbRemapEvent(uint32_t value);
// Zeroes the 2 MB of video memory.
void VGA_ClearMemory();

// ---- Mode determination and frame timing (video/vga_timing.cpp) ----
void VGA_ModeFromRegisters();
// The only setter of VGA_State.mode after start-up.
void VGA_SwitchMode(VGA_Mode mode);
// Schedules VGA_RecalcTiming 50 ms later (requests until then are absorbed).
void VGA_ScheduleRecalc();
void VGA_RecalcTiming(uint32_t value);
void VGADRAW_FrameEvent(uint32_t value);
void VGADRAW_LatchStartEvent(uint32_t value);
// Recomputes draw.addressAdd for the current mode.
void VGADRAW_SetRowAdvance();
// Where the frame's memory lies on this machine (draw.memoryBase and the
// masks): the displayed page of the Hercules and Tandy adapters, and the
// memory each adapter's addresses wrap in. Run by every frame event.
void VGADRAW_SetFrameMemory();

// ---- Scan-line drawing (video/vga_draw.cpp) ----
// One scan line of 8-bit pixels for (address, panning, line in row). The
// result stays readable for VGA_MAX_LINE_WIDTH bytes.
typedef const uint8_t* (*VGA_LineDrawer)(uint32_t address, uint32_t panning, uint32_t line_in_row);
extern VGA_LineDrawer VGA_CurrentDrawer;

// Draws every remaining line of the frame, then RENDER_FinishFrame.
void VGADRAW_RenderLines();
// Attribute mode control bit 3 and text background entries 8-15.
void VGADRAW_SetBlink(bool enable);

const uint8_t* VGADRAW_Line1bpp(uint32_t address, uint32_t panning, uint32_t line_in_row);
const uint8_t* VGADRAW_Line2bpp(uint32_t address, uint32_t panning, uint32_t line_in_row);
const uint8_t* VGADRAW_LineTandy16(uint32_t address, uint32_t panning, uint32_t line_in_row);
// Tandy 640x200 in 4 colours: byte pairs, the even byte bit 0 and the odd
// byte bit 1 of 8 pixels.
const uint8_t* VGADRAW_LineTandy4(uint32_t address, uint32_t panning, uint32_t line_in_row);
const uint8_t* VGADRAW_LineEGA16(uint32_t address, uint32_t panning, uint32_t line_in_row);
const uint8_t* VGADRAW_LineVGA256(uint32_t address, uint32_t panning, uint32_t line_in_row);
const uint8_t* VGADRAW_TextLine(uint32_t address, uint32_t panning, uint32_t line_in_row);
// VGA text with 9-dot characters (sequencer 01h bit 0 clear): cells of 9
// pixels.
const uint8_t* VGADRAW_TextLine9(uint32_t address, uint32_t panning, uint32_t line_in_row);
// Hercules text: the cells of VGADRAW_TextLine with the attribute decoded
// as the monochrome adapter does (VGA_Tables::monoAttr); the underline is
// lit on scan line VGA_MONO_UNDERLINE_LINE of the character row, the last
// but one of the BIOS's 14-line cells.
constexpr uint32_t VGA_MONO_UNDERLINE_LINE = 12;
const uint8_t* VGADRAW_HercTextLine(uint32_t address, uint32_t panning, uint32_t line_in_row);
