// Disney Sound Source: a parallel-port DAC with a 32-byte FIFO on the printer
// ports 378h-37Ah, played at 7000 Hz on the mixer channel "DISNEY".
#pragma once
#include <cstdint>

class Section;
struct MixChannel;

constexpr uint32_t DISNEY_FIFO_SIZE = 32;
constexpr uint32_t DISNEY_RATE = 7000;

struct DisneyState {
    uint8_t data;                      // last byte written to 378h
    uint8_t control;                   // last byte written to 37Ah
    uint8_t fifo[DISNEY_FIFO_SIZE];    // samples waiting for the mixer
    uint32_t used;
    MixChannel* channel;               // "DISNEY"
};

extern DisneyState DISNEY_State;

// Third init function of section "speaker" (key "disney").
void DISNEY_Init(Section* section);
// Byte handlers of ports 378h-37Ah.
void DISNEY_PortWrite(uint32_t port, uint32_t value, uint32_t width);
uint32_t DISNEY_PortRead(uint32_t port, uint32_t width);
// The mixer channel's fill handler (unsigned 8-bit mono).
void DISNEY_Fill(uint8_t* buffer, uint32_t count);
