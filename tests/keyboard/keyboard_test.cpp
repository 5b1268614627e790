// Keyboard controller: port sequences, the output queue, scancodes with and
// without the E0h prefix, hotkeys and port 61h.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "../frontend/emulated_time.h"
#include "keyboard.h"
#include "memory.h"
#include "paging.h"

namespace {

// More than the 150 us between two deliveries.
constexpr uint32_t kDeliver = 200;

class KeyboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        TEST_StartEmulatedTime();
        KEYBOARD_Init(nullptr);
        PIC_MaskLine(1, true);  // watch the request line instead of delivering it
    }
    // True when IRQ 1 was raised since the last call.
    static bool TakeIrq() {
        const bool raised = PIC_Lines[1].requested;
        PIC_LowerIrq(1);
        return raised;
    }
    // Reads every byte the controller offers, each after its own IRQ 1.
    static std::vector<uint8_t> Drain() {
        std::vector<uint8_t> bytes;
        for (;;) {
            TEST_Advance(kDeliver);
            if (IO_ReadB(0x64) != 0x1D) break;
            EXPECT_TRUE(TakeIrq());
            bytes.push_back(IO_ReadB(0x60));
        }
        EXPECT_FALSE(TakeIrq());
        return bytes;
    }
};

using Bytes = std::vector<uint8_t>;

struct PortStep {
    uint16_t port;
    uint8_t value;
};

struct CommandCase {
    const char* name;
    std::vector<PortStep> writes;  // each followed by reading what it produced
    std::vector<Bytes> answers;
};

TEST_F(KeyboardTest, CommandSequences) {
    const CommandCase cases[] = {
        {"set LEDs then the LED byte", {{0x60, 0xED}, {0x60, 0x02}}, {{0xFA}, {0xFA}}},
        {"echo", {{0x60, 0xEE}}, {{0xEE}}},
        {"typematic then its byte", {{0x60, 0xF3}, {0x60, 0x7F}}, {{0xFA}, {0xFA}}},
        {"enable", {{0x60, 0xF4}}, {{0xFA}}},
        {"default and disable", {{0x60, 0xF5}}, {{0xFA}}},
        {"reset (any other command)", {{0x60, 0xFF}}, {{0xFA}}},
        {"LED byte ED is not a command", {{0x60, 0xED}, {0x60, 0xED}, {0x60, 0xEE}}, {{0xFA}, {0xFA}, {0xEE}}},
        {"unknown controller command", {{0x64, 0x20}}, {{}}},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        for (size_t i = 0; i < c.writes.size(); i++) {
            IO_WriteB(c.writes[i].port, c.writes[i].value);
            EXPECT_EQ(Drain(), c.answers[i]) << "after write " << i;
        }
    }
}

TEST_F(KeyboardTest, OutputPortDrivesA20) {
    PAGING_Startup(nullptr);
    MEM_Setup(2);
    ASSERT_FALSE(MEM_GetA20());
    MEM_StoreByte(0x000010, 0x11);
    MEM_StoreByte(0x100010, 0x22);  // wraps onto 000010h
    EXPECT_EQ(MEM_LoadByte(0x000010), 0x22);
    IO_WriteB(0x64, 0xD0);
    EXPECT_EQ(Drain(), Bytes{0x00});
    IO_WriteB(0x64, 0xD1);
    IO_WriteB(0x60, 0xDF);  // bit 1 set: A20 on
    EXPECT_TRUE(MEM_GetA20());
    MEM_StoreByte(0x100010, 0x33);
    EXPECT_EQ(MEM_LoadByte(0x000010), 0x22);
    EXPECT_EQ(MEM_LoadByte(0x100010), 0x33);
    EXPECT_EQ(Drain(), Bytes{});
    IO_WriteB(0x64, 0xD0);
    EXPECT_EQ(Drain(), Bytes{0x02});
    // The byte after D1h was the only one taken as the output port.
    IO_WriteB(0x60, 0xED);
    EXPECT_EQ(Drain(), Bytes{0xFA});
    EXPECT_TRUE(MEM_GetA20());
    IO_WriteB(0x60, 0x00);  // the LED byte, not an output-port value
    EXPECT_EQ(Drain(), Bytes{0xFA});
    EXPECT_TRUE(MEM_GetA20());
    IO_WriteB(0x64, 0xD1);
    IO_WriteB(0x60, 0xDD);
    EXPECT_FALSE(MEM_GetA20());
    EXPECT_EQ(MEM_LoadByte(0x100010), 0x22);
    MEM_ReleaseHostChunks(nullptr);
}

TEST_F(KeyboardTest, DisableHoldsBytesUntilEnable) {
    KEYBOARD_HostKeyEvent(KBD_a, 'a', 0, true);
    IO_WriteB(0x64, 0xAD);
    TEST_Advance(1000);
    EXPECT_EQ(IO_ReadB(0x64), 0x1C);
    EXPECT_FALSE(TakeIrq());
    IO_WriteB(0x64, 0xAE);
    EXPECT_EQ(Drain(), Bytes{0x1E});
}

TEST_F(KeyboardTest, PrefixedKeysRaiseOneInterruptPerByte) {
    KEYBOARD_HostKeyEvent(KBD_rightctrl, 0, KBD_MOD_CTRL, true);
    KEYBOARD_HostKeyEvent(KBD_rightctrl, 0, 0, false);
    KEYBOARD_HostKeyEvent(KBD_leftctrl, 0, KBD_MOD_CTRL, true);
    KEYBOARD_HostKeyEvent(KBD_kpenter, 0, 0, true);
    EXPECT_EQ(Drain(), (Bytes{0xE0, 0x1D, 0xE0, 0x9D, 0x1D, 0xE0, 0x1C}));
}

// One byte is shown while up to 32 wait behind it; further bytes are dropped
// and none of the waiting ones overwrites the byte being shown.
TEST_F(KeyboardTest, FullQueueKeepsTheShownByte) {
    KEYBOARD_HostKeyEvent(0, 0, 0, true);
    TEST_Advance(kDeliver);
    ASSERT_EQ(IO_ReadB(0x64), 0x1D);
    for (uint32_t key = 1; key < 40; key++) KEYBOARD_HostKeyEvent(key, 0, 0, true);
    // Expected: keys 0 (shown) and 1-32 (waiting), in order.
    Bytes expected;
    for (uint32_t key = 0; key <= 32; key++) {
        expected.push_back(key < 10 ? static_cast<uint8_t>(0x02 + key)
                           : key < 20 ? static_cast<uint8_t>(0x10 + key - 10)
                           : key < 29 ? static_cast<uint8_t>(0x1E + key - 20)
                                      : static_cast<uint8_t>(0x2C + key - 29));
    }
    Bytes got{IO_ReadB(0x60)};
    PIC_LowerIrq(1);
    for (uint8_t b : Drain()) got.push_back(b);
    EXPECT_EQ(got, expected);
}

// A command clears the queue and its pending delivery: the byte it produces
// is offered 150 us later, and a key pressed behind it waits its turn.
TEST_F(KeyboardTest, CommandCancelsPendingDelivery) {
    KEYBOARD_HostKeyEvent(KBD_a, 'a', 0, true);
    TEST_Advance(10);
    IO_WriteB(0x60, 0xEE);
    TEST_Advance(10);
    KEYBOARD_HostKeyEvent(KBD_b, 'b', 0, true);
    EXPECT_EQ(Drain(), (Bytes{0xEE, 0x30}));
}

TEST_F(KeyboardTest, CommandWhileShowingAPrefixStartsClean) {
    KEYBOARD_HostKeyEvent(KBD_right, 0, 0, true);
    TEST_Advance(kDeliver);
    EXPECT_EQ(IO_ReadB(0x60), 0xE0);
    IO_WriteB(0x60, 0xF4);
    EXPECT_EQ(Drain(), Bytes{0xFA});
}

TEST_F(KeyboardTest, HotkeysAreHiddenFromTheGuest) {
    static int ups, downs, alt_enters;
    ups = downs = alt_enters = 0;
    KEYBOARD_RegisterHotkey(KBD_f12, KBD_MOD_CTRL, [] { ups++; });
    KEYBOARD_RegisterHotkey(KBD_f11, KBD_MOD_CTRL, [] { downs++; });
    KEYBOARD_RegisterHotkey(KBD_enter, KBD_MOD_ALT, [] { alt_enters++; });

    KEYBOARD_HostKeyEvent(KBD_f12, 0, KBD_MOD_CTRL, true);
    KEYBOARD_HostKeyEvent(KBD_f12, 0, KBD_MOD_CTRL, false);
    EXPECT_EQ(ups, 1);
    EXPECT_EQ(Drain(), Bytes{});
    // Extra modifiers still match; the release runs nothing.
    KEYBOARD_HostKeyEvent(KBD_f12, 0, KBD_MOD_CTRL | KBD_MOD_SHIFT, true);
    KEYBOARD_HostKeyEvent(KBD_f12, 0, KBD_MOD_CTRL | KBD_MOD_SHIFT, false);
    EXPECT_EQ(ups, 2);
    EXPECT_EQ(Drain(), Bytes{});
    // Without ctrl the key reaches the guest.
    KEYBOARD_HostKeyEvent(KBD_f12, 0, 0, true);
    KEYBOARD_HostKeyEvent(KBD_f12, 0, 0, false);
    KEYBOARD_HostKeyEvent(KBD_enter, '\r', KBD_MOD_CTRL, true);
    EXPECT_EQ(Drain(), (Bytes{0x58, 0xD8, 0x1C}));
    EXPECT_EQ(ups, 2);
    EXPECT_EQ(downs, 0);
    EXPECT_EQ(alt_enters, 0);
}

TEST_F(KeyboardTest, NewestHotkeyOnAKeyWins) {
    static int first, second, shifted;
    first = second = shifted = 0;
    KEYBOARD_RegisterHotkey(KBD_f5, KBD_MOD_CTRL, [] { first++; });
    KEYBOARD_RegisterHotkey(KBD_f5, KBD_MOD_CTRL, [] { second++; });
    KEYBOARD_RegisterHotkey(KBD_f6, KBD_MOD_CTRL | KBD_MOD_SHIFT, [] { shifted++; });
    KEYBOARD_HostKeyEvent(KBD_f5, 0, KBD_MOD_CTRL, true);
    KEYBOARD_HostKeyEvent(KBD_f6, 0, KBD_MOD_CTRL, true);  // lacks shift
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(shifted, 0);
    EXPECT_EQ(Drain(), Bytes{0x40});
}

TEST_F(KeyboardTest, KeyOutsideTheTableIsFatal) {
    EXPECT_THROW(KEYBOARD_HostKeyEvent(KBD_LAST + 1, 0, 0, true), const char*);
}

TEST_F(KeyboardTest, Port61RefreshBitsToggle) {
    IO_WriteB(0x61, 0x03);
    const uint8_t a = IO_ReadB(0x61), b = IO_ReadB(0x61), c = IO_ReadB(0x61);
    EXPECT_EQ(a & 0x30, (~b) & 0x30);
    EXPECT_EQ(a, c);
    EXPECT_EQ(a & 0x0F, 0x03);
    EXPECT_EQ(b & 0x0F, 0x03);
}

TEST_F(KeyboardTest, StatusReadClearsOutputFull) {
    KEYBOARD_HostKeyEvent(KBD_z, 'z', 0, true);
    TEST_Advance(kDeliver);
    EXPECT_EQ(IO_ReadB(0x64), 0x1D);
    EXPECT_EQ(IO_ReadB(0x64), 0x1C);
    EXPECT_EQ(IO_ReadB(0x60), 0x2C);
}

// Random port traffic and key events (seeded, so the same every run): the
// controller never holds more than the shown byte and 32 waiting ones, only
// one delivery is ever pending, and afterwards a plain key press arrives as
// usual.
TEST_F(KeyboardTest, RandomTrafficKeepsTheQueueBoundedAndRecovers) {
    static const uint8_t kCommands60[] = {0xED, 0xEE, 0xF3, 0xF4, 0xF5, 0x00, 0xFF};
    static const uint8_t kCommands64[] = {0xAD, 0xAE, 0xD0, 0xD1, 0x20, 0xFF};
    std::mt19937 rng(5);
    for (uint32_t i = 0; i < 20000; i++) {
        switch (rng() % 6) {
        case 0: IO_WriteB(0x60, rng() % 3 ? kCommands60[rng() % 7] : static_cast<uint8_t>(rng())); break;
        case 1: IO_WriteB(0x64, kCommands64[rng() % 6]); break;
        case 2: IO_ReadB(0x60); break;
        case 3: IO_ReadB(0x64); break;
        default:
            KEYBOARD_HostKeyEvent(rng() % (KBD_LAST + 1), 0, rng() % 8, rng() % 2);
            break;
        }
        if (rng() % 4 == 0) TEST_Advance(rng() % 400);
        ASSERT_LE(PIC_PendingEvents(), 1u) << "step " << i;
    }
    // Drain whatever is left (at most the shown byte and 32 waiting ones).
    IO_WriteB(0x64, 0xAE);
    IO_ReadB(0x60);
    PIC_LowerIrq(1);
    EXPECT_LE(Drain().size(), 32u);
    KEYBOARD_HostKeyEvent(KBD_a, 'a', 0, true);
    EXPECT_EQ(Drain(), (Bytes{0x1E}));
}

}  // namespace
