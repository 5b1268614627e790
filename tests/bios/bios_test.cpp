// ROM BIOS services and the keyboard BIOS, driven by guest programs.
#include <ctime>
#include <vector>

#include "bios_fixture.h"
#include "machine.h"

using bios_test::BiosMachine;

namespace {

uint32_t Bcd(uint32_t value) { return ((value / 10) % 10) << 4 | (value % 10); }

TEST_F(BiosMachine, ServicesAnswerAsTheDataAreaSays) {
    ASSERT_TRUE(HARNESS_LoadCom("bios_services"));
    ASSERT_TRUE(RunProgram());
    ExpectPassed();
    EXPECT_EQ(Result(0), 0x4406);  // VGA equipment word
    EXPECT_EQ(Result(1), 15360);   // 16 MB: 15 MB above the first
    time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    uint32_t year = static_cast<uint32_t>(local.tm_year + 1900);
    EXPECT_EQ(Result(2), (Bcd(year / 100) << 8) | Bcd(year % 100));
    EXPECT_EQ(Result(3) >> 8, Bcd(static_cast<uint32_t>(local.tm_mon + 1)));
    EXPECT_FALSE(MEM_GetA20());  // the block moves left the gate as it was
}

TEST_F(BiosMachine, ExtendedSizeFollowsMemsizeAndXms) {
    HARNESS_Setup(4);
    PIT_Init(nullptr);
    CMOS_Init(nullptr);
    KEYBOARD_Init(nullptr);
    BIOS_Init(nullptr);
    EXPECT_EQ(BIOS_ExtendedSize(), 3072);
    BIOS_ZeroExtendedSize();
    EXPECT_EQ(BIOS_ExtendedSize(), 0);
}

TEST_F(BiosMachine, EquipmentWordAndMemorySizeByMachineType) {
    // The Tandy's video memory is the 128 KB at 80000h: 512 KB below it.
    const struct {
        MachineType type;
        uint16_t word, kb;
    } cases[] = {{MACHINE_HERCULES, 0x4436, 640}, {MACHINE_CGA, 0x4426, 640}, {MACHINE_TANDY, 0x4426, 512},
                 {MACHINE_VGA, 0x4406, 640}};
    for (const auto& c : cases) {
        MACHINE_Type = c.type;
        BIOS_Init(nullptr);
        EXPECT_EQ(MEM_LoadWord(BIOS_EQUIPMENT), c.word) << "machine " << c.type;
        EXPECT_EQ(MEM_LoadWord(BIOS_MEMORY_SIZE), c.kb) << "machine " << c.type;
        set_ax(0);
        INT12_Handler();
        EXPECT_EQ(reg_ax(), c.kb) << "machine " << c.type;
    }
    MACHINE_Type = MACHINE_VGA;
}

TEST_F(BiosMachine, EventWaitOfOneSecondTakesAboutEighteenTicks) {
    ASSERT_TRUE(HARNESS_LoadCom("bios_wait"));
    uint32_t start = PIC_TickCount;
    ASSERT_TRUE(RunProgram());
    ExpectPassed();
    EXPECT_GE(Result(0), 17);
    EXPECT_LE(Result(0), 19);
    EXPECT_GE(PIC_TickCount - start, 1000u);
    EXPECT_EQ(MEM_LoadByte(BIOS_WAIT_ACTIVE), 0);
}

TEST_F(BiosMachine, ReprogrammedCounterZeroInterruptsAtOneKilohertz) {
    ASSERT_TRUE(HARNESS_LoadCom("bios_irq0"));
    uint32_t start = PIC_TickCount;
    ASSERT_TRUE(RunProgram());
    EXPECT_EQ(Result(1), 1000);
    uint32_t elapsed = PIC_TickCount - start;
    EXPECT_GE(elapsed, 995u);
    EXPECT_LE(elapsed, 1005u);
    EXPECT_LT(Result(0), 1193);  // a latched count inside the period
}

// Host key presses and releases through the keyboard controller, one event
// every other emulated millisecond, as typed on the host.
struct KeyStroke {
    KeyType key;
    bool pressed;
};

void TypeDuring(const std::vector<KeyStroke>& strokes, uint32_t tick) {
    if (tick % 2 == 0 && tick / 2 < strokes.size()) {
        const KeyStroke& k = strokes[tick / 2];
        KEYBOARD_HostKeyEvent(k.key, 0, 0, k.pressed);
    }
}

std::vector<KeyStroke> Tap(KeyType key) { return {{key, true}, {key, false}}; }

std::vector<KeyStroke> Held(KeyType modifier, std::vector<KeyStroke> inner) {
    std::vector<KeyStroke> out{{modifier, true}};
    out.insert(out.end(), inner.begin(), inner.end());
    out.push_back({modifier, false});
    return out;
}

std::vector<KeyStroke> operator+(std::vector<KeyStroke> a, const std::vector<KeyStroke>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(BiosMachine, HostKeysArriveAsKeyWords) {
    const std::vector<KeyStroke> strokes =
        // Caps Lock and Num Lock count from their make code to their break
        // code (the host reports a lock turning on as a press, off as a release).
        Tap(KBD_a) + Held(KBD_leftshift, Tap(KBD_a)) + Held(KBD_capslock, Tap(KBD_a)) +
        Held(KBD_leftctrl, Tap(KBD_a)) + Held(KBD_leftalt, Tap(KBD_a)) +
        Held(KBD_leftctrl, Tap(KBD_1)) +                         // Ctrl+1: no key word
        Held(KBD_leftalt, Tap(KBD_kp6) + Tap(KBD_kp5)) +         // Alt + 65: 'A'
        Tap(KBD_right) + Held(KBD_numlock, Tap(KBD_kp4) + Held(KBD_leftshift, Tap(KBD_kp4))) +
        Held(KBD_capslock, Held(KBD_leftshift, Tap(KBD_a))) + Tap(KBD_f1) + Tap(KBD_numlock) + Tap(KBD_esc);
    ASSERT_TRUE(HARNESS_LoadCom("bios_keys"));
    FeedEveryTick([&](uint32_t tick) { TypeDuring(strokes, tick); });
    ASSERT_TRUE(RunProgram());
    ExpectPassed();
    const uint16_t expected[] = {0x1E61, 0x1E41, 0x1E41, 0x1E01, 0x1E00, 0x0041,
                                 0x4D00, 0x4B34, 0x4B00, 0x1E61, 0x3B00, 0x011B};
    ASSERT_EQ(Result(1), sizeof(expected) / sizeof(expected[0]));
    for (uint32_t i = 0; i < sizeof(expected) / sizeof(expected[0]); ++i)
        EXPECT_EQ(Result(8 + i), expected[i]) << "key " << i;
    EXPECT_EQ(Result(0), 0x1E61);       // AH=01h peeked at the first word
    EXPECT_EQ(Result(2), 16);           // fifteen words fit, the sixteenth does not
    EXPECT_EQ(Result(3) & 0xFF, 0x00);  // no shift or lock state left
}

TEST_F(BiosMachine, CursorBlockAndKeypadEditingKeysArriveAsKeyWords) {
    const std::vector<KeyStroke> strokes =
        // AH=00h: the grey Insert; a held Insert repeating its make code; the
        // keypad Insert (Num Lock off), and keypad 0 with Num Lock on, which
        // does not toggle.
        Tap(KBD_insert) + std::vector<KeyStroke>{{KBD_insert, true}, {KBD_insert, true}, {KBD_insert, false}} +
        Tap(KBD_kp0) + Held(KBD_numlock, Tap(KBD_kp0)) +
        // The grey Delete ignores Shift; the keypad '.' follows Num Lock.
        Tap(KBD_delete) + Held(KBD_leftshift, Tap(KBD_delete)) + Tap(KBD_kpperiod) +
        Held(KBD_numlock, Tap(KBD_kpperiod)) +
        // Ctrl with the grey arrows gives the keypad's Ctrl words.
        Held(KBD_leftctrl, Tap(KBD_left) + Tap(KBD_right) + Tap(KBD_home) + Tap(KBD_up)) + Tap(KBD_esc) +
        // AH=10h: the grey Insert as the other grey keys.
        Tap(KBD_insert) + Tap(KBD_right) + Tap(KBD_esc);
    ASSERT_TRUE(HARNESS_LoadCom("bios_keys_read"));
    FeedEveryTick([&](uint32_t tick) { TypeDuring(strokes, tick); });
    ASSERT_TRUE(RunProgram());
    ExpectPassed();
    const std::vector<uint16_t> plain = {0x5200, 0x5200, 0x5200, 0x5230, 0x5300, 0x5300, 0x5300,
                                         0x532E, 0x7300, 0x7400, 0x7700, 0x4800, 0x011B};
    const std::vector<uint16_t> extended = {0x5200, 0x4D00, 0x011B};
    ASSERT_EQ(Result(1), plain.size());
    for (uint32_t i = 0; i < plain.size(); ++i) EXPECT_EQ(Result(8 + i), plain[i]) << "AH=00h key " << i;
    ASSERT_EQ(Result(2), extended.size());
    for (uint32_t i = 0; i < extended.size(); ++i) EXPECT_EQ(Result(40 + i), extended[i]) << "AH=10h key " << i;
    // Four Insert presses toggled the state four times; keypad 0 did not.
    // The flags: Insert off, no Insert key down.
    EXPECT_EQ(Result(3) & 0x8080, 0x0000);
}

TEST_F(BiosMachine, InsertStateTogglesOnceAPress) {
    const std::vector<KeyStroke> strokes = Tap(KBD_insert) + Tap(KBD_kp0) + Tap(KBD_insert) + Tap(KBD_esc) + Tap(KBD_esc);
    ASSERT_TRUE(HARNESS_LoadCom("bios_keys_read"));
    FeedEveryTick([&](uint32_t tick) { TypeDuring(strokes, tick); });
    ASSERT_TRUE(RunProgram());
    ExpectPassed();
    ASSERT_EQ(Result(1), 4);
    EXPECT_EQ(Result(3) & 0x8080, 0x0080);  // three presses: Insert on, no key down
}

TEST_F(BiosMachine, KeyBufferKeepsOneSlotFreeAndFollowsMovedBounds) {
    for (uint16_t i = 1; i <= 16; ++i) BIOS_KeyBufferPush(static_cast<uint16_t>(0x1E00 + i));
    uint32_t count = 0;
    while (BIOS_GetKeyFromBuffer()) ++count;
    EXPECT_EQ(count, 15u);
    // A guest that moves the ring elsewhere is followed.
    MEM_StoreWord(BIOS_KEYBOARD_START, 0x100);
    MEM_StoreWord(BIOS_KEYBOARD_END, 0x104);
    MEM_StoreWord(BIOS_KEYBOARD_HEAD, 0x100);
    MEM_StoreWord(BIOS_KEYBOARD_TAIL, 0x100);
    EXPECT_TRUE(BIOS_KeyBufferPush(0x1234));
    EXPECT_FALSE(BIOS_KeyBufferPush(0x5678));
    EXPECT_EQ(MEM_LoadWord(0x500), 0x1234);
    EXPECT_EQ(BIOS_GetKeyFromBuffer(), 0x1234);
    // Nonsense bounds never move a word outside the first 64 KB above 0400h.
    MEM_StoreWord(BIOS_KEYBOARD_START, 0xFFFE);
    MEM_StoreWord(BIOS_KEYBOARD_END, 0);
    MEM_StoreWord(BIOS_KEYBOARD_HEAD, 0x2000);
    MEM_StoreWord(BIOS_KEYBOARD_TAIL, 0xFFFE);
    EXPECT_TRUE(BIOS_KeyBufferPush(0x4444));
    EXPECT_EQ(MEM_LoadWord(0x400 + 0xFFFE), 0x4444);
}

}  // namespace
