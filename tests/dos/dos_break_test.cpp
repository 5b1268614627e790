// Console input as DOS programs use it: a line read with INT 21h AH=0Ah is
// edited while it is typed, and ctrl-C at AH=01h, 08h and 0Ah runs INT 23h,
// whose handler either has the call made again or ends the program.
#include "dos_fixture.h"

using namespace dos_test;

namespace {

constexpr uint16_t ENTER = 0x1c0d, BACKSPACE = 0x0e08, DEL = 0x0e7f, LEFT = 0x4b00, CTRL_C = 0x2e03,
                   CTRL_2 = 0x0300;

class BreakTest : public DosTest {
protected:
    void SetUp() override {
        DosTest::SetUp();
        // Room for more keys than the BIOS buffer's fifteen, inside segment
        // 0040h, in a block the programs do not get.
        uint16_t segment, paragraphs = 0x40;
        ASSERT_TRUE(DOS_MemAllocate(&segment, &paragraphs));
        MEM_StoreWord((uint32_t{segment - 1u} << 4) + 1, 8);
        const uint32_t start = (uint32_t{segment} << 4) - 0x400;
        ASSERT_LT(start + 0x400, 0x10000u);
        MEM_StoreWord(BIOS_KEYBOARD_START, static_cast<uint16_t>(start));
        MEM_StoreWord(BIOS_KEYBOARD_END, static_cast<uint16_t>(start + 0x400));
        MEM_StoreWord(BIOS_KEYBOARD_HEAD, static_cast<uint16_t>(start));
        MEM_StoreWord(BIOS_KEYBOARD_TAIL, static_cast<uint16_t>(start));
        Install("dos_break", "BREAK.COM");
    }
    void Type(const std::vector<uint16_t>& keys) {
        for (uint16_t key : keys) ASSERT_TRUE(BIOS_KeyBufferPush(key));
    }
    static uint16_t Key(char c) { return static_cast<uint8_t>(c); }
    // The keys of BREAK.COM; its last line is "z" and ctrl-C, and an Enter
    // follows, which ends that line should the ctrl-C not end the program.
    void TypeSession() {
        Type({BACKSPACE, Key('a'), Key('b'), Key('c'), LEFT, BACKSPACE, DEL, Key('x'), Key('y'), Key('z'),
              Key('w'), Key('q'), ENTER});
        Type({Key('p'), CTRL_C, Key('o'), Key('k'), ENTER});
        Type({CTRL_C, Key('m'), CTRL_C, Key('n'), CTRL_C, CTRL_C, CTRL_2});
        Type({Key('z'), CTRL_C, ENTER});
    }
    // The Enter after the session's last ctrl-C is left, and taken away.
    void ExpectEnterLeft() {
        EXPECT_EQ(BIOS_GetKeyFromBuffer(), ENTER);
        EXPECT_EQ(MEM_LoadWord(BIOS_KEYBOARD_HEAD), MEM_LoadWord(BIOS_KEYBOARD_TAIL));
        MEM_StoreWord(BIOS_KEYBOARD_HEAD, MEM_LoadWord(BIOS_KEYBOARD_TAIL));
    }
    std::string Row(uint32_t row) {
        std::string text;
        for (uint32_t column = 0; column < 80; column++) text.push_back(static_cast<char>(Cell(row, column) & 0xff));
        text.erase(text.find_last_not_of(' ') + 1);
        return text;
    }
};

TEST_F(BreakTest, LineEditingAndCtrlCAsDosDoes) {
    TypeSession();
    ExecResult r = Exec("C:\\BREAK.COM");
    ASSERT_TRUE(r.halted);
    // Ended by ctrl-C: AH=4Dh answers return code 0, ended by ctrl-C.
    EXPECT_EQ(r.ax, 0x0100);
    const std::string got = HostRead("BREAK.BIN");
    const std::string want = std::string("\x06\x05" "axyzw\r" "EEEEE\0", 14) +  // corrected, full at 5
                             std::string("\x0a\x02" "ok\r" "EEEEEEEE\0", 14) +  // the p went with ctrl-C
                             std::string("m\0" "n\0" "\x03\0" "\x03\0", 8) +     // AH=08h, 01h, 07h, 06h
                             std::string("\0\0" "\x03\0", 4) +                   // ctrl-2 at AH=08h
                             std::string("\x03", 1);                             // three handler calls
    EXPECT_EQ(got, want);
    // The screen: erased characters are gone, "^C" and a new line follow
    // each break, AH=01h echoes the character of the call made again.
    const std::vector<std::string> rows = {"axyzw", "p^C", "ok", "^C", "^C", "n", "z^C", ""};
    for (uint32_t i = 0; i < rows.size(); i++) EXPECT_EQ(Row(i), rows[i]) << "row " << i;
    ExpectEnterLeft();
    ExpectOnlyDevicesOpen();
}

// A line read whose keyboard handler closes standard input ends with what it
// has (nothing), instead of asking the closed handle again and again.
TEST_F(BreakTest, LineReadEndsWhenStandardInputIsGone) {
    Install("dos_stdin_gone", "GONE.COM");
    ExecResult r = Exec("C:\\GONE.COM");
    ASSERT_TRUE(r.halted);
    EXPECT_EQ(r.ax, 0x0080);
}

// A handler that sets carry ends the program whether it returns with RETF
// (the flags of the INT left on the stack) or with RETF 2.
TEST_F(BreakTest, HandlerWithCarryEndsTheProgram) {
    for (const char* tail : {"S", "T"}) {
        TypeSession();
        ExecResult r = Exec("C:\\BREAK.COM", tail);
        ASSERT_TRUE(r.halted) << tail;
        EXPECT_EQ(r.ax, 0x0100) << tail;
        const std::string got = HostRead("BREAK.BIN");
        EXPECT_EQ(got.size(), 41u) << tail;
        EXPECT_EQ(got.find("AFTER"), std::string::npos) << tail;
        // The machine is the launcher's again: its stack and vectors.
        EXPECT_EQ(reg_sp(), FIRST_STACK) << tail;
        ExpectEnterLeft();
    }
}

}  // namespace
