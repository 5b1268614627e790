// DOS calls made by a timer handler while the program's own DOS call on the
// console runs the machine (a long write catching up with host time, a read
// waiting for keys), as a resident program that ignores the InDOS byte
// makes them: the program's call still writes and reads what it was given.
// The host clock is driven by hand, one millisecond per read, so every
// call that takes more than a few clock reads lets the machine run.
#include <string>

#include "dos_fixture.h"
#include "mainloop.h"
#include "timer.h"

using namespace dos_test;

namespace {

uint32_t host_clock = 0;
uint32_t FakeTicks() { return ++host_clock; }
void FakeDelay(uint32_t) {}

class DosReentryTest : public DosTest {
protected:
    void SetUp() override {
        DosTest::SetUp();
        PIT_Init(nullptr);
        host_clock = 0;
        MAIN_SetHostTime(FakeTicks, FakeDelay);
        MAIN_InstallLoop(MAIN_RunSlices);
        MAIN_TicksOwed = 0;
        MAIN_LastHostTicks = 0;
    }
    void TearDown() override {
        MAIN_RestoreHostTime();
        DosTest::TearDown();
    }
    std::string Row(uint32_t row, uint32_t length) {
        std::string text;
        for (uint32_t c = 0; c < length; c++) text.push_back(static_cast<char>(Cell(row, c) & 0xff));
        return text;
    }
    static uint16_t Word(const std::string& bytes, size_t at) {
        return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | (static_cast<uint8_t>(bytes[at + 1]) << 8));
    }
};

TEST_F(DosReentryTest, TimerHandlerCallsDosDuringConsoleCalls) {
    HostWrite("X.TXT", std::string(4096, 'X'));
    Install("dos_reenter", "REENTER.COM");
    // Writes: the lines reach the screen whole, not the handler's data.
    for (const char* how : {" 4", " 9"}) {
        for (uint32_t cell = 0; cell < 80 * 25; cell++) MEM_StoreWord(0xb8000 + cell * 2, 0x0720);
        ExecResult r = Exec("C:\\REENTER.COM", how);
        ASSERT_TRUE(r.halted) << how;
        EXPECT_FALSE(r.carry) << how;
        EXPECT_EQ(r.ax, 0) << how;
        const std::string out = HostRead("REENTER.BIN");
        ASSERT_EQ(out.size(), 84u) << how;
        EXPECT_GT(Word(out, 0), 0) << how << ": the machine did not run inside the call";
        for (uint32_t row = 0; row < 24; row++) {
            char expected[32];
            std::snprintf(expected, sizeof(expected), "L%02u:ABCDEFGHIJKLMNOPQRSTUVWXYZ", row);
            EXPECT_EQ(Row(row, 30), expected) << how;
        }
    }
    // A read: the keys the handler types arrive in the program's buffer,
    // echoed on the screen.
    ExecResult r = Exec("C:\\REENTER.COM", " R");
    ASSERT_TRUE(r.halted);
    EXPECT_EQ(r.ax, 0);
    const std::string out = HostRead("REENTER.BIN");
    ASSERT_EQ(out.size(), 84u);
    EXPECT_GT(Word(out, 0), 0);
    EXPECT_EQ(Word(out, 2), 7);
    EXPECT_EQ(out.substr(4, 7), "hello\r\n");
    EXPECT_EQ(Row(0, 6), "hello ");
}

}  // namespace
