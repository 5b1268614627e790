// The emulation loop, its 1 ms time base and the host-time seam.
#pragma once
#include <cstddef>
#include <cstdint>

// A loop function returns 0 to be called again, non-zero to end the run.
using MainLoopFunction = int32_t (*)();

extern MainLoopFunction MAIN_LoopFunction;
// Host milliseconds not yet turned into emulated ticks, 0 to MAIN_MAX_TICKS_OWED.
extern int32_t MAIN_TicksOwed;
// Host millisecond count when ticks were last added.
extern uint32_t MAIN_LastHostTicks;

constexpr int32_t MAIN_MAX_TICKS_OWED = 20;

// Host runs of guest code in progress, one inside the other.
extern uint32_t MAIN_RunDepth;
// The nesting ends with a fatal error beyond this many runs, or when less
// host stack than the reserve is left (each run takes some host stack).
constexpr uint32_t MAIN_MAX_RUN_DEPTH = 65536;
constexpr size_t MAIN_STACK_RESERVE = 512 * 1024;

void MAIN_InstallLoop(MainLoopFunction function);
void MAIN_RestoreDefaultLoop();
// Calls the loop function until it returns non-zero and returns that value.
// Every host-side run of guest code goes through here; runs nest, up to the
// bound above (fatal beyond it).
int MAIN_RunUntilStop();
// The standard loop function: services the event queue, runs CPU slices and
// callbacks, starts ticks as host time moves on, sleeps 1 ms when idle.
int32_t MAIN_RunSlices();
// True when host time is ahead of the emulated ticks: ticks are owed, or
// the host clock has passed the time ticks were last added.
bool MAIN_HostTimeAhead();

// Host time: a millisecond clock and a sleep. By default they are the host
// library's timer; tests install their own to drive time by hand.
using MainTicksFunction = uint32_t (*)();
using MainDelayFunction = void (*)(uint32_t ms);
void MAIN_SetHostTime(MainTicksFunction ticks, MainDelayFunction delay);
// Puts the host library's timer back.
void MAIN_RestoreHostTime();
uint32_t MAIN_HostTicks();
void MAIN_HostDelay(uint32_t ms);
