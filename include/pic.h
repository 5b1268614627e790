// The event queue of the 1 ms tick and the two cascaded interrupt controllers.
#pragma once
#include <cstdint>

class Section;

using PicEventHandler = void (*)(uint32_t value);
using PicEOIHandler = void (*)();
using PicTickHandler = void (*)();

struct PicEvent {
    uint32_t time;  // due time, microseconds from the start of the current tick
    uint32_t value;
    PicEventHandler handler;
    PicEvent* next;
};

struct IrqLine {
    bool masked;
    bool requested;
    bool in_service;
    uint32_t vector;
    const char* name;
    PicEOIHandler eoi_handler;
};

struct PicController {
    uint32_t icw_words;  // 2 after ICW1 10h, 3 after ICW1 11h
    uint32_t icw_step;   // 0 normal; 1, 2, 3: next data write is ICW2, ICW3, ICW4
    bool auto_eoi;
    bool read_isr;       // command-port read returns ISR (true) or IRR (false)
    bool single;         // ICW1 bit 1: no ICW3 follows ICW2
    bool poll;           // OCW3 poll: the next command-port read answers it
    bool special_mask;   // OCW3 special mask mode: only a line's own in-service bit blocks it
};

constexpr uint32_t PIC_EVENT_COUNT = 128;
constexpr uint32_t PIC_LINE_COUNT = 16;
constexpr uint32_t PIC_NO_LINE = 255;

// Bit n set while line n is requested and not masked.
extern uint32_t PIC_PendingMask;
// The line in service that blocks lower priorities, or PIC_NO_LINE.
extern uint32_t PIC_InServiceLine;
// Ticks (emulated milliseconds) since start-up.
extern uint32_t PIC_TickCount;
extern IrqLine PIC_Lines[PIC_LINE_COUNT];
extern PicController PIC_Controllers[2];  // 0 master (lines 0-7), 1 slave (8-15)
extern PicEvent PIC_EventPool[PIC_EVENT_COUNT];

// Microseconds of the current tick already spent, counting the used part of
// the running slice: (max - left - slice) * 1000 / max, in 64-bit arithmetic.
uint32_t PIC_TickElapsedUs();
// Cycles from now_us until an event due at time_us (0 when already due).
int32_t PIC_CyclesUntil(uint32_t time_us, uint32_t now_us);

// Queues handler(value) delay_us microseconds from now; dropped when all 128
// entries are in use.
void PIC_ScheduleEvent(PicEventHandler handler, uint32_t delay_us, uint32_t value);
// Every pending event of this handler is removed.
void PIC_CancelEvents(PicEventHandler handler);
// Number of events pending.
uint32_t PIC_PendingEvents();
// The loop's step before each slice; false when the tick has no cycles left.
bool PIC_ServiceQueue();
// The loop's step at the start of each tick.
void PIC_StartTick();
// Tick handlers run at the start of every tick, the one added last first.
void PIC_AddMsHandler(PicTickHandler handler);
void PIC_DropMsHandler(PicTickHandler handler);

// Lines above 15 are ignored.
void PIC_RaiseIrq(uint32_t line);
void PIC_LowerIrq(uint32_t line);
void PIC_MaskLine(uint32_t line, bool masked);
// A line an expansion card can be set to: 1-15, as line 0 is the timer's.
// (A card on line 2 reaches the processor through line 9.)
bool PIC_CardLineValid(uint32_t line);
// Lines above 15 are fatal ("PIC:Illegal IRQ").
void PIC_ClaimIrq(uint32_t line, PicEOIHandler eoi_handler, const char* name);
void PIC_ReleaseIrq(uint32_t line);
// Delivers at most one pending request to the CPU (between slices only).
void PIC_DeliverIrq();

void PIC_Init(Section* section);
