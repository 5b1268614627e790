// Callback runners (host code running guest code until it comes back) and
// the frame-flag helpers of interrupt services.
#include "callback.h"
#include "cpu.h"
#include "mainloop.h"
#include "memory.h"
#include "pic.h"

namespace {

// Real-mode addressing: the base is the selector times 16, so selector 1234h gives base 12340h.
void SetCodeReal(uint32_t selector, uint32_t eip) {
    CPU_State.seg_value[SEG_CS] = selector & 0xffff;
    CPU_State.seg_base[SEG_CS] = (selector & 0xffff) << 4;
    CPU_State.eip = eip;
}

// The FLAGS word of the interrupt frame at SS:SP (IP, CS, FLAGS), wrapping
// inside the 64 KB stack segment as IRET's pops do.
uint32_t FrameFlagsAddress() {
    // FLAGS lies above IP and CS, hence the 4. With SP at FFFEh the sum wraps to offset 0002h.
    return CPU_State.seg_base[SEG_SS] + ((CPU_State.regs[REG_ESP] + 4) & 0xffff);
}

void SetFrameFlag(uint16_t bit, int value) {
    const uint32_t address = FrameFlagsAddress();
    const uint16_t flags = MEM_LoadWord(address);
    MEM_StoreWord(address, value == 1 ? static_cast<uint16_t>(flags | bit) : static_cast<uint16_t>(flags & ~bit));
}

}  // namespace

// Enters the vector's INT stub and runs until the stop callback behind it. The caller's CS:EIP is
// then put back; registers changed by the guest stay changed.
void CALLBACK_RunInterrupt(uint8_t vector) {
    const uint32_t old_cs = CPU_State.seg_value[SEG_CS];
    const uint32_t old_eip = CPU_State.eip;
    CPU_State.seg_value[SEG_CS] = CALLBACK_SEGMENT;
    CPU_State.seg_base[SEG_CS] = CALLBACK_BASE;
    CPU_State.eip = (CALLBACK_INT_STUBS - CALLBACK_BASE) + CALLBACK_INT_STUB_SIZE * vector;
    MAIN_RunUntilStop();
    SetCodeReal(old_cs, old_eip);
}

// Builds the frame of a far call by hand, offset at SP and segment at SP + 2. The routine's RETF
// takes both and lands on the stop stub, which ends the run.
void CALLBACK_RunFarCall(uint16_t segment, uint16_t offset) {
    const uint32_t sp = (CPU_State.regs[REG_ESP] - 4) & 0xffff;
    CPU_SetWord(REG_ESP, sp);
    const uint32_t ss = CPU_State.seg_base[SEG_SS];
    MEM_StoreWord(ss + sp, static_cast<uint16_t>((CALLBACK_StopNumber * CALLBACK_STUB_SIZE) & 0xfff0));
    MEM_StoreWord(ss + ((sp + 2) & 0xffff), CALLBACK_SEGMENT);
    const uint32_t old_cs = CPU_State.seg_value[SEG_CS];
    const uint32_t old_eip = CPU_State.eip;
    SetCodeReal(segment, offset);
    MAIN_RunUntilStop();
    SetCodeReal(old_cs, old_eip);
}

void CALLBACK_IdleWait() {
    const uint32_t old_cs = CPU_State.seg_value[SEG_CS];
    const uint32_t old_eip = CPU_State.eip;
    const uint32_t old_if = CPU_State.flags & FLAG_IF;
    CPU_State.flags |= FLAG_IF;
    CPU_State.seg_value[SEG_CS] = CALLBACK_SEGMENT;
    CPU_State.seg_base[SEG_CS] = CALLBACK_BASE;
    CPU_State.eip = CALLBACK_STUB_SIZE * CALLBACK_IdleNumber;
    MAIN_RunUntilStop();
    SetCodeReal(old_cs, old_eip);
    CPU_State.flags = (CPU_State.flags & ~FLAG_IF) | old_if;
    // The run ended inside a slice: what the slice did not spend belongs to
    // the tick again, so the charge comes out of the whole tick (charged
    // from the tick's part alone it was lost whenever the slice held it all,
    // and host code waiting in a loop let almost no emulated time pass).
    CPU_TickCyclesLeft += CPU_SliceCycles;
    CPU_SliceCycles = 0;
    if (CPU_TickCyclesLeft < 300)
        CPU_TickCyclesLeft = 1;
    else
        CPU_TickCyclesLeft -= 300;
}

void CALLBACK_IdleCatchUp() {
    if (!MAIN_HostTimeAhead()) return;
    // Each wait charges the tick, so it ends after a tick's cycles / 300
    // waits; a tick is owed by then, so none of the waits sleeps.
    const uint32_t tick = PIC_TickCount;
    do CALLBACK_IdleWait();
    while (PIC_TickCount == tick);
}

void CALLBACK_ServiceCatchUp(uint32_t started) {
    // Two clock steps: at least one whole millisecond has passed.
    if (static_cast<int32_t>(MAIN_HostTicks() - started) < 2) return;
    CALLBACK_IdleCatchUp();
}

void CALLBACK_SetFrameCF(int value) { SetFrameFlag(FLAG_CF, value); }
void CALLBACK_SetFrameZF(int value) { SetFrameFlag(FLAG_ZF, value); }
