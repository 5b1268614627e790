// Far JMP, far CALL (code segments, call gates, TSSs) and far RET.
#include "protect_internal.h"

using namespace pmode;

namespace {

// Carries out far jumps, calls and returns for the emulated processor, with one entry point for
// each. Where RealSegments() holds, they load CS and EIP directly; otherwise they look up the
// selector's descriptor and check it before loading CS or switching tasks. A call through a gate
// to an inner level changes stacks in CallGateInner, and a return to an outer level takes the
// outer SS:ESP back from the stack. All of them work on CPU_State, where EIP must already lie past
// the instruction on entry: it is the return address of a call, and a fault subtracts the length
// from it.
bool IsNonConformingCode(uint32_t type) { return type >= DESC_CODE_FIRST && type < DESC_CONFORMING_FIRST; }
// Relies on the numeric order of the descriptor types: conforming code types come last, so no
// upper bound is tested.
bool IsConformingCode(uint32_t type) { return type >= DESC_CONFORMING_FIRST; }

// Raises a fault at the instruction (EIP moved back by its length).
void Fault(uint32_t number, uint32_t error, uint32_t length) {
    CPU_State.eip -= length;
    CPU_RaiseException(number, error);
}

// Pushes the return address of a far call: CS and (E)IP as dwords or words.
void PushReturnAddress(bool size32) {
    const CpuState& cpu = CPU_State;
    if (size32) {
        CPU_PushDword(cpu.seg_value[SEG_CS]);
        CPU_PushDword(cpu.eip);
    } else {
        CPU_PushWord(cpu.seg_value[SEG_CS]);
        CPU_PushWord(cpu.eip & 0xFFFFu);
    }
}

// Releases bytes of the current stack (the immediate of RETF).
void ReleaseStack(uint32_t bytes) {
    const uint32_t mask = CPU_State.stack_mask;
    SetEsp((Esp() & ~mask) | ((Esp() + bytes) & mask));
}

// A far JMP or CALL straight to a code segment: non-conforming code needs
// RPL <= CPL and DPL = CPL, conforming code DPL <= CPL; then it must be
// present. The caller has looked the selector up (desc).
bool CheckDirectCode(uint32_t selector, const Descriptor& desc) {
    const uint32_t cpl = CPU_State.cpl;
    const bool allowed = IsConformingCode(desc.Type()) ? desc.Dpl() <= cpl
                                                       : (selector & 3u) <= cpl && desc.Dpl() == cpl;
    if (!allowed) return Refuse(EXC_GENERAL, selector & 0xFFFCu);
    if (!desc.Present()) return Refuse(EXC_NOT_PRESENT, selector & 0xFFFCu);
    return true;
}

// A gate or TSS named by a far JMP or CALL: DPL >= CPL and DPL >= RPL, then
// present.
bool CheckSystemTarget(uint32_t selector, const Descriptor& desc) {
    if (desc.Dpl() < CPU_State.cpl || desc.Dpl() < (selector & 3u)) return Refuse(EXC_GENERAL, selector & 0xFFFCu);
    if (!desc.Present()) return Refuse(EXC_NOT_PRESENT, selector & 0xFFFCu);
    return true;
}

// The TSS a far JMP or CALL switches to, straight or through a task gate:
// an available TSS descriptor (#GP) that is present (#NP).
bool CheckTaskTarget(uint32_t selector, const Descriptor& desc) {
    if (desc.Type() != DESC_286_TSS_AVAIL && desc.Type() != DESC_386_TSS_AVAIL)
        return Refuse(EXC_GENERAL, selector & 0xFFFCu);
    if (!desc.Present()) return Refuse(EXC_NOT_PRESENT, selector & 0xFFFCu);
    return true;
}

// A far JMP or CALL to a TSS or through a task gate (desc).
void TaskTransfer(uint32_t selector, const Descriptor& desc, uint32_t kind, uint32_t length) {
    uint32_t tss = selector;
    Descriptor target = desc;
    if (!CheckSystemTarget(selector, desc)) return FaultAtInstruction(length);
    if (desc.Type() == DESC_TASK_GATE) {
        tss = desc.GateSelector();
        if (!CPU_LookupDescriptor(tss, target)) return Fault(EXC_GENERAL, tss & 0xFFFCu, length);
    }
    if (!CheckTaskTarget(tss, target)) return FaultAtInstruction(length);
    switch (SwitchTask(tss, kind, false, 0)) {
    case TASK_SWITCHED: return;
    case TASK_REFUSED: return FaultAtInstruction(length);
    case TASK_FAULTED: return CPU_DeliverException();  // in the new task
    }
}

// The stack of an inner level reached through a call gate (from the TSS):
// a null selector is #TS(0); one outside its table or naming no data
// segment #TS(selector); a not-present segment #SS(selector).
bool CheckInnerStack(uint32_t selector, Descriptor& stack) {
    if (IsNullSelector(selector)) return Refuse(EXC_INVALID_TSS, 0);
    if (!CPU_LookupDescriptor(selector, stack) || stack.Type() < DESC_DATA_FIRST || stack.Type() >= DESC_CODE_FIRST)
        return Refuse(EXC_INVALID_TSS, selector & 0xFFFCu);
    if (!stack.Present()) return Refuse(EXC_STACK, selector & 0xFFFCu);
    return true;
}

// Far call through a call gate to an inner privilege level.
void CallGateInner(const Descriptor& gate, uint32_t target, const Descriptor& code, uint32_t length) {
    CpuState& cpu = CPU_State;
    const bool gate32 = gate.Type() == DESC_386_CALL_GATE;
    uint32_t new_ss, new_esp;
    Descriptor stack;
    if (!ReadInnerStack(code.Dpl(), new_ss, new_esp) || !CheckInnerStack(new_ss, stack))
        return FaultAtInstruction(length);

    const uint32_t old_ss = cpu.seg_value[SEG_SS];
    const uint32_t old_esp = Esp();
    const uint32_t old_base = cpu.seg_base[SEG_SS];
    const uint32_t old_mask = cpu.stack_mask;

    cpu.cpl = stack.Dpl();
    CPU_SetSegGeneral(SEG_SS, new_ss);
    SetStackPointer(new_esp);

    // The parameter count is the low five bits of byte 4 of the gate; the
    // parameters are copied from the highest address down, so their order on
    // the new stack is the caller's.
    const uint32_t count = gate.GateParamCount();
    if (gate32) {
        CPU_PushDword(old_ss);
        CPU_PushDword(old_esp);
        for (uint32_t i = count; i-- > 0;)
            CPU_PushDword(MEM_LoadDword(old_base + ((old_esp + 4 * i) & old_mask)));
    } else {
        CPU_PushWord(old_ss);
        CPU_PushWord(old_esp & 0xFFFFu);
        for (uint32_t i = count; i-- > 0;)
            CPU_PushWord(MEM_LoadWord(old_base + ((old_esp + 2 * i) & old_mask)));
    }
    PushReturnAddress(gate32);

    cpu.cpl = code.Dpl();
    LoadProtectedCs((target & 0xFFFCu) | cpu.cpl, code);
    cpu.eip = gate32 ? gate.GateOffset() : gate.GateOffset() & 0xFFFFu;
}

}  // namespace

void CPU_FarJump(bool use32, uint32_t selector, uint32_t offset, uint32_t length) {
    CpuState& cpu = CPU_State;
    selector &= 0xFFFFu;
    if (RealSegments()) {
        cpu.eip = use32 ? offset : offset & 0xFFFFu;
        LoadRealCs(selector);
        return;
    }
    if (IsNullSelector(selector)) return Fault(EXC_GENERAL, 0, length);
    Descriptor desc;
    CPU_LookupDescriptor(selector, desc);
    const uint32_t type = desc.Type();
    if (type >= DESC_CODE_FIRST) {
        if (!CheckDirectCode(selector, desc)) return FaultAtInstruction(length);
        LoadProtectedCs((selector & 0xFFFCu) | cpu.cpl, desc);
        cpu.eip = offset;
        return;
    }
    switch (type) {
    case DESC_286_CALL_GATE:
    case DESC_386_CALL_GATE: {
        // A jump through a call gate stays at the current level: to
        // conforming code or to code of the same level.
        Descriptor code;
        const uint32_t target = desc.GateSelector();
        if (!CheckSystemTarget(selector, desc) || !CheckGateTarget(target, code, GATE_JUMP))
            return FaultAtInstruction(length);
        LoadProtectedCs((target & 0xFFFCu) | cpu.cpl, code);
        cpu.eip = type == DESC_386_CALL_GATE ? desc.GateOffset() : desc.GateOffset() & 0xFFFFu;
        return;
    }
    case DESC_TASK_GATE:
    case DESC_286_TSS_AVAIL:
    case DESC_386_TSS_AVAIL:
        return TaskTransfer(selector, desc, TSWITCH_JMP, length);
    default:
        // Data segments, busy TSSs, LDTs, interrupt gates, empty entries.
        return Fault(EXC_GENERAL, selector & 0xFFFCu, length);
    }
}

void CPU_FarCall(bool use32, uint32_t selector, uint32_t offset, uint32_t length) {
    CpuState& cpu = CPU_State;
    selector &= 0xFFFFu;
    if (RealSegments()) {
        PushReturnAddress(use32);
        cpu.eip = use32 ? offset : offset & 0xFFFFu;
        LoadRealCs(selector);
        return;
    }
    if (IsNullSelector(selector)) return Fault(EXC_GENERAL, 0, length);
    Descriptor desc;
    CPU_LookupDescriptor(selector, desc);
    const uint32_t type = desc.Type();
    if (type >= DESC_CODE_FIRST) {
        if (!CheckDirectCode(selector, desc)) return FaultAtInstruction(length);
        PushReturnAddress(use32);
        cpu.eip = use32 ? offset : offset & 0xFFFFu;
        LoadProtectedCs((selector & 0xFFFCu) | cpu.cpl, desc);
        return;
    }
    switch (type) {
    case DESC_286_CALL_GATE:
    case DESC_386_CALL_GATE: {
        Descriptor code;
        const uint32_t target = desc.GateSelector();
        if (!CheckSystemTarget(selector, desc) || !CheckGateTarget(target, code, GATE_CALL))
            return FaultAtInstruction(length);
        if (IsNonConformingCode(code.Type()) && code.Dpl() < cpu.cpl)
            return CallGateInner(desc, target, code, length);
        // Same level: a far call to the gate's target, with a return
        // address of the gate's size.
        const bool gate32 = type == DESC_386_CALL_GATE;
        PushReturnAddress(gate32);
        LoadProtectedCs((target & 0xFFFCu) | cpu.cpl, code);
        cpu.eip = gate32 ? desc.GateOffset() : desc.GateOffset() & 0xFFFFu;
        return;
    }
    case DESC_TASK_GATE:
    case DESC_286_TSS_AVAIL:
    case DESC_386_TSS_AVAIL:
        return TaskTransfer(selector, desc, TSWITCH_CALL_INT, length);
    default:
        // Data segments, busy TSSs, LDTs, interrupt gates, empty entries.
        return Fault(EXC_GENERAL, selector & 0xFFFCu, length);
    }
}

void CPU_FarReturn(bool use32, uint32_t bytes, uint32_t length) {
    CpuState& cpu = CPU_State;
    if (RealSegments()) {
        if (use32) {
            const uint32_t eip = CPU_PopDword();
            const uint32_t cs = CPU_PopDword() & 0xFFFFu;
            cpu.eip = eip;
            LoadRealCs(cs);
        } else {
            const uint32_t ip = CPU_PopWord();
            const uint32_t cs = CPU_PopWord();
            cpu.eip = ip;
            LoadRealCs(cs);
        }
        ReleaseStack(bytes);
        return;
    }

    // Look at the return selector before popping anything.
    const uint32_t size = use32 ? 4 : 2;
    const uint32_t cs_address = cpu.seg_base[SEG_SS] + ((Esp() + size) & cpu.stack_mask);
    const uint32_t new_cs = MEM_LoadWord(cs_address);
    Descriptor code;
    if (!CheckReturnCode(new_cs, code)) return FaultAtInstruction(length);

    const uint32_t old_esp = Esp();
    uint32_t new_eip;
    if (use32) {
        new_eip = CPU_PopDword();
        CPU_PopDword();
    } else {
        new_eip = CPU_PopWord();
        CPU_PopWord();
    }

    const uint32_t rpl = new_cs & 3u;
    if (rpl != cpu.cpl) {
        // To an outer level: the immediate releases the parameters on the
        // inner stack before the outer SS:ESP is popped, and those on the
        // outer stack after the switch. The outer stack is checked before
        // anything changes.
        ReleaseStack(bytes);
        uint32_t new_esp, new_ss;
        if (!PopOuterStack(use32, old_esp, length, new_esp, new_ss)) return;
        cpu.cpl = rpl;
        CPU_SetSegGeneral(SEG_SS, new_ss);
        SetStackPointer(new_esp);
        ReleaseStack(bytes);
        LoadProtectedCs(new_cs, code);
        cpu.eip = new_eip;
        NullInaccessibleDataSegments();
        return;
    }

    LoadProtectedCs(new_cs, code);
    ReleaseStack(bytes);
    cpu.eip = new_eip;
}
