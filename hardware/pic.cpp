// The event queue of the 1 ms tick and the two cascaded 8259A-style
// interrupt controllers (ports 20h/21h and A0h/A1h).
#include "pic.h"

#include <climits>

#include "cpu.h"
#include "protect.h"
#include "io.h"
#include "support.h"

uint32_t PIC_PendingMask = 0;
uint32_t PIC_InServiceLine = PIC_NO_LINE;
uint32_t PIC_TickCount = 0;
IrqLine PIC_Lines[PIC_LINE_COUNT];
PicController PIC_Controllers[2];
PicEvent PIC_EventPool[PIC_EVENT_COUNT];

namespace {

PicEvent* pending_events = nullptr;
PicEvent* free_events = nullptr;

struct TickHandlerNode {
    PicTickHandler handler;
    TickHandlerNode* next;
};
TickHandlerNode* tick_handlers = nullptr;

// Priority rank of each line (smaller is higher): 0, 1, 2, 8-15, 3-7.
constexpr uint8_t kRank[PIC_LINE_COUNT] = {0, 1, 2, 11, 12, 13, 14, 15, 3, 4, 5, 6, 7, 8, 9, 10};
constexpr uint32_t kNoLineRank = 16;
// The order in which an EOI looks for the next line in service.
constexpr uint8_t kEoiOrder[PIC_LINE_COUNT] = {0, 1, 2, 9, 10, 11, 12, 13, 14, 15, 3, 4, 5, 6, 7, 8};

void FreeAllEvents() {
    pending_events = nullptr;
    free_events = nullptr;
    for (uint32_t i = PIC_EVENT_COUNT; i-- > 0;) {
        PIC_EventPool[i].next = free_events;
        free_events = &PIC_EventPool[i];
    }
}

struct PoolSetup {
    PoolSetup() { FreeAllEvents(); }
} pool_setup;

void EndSlice() {
    CPU_TickCyclesLeft += CPU_SliceCycles;
    CPU_SliceCycles = 0;
}

void UpdatePending(uint32_t line) {
    const IrqLine& l = PIC_Lines[line];
    if (l.requested && !l.masked)
        PIC_PendingMask |= 1u << line;
    else
        PIC_PendingMask &= ~(1u << line);
}

void DoEoi(uint32_t line) {
    PIC_Lines[line].in_service = false;
    if (PIC_Lines[line].eoi_handler) PIC_Lines[line].eoi_handler();
    PIC_InServiceLine = PIC_NO_LINE;
    for (uint8_t next : kEoiOrder) {
        if (PIC_Lines[next].in_service) {
            PIC_InServiceLine = next;
            break;
        }
    }
}

// Every byte is a command the 8259 decodes: bit 4 set is ICW1, else bit 3
// set is OCW3, else OCW2.
void WriteCommand(uint32_t port, uint32_t value, uint32_t) {
    uint32_t index = port == 0x20 ? 0 : 1;
    uint32_t base = index * 8;
    PicController& pic = PIC_Controllers[index];
    value &= 0xFF;
    if (value & 0x10) {
        // ICW1: ICW2 follows, then ICW3 unless single (bit 1), then ICW4 when
        // bit 0 asks for it. Level triggering (bit 3) and the call-address
        // bits change nothing here.
        pic.icw_words = (value & 0x01) ? 3 : 2;
        pic.single = (value & 0x02) != 0;
        pic.icw_step = 1;
        return;
    }
    if (value & 0x08) {
        // OCW3: poll (bit 2), read register (bits 1-0), special mask (bits 6-5).
        if (value & 0x04) pic.poll = true;
        if (value & 0x02) pic.read_isr = (value & 0x01) != 0;
        if (value & 0x40) pic.special_mask = (value & 0x20) != 0;
        return;
    }
    // OCW2: bits 7-5 select the operation, bits 2-0 the level.
    static LogRepeats rotations("PIC");
    const uint32_t level = base + (value & 7);
    switch (value >> 5) {
    case 1:  // non-specific EOI
    case 5:  // non-specific EOI with rotation
        if (PIC_InServiceLine >= base && PIC_InServiceLine < base + 8) DoEoi(PIC_InServiceLine);
        break;
    case 3:  // specific EOI
    case 7:  // specific EOI with rotation
        if (PIC_InServiceLine == level) DoEoi(level);
        break;
    default:  // 2 does nothing; 0, 4 and 6 set rotation modes
        break;
    }
    // The priority order stays fixed: the EOI part is done, the rotation not.
    if ((value >> 5) >= 4 || (value >> 5) == 0)
        LOG_Repeated(rotations, value >> 5, "PIC:Priority rotation (command %02X) is not emulated", static_cast<unsigned>(value));
}

void WriteData(uint32_t port, uint32_t value, uint32_t) {
    uint32_t index = port == 0x21 ? 0 : 1;
    uint32_t base = index * 8;
    PicController& pic = PIC_Controllers[index];
    value &= 0xFF;
    switch (pic.icw_step) {
    case 0:
        for (uint32_t i = 0; i < 8; ++i) {
            PIC_Lines[base + i].masked = (value >> i) & 1;
            UpdatePending(base + i);
        }
        break;
    case 1:
        for (uint32_t i = 0; i < 8; ++i) PIC_Lines[base + i].vector = (value & 0xF8) + i;
        pic.icw_step = !pic.single ? 2 : pic.icw_words == 3 ? 3 : 0;
        break;
    case 2:
        pic.icw_step = pic.icw_words == 3 ? 3 : 0;
        break;
    default:
        pic.auto_eoi = (value & 2) != 0;
        pic.icw_step = 0;
        break;
    }
}

// The line a delivery to the CPU would mark in service (line 2 arrives as 9).
uint32_t TargetLine(uint32_t line) { return line == 2 ? 9 : line; }

// Whether a requested line may interrupt what is in service: by rank, or in
// special mask mode whenever the line itself is not in service.
bool BeatsInService(uint32_t line) {
    if (PIC_Controllers[line < 8 ? 0 : 1].special_mask) return !PIC_Lines[TargetLine(line)].in_service;
    uint32_t current = PIC_InServiceLine < PIC_LINE_COUNT ? kRank[PIC_InServiceLine] : kNoLineRank;
    return kRank[line] < current;
}

// Takes a request as the CPU's acknowledge would: clears it and, without
// automatic EOI, marks the line in service.
void Acknowledge(uint32_t line) {
    PIC_Lines[line].requested = false;
    UpdatePending(line);
    uint32_t target = TargetLine(line);
    if (!PIC_Controllers[0].auto_eoi) {
        PIC_Lines[target].in_service = true;
        PIC_InServiceLine = target;
    }
}

// The answer to a poll command: 80h plus the level of the highest request
// that may interrupt, acknowledged; 0 when there is none.
uint32_t Poll(uint32_t base) {
    for (uint32_t i = 0; i < 8; ++i) {
        uint32_t line = base + i;
        const IrqLine& l = PIC_Lines[line];
        if (!l.requested || l.masked || !BeatsInService(line)) continue;
        Acknowledge(line);
        return 0x80 | i;
    }
    return 0;
}

uint32_t ReadCommand(uint32_t port, uint32_t) {
    uint32_t index = port == 0x20 ? 0 : 1;
    uint32_t base = index * 8, result = 0;
    PicController& pic = PIC_Controllers[index];
    if (pic.poll) {
        pic.poll = false;
        return Poll(base);
    }
    bool isr = pic.read_isr;
    for (uint32_t i = 0; i < 8; ++i) {
        const IrqLine& l = PIC_Lines[base + i];
        if (isr ? l.in_service : l.requested) result |= 1u << i;
    }
    return result;
}

uint32_t ReadData(uint32_t port, uint32_t) {
    uint32_t base = port == 0x21 ? 0 : 8, result = 0;
    for (uint32_t i = 0; i < 8; ++i)
        if (PIC_Lines[base + i].masked) result |= 1u << i;
    return result;
}

}  // namespace

// ---- Time ----

uint32_t PIC_TickElapsedUs() {
    int64_t max = CPU_CyclesPerTick;
    if (max <= 0) return 0;
    int64_t used = max - static_cast<int64_t>(CPU_TickCyclesLeft) - static_cast<int64_t>(CPU_SliceCycles);
    if (used <= 0) return 0;
    return static_cast<uint32_t>(used * 1000 / max);
}

int32_t PIC_CyclesUntil(uint32_t time_us, uint32_t now_us) {
    if (time_us <= now_us) return 0;
    int64_t cycles = static_cast<int64_t>(CPU_CyclesPerTick) * (time_us - now_us) / 1000;
    if (cycles > INT32_MAX) return INT32_MAX;
    return cycles < 0 ? 0 : static_cast<int32_t>(cycles);
}

// ---- Events ----

void PIC_ScheduleEvent(PicEventHandler handler, uint32_t delay_us, uint32_t value) {
    if (!free_events || !handler) return;
    PicEvent* entry = free_events;
    free_events = entry->next;
    uint32_t now = PIC_TickElapsedUs();
    entry->time = delay_us > UINT32_MAX - now ? UINT32_MAX : delay_us + now;
    entry->value = value;
    entry->handler = handler;
    PicEvent** link = &pending_events;
    while (*link && (*link)->time <= entry->time) link = &(*link)->next;
    entry->next = *link;
    *link = entry;
    if (PIC_CyclesUntil(pending_events->time, now) < CPU_SliceCycles) EndSlice();
}

void PIC_CancelEvents(PicEventHandler handler) {
    PicEvent** link = &pending_events;
    while (*link) {
        PicEvent* e = *link;
        if (e->handler == handler) {
            *link = e->next;
            e->next = free_events;
            free_events = e;
        } else {
            link = &e->next;
        }
    }
}

uint32_t PIC_PendingEvents() {
    uint32_t n = 0;
    for (PicEvent* e = pending_events; e; e = e->next) ++n;
    return n;
}

bool PIC_ServiceQueue() {
    EndSlice();
    if (CPU_TickCyclesLeft <= 0) return false;
    int64_t max = CPU_CyclesPerTick;
    uint32_t now = 0;
    if (max > 0) {
        int64_t used = max - CPU_TickCyclesLeft;
        now = used <= 0 ? 0 : static_cast<uint32_t>(used * 1000 / max);
    }
    // A handler may queue events due now, which run in this pass too. The
    // pass runs at most one pool's worth of handlers, so a handler that keeps
    // rescheduling itself with delay 0 cannot hold the loop here: the rest
    // waits for the next slice boundary, after at least one cycle.
    uint32_t budget = PIC_EVENT_COUNT;
    while (pending_events && pending_events->time <= now && budget > 0) {
        --budget;
        PicEvent* e = pending_events;
        pending_events = e->next;
        e->handler(e->value);
        e->next = free_events;
        free_events = e;
    }
    int32_t slice = CPU_TickCyclesLeft;
    if (pending_events) {
        int32_t until = PIC_CyclesUntil(pending_events->time, now);
        if (until < 1) until = 1;
        if (until < slice) slice = until;
    }
    CPU_SliceCycles = slice;
    CPU_TickCyclesLeft -= slice;
    if (PIC_PendingMask) PIC_DeliverIrq();
    return true;
}

void PIC_StartTick() {
    CPU_SliceCycles = 0;
    CPU_TickCyclesLeft = CPU_CyclesPerTick;
    ++PIC_TickCount;
    for (PicEvent* e = pending_events; e; e = e->next) e->time = e->time > 1000 ? e->time - 1000 : 0;
    for (TickHandlerNode* n = tick_handlers; n;) {
        TickHandlerNode* next = n->next;
        n->handler();
        n = next;
    }
}

void PIC_AddMsHandler(PicTickHandler handler) {
    if (!handler) return;
    tick_handlers = new TickHandlerNode{handler, tick_handlers};
}

void PIC_DropMsHandler(PicTickHandler handler) {
    for (TickHandlerNode** link = &tick_handlers; *link; link = &(*link)->next) {
        if ((*link)->handler == handler) {
            TickHandlerNode* n = *link;
            *link = n->next;
            delete n;
            return;
        }
    }
}

// ---- Interrupt lines ----

void PIC_RaiseIrq(uint32_t line) {
    if (line >= PIC_LINE_COUNT) return;
    PIC_Lines[line].requested = true;
    UpdatePending(line);
}

void PIC_LowerIrq(uint32_t line) {
    if (line >= PIC_LINE_COUNT) return;
    PIC_Lines[line].requested = false;
    UpdatePending(line);
}

void PIC_MaskLine(uint32_t line, bool masked) {
    if (line >= PIC_LINE_COUNT) return;
    PIC_Lines[line].masked = masked;
    UpdatePending(line);
    if (PIC_PendingMask) EndSlice();
}

bool PIC_CardLineValid(uint32_t line) { return line >= 1 && line < PIC_LINE_COUNT; }

void PIC_ClaimIrq(uint32_t line, PicEOIHandler eoi_handler, const char* name) {
    if (line >= PIC_LINE_COUNT) SYSTEM_Fatal("PIC:Illegal IRQ");
    PIC_Lines[line].eoi_handler = eoi_handler;
    PIC_Lines[line].name = name;
}

void PIC_ReleaseIrq(uint32_t line) {
    if (line >= PIC_LINE_COUNT) SYSTEM_Fatal("PIC:Illegal IRQ");
    IrqLine& l = PIC_Lines[line];
    l.in_service = false;
    l.requested = false;
    l.name = nullptr;
    l.eoi_handler = nullptr;
    UpdatePending(line);
}

void PIC_DeliverIrq() {
    if (!PIC_PendingMask || !(CPU_State.flags & FLAG_IF)) return;
    for (uint32_t line = 0; line < PIC_LINE_COUNT; ++line) {
        const IrqLine& l = PIC_Lines[line];
        if (l.masked || !l.requested || !BeatsInService(line)) continue;
        Acknowledge(line);
        CPU_EnterInterrupt(PIC_Lines[TargetLine(line)].vector, 0, 0);
        return;
    }
}

void PIC_Init(Section*) {
    PIC_PendingMask = 0;
    PIC_TickCount = 0;
    PIC_InServiceLine = PIC_NO_LINE;
    for (PicController& c : PIC_Controllers) c = PicController{};
    for (uint32_t i = 0; i < PIC_LINE_COUNT; ++i) {
        IrqLine& l = PIC_Lines[i];
        l.vector = i < 8 ? 0x08 + i : 0x70 + (i - 8);
        l.requested = false;
        l.in_service = false;
        l.masked = !(i == 0 || i == 1 || i == 8);
    }
    IO_InstallWriter(0x20, WriteCommand, IO_MB);
    IO_InstallWriter(0xA0, WriteCommand, IO_MB);
    IO_InstallWriter(0x21, WriteData, IO_MB);
    IO_InstallWriter(0xA1, WriteData, IO_MB);
    IO_InstallReader(0x20, ReadCommand, IO_MB);
    IO_InstallReader(0xA0, ReadCommand, IO_MB);
    IO_InstallReader(0x21, ReadData, IO_MB);
    IO_InstallReader(0xA1, ReadData, IO_MB);
    FreeAllEvents();
}
