// Game port (201h).
#include "gameport.h"

#include <cmath>

#include "io.h"

// Emulates two joysticks whose axes are read by timing: a write to the port loads each enabled
// stick's counts from its current position, and every read uses up one step until the axis bit
// drops. The setters change only the stored state, so a moved axis shows after the next write,
// while buttons show on the next read.
GameportStick GAMEPORT_Sticks[2];

namespace {

// An axis position becomes a read count of 0-128; positions are clamped so
// that no host value can give a count outside that range.
int CountFor(float position) {
    if (!(position >= -1.0f)) position = -1.0f;  // also catches NaN
    if (position > 1.0f) position = 1.0f;
    // -1 gives 0, centre gives 64 and +1 gives 128; the cast drops any fraction.
    return static_cast<int>(position * 64.0f + 64.0f);
}

}  // namespace

void GAMEPORT_PortWrite(uint32_t, uint32_t, uint32_t) {
    for (GameportStick& s : GAMEPORT_Sticks) {
        if (!s.enabled) continue;
        s.x_count = CountFor(s.x);
        s.y_count = CountFor(s.y);
    }
}

uint32_t GAMEPORT_PortRead(uint32_t, uint32_t) {
    uint32_t value = 0xFF;
    for (uint32_t i = 0; i < 2; ++i) {
        GameportStick& s = GAMEPORT_Sticks[i];
        if (!s.enabled) continue;
        // Stick 0 uses bits 0 and 1, stick 1 bits 2 and 3; buttons sit four bits higher.
        uint32_t axis_x = 1u << (i * 2), axis_y = 2u << (i * 2);
        // A count of 64 keeps the bit set for 64 reads and clears it from the 65th on.
        if (s.x_count > 0) --s.x_count;
        else value &= ~axis_x;
        if (s.y_count > 0) --s.y_count;
        else value &= ~axis_y;
        // Buttons are active low: pressed clears the bit.
        if (s.button[0]) value &= ~(0x10u << (i * 2));
        if (s.button[1]) value &= ~(0x20u << (i * 2));
    }
    return value;
}

void GAMEPORT_Init(Section*) {
    IO_InstallReader(0x201, GAMEPORT_PortRead, IO_MB);
    IO_InstallWriter(0x201, GAMEPORT_PortWrite, IO_MB);
    for (GameportStick& s : GAMEPORT_Sticks) s = GameportStick{};
}

void GAMEPORT_SetStickPresent(uint32_t stick, bool enabled) {
    if (stick < 2) GAMEPORT_Sticks[stick].enabled = enabled;
}
void GAMEPORT_SetButton(uint32_t stick, uint32_t button, bool pressed) {
    if (stick < 2 && button < 2) GAMEPORT_Sticks[stick].button[button] = pressed;
}
void GAMEPORT_SetAxisX(uint32_t stick, float value) {
    if (stick < 2) GAMEPORT_Sticks[stick].x = value;
}
void GAMEPORT_SetAxisY(uint32_t stick, float value) {
    if (stick < 2) GAMEPORT_Sticks[stick].y = value;
}
bool GAMEPORT_IsStickPresent(uint32_t stick) { return stick < 2 && GAMEPORT_Sticks[stick].enabled; }
bool GAMEPORT_GetButton(uint32_t stick, uint32_t button) {
    return stick < 2 && button < 2 && GAMEPORT_Sticks[stick].button[button];
}
float GAMEPORT_GetAxisX(uint32_t stick) { return stick < 2 ? GAMEPORT_Sticks[stick].x : 0.0f; }
float GAMEPORT_GetAxisY(uint32_t stick) { return stick < 2 ? GAMEPORT_Sticks[stick].y : 0.0f; }
