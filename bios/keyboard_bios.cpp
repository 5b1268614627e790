// Keyboard BIOS: IRQ 1 translation of scan codes into key words in the
// type-ahead buffer of the BIOS data area, shift and lock states, INT 16h.
#include <cstdint>

#include "bios.h"
#include "callback.h"
#include "cpu.h"
#include "memory.h"

namespace {

// normal, shift, ctrl, alt key words for scan codes 00h-53h (US layout).
const uint16_t kKeyTable[0x54][4] = {
    {0x0000, 0x0000, 0x0000, 0x0000}, {0x011B, 0x011B, 0x011B, 0x0100},
    {0x0231, 0x0221, 0x0000, 0x7800}, {0x0332, 0x0340, 0x0300, 0x7900},
    {0x0433, 0x0423, 0x0000, 0x7A00}, {0x0534, 0x0524, 0x0000, 0x7B00},
    {0x0635, 0x0625, 0x0000, 0x7C00}, {0x0736, 0x075E, 0x071E, 0x7D00},
    {0x0837, 0x0826, 0x0000, 0x7E00}, {0x0938, 0x092A, 0x0000, 0x7F00},
    {0x0A39, 0x0A28, 0x0000, 0x8000}, {0x0B30, 0x0B29, 0x0000, 0x8100},
    {0x0C2D, 0x0C5F, 0x0C1F, 0x8200}, {0x0D3D, 0x0D2B, 0x0000, 0x8300},
    {0x0E08, 0x0E08, 0x0E7F, 0x0000}, {0x0F09, 0x0F00, 0x0000, 0x0000},
    {0x1071, 0x1051, 0x1011, 0x1000}, {0x1177, 0x1157, 0x1117, 0x1100},
    {0x1265, 0x1245, 0x1205, 0x1200}, {0x1372, 0x1352, 0x1312, 0x1300},
    {0x1474, 0x1454, 0x1414, 0x1400}, {0x1579, 0x1559, 0x1519, 0x1500},
    {0x1675, 0x1655, 0x1615, 0x1600}, {0x1769, 0x1749, 0x1709, 0x1700},
    {0x186F, 0x184F, 0x180F, 0x1800}, {0x1970, 0x1950, 0x1910, 0x1900},
    {0x1A5B, 0x1A7B, 0x1A1B, 0x0000}, {0x1B5D, 0x1B7D, 0x1B1D, 0x0000},
    {0x1C0D, 0x1C0D, 0x1C0A, 0x0000}, {0x0000, 0x0000, 0x0000, 0x0000},
    {0x1E61, 0x1E41, 0x1E01, 0x1E00}, {0x1F73, 0x1F53, 0x1F13, 0x1F00},
    {0x2064, 0x2044, 0x2004, 0x2000}, {0x2166, 0x2146, 0x2106, 0x2100},
    {0x2267, 0x2247, 0x2207, 0x2200}, {0x2368, 0x2348, 0x2308, 0x2300},
    {0x246A, 0x244A, 0x240A, 0x2400}, {0x256B, 0x254B, 0x250B, 0x2500},
    {0x266C, 0x264C, 0x260C, 0x2600}, {0x273B, 0x273A, 0x0000, 0x0000},
    {0x2827, 0x2822, 0x0000, 0x0000}, {0x2960, 0x297E, 0x0000, 0x0000},
    {0x0000, 0x0000, 0x0000, 0x0000}, {0x2B5C, 0x2B7C, 0x2B1C, 0x0000},
    {0x2C7A, 0x2C5A, 0x2C1A, 0x2C00}, {0x2D78, 0x2D58, 0x2D18, 0x2D00},
    {0x2E63, 0x2E43, 0x2E03, 0x2E00}, {0x2F76, 0x2F56, 0x2F16, 0x2F00},
    {0x3062, 0x3042, 0x3002, 0x3000}, {0x316E, 0x314E, 0x310E, 0x3100},
    {0x326D, 0x324D, 0x320D, 0x3200}, {0x332C, 0x333C, 0x0000, 0x0000},
    {0x342E, 0x343E, 0x0000, 0x0000}, {0x352F, 0x353F, 0x0000, 0x0000},
    {0x0000, 0x0000, 0x0000, 0x0000}, {0x372A, 0x372A, 0x0000, 0x0000},
    {0x0000, 0x0000, 0x0000, 0x0000}, {0x3920, 0x3920, 0x3920, 0x3920},
    {0x0000, 0x0000, 0x0000, 0x0000}, {0x3B00, 0x5400, 0x5E00, 0x6800},
    {0x3C00, 0x5500, 0x5F00, 0x6900}, {0x3D00, 0x5600, 0x6000, 0x6A00},
    {0x3E00, 0x5700, 0x6100, 0x6B00}, {0x3F00, 0x5800, 0x6200, 0x6C00},
    {0x4000, 0x5900, 0x6300, 0x6D00}, {0x4100, 0x5A00, 0x6400, 0x6E00},
    {0x4200, 0x5B00, 0x6500, 0x6F00}, {0x4300, 0x5C00, 0x6600, 0x7000},
    {0x4400, 0x5D00, 0x6700, 0x7100}, {0x0000, 0x0000, 0x0000, 0x0000},
    {0x0000, 0x0000, 0x0000, 0x0000}, {0x4700, 0x4737, 0x7700, 0x0007},
    {0x4800, 0x4838, 0x0000, 0x0008}, {0x4900, 0x4939, 0x8400, 0x0009},
    {0x4A2D, 0x4A2D, 0x0000, 0x0000}, {0x4B00, 0x4B34, 0x7300, 0x0004},
    {0x4C00, 0x4C35, 0x0000, 0x0005}, {0x4D00, 0x4D36, 0x7400, 0x0006},
    {0x4E2B, 0x4E2B, 0x0000, 0x0000}, {0x4F00, 0x4F31, 0x7500, 0x0001},
    {0x5000, 0x5032, 0x0000, 0x0002}, {0x5100, 0x5133, 0x7600, 0x0003},
    {0x5200, 0x5230, 0x0000, 0x0000}, {0x5300, 0x532E, 0x0000, 0x0000},
};

// Column indices into a kKeyTable row. A zero word marks a combination that gives no key, since
// BIOS_KeyBufferPush stores nothing for it. For the keypad digit keys the Alt column holds the
// digit itself, not a key word.
enum { COL_NORMAL = 0, COL_SHIFT = 1, COL_CTRL = 2, COL_ALT = 3 };

// Flags 1 (417h), flags 2 (418h), flags 3 (496h), LEDs (497h).
constexpr uint8_t F1_RSHIFT = 0x01, F1_LSHIFT = 0x02, F1_CTRL = 0x04, F1_ALT = 0x08,
                  F1_SCROLL = 0x10, F1_NUM = 0x20, F1_CAPS = 0x40, F1_INSERT = 0x80;
constexpr uint8_t F2_LCTRL = 0x01, F2_LALT = 0x02, F2_SCROLL_DOWN = 0x10, F2_NUM_DOWN = 0x20,
                  F2_CAPS_DOWN = 0x40, F2_INSERT_DOWN = 0x80;
// F3_E0 carries the E0h prefix from one keyboard interrupt to the next, because the prefix and its
// scan code arrive in separate calls of INT9_Handler.
constexpr uint8_t F3_E0 = 0x02, F3_RCTRL = 0x04, F3_RALT = 0x08;
constexpr uint8_t LED_SCROLL = 0x01, LED_NUM = 0x02, LED_CAPS = 0x04;

// The ring's bounds come from 480h/482h at every access, so a guest that
// moves the buffer is followed. Offsets are relative to 0400h; a guest that
// writes nonsense there still only moves words inside the first 64 KB above
// 0400h.
uint16_t NextSlot(uint16_t offset) {
    // With the bounds 1Eh and 3Eh, 20h follows 1Eh, while 3Ch + 2 reaches the end and wraps to
    // 1Eh. Testing with >= also brings an offset beyond the end back to the start.
    uint16_t start = MEM_LoadWord(BIOS_KEYBOARD_START);
    uint16_t end = MEM_LoadWord(BIOS_KEYBOARD_END);
    uint16_t next = static_cast<uint16_t>(offset + 2);
    return next >= end ? start : next;
}

bool IsCapsLetter(uint16_t word, char low, char high) {
    char c = static_cast<char>(word & 0xFF);
    return c >= low && c <= high;
}

// The Insert key, from the cursor block or the keypad: its first make code
// (not the repeats of a held key) puts its word in the buffer and marks it
// down; the break code toggles the Insert state.
void PushInsert(uint16_t word, uint8_t& flags2) {
    // flags2 is the working copy of INT9_Handler, which stores it at its end; a bit set straight
    // in guest memory here would be overwritten. The key is marked down even if the buffer is
    // full.
    if (flags2 & F2_INSERT_DOWN) return;
    flags2 |= F2_INSERT_DOWN;
    BIOS_KeyBufferPush(word);
}

// The keypad and the separate cursor block (the same scan codes behind E0h).
void PushKeypad(uint8_t scan, uint8_t flags1, uint8_t flags3, uint8_t& flags2) {
    if (flags3 & F3_E0) {
        // The cursor block ignores Num Lock and Shift; with Ctrl it gives the
        // keypad's Ctrl word where there is one.
        uint16_t ctrl = kKeyTable[scan][COL_CTRL];
        // Ctrl+Left (4Bh) finds 7300h and becomes 73E0h; Ctrl+Up (48h) has no Ctrl word and stays
        // 48E0h. The low byte E0h tells these keys from the keypad's while they are in the buffer.
        uint8_t high = (flags1 & F1_CTRL) && ctrl ? static_cast<uint8_t>(ctrl >> 8) : scan;
        uint16_t word = static_cast<uint16_t>((high << 8) | 0xE0);
        if (scan == 0x52) PushInsert(word, flags2);
        else BIOS_KeyBufferPush(word);
        return;
    }
    if (flags1 & F1_ALT) {
        // Keypad '.' is no digit: with Alt it gives its (empty) Alt word.
        if (scan == 0x53) return;
        // Alt with keypad digits builds a decimal number, which the release of Alt turns into a
        // character. Typing 1, 6, 5 gives 1, 16, 165. The cast keeps the low eight bits, so 3, 0,
        // 0 ends at 300 - 256 = 44.
        uint8_t number = MEM_LoadByte(BIOS_KEYBOARD_ALT_NUMBER);
        MEM_StoreByte(BIOS_KEYBOARD_ALT_NUMBER,
                      static_cast<uint8_t>(number * 10 + kKeyTable[scan][COL_ALT]));
        return;
    }
    bool shift = (flags1 & (F1_RSHIFT | F1_LSHIFT)) != 0;
    bool num = (flags1 & F1_NUM) != 0;
    // Num Lock and Shift cancel each other: exactly one of them selects the digit column. Key 47h
    // gives 4737h ('7') with Num Lock alone, but 4700h with both or neither, if Ctrl is up.
    if (shift != num) BIOS_KeyBufferPush(kKeyTable[scan][COL_SHIFT]);
    else if (flags1 & F1_CTRL) BIOS_KeyBufferPush(kKeyTable[scan][COL_CTRL]);
    else if (scan == 0x52) PushInsert(kKeyTable[scan][COL_NORMAL], flags2);
    else BIOS_KeyBufferPush(kKeyTable[scan][COL_NORMAL]);
}

void PushKey(uint8_t scan, uint8_t flags1) {
    // The bound keeps scan inside the 54h rows of kKeyTable.
    if ((scan & 0x80) || scan > 0x53) return;  // break codes and unknown keys
    uint16_t word;
    // Alt outranks Ctrl, and Ctrl outranks Shift: Ctrl+Shift+A gives 1E01h. A zero word does not
    // fall back to another column, so Alt+Tab gives no key.
    if (flags1 & F1_ALT) {
        word = kKeyTable[scan][COL_ALT];
    } else if (flags1 & F1_CTRL) {
        word = kKeyTable[scan][COL_CTRL];
    } else if (flags1 & (F1_RSHIFT | F1_LSHIFT)) {
        word = kKeyTable[scan][COL_SHIFT];
        // Shift and Caps Lock cancel out, but for letters only: 1E41h ('A') turns back into 1E61h
        // ('a'), while Shift+1 stays 0221h ('!').
        if ((flags1 & F1_CAPS) && IsCapsLetter(word, 'A', 'Z')) word = kKeyTable[scan][COL_NORMAL];
    } else {
        word = kKeyTable[scan][COL_NORMAL];
        if ((flags1 & F1_CAPS) && IsCapsLetter(word, 'a', 'z')) word = kKeyTable[scan][COL_SHIFT];
    }
    BIOS_KeyBufferPush(word);
}

// INT 16h hands out the grey-key marker E0h as 00h.
uint16_t ForCaller(uint16_t word) {
    return (word & 0xFF) == 0xE0 ? static_cast<uint16_t>(word & 0xFF00) : word;
}

}  // namespace

// Head equal to tail means an empty ring. From 1Eh to 3Eh there are 16 word slots, of which 15 can
// be filled. The offsets count from 0400h, so the first slot lies at 041Eh.
void BIOS_InitKeyboardData() {
    MEM_StoreByte(BIOS_KEYBOARD_FLAGS1, 0);
    MEM_StoreByte(BIOS_KEYBOARD_FLAGS2, 0);
    MEM_StoreByte(BIOS_KEYBOARD_ALT_NUMBER, 0);
    MEM_StoreWord(BIOS_KEYBOARD_HEAD, 0x1E);
    MEM_StoreWord(BIOS_KEYBOARD_TAIL, 0x1E);
    MEM_StoreWord(BIOS_KEYBOARD_START, 0x1E);
    MEM_StoreWord(BIOS_KEYBOARD_END, 0x3E);
    MEM_StoreByte(BIOS_KEYBOARD_FLAGS3, 0x10);
    MEM_StoreByte(BIOS_KEYBOARD_LEDS, 0x10);
}

bool BIOS_KeyBufferPush(uint16_t key) {
    // Zero is never stored, because the reading functions return zero for an empty buffer. It
    // still counts as success.
    if (key == 0) return true;
    uint16_t tail = MEM_LoadWord(BIOS_KEYBOARD_TAIL);
    uint16_t next = NextSlot(tail);
    // A tail that caught up with the head would look like an empty ring, so one slot stays free.
    if (next == MEM_LoadWord(BIOS_KEYBOARD_HEAD)) return false;  // full: dropped
    MEM_StoreWord(0x400u + tail, key);
    MEM_StoreWord(BIOS_KEYBOARD_TAIL, next);
    return true;
}

uint16_t BIOS_PeekKeyBuffer() {
    uint16_t head = MEM_LoadWord(BIOS_KEYBOARD_HEAD);
    if (head == MEM_LoadWord(BIOS_KEYBOARD_TAIL)) return 0;
    return MEM_LoadWord(0x400u + head);
}

uint16_t BIOS_GetKeyFromBuffer() {
    uint16_t head = MEM_LoadWord(BIOS_KEYBOARD_HEAD);
    if (head == MEM_LoadWord(BIOS_KEYBOARD_TAIL)) return 0;
    uint16_t word = MEM_LoadWord(0x400u + head);
    // The head wraps by the same rule as the tail in BIOS_KeyBufferPush, which keeps the words in
    // the order they were typed.
    MEM_StoreWord(BIOS_KEYBOARD_HEAD, NextSlot(head));
    return word;
}

uint32_t INT9_Handler() {
    // The interrupt stub has already read port 60h into AL. The code is saved here because AX is
    // used for the INT 15h call next.
    uint8_t scan = reg_al();

    // Offer the code to INT 15h AH=4Fh; a hook that clears CF swallows it.
    uint16_t ax = reg_ax();
    set_ah(0x4F);
    // CF is set beforehand, so a handler that leaves it alone lets the code through.
    CPU_State.flags |= FLAG_CF;
    CALLBACK_RunInterrupt(0x15);
    set_ax(ax);
    if (!(CPU_State.flags & FLAG_CF)) return 0;

    // The state bytes are loaded only after INT 15h, so changes made by a hook are seen. From here
    // on the work is done on local copies, which are stored together at the end.
    uint8_t flags1 = MEM_LoadByte(BIOS_KEYBOARD_FLAGS1);
    // No case below clears the two lock-key down bits, so they are dropped here: each lasts from
    // its make code until the next code that gets this far.
    uint8_t flags2 = MEM_LoadByte(BIOS_KEYBOARD_FLAGS2) & ~(F2_NUM_DOWN | F2_CAPS_DOWN);
    uint8_t flags3 = MEM_LoadByte(BIOS_KEYBOARD_FLAGS3);
    uint8_t leds = MEM_LoadByte(BIOS_KEYBOARD_LEDS);
    const bool e0 = (flags3 & F3_E0) != 0;

    switch (scan) {
    case 0xE0:
        flags3 |= F3_E0;
        break;
    case 0x1D:
        flags1 |= F1_CTRL;
        if (e0) flags3 |= F3_RCTRL;
        else flags2 |= F2_LCTRL;
        break;
    case 0x9D:
        if (e0) flags3 &= ~F3_RCTRL;
        else flags2 &= ~F2_LCTRL;
        // The shared Ctrl bit goes out only when neither side is held. With both down, releasing
        // the left key leaves F3_RCTRL set and F1_CTRL on. Alt follows the same rule.
        if (!(flags3 & F3_RCTRL) && !(flags2 & F2_LCTRL)) flags1 &= ~F1_CTRL;
        break;
    case 0x2A: flags1 |= F1_LSHIFT; break;
    case 0xAA: flags1 &= ~F1_LSHIFT; break;
    case 0x36: flags1 |= F1_RSHIFT; break;
    case 0xB6: flags1 &= ~F1_RSHIFT; break;
    case 0x38:
        flags1 |= F1_ALT;
        if (e0) flags3 |= F3_RALT;
        else flags2 |= F2_LALT;
        break;
    case 0xB8:
        if (e0) flags3 &= ~F3_RALT;
        else flags2 &= ~F2_LALT;
        if (!(flags3 & F3_RALT) && !(flags2 & F2_LALT)) {
            flags1 &= ~F1_ALT;
            uint8_t number = MEM_LoadByte(BIOS_KEYBOARD_ALT_NUMBER);
            // The number is pushed as a word with scan code 0: 165 becomes 00A5h. Zero is also
            // what is found when no digits were typed, and gives no key. Clearing it lets the next
            // number start afresh.
            if (number) {
                BIOS_KeyBufferPush(number);
                MEM_StoreByte(BIOS_KEYBOARD_ALT_NUMBER, 0);
            }
        }
        break;
    case 0x3A:
        flags2 |= F2_CAPS_DOWN;
        flags1 |= F1_CAPS;
        leds |= LED_CAPS;
        break;
    case 0xBA:
        flags1 &= ~F1_CAPS;
        leds &= ~LED_CAPS;
        break;
    case 0x45:
        flags2 |= F2_NUM_DOWN;
        flags1 |= F1_NUM;
        leds |= LED_NUM;
        break;
    case 0xC5:
        flags1 &= ~F1_NUM;
        leds &= ~LED_NUM;
        break;
    case 0x46:
        flags2 |= F2_SCROLL_DOWN;
        break;
    case 0xC6:
        flags1 ^= F1_SCROLL;
        leds ^= LED_SCROLL;
        flags2 &= ~F2_SCROLL_DOWN;
        break;
    case 0xD2:
        // Only a make code that was taken as Insert (not keypad 0) toggles.
        if (flags2 & F2_INSERT_DOWN) {
            flags1 ^= F1_INSERT;
            flags2 &= ~F2_INSERT_DOWN;
        }
        break;
    case 0x47: case 0x48: case 0x49: case 0x4B: case 0x4C: case 0x4D:
    case 0x4F: case 0x50: case 0x51: case 0x52: case 0x53:
        PushKeypad(scan, flags1, flags3, flags2);
        break;
    case 0xE1: case 0xFA:
        break;
    default:
        PushKey(scan, flags1);
        break;
    }

    // The prefix holds for the one code after it: E0h 4Bh is Left on the cursor block, and a
    // following plain 4Bh is the keypad's key again.
    if (scan != 0xE0) flags3 &= ~F3_E0;
    MEM_StoreByte(BIOS_KEYBOARD_FLAGS1, flags1);
    MEM_StoreByte(BIOS_KEYBOARD_FLAGS2, flags2);
    MEM_StoreByte(BIOS_KEYBOARD_FLAGS3, flags3);
    MEM_StoreByte(BIOS_KEYBOARD_LEDS, leds);
    return 0;
}

uint32_t INT16_Handler() {
    switch (reg_ah()) {
    // Zero means there is nothing to deliver, so the loop idles and asks again; these two
    // functions do not return without a key.
    case 0x00: case 0x10: {
        uint16_t word;
        while ((word = BIOS_GetKeyFromBuffer()) == 0) CALLBACK_IdleWait();
        set_ax(ForCaller(word));
        break;
    }
    // ZF goes into the stacked flags, because the IRET that ends the interrupt reloads the flags
    // from there. AX is left alone when no key is waiting.
    case 0x01: case 0x11: {
        uint16_t word = BIOS_PeekKeyBuffer();
        if (word) {
            CALLBACK_SetFrameZF(0);
            set_ax(ForCaller(word));
        } else {
            CALLBACK_SetFrameZF(1);
        }
        break;
    }
    case 0x02:
        set_al(MEM_LoadByte(BIOS_KEYBOARD_FLAGS1));
        break;
    case 0x05:
        // AL = 1 tells the caller the buffer was full and the key was dropped.
        set_al(BIOS_KeyBufferPush(reg_cx()) ? 0 : 1);
        break;
    case 0x12:
        set_al(MEM_LoadByte(BIOS_KEYBOARD_FLAGS1));
        set_ah(MEM_LoadByte(BIOS_KEYBOARD_FLAGS2));
        break;
    default:
        break;
    }
    return 0;
}

void BIOS_KeyboardServicesInit() {
    // The buffer pointers are set up before the vectors lead to handlers that use them.
    BIOS_InitKeyboardData();
    uint32_t int16 = CALLBACK_AllocateHandler();
    CALLBACK_Setup(int16, INT16_Handler, CB_IRET_STI, "keyboard");
    // A real-mode vector takes four bytes at number * 4, offset first and then segment, so this
    // one lies at 58h.
    MEM_StoreWord(0x16 * 4, static_cast<uint16_t>(int16 * CALLBACK_STUB_SIZE));
    MEM_StoreWord(0x16 * 4 + 2, CALLBACK_SEGMENT);

    uint32_t int9 = CALLBACK_AllocateHandler();
    CALLBACK_Setup(int9, INT9_Handler, CB_IRET, "keyboard irq");
    MEM_StoreWord(0x09 * 4, static_cast<uint16_t>(int9 * CALLBACK_STUB_SIZE));
    MEM_StoreWord(0x09 * 4 + 2, CALLBACK_SEGMENT);
    // IN AL,60h; callback; EOI; IRET - written over the standard stub.
    const uint8_t stub[13] = {0x50, 0xE4, 0x60, 0xFE, 0x38, static_cast<uint8_t>(int9),
                              static_cast<uint8_t>(int9 >> 8), 0xB0, 0x20, 0xE6, 0x20, 0x58, 0xCF};
    // This has to follow CALLBACK_Setup, whose standard stub it replaces. INT9_Handler relies on
    // it, as it takes the scan code from AL and does not read the port itself.
    uint32_t address = CALLBACK_BASE + int9 * CALLBACK_STUB_SIZE;
    for (uint32_t i = 0; i < sizeof(stub); ++i) MEM_PhysStoreByte(address + i, stub[i]);
}
