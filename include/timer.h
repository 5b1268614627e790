// The programmable interval timer: counters 0 and 2 behind ports 40h, 42h
// and 43h, input clock 1,193,182 Hz. Counts are not decremented cycle by
// cycle; a read derives the current count from the emulated time elapsed
// since the count was written. Counter 0 drives IRQ 0, counter 2 the speaker.
#pragma once
#include <cstdint>

class Section;

struct PitChannel {
    uint8_t mode;          // counting mode 0-7
    uint32_t count;        // reload value; a written 0 means 10000h (9999 in BCD)
    uint32_t delay;        // period in microseconds, at least 1
    uint64_t start;        // emulated microseconds when the count was written
    uint8_t read_state;    // 1 low only, 2 high only, 3 low next, 0 high next
    uint16_t read_latch;
    uint8_t write_state;   // same four states
    uint16_t write_latch;
    bool bcd;
    bool relatch;          // the next data read latches the count first
};

constexpr uint32_t PIT_CLOCK_HZ = 1193182;

extern PitChannel PIT_Channels[3];

// Emulated microseconds since start-up, including the part of the current
// tick already spent.
uint64_t PIT_EmulatedMicros();

void PIT_Init(Section* section);
void PIT_ControlWrite(uint32_t port, uint32_t value, uint32_t width);
void PIT_DataWrite(uint32_t port, uint32_t value, uint32_t width);
uint32_t PIT_DataRead(uint32_t port, uint32_t width);
void PIT_Irq0Event(uint32_t value);
