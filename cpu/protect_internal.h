// Shared helpers of the protected-mode sources (descriptors, segment loads,
// interrupts, far transfers, task switches). Not a public interface.
#pragma once
#include <cstdint>

#include "protect.h"
#include "protect_deps.h"

namespace pmode {

// Exceptions the protection checks raise.
enum : uint32_t {
    EXC_DOUBLE_FAULT = 8,
    EXC_INVALID_TSS = 10,
    EXC_NOT_PRESENT = 11,
    EXC_STACK = 12,
    EXC_GENERAL = 13,
};

// Null selector: index 0 of the GDT, any RPL.
inline bool IsNullSelector(uint32_t selector) { return (selector & 0xFFFCu) == 0; }

// Records the fault a check found (CPU_StoreException) and gives false, so
// that a check can end with "return Refuse(...)". Nothing has changed yet.
inline bool Refuse(uint32_t number, uint32_t error) {
    CPU_StoreException(number, error);
    return false;
}

// Enters the recorded fault with EIP moved back by the instruction's length,
// so that the handler sees the faulting instruction's address.
inline void FaultAtInstruction(uint32_t length) {
    CPU_State.eip -= length;
    CPU_DeliverException();
}

inline uint32_t Iopl() { return (CPU_State.flags >> 12) & 3u; }
inline bool V86() { return (CPU_State.flags & FLAG_VM) != 0; }
// Real mode or virtual-8086 mode: segments follow the 8086 rules.
inline bool RealSegments() { return !CPU_State.pmode || V86(); }

inline uint32_t Esp() { return CPU_State.regs[REG_ESP]; }
inline void SetEsp(uint32_t value) { CPU_State.regs[REG_ESP] = value; }
// Sets ESP after a stack switch: the whole register on a 32-bit stack, only
// SP on a 16-bit one.
inline void SetStackPointer(uint32_t value) {
    if (CPU_State.stack32) SetEsp(value);
    else SetEsp((Esp() & 0xFFFF0000u) | (value & 0xFFFFu));
}

// Sets CS in real or virtual-8086 form.
inline void LoadRealCs(uint32_t selector) {
    CPU_State.seg_value[SEG_CS] = selector & 0xFFFFu;
    CPU_State.seg_base[SEG_CS] = (selector & 0xFFFFu) << 4;
    CPU_State.code32 = 0;
}

// Sets CS from a protected-mode code descriptor.
inline void LoadProtectedCs(uint32_t selector, const Descriptor& desc) {
    CPU_State.seg_value[SEG_CS] = selector & 0xFFFFu;
    CPU_State.seg_base[SEG_CS] = desc.Base();
    CPU_State.code32 = desc.Big() ? 1 : 0;
}

// Checks a stack segment selector the way CPU_SetSegGeneral does for SS,
// without loading it: false = the fault is recorded.
bool CheckStackSelector(uint32_t selector);

// The code segment a far return (RETF, IRET) goes to: checked as the
// processor does (code segment, RPL not below CPL, non-conforming code with
// DPL = RPL, conforming code with DPL <= RPL, present). False = the fault is
// recorded.
bool CheckReturnCode(uint32_t selector, Descriptor& code);

// What a gate's code segment is reached for.
enum GateUse { GATE_INTERRUPT, GATE_CALL, GATE_JUMP };

// The code segment a gate names (interrupt, trap and call gates): a code
// segment of DPL <= CPL, present; for a JMP through a call gate
// non-conforming code must have DPL = CPL. False = the fault is recorded:
// #GP(0) for a null selector, else #GP(selector) or #NP(selector).
bool CheckGateTarget(uint32_t target, Descriptor& code, GateUse use);

// Pops the outer level's ESP and SS of a return frame (IRET, RETF) and checks
// SS. False: the stack is left as it was before the return (ESP = old_esp),
// EIP is moved back by length and the exception has been delivered.
bool PopOuterStack(bool use32, uint32_t old_esp, uint32_t length, uint32_t& esp, uint32_t& ss);

// After a return to an outer privilege level: ES, FS, GS and DS that hold a
// data or non-conforming code segment the new CPL may not use (DPL below it)
// are loaded with the null selector.
void NullInaccessibleDataSegments();

// Reads an inner-level stack pointer (SS:ESP for privilege level dpl) from
// the current TSS. False when no TSS is loaded or it is too short: #TS with
// the TSS selector is recorded.
bool ReadInnerStack(uint32_t dpl, uint32_t& ss, uint32_t& esp);

// Stores a descriptor's two words back into its table entry when the entry
// lies inside the table.
void WriteDescriptor(uint32_t selector, const Descriptor& desc);

// Sets or clears the busy bit of a TSS descriptor and writes it back to its
// table entry; returns the descriptor as written.
Descriptor MarkTaskBusy(uint32_t selector, Descriptor desc, bool busy);

// Hardware task switch (CPU_TaskSwitch). With push_error the error code is
// pushed on the new task's stack afterwards (an exception through a task
// gate). TASK_REFUSED: a check of the TSSs failed before anything changed.
// TASK_FAULTED: the new task runs, but a check of its segments failed; the
// fault is to be entered in it (and no error code was pushed). The fault is
// recorded in both cases.
enum TaskSwitchResult { TASK_SWITCHED, TASK_REFUSED, TASK_FAULTED };
TaskSwitchResult SwitchTask(uint32_t selector, uint32_t kind, bool push_error, uint32_t error);

// True when size bytes at offset lie inside a segment of the given limit.
inline bool InsideLimit(uint32_t limit, uint32_t offset, uint32_t size) {
    return uint64_t(offset) + size - 1 <= limit;
}

}  // namespace pmode
