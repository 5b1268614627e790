// The game port at 201h: two analogue sticks with two axes and two buttons.
// Guest programs time an axis by writing the port and counting reads until
// its bit drops; the number of reads, not elapsed time, measures the axis.
#pragma once
#include <cstdint>

class Section;

struct GameportStick {
    bool enabled;
    float x;      // -1.0 left .. 1.0 right
    float y;      // -1.0 up .. 1.0 down
    int x_count;  // reads left until the X bit drops
    int y_count;
    bool button[2];
};

extern GameportStick GAMEPORT_Sticks[2];

void GAMEPORT_Init(Section* section);
uint32_t GAMEPORT_PortRead(uint32_t port, uint32_t width);
void GAMEPORT_PortWrite(uint32_t port, uint32_t value, uint32_t width);

// Setters for the front end and start-up; numbers above 1 are ignored.
void GAMEPORT_SetStickPresent(uint32_t stick, bool enabled);
void GAMEPORT_SetButton(uint32_t stick, uint32_t button, bool pressed);
void GAMEPORT_SetAxisX(uint32_t stick, float value);
void GAMEPORT_SetAxisY(uint32_t stick, float value);

// Getters for the BIOS; numbers above 1 give 0.
bool GAMEPORT_IsStickPresent(uint32_t stick);
bool GAMEPORT_GetButton(uint32_t stick, uint32_t button);
float GAMEPORT_GetAxisX(uint32_t stick);
float GAMEPORT_GetAxisY(uint32_t stick);
