// Guest page faults: exception 14 entered from inside the memory access that
// missed, with the guest's handler run to completion in a nested run of the
// emulation loop, one instruction at a time, before the access goes on.
#include "cpu.h"
#include "flags.h"
#include "fpu.h"
#include "mainloop.h"
#include "memory.h"
#include "paging.h"
#include "protect.h"
#include "support.h"

namespace {

// The state a handler returned with when it did not go back to the faulting
// instruction; put back when the abandoned instruction's core leaves.
CpuState resume_cpu;
FpuState resume_fpu;

}  // namespace

bool PAGING_PageFault(uint32_t address, uint32_t entry_address) {
    if (!PAGING_FaultStepCore)
        SYSTEM_Fatal("PAGING:Page fault at %X (entry at %X): no core to run the guest's handler", address,
                     entry_address);
    if (PAGING_State.fault_count >= PAGING_FAULT_QUEUE)
        SYSTEM_Fatal("PAGING:More than %u nested page faults at %X", PAGING_FAULT_QUEUE, address);
    // The faulting point: the start of the instruction a core is running, or
    // the current CS:EIP when host code made the access.
    const CpuCurrentInstruction instruction = CPU_Instruction;
    const uint32_t cs = instruction.active ? instruction.cs : CPU_State.seg_value[SEG_CS];
    const uint32_t eip = instruction.active ? CPU_InstructionStart(instruction) - instruction.cs_base : CPU_State.eip;
    PAGING_State.faults[PAGING_State.fault_count++] = {cs, eip, entry_address, CPU_State.seg_value[SEG_SS],
                                                       CPU_State.regs[REG_ESP]};
    // The handler's frame gets the complete FLAGS word. The instruction that
    // faulted goes on afterwards with the operation record it started with;
    // FLAGS then holds that record's resolved bits (the frame's), so record
    // and FLAGS agree.
    const DeferredFlags saved_flags = FLAGS_Deferred;
    FLAGS_Resolve();
    PAGING_State.cr2 = address;
    const CPU_Decoder saved_core = CPU_CoreFunction;
    CPU_CoreFunction = PAGING_FaultCore;
    CPU_State.eip = eip;
    CPU_RaiseException(14, 2);
    MAIN_RunUntilStop();
    CPU_Instruction = instruction;
    FLAGS_Deferred = saved_flags;
    PAGING_State.fault_count--;
    CPU_CoreFunction = saved_core;
    if (CPU_State.seg_value[SEG_CS] == cs && CPU_State.eip == eip) return true;
    // The handler went on elsewhere (it skipped the instruction or gave up on
    // it): the instruction must not complete. Inside a core its remaining
    // accesses to unbound pages are dropped and the core's exit puts the
    // handler's state back; host code just sees this one access dropped.
    if (instruction.active) {
        PAGING_State.abandoned = true;
        resume_cpu = CPU_State;
        resume_fpu = FPU_State;
    }
    return false;
}

bool PAGING_ResumeAbandoned() {
    if (!PAGING_State.abandoned) return false;
    PAGING_State.abandoned = false;
    CPU_State = resume_cpu;
    FPU_State = resume_fpu;
    FLAGS_Deferred.type = FT_NONE;
    CPU_Instruction.active = false;
    return true;
}

int32_t PAGING_FaultCore() {
    CPU_TickCyclesLeft += CPU_SliceCycles;
    CPU_SliceCycles = 1;
    const int32_t result = PAGING_FaultStepCore();
    CPU_TickCyclesLeft += CPU_SliceCycles;
    CPU_SliceCycles = 0;
    if (result) return result;
    if (PAGING_State.fault_count == 0) SYSTEM_Fatal("PF Core without PF");
    // The handler has returned once the interrupted program's stack is back
    // (its IRET took the frame), wherever it returned to, or when it stands at
    // the faulting instruction. The nested run then ends; an entry the
    // handler left missing is fatal in the walk, instead of the instruction
    // faulting again and again.
    const PageFaultEntry& fault = PAGING_State.faults[PAGING_State.fault_count - 1];
    if (CPU_State.seg_value[SEG_SS] == fault.ss && CPU_State.regs[REG_ESP] == fault.esp) return -1;
    if (CPU_State.seg_value[SEG_CS] == fault.cs && CPU_State.eip == fault.eip) return -1;
    return 0;
}
