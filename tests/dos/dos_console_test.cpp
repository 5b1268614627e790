// The console device through a guest program: line input and character
// input from keys in the BIOS buffer, and ANSI sequences on the text screen.
#include "dos_fixture.h"

using namespace dos_test;

TEST_F(DosTest, ConsoleInputAndAnsiSequences) {
    for (uint16_t key : {0x1e61, 0x3062, 0x1c0d, 0x2d78, 0x1c0d, 0x1579, 0x1c0d}) ASSERT_TRUE(BIOS_KeyBufferPush(key));
    Install("dos_console", "CONSOLE.COM");
    ExecResult r = Exec("C:\\CONSOLE.COM");
    ASSERT_TRUE(r.halted);
    EXPECT_FALSE(r.carry);
    std::vector<uint16_t> w = Words("CONSOLE.BIN");
    ASSERT_EQ(w.size(), 26u);
    EXPECT_EQ(w[2], 0x6102);         // two characters, "a"
    EXPECT_EQ(w[4], 0x0d62);         // "b", carriage return stored
    EXPECT_EQ(w[8], 0x0d00);         // maximum 1: only the return fits, the x is refused
    EXPECT_EQ(w[10] & 0xff, 'y');
    EXPECT_EQ(w[12] & 0xff, 0x0d);
    EXPECT_EQ(w[14] & 0xff, 0x00);
    EXPECT_EQ(w[18], 0x80d3);
    EXPECT_EQ(w[20], 0x184f);        // ESC[99;99H is clamped to the screen
    EXPECT_EQ(w[22], 0x0902);
    EXPECT_EQ(w[24], 0x0000);        // ESC[5A from row 2 stops at row 0
    EXPECT_EQ(Cell(2, 4), 0x0741);   // 'A' with attribute 07h
    EXPECT_EQ(Cell(2, 5), 0x0c42);   // bright red 'B'
    EXPECT_EQ(Cell(9, 0), 0x0758);
    EXPECT_EQ(Cell(9, 1), 0x0758);
    EXPECT_EQ(Cell(9, 2), 0x0759);   // erased in place, then 'Y'
    EXPECT_EQ(Cell(9, 3) & 0xff, ' ');
    EXPECT_EQ(Cell(9, 4) & 0xff, ' ');
    EXPECT_EQ(Cell(11, 0) & 0xff, 'Z');  // ESC[?7h prints nothing
    EXPECT_EQ(Cell(11, 1) & 0xff, 'W');  // fifteen parameters do no harm
    EXPECT_EQ(Cell(0, 0) & 0xff, ' ');   // the screen was cleared
}
