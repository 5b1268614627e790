// Video BIOS cursor, page, character, teletype and string services.
#include <algorithm>
#include "int10_local.h"

namespace {

uint8_t ActivePage() { return BDA_Byte(BIOSMEM_CURRENT_PAGE); }

// The page a text service works on: the argument in text mode (FFh is the
// active page), always the active page in graphics modes.
uint8_t ServicePage(uint8_t page) {
    if (!INT10_IsTextMode() || page == 0xFF) return ActivePage();
    return page;
}

// The CRTC keeps 16-bit values in two neighbouring registers, high byte first: 07D0h written at
// 0Eh puts 07h in 0Eh and D0h in 0Fh.
void WriteCrtcWord(uint8_t high_index, uint16_t value) {
    const uint16_t crtc = INT10_CrtcPort();
    INT10_OutIndexed(crtc, high_index, static_cast<uint8_t>(value >> 8));
    INT10_OutIndexed(crtc, static_cast<uint8_t>(high_index + 1), static_cast<uint8_t>(value));
}

// Address of the cell (column, row) of a text page.
uint32_t CellAddress(uint8_t column, uint8_t row, uint8_t page) {
    // With 80 columns and a page size of 4096, column 3 of row 2 on page 1 is at 4096 + 6 + 320 =
    // 1146h, so the cell is at B9146h.
    const uint32_t columns = BDA_Word(BIOSMEM_NB_COLS);
    const uint32_t offset = page * static_cast<uint32_t>(BDA_Word(BIOSMEM_PAGE_SIZE)) + column * 2u +
                            ((row * columns) & 0x7FFF) * 2;
    // Within the text window: B8000h-BFFFFh, or B0000h-BFFFFh for mode 7.
    const uint32_t pstart = INT10_CurMode->pstart;
    return pstart + (offset & (pstart == 0xB8000 ? 0x7FFF : 0xFFFF));
}

// Glyphs taller than this are cut: no font has more lines, and a hostile
// character height must not turn one character into millions of pixels.
constexpr uint32_t kMaxGlyphHeight = 32;

// Draws one character in a graphics mode, pixel by pixel through INT10_PutPixel. Column and row
// count character cells, 8 pixels wide and as high as the BIOS data area says.
void DrawGlyph(uint8_t column, uint8_t row, uint8_t page, uint8_t character, uint8_t attribute) {
    const uint32_t type = INT10_CurMode->type;
    uint32_t font = INT10_GetVector(0x43);
    uint32_t code = character;
    // In these modes the font behind vector 43h serves codes 00h-7Fh and vector 1Fh the upper
    // half, counted from zero again: code 81h is glyph 1 of the second table.
    if ((type == VGAMODE_CGA2 || type == VGAMODE_CGA4 || type == VGAMODE_TANDY16) && code >= 0x80) {
        font = INT10_GetVector(0x1F);
        code -= 0x80;
    }
    const uint32_t height = BDA_Word(BIOSMEM_CHAR_HEIGHT);
    // Only the number of lines drawn is cut. Glyph stride and row position keep the full height:
    // with a height of 40, row 2 starts at y = 80 and 32 lines are drawn.
    const uint32_t lines = std::min(height, kMaxGlyphHeight);
    const uint32_t glyph = INT10_RealToLinear(font) + code * height;
    // With 256 colours bit 7 is part of the colour, so the background is plain 0. In other modes
    // it is the BIOS flag for XOR drawing and must reach the background pixels too, which then XOR
    // with 0.
    const uint8_t background = type == VGAMODE_VGA256 ? 0 : (attribute & 0x80);
    const uint32_t x0 = column * 8u;
    const uint32_t y0 = row * height;
    for (uint32_t i = 0; i < lines; i++) {
        const uint8_t bits = MEM_LoadByte(glyph + i);
        for (uint32_t b = 0; b < 8; b++) {
            // The highest bit of a glyph byte is the leftmost pixel.
            const uint8_t colour = (bits & (0x80 >> b)) ? attribute : background;
            INT10_PutPixel(static_cast<uint16_t>(x0 + b), static_cast<uint16_t>(y0 + i), page, colour);
        }
    }
}

// Writes one character at the page's stored cursor, then moves that cursor, wrapping and scrolling
// as needed. The position lives in the BIOS data area between calls, so any page can be written,
// not just the visible one.
void TeletypeOnPage(uint8_t character, uint8_t attribute, bool use_attribute, uint8_t page) {
    if (page > 7) return;
    int column = INT10_CursorColumn(page);
    int row = INT10_CursorRow(page);
    const int columns = BDA_Word(BIOSMEM_NB_COLS);
    // A row count of 0 is taken as 256, so that rows - 1 below is 255 and still fits a byte.
    const int rows = INT10_Rows() == 0 ? 256 : INT10_Rows();
    switch (character) {
    case 0x07: break;
    case 0x08:
        // Backspace stops at column 0 and erases nothing.
        if (column > 0) column--;
        break;
    case 0x09:
        // At least one blank is written: from column 5 three blanks lead to 8, from column 8 eight
        // lead to 16. The nested call moves the stored cursor, so the column is read again each
        // time, and a wrap to column 0 also ends the loop.
        do {
            TeletypeOnPage(' ', attribute, use_attribute, page);
            column = INT10_CursorColumn(page);
        } while (column % 8 != 0);
        // The nested calls have already placed the cursor; going on would put it back on the old
        // row after a wrap.
        return;
    case 0x0A:
        row++;
        column = 0;
        break;
    case 0x0D: column = 0; break;
    default:
        INT10_WriteCharAt(static_cast<uint8_t>(column), static_cast<uint8_t>(row), page, character, attribute,
                          use_attribute);
        column++;
        break;
    }
    // Wrapping follows at once after the last column is filled, so a character in column 79 of 80
    // leaves the cursor at column 0 of the next row.
    if (column >= columns) {
        column = 0;
        row++;
    }
    if (row >= rows) {
        // The new line is blank: attribute 07h in text modes, colour 0 in
        // graphics modes (07h would paint it grey).
        const uint8_t fill = INT10_IsTextMode() ? 0x07 : 0x00;
        // A count of -1 moves the whole screen up one line, and the cursor then stays on the last
        // row.
        INT10_ScrollArea(0, 0, static_cast<uint8_t>(rows - 1), static_cast<uint8_t>(columns - 1), -1, fill, page);
        row = rows - 1;
    }
    INT10_PlaceCursor(static_cast<uint8_t>(row), static_cast<uint8_t>(column), page);
}

}  // namespace

// Each of the eight pages has two bytes, column first and then row. Readers mask the page to 0-7,
// while INT10_PlaceCursor ignores a larger one.
uint8_t INT10_CursorColumn(uint8_t page) { return BDA_Byte(BIOSMEM_CURSOR_POS + (page & 7) * 2u); }
uint8_t INT10_CursorRow(uint8_t page) { return BDA_Byte(BIOSMEM_CURSOR_POS + (page & 7) * 2u + 1); }

void INT10_PlaceCursor(uint8_t row, uint8_t column, uint8_t page) {
    if (page > 7) return;
    BDA_SetByte(BIOSMEM_CURSOR_POS + page * 2u, column);
    BDA_SetByte(BIOSMEM_CURSOR_POS + page * 2u + 1, row);
    // Only the visible page drives the hardware cursor; for other pages the position is just
    // remembered.
    if (page == ActivePage()) {
        // The CRTC counts cells, not bytes, hence the halved start: with page 1 at byte 4096 and
        // 80 columns, row 2, column 3 gives 2048 + 3 + 160 = 2211.
        const uint32_t address = BDA_Word(BIOSMEM_CURRENT_START) / 2u + column +
                                 row * static_cast<uint32_t>(BDA_Word(BIOSMEM_NB_COLS));
        WriteCrtcWord(0x0E, static_cast<uint16_t>(address));
    }
}

void INT10_SetActivePage(uint8_t page) {
    if (page > 7) return;
    const uint16_t offset = static_cast<uint16_t>(BDA_Word(BIOSMEM_PAGE_SIZE) * page);
    BDA_SetWord(BIOSMEM_CURRENT_START, offset);
    // Up to mode 7 the display start counts two-byte cells: page 2 with a page size of 4096 starts
    // at byte 8192, written as 4096. Higher modes take the byte offset itself.
    const uint16_t start = INT10_CurMode->mode <= 7 ? offset / 2 : offset;
    WriteCrtcWord(0x0C, start);
    BDA_SetByte(BIOSMEM_CURRENT_PAGE, page);
    // Must come after the new start and page are stored: INT10_PlaceCursor compares with the
    // active page and computes from the start. It moves the hardware cursor to the position
    // remembered for this page.
    INT10_PlaceCursor(INT10_CursorRow(page), INT10_CursorColumn(page), page);
}

void INT10_SetCursorShape(uint8_t start, uint8_t end) {
    // Stored before any scaling, so function 03h returns what the program asked for.
    BDA_SetWord(BIOSMEM_CURSOR_TYPE, static_cast<uint16_t>(start << 8 | end));
    const uint8_t control = BDA_Byte(BIOSMEM_VIDEO_CTL);
    // Bit 3 set sends the program's values to the CRTC untouched.
    if (!(control & 0x08)) {
        // This pattern asks for a hidden cursor; a start line of 30 with an end line of 0 shows
        // none.
        if ((start & 0x60) == 0x20) {
            start = 0x1E;
            end = 0;
        } else if (!(control & 0x01) && INT10_CurMode->mode < 4 && !(start & 0xE0) && !(end & 0xE0)) {
            const int m = static_cast<int>(BDA_Word(BIOSMEM_CHAR_HEIGHT)) - 1;
            int s = start, e = end;
            if (e < s) {
                if (e != 0) {
                    s = e;
                    e = m;
                }
            } else if (e < 4) {
                // unchanged
            } else if (e <= s + 2) {
                s = m - (e - s);
                e = m;
                // Taller characters keep one free line below an underline cursor.
                if (m > 12) {
                    s--;
                    e--;
                }
            } else {
                e = m;
                if (s > 2) s = (m + 1) / 2;
            }
            start = static_cast<uint8_t>(s);
            end = static_cast<uint8_t>(e);
        }
    }
    const uint16_t crtc = INT10_CrtcPort();
    INT10_OutIndexed(crtc, 0x0A, start);
    INT10_OutIndexed(crtc, 0x0B, end);
}

void INT10_ReadCharAttr(uint16_t* result, uint8_t page) {
    page = ServicePage(page);
    // Leaves *result untouched, so the caller must preset it.
    if (page > 7) return;
    *result = MEM_LoadWord(CellAddress(INT10_CursorColumn(page), INT10_CursorRow(page), page));
}

void INT10_WriteCharAt(uint8_t column, uint8_t row, uint8_t page, uint8_t character, uint8_t attribute,
                       bool use_attribute) {
    page = ServicePage(page);
    if (page > 7) return;
    if (INT10_IsTextMode()) {
        const uint32_t address = CellAddress(column, row, page);
        MEM_StoreByte(address, character);
        // Without use_attribute the cell keeps its old colours. Graphics modes have no stored
        // attribute, so the flag plays no part there.
        if (use_attribute) MEM_StoreByte(address + 1, attribute);
        return;
    }
    DrawGlyph(column, row, page, character, attribute);
}

// The cursor does not move and nothing scrolls. A run goes on in the next row: five characters
// from column 78 of 80 fill 78 and 79, then 0 to 2 below.
void INT10_WriteCharRepeat(uint8_t character, uint8_t attribute, uint8_t page, uint16_t count, bool use_attribute) {
    page = ServicePage(page);
    if (page > 7) return;
    uint32_t column = INT10_CursorColumn(page);
    uint32_t row = INT10_CursorRow(page);
    const uint32_t columns = BDA_Word(BIOSMEM_NB_COLS);
    for (uint32_t i = 0; i < count; i++) {
        INT10_WriteCharAt(static_cast<uint8_t>(column), static_cast<uint8_t>(row), page, character, attribute,
                          use_attribute);
        if (++column >= columns) {
            column = 0;
            row++;
        }
    }
}

void INT10_TeletypeAttr(uint8_t character, uint8_t attribute, bool use_attribute) {
    TeletypeOnPage(character, attribute, use_attribute, ActivePage());
}

void INT10_TtyPutChar(uint8_t character, uint8_t attribute) {
    // In text modes the attribute already on the screen stays; in graphics modes the argument is
    // the colour.
    INT10_TeletypeAttr(character, attribute, !INT10_IsTextMode());
}

void INT10_WriteString(uint8_t row, uint8_t column, uint8_t flags, uint8_t attribute, uint32_t address,
                       uint16_t count, uint8_t page) {
    page = ServicePage(page);
    if (page > 7) return;
    // Saved before the cursor is placed, because TeletypeOnPage moves it with each character.
    const uint8_t saved_row = INT10_CursorRow(page);
    const uint8_t saved_column = INT10_CursorColumn(page);
    // Row FFh means start at the current cursor; the column is then ignored.
    if (row != 0xFF) INT10_PlaceCursor(row, column, page);
    for (uint32_t i = 0; i < count; i++) {
        const uint8_t character = MEM_LoadByte(address++);
        uint8_t colour = attribute;
        // With bit 1 of the flags the string holds character and attribute pairs. The count is of
        // characters, so 3 of them read 6 bytes.
        if (flags & 2) colour = MEM_LoadByte(address++);
        TeletypeOnPage(character, colour, true, page);
    }
    // Bit 0 of the flags leaves the cursor after the string. Otherwise it returns to the saved
    // position, even if the string scrolled the screen.
    if (!(flags & 1)) INT10_PlaceCursor(saved_row, saved_column, page);
}
