// The FM synthesis ports of the Sound Blaster family (388h-38Bh and on the
// card's base), routed to the OPL2 and OPL3 emulators, with the chips'
// timers as events and the mixer channel "ADLIB".
#pragma once
#include <cstdint>

class Section;
struct MixChannel;

// FM modes as SB_Init derives them from "oplmode".
enum AdlibMode : uint32_t {
    ADLIB_MODE_NONE = 0,
    ADLIB_MODE_CMS = 1,
    ADLIB_MODE_OPL2 = 2,
    ADLIB_MODE_DUALOPL2 = 3,
    ADLIB_MODE_OPL3 = 4,
};

struct AdlibState {
    bool active;               // the channel is enabled
    uint32_t mode;             // AdlibMode
    uint32_t base;             // the card's base port
    MixChannel* channel;
    uint32_t last_write_tick;  // PIC_TickCount at the last port write
};

extern AdlibState ADLIB_State;

// Called by SB_Init for modes 2-4; rate is "oplrate".
void ADLIB_Init(Section* section, uint32_t base, uint32_t mode, uint32_t rate);

// Byte handlers of 388h-38Bh, base to base+3, base+8 and base+9.
void ADLIB_PortWrite(uint32_t port, uint32_t value, uint32_t width);
uint32_t ADLIB_PortRead(uint32_t port, uint32_t width);
// Fill handler of "ADLIB".
void ADLIB_Fill(uint8_t* buffer, uint32_t count);

// The chips' timer handlers (parameter: chip x 100h + timer) and events.
void ADLIB_OPL2TimerHandler(uint32_t parameter, double period);
void ADLIB_OPL3TimerHandler(uint32_t parameter, double period);
void ADLIB_OPL2TimerEvent(uint32_t value);
void ADLIB_OPL3TimerEvent(uint32_t value);
