// The line drawers: text cells with blink and cursor, the CGA banks, and
// the frame's line walk.
#include "vga_test_util.h"

using namespace vgatest;

namespace {

std::vector<uint8_t> Cell(const uint8_t* line, uint32_t cell) { return {line + cell * 8, line + cell * 8 + 8}; }

void BootText() {
    Boot();
    SetMode(kMode03);
    RunMs(60);
    ASSERT_EQ(VGA_State.draw.blocks, 80u);
    RENDER_LineBuffer = RENDER_State.lineCache[0];
}

}  // namespace

TEST(VgaDraw, TextCellsBlinkAndCursor) {
    BootText();
    VGA_State.fontPlane[0x41 * 32 + 0] = 0x81;
    VGA_State.fontPlane[0x41 * 32 + 3] = 0xF0;
    VGA_State.memory[0] = 0x41;
    VGA_State.memory[1] = 0x1F;
    VGA_State.memory[2] = 0x41;
    VGA_State.memory[3] = 0x9A;
    using Px = std::vector<uint8_t>;
    EXPECT_EQ(Cell(VGADRAW_TextLine(0, 0, 0), 0), (Px{15, 1, 1, 1, 1, 1, 1, 15}));
    EXPECT_EQ(Cell(VGADRAW_TextLine(0, 0, 3), 0), (Px{15, 15, 15, 15, 1, 1, 1, 1}));

    struct Case {
        bool blink;
        uint8_t frame;
        std::vector<uint8_t> pixels;  // cell 1, line 0, attribute 9Ah
    } cases[] = {
        {false, 0x00, {10, 9, 9, 9, 9, 9, 9, 10}},
        {false, 0x10, {10, 9, 9, 9, 9, 9, 9, 10}},  // never hidden without blinking
        {true, 0x00, {10, 1, 1, 1, 1, 1, 1, 10}},   // background 1, not 9
        {true, 0x10, {1, 1, 1, 1, 1, 1, 1, 1}},     // hidden while frame bit 4 is set
    };
    for (const Case& c : cases) {
        OutAttr(0x30, c.blink ? 0x0C : 0x04);
        VGA_State.frameCounter = static_cast<uint8_t>(c.frame - 1);
        VGADRAW_FrameEvent(0);  // advances the counter and sets the blink mask
        EXPECT_EQ(Cell(VGADRAW_TextLine(0, 0, 0), 1), c.pixels) << c.blink << " " << int(c.frame);
    }

    // The cursor: lines 14-15 of cell 0 in the foreground colour, only in
    // frames with counter bit 3 set.
    OutAttr(0x30, 0x04);
    OutIndexed(0x3D4, 0x0A, 14);
    OutIndexed(0x3D4, 0x0B, 15);
    OutIndexed(0x3D4, 0x0E, 0);
    OutIndexed(0x3D4, 0x0F, 0);
    const Px solid(8, 15);
    VGA_State.frameCounter = 0x08;
    EXPECT_EQ(Cell(VGADRAW_TextLine(0, 0, 14), 0), solid);
    EXPECT_EQ(Cell(VGADRAW_TextLine(0, 0, 15), 0), solid);
    EXPECT_NE(Cell(VGADRAW_TextLine(0, 0, 13), 0), solid);
    VGA_State.frameCounter = 0x00;
    EXPECT_NE(Cell(VGADRAW_TextLine(0, 0, 14), 0), solid);
    // A cursor before the line start or past its last cell draws nothing.
    VGA_State.frameCounter = 0x08;
    OutIndexed(0x3D4, 0x0F, 80);
    const uint8_t* line = VGADRAW_TextLine(0, 0, 14);
    for (uint32_t cell = 0; cell < 80; cell++) EXPECT_NE(Cell(line, cell), solid) << cell;
    line = VGADRAW_TextLine(2 * 81, 0, 14);  // the cursor cell is the row's last
    EXPECT_EQ(Cell(line, 79), Px(8, 0));    // attribute byte 0 there
}

TEST(VgaDraw, NineDotCellsLineGraphicsAndCursor) {
    // Sequencer 01h bit 0 clear: cells of 9 pixels. The ninth is the
    // background, or the eighth again for C0h-DFh with line graphics on
    // (attribute mode control bit 2), also when blinking hides the cell.
    BootText();
    OutIndexed(0x3C4, 0x01, 0x00);
    RunMs(60);
    ASSERT_EQ(VGA_State.draw.width, 720u);
    ASSERT_EQ(VGA_CurrentDrawer, VGADRAW_TextLine9);
    const uint8_t chars[4] = {0x41, 0xC4, 0xDF, 0xE0};
    for (uint32_t i = 0; i < 4; i++) {
        VGA_State.fontPlane[chars[i] * 32] = 0x81;
        VGA_State.memory[2 * i] = chars[i];
        VGA_State.memory[2 * i + 1] = 0x1F;
    }
    VGA_State.memory[9] = 0x9A;  // the fifth cell blinks
    VGA_State.memory[8] = 0xC4;
    using Px = std::vector<uint8_t>;
    auto cell = [](const uint8_t* line, uint32_t c) { return Px(line + c * 9, line + c * 9 + 9); };
    const Px plain{15, 1, 1, 1, 1, 1, 1, 15, 1}, joined{15, 1, 1, 1, 1, 1, 1, 15, 15};
    struct Case {
        uint8_t mode_control, frame;
        Px cells[5];
    } cases[] = {
        {0x04, 0x00, {plain, joined, joined, plain, {10, 9, 9, 9, 9, 9, 9, 10, 10}}},
        {0x00, 0x00, {plain, plain, plain, plain, {10, 9, 9, 9, 9, 9, 9, 10, 9}}},
        {0x0C, 0x10, {plain, joined, joined, plain, Px(9, 1)}},  // blinking, hidden
    };
    for (const Case& c : cases) {
        OutAttr(0x30, c.mode_control);
        VGA_State.frameCounter = static_cast<uint8_t>(c.frame - 1);
        VGADRAW_FrameEvent(0);
        const uint8_t* line = VGADRAW_TextLine9(0, 0, 0);
        for (uint32_t i = 0; i < 5; i++) EXPECT_EQ(cell(line, i), c.cells[i]) << int(c.mode_control) << " " << i;
    }
    // The cursor fills all 9 pixels of its cell and nothing of the next.
    OutAttr(0x30, 0x04);
    OutIndexed(0x3D4, 0x0A, 0);
    OutIndexed(0x3D4, 0x0B, 0);
    OutIndexed(0x3D4, 0x0E, 0);
    OutIndexed(0x3D4, 0x0F, 3);
    VGA_State.frameCounter = 0x07;
    VGADRAW_FrameEvent(0);
    const uint8_t* line = VGADRAW_TextLine9(0, 0, 0);
    EXPECT_EQ(cell(line, 3), Px(9, 15));
    EXPECT_EQ(cell(line, 2), joined);
    EXPECT_EQ(cell(line, 4)[0], 10);
}

TEST(VgaDraw, CgaBanksWrapWithinTheLine) {
    Boot();
    RENDER_LineBuffer = RENDER_State.lineCache[0];
    VGA_State.draw.blocks = 2;
    VGA_State.memory[0x1FFF] = 0xA5;
    VGA_State.memory[0x0000] = 0x0F;
    VGA_State.memory[0x2000 + 0x10] = 0xC0;
    const uint8_t* p = VGADRAW_Line1bpp(0x1FFF, 0, 0);
    EXPECT_EQ(std::vector<uint8_t>(p, p + 16), (std::vector<uint8_t>{1, 0, 1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 1, 1, 1}));
    p = VGADRAW_Line1bpp(0x10, 0, 1);  // line 1 of the row: the bank at 8 KB
    EXPECT_EQ(p[0], 1);
    EXPECT_EQ(p[1], 1);
    EXPECT_EQ(p[2], 0);
    VGA_State.memory[0x2000 + 0x10] = 0x1B;  // 00 01 10 11
    p = VGADRAW_Line2bpp(0x10, 0, 1);
    EXPECT_EQ(std::vector<uint8_t>(p, p + 4), (std::vector<uint8_t>{0, 1, 2, 3}));
}

TEST(VgaDraw, LineWalkRowsAndSplit) {
    // Four lines per row, a split after output line 5, and a preset row scan
    // beyond the row height ending the first row at once.
    Boot();
    std::vector<uint32_t> addresses, lines;
    static std::vector<uint32_t>* a_out;
    static std::vector<uint32_t>* l_out;
    a_out = &addresses;
    l_out = &lines;
    VGA_CurrentDrawer = [](uint32_t address, uint32_t, uint32_t line) -> const uint8_t* {
        a_out->push_back(address);
        l_out->push_back(line);
        return RENDER_State.lineCache[0];
    };
    RENDER_CurrentLineHandler = RENDER_EmptyLineHandler;
    VGA_DrawState& d = VGA_State.draw;
    d.linesLeft = 8;
    d.linesPerRow = 4;
    d.addressAdd = 100;
    d.address = 1000;
    d.lineInRow = 6;
    d.splitLine = 2;
    VGADRAW_RenderLines();
    EXPECT_EQ(addresses, (std::vector<uint32_t>{1000, 1100, 1100, 1100, 1100, 1200, 0, 0}));
    EXPECT_EQ(lines, (std::vector<uint32_t>{6, 0, 1, 2, 3, 0, 0, 1}));
}
