// The real-time clock and CMOS RAM on ports 70h (index) and 71h (data). Time
// and date follow the host clock at every read; the periodic interrupt
// (IRQ 8) runs from the event queue.
#pragma once
#include <cstdint>

class Section;

struct CmosState {
    uint8_t registers[64];
    bool nmi;
    bool bcd;             // register B bit 2 clear
    uint8_t index;
    bool periodic_enabled;
    uint8_t rate;
    uint32_t period;      // microseconds
    uint64_t last_periodic;
    uint64_t last_update;
};

extern CmosState CMOS_State;

void CMOS_Init(Section* section);
void CMOS_IndexWrite(uint32_t port, uint32_t value, uint32_t width);
void CMOS_DataWrite(uint32_t port, uint32_t value, uint32_t width);
uint32_t CMOS_DataRead(uint32_t port, uint32_t width);
void CMOS_PeriodicEvent(uint32_t value);
