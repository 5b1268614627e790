// The FM synthesis ports of the Sound Blaster family (388h-38Bh and on the
// card's base), routed to the OPL2 and OPL3 emulators.
#pragma once
#include <cstdint>

class Section;

// FM modes as SB_Init derives them from "oplmode".
enum AdlibMode : uint32_t {
    ADLIB_MODE_NONE = 0,
    ADLIB_MODE_CMS = 1,
    ADLIB_MODE_OPL2 = 2,
    ADLIB_MODE_DUALOPL2 = 3,
    ADLIB_MODE_OPL3 = 4,
};

// Called by SB_Init for modes 2-4; rate is "oplrate".
void ADLIB_Init(Section* section, uint32_t base, uint32_t mode, uint32_t rate);
