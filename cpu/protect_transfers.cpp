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

// Far call through a call gate to an inner privilege level.
void CallGateInner(const Descriptor& gate, uint32_t target, const Descriptor& code, uint32_t length) {
    CpuState& cpu = CPU_State;
    const bool gate32 = gate.Type() == DESC_386_CALL_GATE;
    uint32_t new_ss, new_esp;
    // The new stack is chosen by the DPL of the target code segment. The gate's own DPL only
    // decides who may use the gate.
    ReadInnerStack(code.Dpl(), new_ss, new_esp);
    Descriptor stack;
    if (!CPU_LookupDescriptor(new_ss, stack)) SYSTEM_Fatal("Call:Gate:Invalid SS selector.");
    if (!CheckStackSelector(new_ss)) {
        // This exit does not pass through Fault, so it moves EIP back itself before the exception
        // is delivered. This function has not yet touched SS, ESP or CPL.
        cpu.eip -= length;
        return CPU_DeliverException();
    }

    // The caller's stack must be noted before SS is replaced: the selector and ESP are pushed for
    // the return, and the base and mask are needed to read the parameters from the old stack.
    const uint32_t old_ss = cpu.seg_value[SEG_SS];
    const uint32_t old_esp = Esp();
    const uint32_t old_base = cpu.seg_base[SEG_SS];
    const uint32_t old_mask = cpu.stack_mask;

    // The privilege level changes before SS is loaded and anything is pushed, so those steps run
    // at the inner level.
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
        // With a count of 2 and an old ESP of 100h this reads 104h, then 100h. A count of 0 copies
        // nothing, and the mask wraps each offset as the caller's stack would.
        for (uint32_t i = count; i-- > 0;)
            CPU_PushDword(MEM_LoadDword(old_base + ((old_esp + 4 * i) & old_mask)));
        CPU_PushDword(cpu.seg_value[SEG_CS]);
        // EIP still points past the call instruction here, so this is the return address. It has
        // to be pushed before EIP takes the gate's offset.
        CPU_PushDword(cpu.eip);
    } else {
        CPU_PushWord(old_ss);
        CPU_PushWord(old_esp & 0xFFFFu);
        for (uint32_t i = count; i-- > 0;)
            CPU_PushWord(MEM_LoadWord(old_base + ((old_esp + 2 * i) & old_mask)));
        CPU_PushWord(cpu.seg_value[SEG_CS]);
        CPU_PushWord(cpu.eip & 0xFFFFu);
    }

    cpu.cpl = code.Dpl();
    // The RPL bits of the gate's selector give way to the new CPL: 000Bh entered at level 0
    // becomes 0008h in CS.
    LoadProtectedCs((target & 0xFFFCu) | cpu.cpl, code);
    // The entry point comes from the gate; the offset in the call instruction plays no part. A 286
    // gate supplies 16 bits only.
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
    Descriptor desc;
    CPU_LookupDescriptor(selector, desc);
    // The error code is the selector without its RPL bits, so 001Bh is reported as 0018h.
    if (!desc.Present()) return Fault(11, selector & 0xFFFCu, length);
    const uint32_t type = desc.Type();
    const uint32_t rpl = selector & 3u;
    // A TSS selector starts a task switch, and the offset operand is ignored. The DPL must be
    // numerically no lower than both CPL and RPL.
    if (type == DESC_386_TSS_AVAIL) {
        if (desc.Dpl() < cpu.cpl) SYSTEM_Fatal("JMP:TSS:dpl<cpl");
        if (desc.Dpl() < rpl) SYSTEM_Fatal("JMP:TSS:dpl<rpl");
        CPU_TaskSwitch(selector, TSWITCH_JMP);
        return;
    }
    if (IsNonConformingCode(type)) {
        if (rpl > cpu.cpl) SYSTEM_Fatal("JMP:NC:RPL>CPL");
        if (desc.Dpl() != cpu.cpl) SYSTEM_Fatal("JMP:NC:RPL != DPL");
    } else if (!IsConformingCode(type)) {
        SYSTEM_Fatal("JMP Illegal descriptor type %X", type);
    }
    // A jump keeps the current privilege level, so the RPL bits in CS are set to CPL whatever the
    // selector asked for.
    LoadProtectedCs((selector & 0xFFFCu) | cpu.cpl, desc);
    cpu.eip = offset;
}

void CPU_FarCall(bool use32, uint32_t selector, uint32_t offset, uint32_t length) {
    CpuState& cpu = CPU_State;
    selector &= 0xFFFFu;
    if (RealSegments()) {
        if (use32) {
            // CS goes first so that EIP ends up at the lower address, the order in which
            // CPU_FarReturn pops them.
            CPU_PushDword(cpu.seg_value[SEG_CS]);
            CPU_PushDword(cpu.eip);
        } else {
            CPU_PushWord(cpu.seg_value[SEG_CS]);
            CPU_PushWord(cpu.eip & 0xFFFFu);
        }
        cpu.eip = use32 ? offset : offset & 0xFFFFu;
        LoadRealCs(selector);
        return;
    }
    Descriptor desc;
    CPU_LookupDescriptor(selector, desc);
    if (!desc.Present()) return Fault(11, selector & 0xFFFCu, length);
    const uint32_t type = desc.Type();
    const uint32_t rpl = selector & 3u;

    if (IsNonConformingCode(type) || IsConformingCode(type)) {
        if (IsNonConformingCode(type)) {
            if (rpl > cpu.cpl) SYSTEM_Fatal("CALL:CODE:NC:RPL>CPL");
            if (desc.Dpl() != cpu.cpl) SYSTEM_Fatal("CALL:CODE:NC:DPL!=CPL");
        } else if (desc.Dpl() > cpu.cpl) {
            SYSTEM_Fatal("CALL:CODE:C:DPL>CPL");
        }
        if (use32) {
            CPU_PushDword(cpu.seg_value[SEG_CS]);
            CPU_PushDword(cpu.eip);
        } else {
            CPU_PushWord(cpu.seg_value[SEG_CS]);
            CPU_PushWord(cpu.eip & 0xFFFFu);
        }
        cpu.eip = use32 ? offset : offset & 0xFFFFu;
        LoadProtectedCs((selector & 0xFFFCu) | cpu.cpl, desc);
        return;
    }

    switch (type) {
    case DESC_286_CALL_GATE:
    case DESC_386_CALL_GATE: {
        // A gate with DPL 3 is open to every level, while one with DPL 0 needs both CPL and RPL to
        // be 0.
        if (desc.Dpl() < cpu.cpl) SYSTEM_Fatal("Call:Gate:Gate DPL<CPL");
        if (desc.Dpl() < rpl) SYSTEM_Fatal("Call:Gate:Gate DPL<RPL");
        const uint32_t target = desc.GateSelector();
        Descriptor code;
        if (!CPU_LookupDescriptor(target, code)) SYSTEM_Fatal("Call:Gate:Invalid CS selector.");
        if (!code.Present()) return Fault(11, target & 0xFFFCu, length);
        // A gate whose target is not a code segment: #GP(target), as on the
        // processor.
        if (code.Type() < DESC_CODE_FIRST) return Fault(13, target & 0xFFFCu, length);
        if (IsNonConformingCode(code.Type()) && code.Dpl() < cpu.cpl)
            return CallGateInner(desc, target, code, length);
        SYSTEM_Fatal("Call gate to same priviledge");
    }
    case DESC_386_TSS_AVAIL:
        if (desc.Dpl() < cpu.cpl) SYSTEM_Fatal("CALL:TSS:dpl<cpl");
        if (desc.Dpl() < rpl) SYSTEM_Fatal("CALL:TSS:dpl<rpl");
        CPU_TaskSwitch(selector, TSWITCH_CALL_INT);
        return;
    default:
        SYSTEM_Fatal("CALL:Descriptor type %x unsupported", type);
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
        // Only the bits under the stack mask move. With a mask of FFFFh, ESP 1234FFFEh and 4 bytes
        // to release, the result is 12340002h.
        SetEsp((Esp() & ~cpu.stack_mask) | ((Esp() + bytes) & cpu.stack_mask));
        return;
    }

    // Look at the return selector before popping anything.
    const uint32_t size = use32 ? 4 : 2;
    // CS lies one slot above EIP. It is read without popping, so a fault on the selector leaves
    // ESP as it was and the instruction can run again.
    const uint32_t cs_address = cpu.seg_base[SEG_SS] + ((Esp() + size) & cpu.stack_mask);
    const uint32_t new_cs = MEM_LoadWord(cs_address);
    const uint32_t rpl = new_cs & 3u;
    // Returning to an inner level is a general-protection fault.
    if (rpl < cpu.cpl) return Fault(13, new_cs & 0xFFFCu, length);
    Descriptor code;
    CPU_LookupDescriptor(new_cs, code);
    if (!code.Present()) return Fault(11, new_cs & 0xFFFCu, length);

    // The pops below move ESP, so PopOuterStack is given the value from before them.
    const uint32_t old_esp = Esp();
    uint32_t new_eip;
    if (use32) {
        new_eip = CPU_PopDword();
        CPU_PopDword();
    } else {
        new_eip = CPU_PopWord();
        CPU_PopWord();
    }

    if (rpl != cpu.cpl) {
        if (bytes != 0) SYSTEM_Fatal("RETF outer level with immediate value");
        // The outer stack is checked before anything changes.
        uint32_t new_esp, new_ss;
        if (!PopOuterStack(use32, old_esp, length, new_esp, new_ss)) return;
        // CPL is raised first, so SS, ESP and CS are loaded at the outer level.
        cpu.cpl = rpl;
        CPU_SetSegGeneral(SEG_SS, new_ss);
        SetStackPointer(new_esp);
        LoadProtectedCs((new_cs & 0xFFFCu) | cpu.cpl, code);
        cpu.eip = new_eip;
        // Comes last because which data segments are out of reach depends on the new CPL.
        NullInaccessibleDataSegments();
        return;
    }

    const uint32_t type = code.Type();
    if (IsNonConformingCode(type)) {
        if (code.Dpl() != rpl) SYSTEM_Fatal("RET to NC segment of other privilege");
    } else if (IsConformingCode(type)) {
        if (code.Dpl() < rpl) SYSTEM_Fatal("RET to C segment of higher privilege");
    } else {
        SYSTEM_Fatal("RET from illegal descriptor type %X", type);
    }
    LoadProtectedCs(new_cs, code);
    if (cpu.stack32) SetEsp(Esp() + bytes);
    else SetEsp((Esp() & 0xFFFF0000u) | ((Esp() + bytes) & 0xFFFFu));
    cpu.eip = new_eip;
}
