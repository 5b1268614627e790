// Callback runners and frame flags, driven through the emulation loop by a
// tiny stand-in core that executes just the stub instructions (callback
// opcode, INT, IRET, RETF, STI, NOP), so the stub bytes, the runners and the
// loop are exercised together.
#include <gtest/gtest.h>

#include <string>

#include "../memory/loop_machine.h"
#include "callback.h"

namespace {

// Runs small guest sequences to show that the callback runners enter the right stub and give the
// caller its registers back. A runner points CS:IP at a stub or routine, the loop calls the core,
// and the core hands back a callback number whose handler the loop runs, until the stop or idle
// callback ends the run. The step count is shared: it catches runaways and lets the wrapper cores
// recognise their first entry, so Boot zeroes it.
int steps = 0;

uint32_t Linear() { return CPU_State.seg_base[SEG_CS] + CPU_State.eip; }
void Push(uint16_t v) {
    set_sp(reg_sp() - 2);
    MEM_StoreWord(CPU_State.seg_base[SEG_SS] + reg_sp(), v);
}
uint16_t Pop() {
    const uint16_t v = MEM_LoadWord(CPU_State.seg_base[SEG_SS] + reg_sp());
    set_sp(reg_sp() + 2);
    return v;
}
// Setting the selector also sets the segment base that Linear() adds to EIP.
void Jump(uint16_t cs, uint16_t ip) {
    CPU_SetSegReal(SEG_CS, cs);
    CPU_State.eip = ip;
}

// One instruction per cycle of the slice; returns a callback number at the
// callback opcode.
int32_t StubCore() {
    // The slice is the instruction budget; cycles left over when a callback returns stay in
    // CPU_SliceCycles.
    while (CPU_SliceCycles-- > 0) {
        if (++steps > 10000) ADD_FAILURE() << "runaway";
        const uint8_t op = MEM_LoadByte(Linear());
        switch (op) {
            case 0xfe: {
                EXPECT_EQ(MEM_LoadByte(Linear() + 1), 0x38);
                const uint16_t number = MEM_LoadWord(Linear() + 2);
                // EIP moves past the four bytes before the handler runs, so execution resumes at
                // the IRET or RETF behind them.
                CPU_State.eip += 4;
                return number;
            }
            case 0xcd: {
                const uint8_t vector = MEM_LoadByte(Linear() + 1);
                // Pushing FLAGS, CS, IP leaves IP at SP, CS at SP+2 and FLAGS at SP+4, the word
                // the frame flag functions edit.
                Push(static_cast<uint16_t>(CPU_State.flags));
                Push(CPU_Selector(SEG_CS));
                Push(static_cast<uint16_t>(CPU_State.eip + 2));
                // Cleared after the push, so the saved copy keeps the caller's IF and TF for IRET
                // to restore.
                CPU_State.flags &= ~(FLAG_IF | FLAG_TF);
                Jump(MEM_LoadWord(vector * 4 + 2), MEM_LoadWord(vector * 4));
                break;
            }
            case 0xcf: {
                // Declarators are evaluated left to right, so the pops undo the pushes in reverse
                // order.
                const uint16_t ip = Pop(), cs = Pop(), flags = Pop();
                Jump(cs, ip);
                // A 16-bit IRET replaces the low half alone; bit 200000h, set by the tests,
                // survives, and bit 1 is forced on.
                CPU_State.flags = (CPU_State.flags & 0xffff0000u) | flags | 2;
                break;
            }
            case 0xcb: {
                const uint16_t ip = Pop(), cs = Pop();
                Jump(cs, ip);
                break;
            }
            case 0xfb: CPU_State.flags |= FLAG_IF; CPU_State.eip++; break;
            case 0x90: CPU_State.eip++; break;
            default:
                ADD_FAILURE() << "unexpected opcode " << int(op) << " at " << std::hex << Linear();
                // Returning the stop number ends the run instead of executing the same bad opcode
                // again.
                return static_cast<int32_t>(CALLBACK_StopNumber);
        }
    }
    // Zero reports a spent slice with no callback reached.
    return 0;
}

void Boot() {
    loopmachine::Boot(2, StubCore);
    CALLBACK_Init(nullptr);
    // A recognisable caller address, 1234:5678, which every runner must restore.
    Jump(0x1234, 0x5678);
    steps = 0;
}

int service_calls = 0;
int service_cf = 1;
int service_zf = 0;
// Changes the flags in the stack frame, not the live ones, because the stub's IRET loads FLAGS
// from that frame.
uint32_t Service() {
    service_calls++;
    set_ax(0xbeef);
    CALLBACK_SetFrameCF(service_cf);
    CALLBACK_SetFrameZF(service_zf);
    return 0;
}

TEST(CallbackRunner, InterruptRoundTripReportsCarry) {
    Boot();
    const uint32_t number = CALLBACK_AllocateHandler();
    ASSERT_TRUE(CALLBACK_Setup(number, Service, CB_IRET_STI, "Test INT 60h"));
    // With number 4 the vector is C800:0040, the start of that callback's slot.
    MEM_StoreDword(0x60 * 4, (0xc800u << 16) | (16 * number));

    // The second case passes 2 for CF: a value other than 1 clears the flag, so CF goes in set and
    // comes out clear while ZF is set.
    struct Case {
        int cf, zf;
        uint32_t flags_in, flags_out;  // arithmetic flags seen after the return
    } cases[] = {{1, 0, FLAG_ZF, FLAG_CF}, {2, 1, FLAG_CF, FLAG_ZF}, {0, 0, FLAG_CF | FLAG_ZF, 0},
                 {1, 1, 0, FLAG_CF | FLAG_ZF}};
    for (const Case& c : cases) {
        service_cf = c.cf;
        service_zf = c.zf;
        CPU_State.flags = 0x200002 | c.flags_in;  // IF clear: the STI stub sets it inside only
        service_calls = 0;
        CALLBACK_RunInterrupt(0x60);
        EXPECT_EQ(service_calls, 1);
        EXPECT_EQ(reg_ax(), 0xbeef);
        // FLAG_IF is in the mask to show that the STI inside the stub does not leak to the caller.
        EXPECT_EQ(CPU_State.flags & (FLAG_CF | FLAG_ZF | FLAG_IF), c.flags_out) << c.cf << c.zf;
        EXPECT_EQ(CPU_Selector(SEG_CS), 0x1234);
        EXPECT_EQ(CPU_State.seg_base[SEG_CS], 0x12340u);
        EXPECT_EQ(CPU_State.eip, 0x5678u);
        EXPECT_EQ(reg_sp(), 0x1000);
    }
}

TEST(CallbackRunner, RunInterruptStartsAtIntStub) {
    Boot();
    // The default vectors lead to the default stub, which returns at once.
    CPU_CoreFunction = [] {
        // The core can be entered again during a run, so the entry state is checked before the
        // first step only.
        if (steps == 0) {
            EXPECT_EQ(CPU_Selector(SEG_CS), 0xc800);
            EXPECT_EQ(CPU_State.seg_base[SEG_CS], 0xc8000u);
            // The stub for INT 10h is at CC000h + 6 * 10h = CC060h, which is offset 4060h in
            // segment C800h.
            EXPECT_EQ(CPU_State.eip, 0x4060u);
        }
        return StubCore();
    };
    CPU_State.flags = 0x200002 | FLAG_CF | FLAG_OF;
    CALLBACK_RunInterrupt(0x10);
    EXPECT_EQ(CPU_State.flags, 0x200002u | FLAG_CF | FLAG_OF);  // unchanged
    EXPECT_EQ(CPU_State.eip, 0x5678u);
}

TEST(CallbackRunner, FarCallReturnsThroughStopStub) {
    Boot();
    // Guest routine at 3000:0100: RETF.
    MEM_StoreByte(0x30100, 0xcb);
    CPU_CoreFunction = [] {
        if (steps == 0) {
            EXPECT_EQ(CPU_Selector(SEG_CS), 0x3000);
            EXPECT_EQ(CPU_State.eip, 0x100u);
            // Two words are pushed, the stop stub's segment and then its offset, taking SP from
            // 1000h to 0FFCh; the guest's RETF pops them and lands on the stop stub.
            EXPECT_EQ(reg_sp(), 0x0ffc);
            EXPECT_EQ(MEM_LoadWord(0x20000 + 0x0ffc), 16 * CALLBACK_StopNumber);
            EXPECT_EQ(MEM_LoadWord(0x20000 + 0x0ffe), 0xc800);
        }
        return StubCore();
    };
    reg_esp() = 0xabcd1000;
    CALLBACK_RunFarCall(0x3000, 0x0100);
    EXPECT_EQ(reg_esp(), 0xabcd1000u);  // upper half untouched, RETF popped the address
    EXPECT_EQ(CPU_Selector(SEG_CS), 0x1234);
    EXPECT_EQ(CPU_State.eip, 0x5678u);
    // SP wraps inside the 64 KB segment.
    steps = 1;
    // The segment goes to offset 0000h and the offset wraps to FFFEh; both words can still be read
    // afterwards because popping does not erase them. Setting steps to 1 skips the entry checks,
    // which assume SP 1000h.
    set_sp(0x0002);
    CALLBACK_RunFarCall(0x3000, 0x0100);
    EXPECT_EQ(MEM_LoadWord(0x20000 + 0xfffe), 16 * CALLBACK_StopNumber);
    EXPECT_EQ(MEM_LoadWord(0x20000 + 0x0000), 0xc800);
    EXPECT_EQ(reg_sp(), 0x0002);
}

TEST(CallbackRunner, IdleWaitRunsWithInterruptsOn) {
    Boot();
    // Static, so that the lambda can write it without a capture.
    static uint32_t seen_flags;
    CPU_CoreFunction = [] {
        if (steps == 0) {
            seen_flags = CPU_State.flags;
            EXPECT_EQ(CPU_State.eip, 16 * CALLBACK_IdleNumber);
        }
        return StubCore();
    };
    CPU_State.flags = 0x200002 | FLAG_CF;
    CALLBACK_IdleWait();
    EXPECT_NE(seen_flags & FLAG_IF, 0u);
    EXPECT_EQ(steps, 13);  // twelve NOPs, then the idle callback
    // IF was on during the wait but is clear again here, as the caller had it.
    EXPECT_EQ(CPU_State.flags, 0x200002u | FLAG_CF);
    EXPECT_EQ(CPU_State.eip, 0x5678u);
    EXPECT_GE(CPU_TickCyclesLeft, 1);
}

// Each idle wait costs its stub and 300 cycles of the tick, also when the
// slice it ran in held all of the tick's cycles: host code waiting in a
// loop lets the tick end after about a tenth of its cycles in waits.
TEST(CallbackRunner, IdleWaitsChargeTheTick) {
    Boot();
    CPU_CoreFunction = StubCore;
    CPU_CyclesPerTick = 3000;
    loopmachine::clock_ms = 1;
    CALLBACK_IdleWait();
    const uint32_t first = PIC_TickCount;
    EXPECT_EQ(CPU_TickCyclesLeft + CPU_SliceCycles, 3000 - 13 - 300);
    int waits = 1;
    while (PIC_TickCount == first && waits < 1000) {
        CALLBACK_IdleWait();
        waits++;
    }
    EXPECT_EQ(PIC_TickCount, first + 1);
    EXPECT_LE(waits, 3000 / 300 + 2);
}

// Between the steps of a long host job: with the host clock standing still
// nothing runs; once host time has moved on, the machine runs until the
// next tick has started (its host events polled), without sleeping.
TEST(CallbackRunner, IdleCatchUpFollowsHostTime) {
    Boot();
    CPU_CoreFunction = StubCore;
    CPU_CyclesPerTick = 3000;
    loopmachine::clock_ms = 1;
    CALLBACK_IdleWait();
    const uint32_t first = PIC_TickCount;
    steps = 0;
    for (int i = 0; i < 3; i++) CALLBACK_IdleCatchUp();
    EXPECT_EQ(steps, 0);
    EXPECT_EQ(PIC_TickCount, first);
    EXPECT_EQ(loopmachine::clock_ms, 1u);
    // A step that held the host for 5 ms.
    loopmachine::clock_ms = 6;
    CALLBACK_IdleCatchUp();
    EXPECT_EQ(PIC_TickCount, first + 1);
    EXPECT_EQ(MAIN_TicksOwed, 4);
    // The owed ticks follow, one per step.
    CALLBACK_IdleCatchUp();
    EXPECT_EQ(PIC_TickCount, first + 2);
    EXPECT_EQ(loopmachine::clock_ms, 6u);
}

// Inside a guest's service call: nothing runs while the call is within the
// millisecond it started in, even with host time ahead of the ticks, so a
// short call leaves the guest's tick alone; a call that has held the host
// for longer catches up as a host job does.
TEST(CallbackRunner, ServiceCatchUpWaitsForALongCall) {
    Boot();
    CPU_CoreFunction = StubCore;
    CPU_CyclesPerTick = 3000;
    loopmachine::clock_ms = 1;
    CALLBACK_IdleWait();
    const uint32_t first = PIC_TickCount;
    const int32_t left = CPU_TickCyclesLeft + CPU_SliceCycles;
    const uint32_t started = loopmachine::clock_ms = 10;
    steps = 0;
    CALLBACK_ServiceCatchUp(started);
    loopmachine::clock_ms = 11;
    CALLBACK_ServiceCatchUp(started);
    EXPECT_EQ(steps, 0);
    EXPECT_EQ(PIC_TickCount, first);
    EXPECT_EQ(CPU_TickCyclesLeft + CPU_SliceCycles, left);
    loopmachine::clock_ms = 12;
    CALLBACK_ServiceCatchUp(started);
    EXPECT_EQ(PIC_TickCount, first + 1);
    // From then on one tick per step while host time is ahead.
    CALLBACK_ServiceCatchUp(started);
    EXPECT_EQ(PIC_TickCount, first + 2);
    EXPECT_EQ(loopmachine::clock_ms, 12u);
}

TEST(CallbackRunner, FrameFlagsOnAFrame) {
    Boot();
    struct Case {
        uint16_t sp;
        int value;
        uint16_t before, after_cf, after_zf;
    } cases[] = {
        {0x0100, 1, 0x0000, 0x0001, 0x0040},  {0x0100, 0, 0xffff, 0xfffe, 0xffbf},
        {0x0100, 2, 0x0001, 0x0000, 0x0001},  {0x0100, -1, 0x0041, 0x0040, 0x0001},
        {0xfffe, 1, 0x0200, 0x0201, 0x0240},  // the frame's FLAGS wraps to SS:0002
    };
    // No guest code runs here: SP is pointed at a made-up frame and the functions are called
    // directly. Only the value 1 sets a flag; 0, 2 and -1 clear it.
    for (const Case& c : cases) {
        set_sp(c.sp);
        // FLAGS is the third word of the frame. For SP FFFEh, FFFEh + 4 = 10002h, masked to 0002h.
        const uint32_t at = 0x20000 + ((c.sp + 4) & 0xffff);
        MEM_StoreWord(at, c.before);
        CALLBACK_SetFrameCF(c.value);
        EXPECT_EQ(MEM_LoadWord(at), c.after_cf) << c.sp << " " << c.value;
        // Restored because the CF call has just changed the word, and the ZF result is expected
        // from the same start value.
        MEM_StoreWord(at, c.before);
        CALLBACK_SetFrameZF(c.value);
        EXPECT_EQ(MEM_LoadWord(at), c.after_zf) << c.sp << " " << c.value;
    }
}

}  // namespace
