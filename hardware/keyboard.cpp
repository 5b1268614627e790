// Keyboard controller: scancode set 1 on port 60h with IRQ 1, the keyboard
// commands DOS software uses, the controller commands on port 64h (keyboard
// enable and disable, output port with the A20 gate), port 61h, and the
// hotkey registry that sees every host key before the guest does.
#include <array>

#include "io.h"
#include "keyboard.h"
#include "memory.h"
#include "pic.h"
#include "speaker.h"
#include "support.h"

namespace {

struct ScanCode {
    uint8_t code;
    bool e0;  // sent behind an E0h prefix
};

constexpr std::array<ScanCode, KBD_LAST + 1> kScanCodes = {{
    // 1-9, 0
    {0x02, false}, {0x03, false}, {0x04, false}, {0x05, false}, {0x06, false},
    {0x07, false}, {0x08, false}, {0x09, false}, {0x0A, false}, {0x0B, false},
    // Q-P
    {0x10, false}, {0x11, false}, {0x12, false}, {0x13, false}, {0x14, false},
    {0x15, false}, {0x16, false}, {0x17, false}, {0x18, false}, {0x19, false},
    // A-L
    {0x1E, false}, {0x1F, false}, {0x20, false}, {0x21, false}, {0x22, false},
    {0x23, false}, {0x24, false}, {0x25, false}, {0x26, false},
    // Z-M
    {0x2C, false}, {0x2D, false}, {0x2E, false}, {0x2F, false}, {0x30, false},
    {0x31, false}, {0x32, false},
    // F1-F10, F11, F12
    {0x3B, false}, {0x3C, false}, {0x3D, false}, {0x3E, false}, {0x3F, false},
    {0x40, false}, {0x41, false}, {0x42, false}, {0x43, false}, {0x44, false},
    {0x57, false}, {0x58, false},
    // Esc, Tab, Backspace, Enter, Space
    {0x01, false}, {0x0F, false}, {0x0E, false}, {0x1C, false}, {0x39, false},
    // left Alt, right Alt, left Ctrl, right Ctrl, left Shift, right Shift
    {0x38, false}, {0x38, true}, {0x1D, false}, {0x1D, true}, {0x2A, false}, {0x36, false},
    // Caps Lock, Scroll Lock, Num Lock
    {0x3A, false}, {0x46, false}, {0x45, false},
    // ` - = \ [ ] ; ' . , /
    {0x29, false}, {0x0C, false}, {0x0D, false}, {0x2B, false}, {0x1A, false}, {0x1B, false},
    {0x27, false}, {0x28, false}, {0x34, false}, {0x33, false}, {0x35, false},
    // Insert, Home, Page Up, Delete, End, Page Down
    {0x52, true}, {0x47, true}, {0x49, true}, {0x53, true}, {0x4F, true}, {0x51, true},
    // Left, Up, Down, Right
    {0x4B, true}, {0x48, true}, {0x50, true}, {0x4D, true},
    // keypad 1-9, 0
    {0x4F, false}, {0x50, false}, {0x51, false}, {0x4B, false}, {0x4C, false},
    {0x4D, false}, {0x47, false}, {0x48, false}, {0x49, false}, {0x52, false},
    // keypad / * - + Enter .
    {0x35, true}, {0x37, false}, {0x4A, false}, {0x4E, false}, {0x1C, true}, {0x53, false},
}};

struct KeyHotkey {
    uint32_t mask;
    KEYBOARD_HotkeyHandler handler;
    KeyHotkey* next;
};

std::array<KeyHotkey*, KBD_LAST + 1> hotkeys{};

constexpr uint32_t kQueueWaiting = 32;
// Room for the byte being shown plus 32 waiting behind it.
constexpr uint32_t kQueueSlots = kQueueWaiting + 1;
constexpr uint32_t kDeliveryDelayUs = 150;
constexpr uint8_t kAck = 0xFA;

enum CommandState : uint32_t { CMD_NONE = 0, CMD_LEDS = 1, CMD_TYPEMATIC = 2, CMD_OUTPUT_PORT = 3 };

struct KeyboardState {
    ScanCode queue[kQueueSlots];
    uint32_t used;      // entries waiting
    uint32_t position;  // the entry now being shown
    bool prefix;        // port 60h shows the E0h prefix of the current entry
    CommandState command;
    bool scheduled;     // a delivery event is pending
    bool output_full;
    bool irq_enabled;
    uint8_t port61;
};

KeyboardState kbd;

void ScheduleDelivery() {
    kbd.scheduled = true;
    PIC_ScheduleEvent(KEYBOARD_DeliverNextCode, kDeliveryDelayUs, 0);
}

void ClearQueue() {
    kbd.used = 0;
    kbd.position = 0;
    kbd.prefix = false;
    kbd.output_full = false;
    kbd.scheduled = false;
    PIC_CancelEvents(KEYBOARD_DeliverNextCode);
    PIC_LowerIrq(1);
}

void QueueCode(uint8_t code, bool e0) {
    if (kbd.used < kQueueWaiting) {
        kbd.queue[(kbd.position + kbd.used + 1) % kQueueSlots] = {code, e0};
        kbd.used++;
    }
    if (!kbd.scheduled && !kbd.output_full) ScheduleDelivery();
}

uint32_t ReadPort60(uint32_t, uint32_t) { return KEYBOARD_ReadPort60(); }
void WritePort60(uint32_t, uint32_t value, uint32_t) { KEYBOARD_WritePort60(static_cast<uint8_t>(value)); }
uint32_t ReadPort61(uint32_t, uint32_t) { return KEYBOARD_ReadPort61(); }
void WritePort61(uint32_t, uint32_t value, uint32_t) { KEYBOARD_WritePort61(static_cast<uint8_t>(value)); }
uint32_t ReadPort64(uint32_t, uint32_t) { return KEYBOARD_ReadPort64(); }
void WritePort64(uint32_t, uint32_t value, uint32_t) { KEYBOARD_WritePort64(static_cast<uint8_t>(value)); }

}  // namespace

void KEYBOARD_DeliverNextCode(uint32_t) {
    kbd.scheduled = false;
    if (kbd.prefix) {
        kbd.prefix = false;  // the prefix was read; now the code itself
    } else {
        if (kbd.used == 0) return;
        kbd.used--;
        kbd.position = (kbd.position + 1) % kQueueSlots;
        kbd.prefix = kbd.queue[kbd.position].e0;
    }
    kbd.output_full = true;
    if (kbd.irq_enabled) PIC_RaiseIrq(1);
}

uint8_t KEYBOARD_ReadPort60() {
    kbd.output_full = false;
    if (kbd.prefix) {
        if (!kbd.scheduled) ScheduleDelivery();
        return 0xE0;
    }
    if (kbd.used && !kbd.scheduled) ScheduleDelivery();
    return kbd.queue[kbd.position].code;
}

void KEYBOARD_WritePort60(uint8_t value) {
    switch (kbd.command) {
        case CMD_NONE:
            ClearQueue();
            switch (value) {
                case 0xED: kbd.command = CMD_LEDS; QueueCode(kAck, false); break;
                case 0xEE: QueueCode(0xEE, false); break;
                case 0xF3: kbd.command = CMD_TYPEMATIC; QueueCode(kAck, false); break;
                case 0xF4: ClearQueue(); QueueCode(kAck, false); break;
                default: QueueCode(kAck, false); break;
            }
            break;
        case CMD_LEDS:
        case CMD_TYPEMATIC:
            kbd.command = CMD_NONE;
            QueueCode(kAck, false);
            break;
        case CMD_OUTPUT_PORT:
            MEM_SetA20((value & 2) != 0);
            kbd.command = CMD_NONE;
            break;
    }
}

uint8_t KEYBOARD_ReadPort61() {
    kbd.port61 ^= 0x30;  // the refresh bits toggle on every read
    return kbd.port61;
}

void KEYBOARD_WritePort61(uint8_t value) {
    if ((value ^ kbd.port61) & 3) SPEAKER_OnPort61(value & 3);
    kbd.port61 = value;
}

uint8_t KEYBOARD_ReadPort64() {
    const uint8_t status = kbd.output_full ? 0x1D : 0x1C;
    kbd.output_full = false;
    return status;
}

void KEYBOARD_WritePort64(uint8_t value) {
    switch (value) {
        case 0xAD:  // disable the keyboard
            PIC_LowerIrq(1);
            PIC_CancelEvents(KEYBOARD_DeliverNextCode);
            kbd.scheduled = false;
            break;
        case 0xAE:  // enable the keyboard
            if (kbd.used && !kbd.scheduled && !kbd.output_full) ScheduleDelivery();
            break;
        case 0xD0:  // read the output port
            QueueCode(MEM_GetA20() ? 0x02 : 0x00, false);
            break;
        case 0xD1:  // write the output port
            kbd.command = CMD_OUTPUT_PORT;
            break;
        default: break;
    }
}

void KEYBOARD_HostKeyEvent(uint32_t key, uint8_t, uint32_t modifiers, bool pressed) {
    if (key > KBD_LAST) SYSTEM_Fatal("Unsupported key press");
    const ScanCode sc = kScanCodes[key];
    for (const KeyHotkey* hk = hotkeys[key]; hk; hk = hk->next) {
        if ((modifiers & hk->mask) == hk->mask) {
            if (pressed) hk->handler();
            return;
        }
    }
    QueueCode(pressed ? sc.code : static_cast<uint8_t>(sc.code | 0x80), sc.e0);
}

void KEYBOARD_RegisterHotkey(KeyType key, uint32_t mask, KEYBOARD_HotkeyHandler handler) {
    if (key > KBD_LAST || !handler) return;
    hotkeys[key] = new KeyHotkey{mask, handler, hotkeys[key]};
}

void KEYBOARD_Init(Section*) {
    IO_InstallReader(0x60, ReadPort60, IO_MB);
    IO_InstallWriter(0x60, WritePort60, IO_MB);
    IO_InstallReader(0x61, ReadPort61, IO_MB);
    IO_InstallWriter(0x61, WritePort61, IO_MB);
    IO_InstallReader(0x64, ReadPort64, IO_MB);
    IO_InstallWriter(0x64, WritePort64, IO_MB);
    kbd.output_full = false;
    kbd.port61 = 0;
    kbd.irq_enabled = true;
    kbd.command = CMD_NONE;
    kbd.used = 0;
    kbd.position = 0;
    kbd.prefix = false;
    kbd.scheduled = false;
}
