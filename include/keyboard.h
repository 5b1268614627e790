// Keyboard controller (ports 60h, 61h, 64h, IRQ 1) with the keyboard behind
// it, and the hotkey registry through which any component claims a key
// combination before the guest sees it.
#pragma once
#include <cstdint>

class Section;

// The host keys, 0-98, as the front end reports them.
enum KeyType : uint32_t {
    KBD_1, KBD_2, KBD_3, KBD_4, KBD_5, KBD_6, KBD_7, KBD_8, KBD_9, KBD_0,  // 0-9
    KBD_q, KBD_w, KBD_e, KBD_r, KBD_t, KBD_y, KBD_u, KBD_i, KBD_o, KBD_p,  // 10-19
    KBD_a, KBD_s, KBD_d, KBD_f, KBD_g, KBD_h, KBD_j, KBD_k, KBD_l,         // 20-28
    KBD_z, KBD_x, KBD_c, KBD_v, KBD_b, KBD_n, KBD_m,                       // 29-35
    KBD_f1, KBD_f2, KBD_f3, KBD_f4, KBD_f5, KBD_f6,                        // 36-41
    KBD_f7, KBD_f8, KBD_f9, KBD_f10, KBD_f11, KBD_f12,                     // 42-47
    KBD_esc, KBD_tab, KBD_backspace, KBD_enter, KBD_space,                 // 48-52
    KBD_leftalt, KBD_rightalt, KBD_leftctrl, KBD_rightctrl,                // 53-56
    KBD_leftshift, KBD_rightshift,                                         // 57-58
    KBD_capslock, KBD_scrolllock, KBD_numlock,                             // 59-61
    KBD_grave, KBD_minus, KBD_equals, KBD_backslash,                       // 62-65
    KBD_leftbracket, KBD_rightbracket, KBD_semicolon, KBD_quote,           // 66-69
    KBD_period, KBD_comma, KBD_slash,                                      // 70-72
    KBD_insert, KBD_home, KBD_pageup, KBD_delete, KBD_end, KBD_pagedown,   // 73-78
    KBD_left, KBD_up, KBD_down, KBD_right,                                 // 79-82
    KBD_kp1, KBD_kp2, KBD_kp3, KBD_kp4, KBD_kp5,                           // 83-87
    KBD_kp6, KBD_kp7, KBD_kp8, KBD_kp9, KBD_kp0,                           // 88-92
    KBD_kpslash, KBD_kpmultiply, KBD_kpminus, KBD_kpplus,                  // 93-96
    KBD_kpenter, KBD_kpperiod,                                             // 97-98
    KBD_LAST = KBD_kpperiod
};

// Modifier mask bits, as the front end reports them.
enum : uint32_t { KBD_MOD_ALT = 1, KBD_MOD_CTRL = 2, KBD_MOD_SHIFT = 4 };

typedef void (*KEYBOARD_HotkeyHandler)();

// Init function of section "cpu": ports 60h, 61h and 64h.
void KEYBOARD_Init(Section* section);

// Every host key press and release. A key above KBD_LAST is fatal.
// character: the key's character below 128, or 0; modifiers: KBD_MOD_* bits.
void KEYBOARD_HostKeyEvent(uint32_t key, uint8_t character, uint32_t modifiers, bool pressed);

// Claims key with every modifier bit of mask held: the handler runs on the
// press, and neither press nor release reaches the guest. Later registrations
// of the same key are tried first.
void KEYBOARD_RegisterHotkey(KeyType key, uint32_t mask, KEYBOARD_HotkeyHandler handler);

// The delivery event: offers the next byte on port 60h and raises IRQ 1.
void KEYBOARD_DeliverNextCode(uint32_t value);

// Port handlers (byte width).
uint8_t KEYBOARD_ReadPort60();
void KEYBOARD_WritePort60(uint8_t value);
uint8_t KEYBOARD_ReadPort61();
void KEYBOARD_WritePort61(uint8_t value);
uint8_t KEYBOARD_ReadPort64();
void KEYBOARD_WritePort64(uint8_t value);
