// Guest page faults: exception 14 entered from inside the memory access that
// missed, with the guest's handler run to completion in a nested run of the
// emulation loop, one instruction at a time, before the access goes on.
#include "cpu.h"
#include "flags.h"
#include "mainloop.h"
#include "memory.h"
#include "paging.h"
#include "protect.h"
#include "support.h"

void PAGING_PageFault(uint32_t address, uint32_t entry_address) {
    if (!PAGING_FaultStepCore)
        SYSTEM_Fatal("PAGING:Page fault at %X (entry at %X): no core to run the guest's handler", address,
                     entry_address);
    if (PAGING_State.fault_count >= PAGING_FAULT_QUEUE)
        SYSTEM_Fatal("PAGING:More than %u nested page faults at %X", PAGING_FAULT_QUEUE, address);
    PAGING_State.faults[PAGING_State.fault_count++] = {CPU_State.seg_value[SEG_CS], CPU_State.eip, entry_address};
    // The handler's frame gets the complete FLAGS word. The instruction that
    // faulted goes on afterwards with the operation record it started with;
    // FLAGS then holds that record's resolved bits (the frame's), so record
    // and FLAGS agree.
    const DeferredFlags saved_flags = FLAGS_Deferred;
    FLAGS_Resolve();
    PAGING_State.cr2 = address;
    const CPU_Decoder saved_core = CPU_CoreFunction;
    CPU_CoreFunction = PAGING_FaultCore;
    CPU_RaiseException(14, 2);
    MAIN_RunUntilStop();
    FLAGS_Deferred = saved_flags;
    PAGING_State.fault_count--;
    CPU_CoreFunction = saved_core;
}

int32_t PAGING_FaultCore() {
    CPU_TickCyclesLeft += CPU_SliceCycles;
    CPU_SliceCycles = 1;
    const int32_t result = PAGING_FaultStepCore();
    CPU_TickCyclesLeft += CPU_SliceCycles;
    CPU_SliceCycles = 0;
    if (result) return result;
    if (PAGING_State.fault_count == 0) SYSTEM_Fatal("PF Core without PF");
    // Back at the faulting point: the nested run ends. An entry the handler
    // left missing is then fatal in the page walk, instead of the instruction
    // faulting again and again.
    const PageFaultEntry& fault = PAGING_State.faults[PAGING_State.fault_count - 1];
    if (CPU_State.seg_value[SEG_CS] == fault.cs && CPU_State.eip == fault.eip) return -1;
    return 0;
}
