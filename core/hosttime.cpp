// Host time for the loop: the host library's millisecond clock and sleep,
// replaceable so that tests can drive time by hand.
#include <SDL.h>

#include "mainloop.h"

namespace {

uint32_t HostLibraryTicks() { return SDL_GetTicks(); }
void HostLibraryDelay(uint32_t ms) { SDL_Delay(ms); }

MainTicksFunction ticks_function = HostLibraryTicks;
MainDelayFunction delay_function = HostLibraryDelay;

}  // namespace

void MAIN_SetHostTime(MainTicksFunction ticks, MainDelayFunction delay) {
    ticks_function = ticks ? ticks : HostLibraryTicks;
    delay_function = delay ? delay : HostLibraryDelay;
}

void MAIN_RestoreHostTime() { MAIN_SetHostTime(nullptr, nullptr); }

uint32_t MAIN_HostTicks() { return ticks_function(); }

void MAIN_HostDelay(uint32_t ms) { delay_function(ms); }
