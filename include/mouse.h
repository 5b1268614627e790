// The mouse driver: INT 33h (functions 00h-26h, version 8.05, PS/2 type), the
// IRQ 12 handler at INT 74h that calls the program's event handler and the
// PS/2 BIOS handler, the PS/2 hooks of INT 15h AH=C2h, and the driver's own
// cursor drawn through the video BIOS. The host front end feeds it relative
// motion and button changes.
#pragma once
#include <cstdint>

class Section;

// Event mask bits (queue entries, the call mask of the event handler).
enum : uint16_t {
    MOUSE_EVENT_MOVED = 0x01,
    MOUSE_EVENT_LEFT_PRESSED = 0x02,
    MOUSE_EVENT_LEFT_RELEASED = 0x04,
    MOUSE_EVENT_RIGHT_PRESSED = 0x08,
    MOUSE_EVENT_RIGHT_RELEASED = 0x10,
    MOUSE_EVENT_MIDDLE_PRESSED = 0x20,
    MOUSE_EVENT_MIDDLE_RELEASED = 0x40,
};

constexpr uint32_t MOUSE_QUEUE_SIZE = 32;
constexpr uint16_t MOUSE_STATE_SIZE = 0x220;  // the image of functions 15h-17h

struct MouseEvent {
    uint16_t mask;
    uint16_t buttons;
};

struct MouseState {
    uint16_t buttons;  // bit 0 left, bit 1 right, bit 2 middle
    uint16_t times_pressed[3], times_released[3];
    int16_t last_released_x[3], last_released_y[3];
    int16_t last_pressed_x[3], last_pressed_y[3];
    int16_t hidden;  // 0 shown, negative hidden
    uint16_t min_x, max_x, min_y, max_y;  // signed 16-bit values
    float mickey_x, mickey_y;  // motion counters, in pixels
    float x, y;                // position
    MouseEvent queue[MOUSE_QUEUE_SIZE];  // newest at 0, oldest at count - 1
    uint32_t queue_count;
    uint16_t handler_segment, handler_offset, handler_mask;
    bool background;         // a background is saved
    int16_t saved_x, saved_y;  // text column and row, or the box's top-left pixel
    uint8_t saved_page;      // page the background was taken from
    uint8_t background_store[256];  // 16 x 16 pixels, or character and attribute
    uint16_t screen_mask[16], cursor_mask[16];  // graphics cursor, row 0 first
    int16_t clip_right, clip_bottom;
    int16_t hot_x, hot_y;
    uint16_t text_screen_mask, text_cursor_mask;
    float mickeys_per_pixel_x, mickeys_per_pixel_y;
    float pixels_per_mickey_x, pixels_per_mickey_y;
    float sensitivity_x, sensitivity_y;
    uint16_t update_left, update_right, update_top, update_bottom;  // stored only
    uint16_t page, double_speed_threshold, language, cursor_type;
    bool enabled;
    int16_t saved_hidden;
};

extern MouseState MOUSE_State;

// PS/2 BIOS side.
struct MousePs2State {
    uint16_t handler_segment, handler_offset;
    bool active;
    int16_t last_x, last_y;  // position sent in the last packet
    uint16_t return_segment, return_offset;  // the "ps2 bios callback" stub
};
extern MousePs2State MOUSE_Ps2;

// Callback numbers of INT 33h, IRQ 12 and the PS/2 return stub (0 until
// MOUSE_Init has run).
extern uint32_t MOUSE_Int33Callback, MOUSE_Int74Callback, MOUSE_Ps2Callback;

// Init function of section "cpu".
void MOUSE_Init(Section* section);
void MOUSE_InstallInt33();
void MOUSE_HookInt33Vector();
void MOUSE_EnableIrq();
void MOUSE_ResetDriver();
// Called by the video BIOS after every mode set (nothing before MOUSE_Init).
void MOUSE_VideoModeChanged();

void MOUSE_SetMickeyPixelRate(uint16_t x, uint16_t y);
void MOUSE_SetSensitivity(uint16_t x, uint16_t y);

// Host input (the front end): motion in mickeys, buttons 0 left, 1 right,
// 2 middle (other numbers are ignored).
void MOUSE_HostMotion(float xrel, float yrel);
void MOUSE_HostButtonDown(uint8_t button);
void MOUSE_HostButtonUp(uint8_t button);

// INT 15h AH=C2h.
void MOUSE_PS2Enable(bool enabled);
void MOUSE_PS2SetHandler(uint16_t segment, uint16_t offset);

// Cursor drawing.
void MOUSE_PaintCursor();
void MOUSE_DrawCursorText();
void MOUSE_RestoreCursorText();
void MOUSE_RestoreCursorGfx();
void MOUSE_SaveVgaRegs();
void MOUSE_RestoreVgaRegs();

// One PS/2 packet to the PS/2 handler (while PS/2 is active).
void MOUSE_PS2Packet(uint16_t buttons, int16_t x, int16_t y);

// The state image of functions 16h and 17h at segment:offset (the offset
// wraps inside the segment). A restored image is checked field by field.
void MOUSE_SaveState(uint16_t segment, uint16_t offset);
void MOUSE_RestoreState(uint16_t segment, uint16_t offset);

// Callback handlers (return 0).
uint32_t INT33_Handler();
uint32_t INT74_Handler();
uint32_t MOUSE_PS2CallbackReturn();
