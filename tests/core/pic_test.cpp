#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cpu.h"
#include "memory.h"
#include "paging.h"
#include "io.h"
#include "pic.h"

namespace {

std::vector<uint32_t> ran;
void Record(uint32_t value) { ran.push_back(value); }
void Other(uint32_t value) { ran.push_back(1000 + value); }
void ChainZero(uint32_t value) {
    ran.push_back(value);
    if (value < 3) PIC_ScheduleEvent(ChainZero, 0, value + 1);
}
int forever_runs = 0;
void Forever(uint32_t) {
    ++forever_runs;
    PIC_ScheduleEvent(Forever, 0, 0);
}

constexpr uint32_t kNone = 0xFFFF;

// A real-mode CPU with interrupts enabled, whose vector v leads to 2000h:v,
// so EIP tells which vector the controller entered.
void ResetCpu() {
    CPU_State = CpuState{};
    CPU_State.flags = 0x2 | FLAG_IF;
    CPU_State.regs[4] = 0x8000;  // ESP
    CPU_State.stack_mask = 0xFFFF;
    CPU_State.idt_base = 0;
    CPU_State.idt_limit = 0x3FF;
    CPU_State.eip = kNone;
}

uint32_t EnteredVector() {
    uint32_t v = CPU_State.eip;
    CPU_State.eip = kNone;
    CPU_State.flags |= FLAG_IF;
    return v;
}

// A tick of 1000 cycles, so one cycle is one microsecond.
void ResetPic() {
    PAGING_Startup(nullptr);
    MEM_Setup(1);
    for (uint32_t v = 0; v < 256; ++v) {
        MEM_StoreWord(v * 4, static_cast<uint16_t>(v));
        MEM_StoreWord(v * 4 + 2, 0x2000);
    }
    ResetCpu();
    IO_Init(nullptr);
    PIC_Init(nullptr);
    CPU_CyclesPerTick = 1000;
    CPU_TickCyclesLeft = 0;
    CPU_SliceCycles = 0;
    ran.clear();
    PIC_StartTick();
}

}  // namespace

TEST(PicEvents, OrderSliceSizeAndSliceEnds) {
    ResetPic();
    PIC_ScheduleEvent(Record, 300, 1);
    PIC_ScheduleEvent(Record, 100, 2);
    PIC_ScheduleEvent(Record, 300, 3);  // same time: after 1
    PIC_ScheduleEvent(Other, 300, 4);
    EXPECT_TRUE(PIC_ServiceQueue());
    EXPECT_EQ(CPU_SliceCycles, 100);  // the slice ends at the next due time
    EXPECT_EQ(CPU_TickCyclesLeft, 900);
    CPU_SliceCycles = 0;
    EXPECT_TRUE(PIC_ServiceQueue());
    EXPECT_EQ(ran, (std::vector<uint32_t>{2}));
    EXPECT_EQ(CPU_SliceCycles, 200);
    CPU_SliceCycles = 0;
    EXPECT_TRUE(PIC_ServiceQueue());
    EXPECT_EQ(ran, (std::vector<uint32_t>{2, 1, 3, 1004}));
    EXPECT_EQ(CPU_SliceCycles, 700);  // nothing pending: the rest of the tick

    // Delay 0 from inside a slice ends the slice; it runs at the boundary.
    CPU_SliceCycles = 500;  // 200 cycles of the slice used: 500 us elapsed
    PIC_ScheduleEvent(Record, 0, 9);
    EXPECT_EQ(CPU_SliceCycles, 0);
    EXPECT_EQ(CPU_TickCyclesLeft, 500);
    EXPECT_TRUE(PIC_ServiceQueue());
    EXPECT_EQ(ran.back(), 9u);
    // A later event inside the slice ends it too; one beyond it does not.
    PIC_ScheduleEvent(Record, 800, 10);
    EXPECT_EQ(CPU_SliceCycles, 500);
    PIC_ScheduleEvent(Record, 100, 11);
    EXPECT_EQ(CPU_SliceCycles, 0);
    EXPECT_EQ(CPU_TickCyclesLeft, 500);
    CPU_TickCyclesLeft = 0;
    EXPECT_FALSE(PIC_ServiceQueue());  // tick spent: due events wait
    EXPECT_EQ(ran.back(), 9u);
}

TEST(PicEvents, TickMovesTimesAndRunsTickHandlersNewestFirst) {
    ResetPic();
    PIC_ScheduleEvent(Record, 1500, 1);
    PIC_ScheduleEvent(Record, 800, 2);
    CPU_TickCyclesLeft = 0;
    static std::vector<int> ticks;
    ticks.clear();
    PIC_AddMsHandler([] { ticks.push_back(1); });
    PIC_AddMsHandler([] { ticks.push_back(2); });
    uint32_t before = PIC_TickCount;
    PIC_StartTick();
    EXPECT_EQ(PIC_TickCount, before + 1);
    EXPECT_EQ(ticks, (std::vector<int>{2, 1}));
    EXPECT_EQ(CPU_TickCyclesLeft, 1000);
    EXPECT_TRUE(PIC_ServiceQueue());
    EXPECT_EQ(ran, (std::vector<uint32_t>{2}));  // overdue: runs at time 0
    EXPECT_EQ(CPU_SliceCycles, 500);             // 1500 us became 500 us
}

TEST(PicEvents, HandlersSchedulingAtDelayZero) {
    ResetPic();
    PIC_ScheduleEvent(ChainZero, 0, 0);
    EXPECT_TRUE(PIC_ServiceQueue());
    EXPECT_EQ(ran, (std::vector<uint32_t>{0, 1, 2, 3}));  // all in the same pass
    // A handler that always reschedules itself at once does not hold the loop.
    PIC_ScheduleEvent(Forever, 0, 0);
    CPU_SliceCycles = 0;
    EXPECT_TRUE(PIC_ServiceQueue());
    EXPECT_EQ(forever_runs, static_cast<int>(PIC_EVENT_COUNT));
    EXPECT_EQ(CPU_SliceCycles, 1);  // the CPU still moves on
    PIC_CancelEvents(Forever);
    EXPECT_EQ(PIC_PendingEvents(), 0u);
}

TEST(PicEvents, PoolOfOneHundredTwentyEightAndCancel) {
    ResetPic();
    for (uint32_t i = 0; i < PIC_EVENT_COUNT + 5; ++i) PIC_ScheduleEvent(i % 2 ? Record : Other, 10 + i, i);
    EXPECT_EQ(PIC_PendingEvents(), PIC_EVENT_COUNT);
    PIC_CancelEvents(Other);
    EXPECT_EQ(PIC_PendingEvents(), PIC_EVENT_COUNT / 2);
    PIC_ScheduleEvent(Record, 0xFFFFFFF0u, 7);  // huge delays saturate, never wrap to "due"
    CPU_SliceCycles = 0;
    EXPECT_TRUE(PIC_ServiceQueue());
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(CPU_SliceCycles, 11);
}

TEST(PicEvents, ElapsedMicrosecondsDoNotOverflowAtHighCycleCounts) {
    ResetPic();
    CPU_CyclesPerTick = 2000000000;
    CPU_TickCyclesLeft = 500000000;
    CPU_SliceCycles = 500000000;
    EXPECT_EQ(PIC_TickElapsedUs(), 500u);
    EXPECT_EQ(PIC_CyclesUntil(1000, 0), 2000000000);
    EXPECT_EQ(PIC_CyclesUntil(5000, 0), INT32_MAX);
    EXPECT_EQ(PIC_CyclesUntil(10, 20), 0);
    CPU_SliceCycles = -50;  // cores may overrun the slice
    CPU_TickCyclesLeft = 0;
    EXPECT_EQ(PIC_TickElapsedUs(), 1000u);
    CPU_CyclesPerTick = 0;
    EXPECT_EQ(PIC_TickElapsedUs(), 0u);
}

namespace {

struct Delivery {
    std::vector<uint32_t> raise;
    uint32_t in_service_before;  // PIC_NO_LINE for none
    uint32_t expect_in_service;
    uint32_t expect_vector;      // kNone: nothing entered
};

}  // namespace

TEST(PicLines, DeliveryTable) {
    const Delivery cases[] = {
        {{3, 8}, PIC_NO_LINE, 3, 0x0B},  // numeric scan: 3 before 8, though 8 ranks higher
        {{5, 3}, 4, 3, 0x0B},            // 3 ranks above 4; 5 waits
        {{5}, 4, 4, kNone},
        {{2}, PIC_NO_LINE, 9, 0x71},     // line 2 arrives as line 9
        {{0}, 0, 0, kNone},              // equal rank waits
        {{12}, 3, 12, 0x74},             // 8-15 rank above 3-7
        {{1}, 9, 1, 0x09},
        {{15}, PIC_NO_LINE, 15, 0x77},
    };
    for (const Delivery& c : cases) {
        ResetPic();
        for (uint32_t l = 0; l < 16; ++l) PIC_MaskLine(l, false);
        if (c.in_service_before != PIC_NO_LINE) {
            PIC_Lines[c.in_service_before].in_service = true;
            PIC_InServiceLine = c.in_service_before;
        }
        for (uint32_t l : c.raise) PIC_RaiseIrq(l);
        CPU_SliceCycles = 0;
        EXPECT_TRUE(PIC_ServiceQueue());
        EXPECT_EQ(PIC_InServiceLine, c.expect_in_service) << "first raised " << c.raise[0];
        EXPECT_TRUE(PIC_Lines[c.expect_in_service].in_service);
        EXPECT_EQ(EnteredVector(), c.expect_vector) << "first raised " << c.raise[0];
    }
}

TEST(PicLines, NothingIsDeliveredWhileInterruptsAreDisabled) {
    ResetPic();
    CPU_State.flags &= ~FLAG_IF;
    PIC_RaiseIrq(0);
    PIC_StartTick();
    EXPECT_TRUE(PIC_ServiceQueue());
    EXPECT_EQ(CPU_State.eip, kNone);
    EXPECT_TRUE(PIC_Lines[0].requested);
    EXPECT_EQ(PIC_PendingMask, 1u);
    CPU_State.flags |= FLAG_IF;  // at the next slice boundary
    PIC_StartTick();
    EXPECT_TRUE(PIC_ServiceQueue());
    EXPECT_EQ(EnteredVector(), 0x08u);
    EXPECT_FALSE(PIC_Lines[0].requested);
    EXPECT_EQ(PIC_PendingMask, 0u);
    // One request per boundary: the second waits for the next.
    IO_WriteB(0x20, 0x20);
    PIC_RaiseIrq(0);
    PIC_RaiseIrq(1);
    PIC_StartTick();
    PIC_ServiceQueue();
    EXPECT_EQ(EnteredVector(), 0x08u);
    EXPECT_EQ(PIC_PendingMask, 2u);
}

TEST(PicLines, RequestsMasksAndRangeChecks) {
    ResetPic();
    EXPECT_EQ(PIC_PendingMask, 0u);
    PIC_RaiseIrq(5);  // masked after start-up
    EXPECT_EQ(PIC_PendingMask, 0u);
    EXPECT_TRUE(PIC_Lines[5].requested);
    PIC_RaiseIrq(0);
    EXPECT_EQ(PIC_PendingMask, 1u);
    CPU_SliceCycles = 40;
    CPU_TickCyclesLeft = 0;
    PIC_MaskLine(5, false);  // something pending: the slice ends
    EXPECT_EQ(PIC_PendingMask, 0x21u);
    EXPECT_EQ(CPU_SliceCycles, 0);
    EXPECT_EQ(CPU_TickCyclesLeft, 40);
    PIC_LowerIrq(0);
    EXPECT_EQ(PIC_PendingMask, 0x20u);
    PIC_RaiseIrq(16);
    PIC_LowerIrq(0xFFFFFFFFu);
    PIC_MaskLine(99, false);
    EXPECT_EQ(PIC_PendingMask, 0x20u);
    EXPECT_THROW(PIC_ClaimIrq(16, nullptr, "x"), const char*);
    EXPECT_THROW(PIC_ClaimIrq(static_cast<uint32_t>(-1), nullptr, "x"), const char*);
    EXPECT_THROW(PIC_ReleaseIrq(200), const char*);
    PIC_ClaimIrq(7, nullptr, "SB");
    EXPECT_STREQ(PIC_Lines[7].name, "SB");
    EXPECT_EQ(IO_ReadB(0x21), 0xDCu & ~0x20u);  // 0, 1 unmasked at start-up; 5 now too
    EXPECT_EQ(IO_ReadB(0xA1), 0xFEu);
}

namespace {

int eoi_calls = 0;
void CountEoi() { ++eoi_calls; }

// Delivers the highest pending request as the loop would between slices.
void Boundary() {
    CPU_State.flags |= FLAG_IF;
    CPU_SliceCycles = 0;
    if (CPU_TickCyclesLeft <= 0) PIC_StartTick();
    PIC_ServiceQueue();
}

}  // namespace

TEST(PicPorts, InitialisationWordsAndAutoEoi) {
    ResetPic();
    IO_WriteB(0x20, 0x11);
    IO_WriteB(0x21, 0x08);
    IO_WriteB(0x21, 0x04);
    IO_WriteB(0x21, 0x01);
    EXPECT_EQ(PIC_Controllers[0].icw_step, 0u);
    EXPECT_FALSE(PIC_Controllers[0].auto_eoi);
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(PIC_Lines[i].vector, 8 + i);
    IO_WriteB(0x21, 0xFC);  // OCW1 after the sequence: masks
    EXPECT_EQ(IO_ReadB(0x21), 0xFCu);

    IO_WriteB(0xA0, 0x10);  // no ICW4: ICW2, ICW3, then normal mode
    IO_WriteB(0xA1, 0x77);
    IO_WriteB(0xA1, 0x02);
    EXPECT_EQ(PIC_Controllers[1].icw_step, 0u);
    EXPECT_EQ(PIC_Lines[8].vector, 0x70u);
    EXPECT_EQ(PIC_Lines[15].vector, 0x77u);
    EXPECT_EQ(IO_ReadB(0xA1), 0xFEu);  // ICWs leave the masks alone

    IO_WriteB(0x20, 0x11);
    IO_WriteB(0x21, 0x08);
    IO_WriteB(0x21, 0x04);
    IO_WriteB(0x21, 0x03);  // auto-EOI
    EXPECT_TRUE(PIC_Controllers[0].auto_eoi);
    IO_WriteB(0x21, 0x00);
    PIC_RaiseIrq(1);
    Boundary();
    EXPECT_FALSE(PIC_Lines[1].requested);
    EXPECT_FALSE(PIC_Lines[1].in_service);
    EXPECT_EQ(PIC_InServiceLine, PIC_NO_LINE);
}

TEST(PicPorts, EndOfInterruptRules) {
    ResetPic();
    PIC_ClaimIrq(9, CountEoi, "test");
    IO_WriteB(0x21, 0x00);
    IO_WriteB(0xA1, 0x00);
    PIC_RaiseIrq(2);
    Boundary();
    EXPECT_EQ(PIC_InServiceLine, 9u);
    IO_WriteB(0x20, 0x0B);
    EXPECT_EQ(IO_ReadB(0x20), 0x00u);
    IO_WriteB(0xA0, 0x0B);
    EXPECT_EQ(IO_ReadB(0xA0), 0x02u);
    IO_WriteB(0x20, 0x20);  // non-specific EOI on the master: not its line
    EXPECT_EQ(PIC_InServiceLine, 9u);
    IO_WriteB(0xA0, 0x20);
    EXPECT_EQ(PIC_InServiceLine, PIC_NO_LINE);
    EXPECT_EQ(eoi_calls, 1);

    PIC_RaiseIrq(4);
    Boundary();
    PIC_RaiseIrq(0);
    PIC_RaiseIrq(6);
    Boundary();  // 0 interrupts 4
    EXPECT_EQ(PIC_InServiceLine, 0u);
    IO_WriteB(0x20, 0x0A);
    EXPECT_EQ(IO_ReadB(0x20), 0x40u);  // IRR: line 6 waits
    IO_WriteB(0x20, 0x62);             // specific EOI for a line not in service
    EXPECT_EQ(PIC_InServiceLine, 0u);
    IO_WriteB(0xA0, 0x20);             // slave EOI while a master line is in service
    EXPECT_EQ(PIC_InServiceLine, 0u);
    IO_WriteB(0x20, 0x60);             // specific EOI for line 0
    EXPECT_EQ(PIC_InServiceLine, 4u);  // 4 is still in service
    Boundary();
    EXPECT_EQ(PIC_InServiceLine, 4u);  // 6 ranks below 4
    IO_WriteB(0x20, 0x20);
    Boundary();
    EXPECT_EQ(PIC_InServiceLine, 6u);
    IO_WriteB(0x20, 0xC3);  // priority commands are accepted and ignored
    EXPECT_EQ(PIC_InServiceLine, 6u);
}

// The commands a driver may send besides the common ones: polling, special
// mask mode, EOIs with rotation and the other ICW1 forms. None ends the run.
TEST(PicPorts, PollSpecialMaskRotationAndIcw1Forms) {
    ResetPic();
    testing::internal::CaptureStdout();
    IO_WriteB(0x21, 0x00);
    // Poll: the next command-port read acknowledges the highest request.
    IO_WriteB(0x20, 0x0C);
    EXPECT_EQ(IO_ReadB(0x20), 0x00u);  // nothing requested
    PIC_RaiseIrq(5);
    PIC_RaiseIrq(3);
    IO_WriteB(0x20, 0x0C);
    EXPECT_EQ(IO_ReadB(0x20), 0x83u);
    EXPECT_TRUE(PIC_Lines[3].in_service);
    EXPECT_FALSE(PIC_Lines[3].requested);
    EXPECT_EQ(PIC_InServiceLine, 3u);
    EXPECT_EQ(IO_ReadB(0x20), 0x20u);  // an ordinary read again: IRR, line 5
    IO_WriteB(0x20, 0x0C);
    EXPECT_EQ(IO_ReadB(0x20), 0x00u);  // 5 ranks below 3 in service
    // Special mask mode lets 5 through while 3 is in service.
    IO_WriteB(0x20, 0x68);
    Boundary();
    EXPECT_EQ(PIC_InServiceLine, 5u);
    EXPECT_FALSE(PIC_Lines[5].requested);
    IO_WriteB(0x20, 0x48);
    EXPECT_FALSE(PIC_Controllers[0].special_mask);
    // Rotating EOIs end the interrupt; the priority order stays.
    IO_WriteB(0x20, 0xA0);
    EXPECT_FALSE(PIC_Lines[5].in_service);
    EXPECT_EQ(PIC_InServiceLine, 3u);
    IO_WriteB(0x20, 0xE3);
    EXPECT_EQ(PIC_InServiceLine, PIC_NO_LINE);
    // ICW1 13h: single, so ICW2 is followed directly by ICW4.
    IO_WriteB(0xA0, 0x13);
    IO_WriteB(0xA1, 0x78);
    EXPECT_EQ(PIC_Controllers[1].icw_step, 3u);
    IO_WriteB(0xA1, 0x03);
    EXPECT_EQ(PIC_Controllers[1].icw_step, 0u);
    EXPECT_EQ(PIC_Lines[8].vector, 0x78u);
    // ICW1 19h: level triggered, cascade, ICW4: three words follow.
    IO_WriteB(0x20, 0x19);
    IO_WriteB(0x21, 0x08);
    IO_WriteB(0x21, 0x04);
    EXPECT_EQ(PIC_Controllers[0].icw_step, 3u);
    IO_WriteB(0x21, 0x01);
    EXPECT_EQ(PIC_Controllers[0].icw_step, 0u);
    EXPECT_EQ(PIC_Lines[0].vector, 0x08u);
    // Every command byte on both controllers is taken.
    for (uint32_t v = 0; v < 256; ++v) {
        EXPECT_NO_THROW(IO_WriteB(0x20, v)) << v;
        EXPECT_NO_THROW(IO_WriteB(0xA0, v)) << v;
    }
    // Rotation is logged once per operation, however often it is asked for.
    const std::string log = testing::internal::GetCapturedStdout();
    size_t first = log.find("PIC:Priority rotation (command A0) is not emulated");
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find("(command A"), log.rfind("(command A")) << log;
}
