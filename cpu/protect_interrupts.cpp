// Exceptions, interrupt entry (real mode through the vector table, protected
// and virtual-8086 mode through the IDT) and IRET.
#include "protect_internal.h"

using namespace pmode;

// Moves control into guest handlers and back. An exception's number and error code are first
// stored in CPU_State, then delivered through the same entry routine that serves other interrupts.
// That routine saves the old state on the stack, or leaves it to a task switch, and the interrupt
// return undoes whichever form was used. A check that fails on the way either raises a further
// guest exception, with EIP moved back to the instruction, or stops the emulator. Much of the code
// depends on the order in which the privilege level, stack and flags change.
void CPU_StoreException(uint32_t number, uint32_t error) {
    CPU_State.exception_number = number;
    CPU_State.exception_error = error;
}

void CPU_DeliverException() {
    const uint32_t number = CPU_State.exception_number;
    // The number alone decides whether an error code is pushed: 13 gets one, 6 does not. Entry in
    // real mode ignores the flag.
    CPU_EnterInterrupt(number, number >= 8 ? CPU_INT_EXCEPTION | CPU_INT_ERROR_CODE : CPU_INT_EXCEPTION,
                       0);
}

void CPU_RaiseException(uint32_t number, uint32_t error) {
    CPU_StoreException(number, error);
    CPU_DeliverException();
}

bool pmode::ReadInnerStack(uint32_t dpl, uint32_t& ss, uint32_t& esp) {
    const TaskRegisterCache& tr = CPU_TaskRegister;
    const uint32_t offset = tr.is386 ? 8 * dpl + 4 : 4 * dpl + 2;
    if (!tr.valid || !InsideLimit(tr.limit, offset, tr.is386 ? 6 : 4))
        return Refuse(EXC_INVALID_TSS, tr.selector & 0xFFFCu);
    if (tr.is386) {
        esp = MEM_LoadDword(tr.base + offset);
        ss = MEM_LoadWord(tr.base + offset + 4);
    } else {
        esp = MEM_LoadWord(tr.base + offset);
        ss = MEM_LoadWord(tr.base + offset + 2);
    }
    return true;
}

namespace {

// Each vector takes four bytes, offset first: vector 8 reads IP at table offset 0x20 and CS at
// 0x22. FLAGS is pushed before IF and TF are cleared, so that IRET brings them back.
void EnterRealModeInterrupt(uint32_t vector) {
    CpuState& cpu = CPU_State;
    CPU_PushWord(cpu.flags & 0xFFFFu);
    CPU_PushWord(cpu.seg_value[SEG_CS]);
    CPU_PushWord(cpu.eip & 0xFFFFu);
    cpu.flags &= ~(FLAG_IF | FLAG_TF);
    const uint32_t entry = cpu.idt_base + 4 * vector;
    cpu.eip = MEM_LoadWord(entry);
    LoadRealCs(MEM_LoadWord(entry + 2));
}

}  // namespace

bool pmode::CheckGateTarget(uint32_t target, Descriptor& code, GateUse use) {
    if (IsNullSelector(target)) return Refuse(EXC_GENERAL, 0);
    const uint32_t cpl = CPU_State.cpl;
    bool valid = CPU_LookupDescriptor(target, code) && code.Type() >= DESC_CODE_FIRST;
    // A call or jump checks the privilege before presence, an interrupt
    // after it.
    if (valid && use != GATE_INTERRUPT) valid = code.Dpl() <= cpl;
    if (valid && use == GATE_JUMP && code.Type() < DESC_CONFORMING_FIRST) valid = code.Dpl() == cpl;
    if (!valid) return Refuse(EXC_GENERAL, target & 0xFFFCu);
    if (!code.Present()) return Refuse(EXC_NOT_PRESENT, target & 0xFFFCu);
    if (code.Dpl() > cpl) return Refuse(EXC_GENERAL, target & 0xFFFCu);
    return true;
}

namespace {

// Entry through the IDT in protected or virtual-8086 mode. False: a check
// failed and the fault is recorded (its error code without the EXT bit);
// nothing changed, unless in_new_task says that a task gate's switch was
// done and the fault is to be entered in the new task.
bool EnterThroughIdt(uint32_t vector, uint32_t type, bool& in_new_task) {
    CpuState& cpu = CPU_State;
    const bool software = (type & CPU_INT_SOFTWARE) != 0;

    // INT n in virtual-8086 mode needs IOPL 3; INT 3 and INTO do not.
    if (software && !(type & CPU_INT_NO_IOPL) && V86() && Iopl() != 3) return Refuse(EXC_GENERAL, 0);

    // Faults about the IDT entry name it: vector * 8 with the IDT bit.
    const uint32_t entry_error = 8 * vector + 2;
    Descriptor gate;
    if (InsideLimit(cpu.idt_limit, 8 * vector, 8)) {
        gate.lo = MEM_LoadDword(cpu.idt_base + 8 * vector);
        gate.hi = MEM_LoadDword(cpu.idt_base + 8 * vector + 4);
    }
    if (software && gate.Dpl() < cpu.cpl) return Refuse(EXC_GENERAL, entry_error);

    const uint32_t gate_type = gate.Type();
    if (gate_type == DESC_TASK_GATE) {
        const TaskSwitchResult result =
            SwitchTask(gate.GateSelector(), TSWITCH_CALL_INT, (type & CPU_INT_ERROR_CODE) != 0, cpu.exception_error);
        in_new_task = result == TASK_FAULTED;
        return result == TASK_SWITCHED;
    }
    bool gate32;
    switch (gate_type) {
    case DESC_286_INT_GATE:
    case DESC_286_TRAP_GATE: gate32 = false; break;
    case DESC_386_INT_GATE:
    case DESC_386_TRAP_GATE: gate32 = true; break;
    default: return Refuse(EXC_GENERAL, entry_error);  // no gate
    }
    // A 286 gate holds a 16-bit offset.
    const uint32_t offset = gate32 ? gate.GateOffset() : gate.GateOffset() & 0xFFFFu;
    const uint32_t target = gate.GateSelector();

    Descriptor code;
    if (!CheckGateTarget(target, code, GATE_INTERRUPT)) return false;
    const bool inner = code.Type() < DESC_CONFORMING_FIRST && code.Dpl() < cpu.cpl;
    // From virtual-8086 mode only to non-conforming code of level 0.
    if (V86() && (!inner || code.Dpl() != 0)) return Refuse(EXC_GENERAL, target & 0xFFFCu);
    // Pushes of the gate's size.
    const auto push = [gate32](uint32_t value) {
        if (gate32) CPU_PushDword(value);
        else CPU_PushWord(value & 0xFFFFu);
    };

    if (inner) {
        // Inner privilege: switch to the stack of the target level.
        uint32_t new_ss, new_esp;
        if (!ReadInnerStack(code.Dpl(), new_ss, new_esp)) return false;
        const uint32_t old_ss = cpu.seg_value[SEG_SS];
        const uint32_t old_esp = Esp();
        Descriptor stack;
        CPU_LookupDescriptor(new_ss, stack);
        cpu.seg_value[SEG_SS] = new_ss;
        cpu.seg_base[SEG_SS] = stack.Base();
        if (stack.Big()) {
            cpu.stack_mask = 0xFFFFFFFFu;
            cpu.stack32 = 1;
        } else {
            cpu.stack_mask = 0xFFFFu;
            cpu.stack32 = 0;
        }
        SetStackPointer(new_esp);
        if (V86()) {
            static constexpr SegIndex kSaved[4] = {SEG_GS, SEG_FS, SEG_DS, SEG_ES};
            for (SegIndex seg : kSaved) {
                push(cpu.seg_value[seg]);
                cpu.seg_value[seg] = 0;
                cpu.seg_base[seg] = 0;
            }
        }
        push(old_ss);
        push(old_esp);
        cpu.cpl = code.Dpl();
    }

    push(cpu.flags);
    push(cpu.seg_value[SEG_CS]);
    push(cpu.eip);
    if (type & CPU_INT_ERROR_CODE) push(cpu.exception_error);
    if (gate_type == DESC_286_INT_GATE || gate_type == DESC_386_INT_GATE) cpu.flags &= ~FLAG_IF;
    cpu.flags &= ~(FLAG_VM | FLAG_NT | FLAG_TF);

    cpu.eip = offset;
    LoadProtectedCs((target & 0xFFFCu) | cpu.cpl, code);
    return true;
}

// Divide error, invalid TSS, not present, stack fault, general protection.
bool Contributory(uint32_t number) { return number == 0 || (number >= EXC_INVALID_TSS && number <= EXC_GENERAL); }

// The entry of an interrupt or exception faulted: the fault is entered
// instead, at the INT instruction for a software interrupt (length), or in
// the new task of a task gate (length 0). A fault entering an exception
// makes a double fault as the processor's rules say; a fault entering the
// double fault shuts the processor down, which ends the emulation.
__attribute__((noinline)) void EntryFaulted(uint32_t vector, uint32_t type, uint32_t length, uint32_t ext) {
    CpuState& cpu = CPU_State;
    cpu.eip -= length;
    const uint32_t number = cpu.exception_number;
    if (type & CPU_INT_EXCEPTION) {
        if (vector == EXC_DOUBLE_FAULT)
            SYSTEM_Fatal("CPU shutdown: exception %u while entering a double fault", number);
        const bool page_fault = vector == 14;
        if ((Contributory(vector) || page_fault) && (Contributory(number) || (page_fault && number == 14)))
            return CPU_RaiseException(EXC_DOUBLE_FAULT, 0);
    }
    CPU_RaiseException(number, cpu.exception_error | ext);
}

}  // namespace

void CPU_EnterInterrupt(uint32_t vector, uint32_t type, uint32_t length) {
    vector &= 0xFFu;
    if (!CPU_State.pmode) return EnterRealModeInterrupt(vector);
    // Hardware interrupts and exceptions come from outside the program: the
    // faults of their entry carry the EXT bit in the error code.
    const uint32_t ext = (type & CPU_INT_SOFTWARE) ? 0 : 1;
    bool in_new_task = false;
    if (!EnterThroughIdt(vector, type, in_new_task)) EntryFaulted(vector, type, in_new_task ? 0 : length, ext);
}

bool pmode::CheckReturnCode(uint32_t selector, Descriptor& code) {
    if (IsNullSelector(selector)) return Refuse(EXC_GENERAL, 0);
    const uint32_t rpl = selector & 3u;
    bool valid = CPU_LookupDescriptor(selector, code) && code.Type() >= DESC_CODE_FIRST && rpl >= CPU_State.cpl;
    if (valid) valid = code.Type() >= DESC_CONFORMING_FIRST ? code.Dpl() <= rpl : code.Dpl() == rpl;
    if (!valid) return Refuse(EXC_GENERAL, selector & 0xFFFCu);
    if (!code.Present()) return Refuse(EXC_NOT_PRESENT, selector & 0xFFFCu);
    return true;
}

bool pmode::PopOuterStack(bool use32, uint32_t old_esp, uint32_t length, uint32_t& esp, uint32_t& ss) {
    if (use32) {
        esp = CPU_PopDword();
        ss = CPU_PopDword() & 0xFFFFu;
    } else {
        esp = CPU_PopWord();
        ss = CPU_PopWord();
    }
    if (CheckStackSelector(ss)) return true;
    SetEsp(old_esp);
    CPU_State.eip -= length;
    // Only delivery is needed, as CheckStackSelector has already stored the number and error code.
    CPU_DeliverException();
    return false;
}

void pmode::NullInaccessibleDataSegments() {
    static constexpr SegIndex kData[] = {SEG_ES, SEG_FS, SEG_GS, SEG_DS};
    for (SegIndex seg : kData) {
        const uint32_t selector = CPU_State.seg_value[seg] & 0xFFFFu;
        if ((selector & 0xFFFCu) == 0) continue;
        Descriptor desc;
        CPU_LookupDescriptor(selector, desc);
        const uint32_t type = desc.Type();
        // Relies on the type values being ordered data, non-conforming code, conforming code.
        // Conforming segments stay loaded whatever their DPL.
        const bool data_or_nc_code = type >= DESC_DATA_FIRST && type < DESC_CONFORMING_FIRST;
        if (data_or_nc_code && desc.Dpl() < CPU_State.cpl) CPU_SetSegGeneral(seg, 0);
    }
}

void CPU_InterruptReturn(bool use32, uint32_t length) {
    CpuState& cpu = CPU_State;
    if (!cpu.pmode || (V86() && Iopl() == 3)) {
        // 8086 frame; in virtual-8086 mode cpl is 3, so IOPL and VM stay.
        if (use32) {
            const uint32_t eip = CPU_PopDword();
            const uint32_t cs = CPU_PopDword() & 0xFFFFu;
            const uint32_t flags = CPU_PopDword();
            cpu.eip = eip;
            LoadRealCs(cs);
            CPU_WriteFlags(flags, cpu.cpl == 0 ? 0x47FD5u : 0x40FD5u);
        } else {
            const uint32_t ip = CPU_PopWord();
            const uint32_t cs = CPU_PopWord();
            const uint32_t flags = CPU_PopWord();
            cpu.eip = ip;
            LoadRealCs(cs);
            CPU_WriteFlags(flags, cpu.cpl == 0 ? 0x7FD5u : 0x0FD5u);
        }
        return;
    }
    if (V86()) {
        cpu.eip -= length;
        return CPU_RaiseException(EXC_GENERAL, 0);
    }
    if (cpu.flags & FLAG_NT) {
        // A task return to the back link of the current TSS.
        const TaskRegisterCache& tr = CPU_TaskRegister;
        if (!tr.valid || !InsideLimit(tr.limit, 0, 2)) {
            CPU_StoreException(EXC_INVALID_TSS, tr.selector & 0xFFFCu);
            return FaultAtInstruction(length);
        }
        switch (SwitchTask(MEM_LoadWord(tr.base), TSWITCH_IRET, false, 0)) {
        case TASK_SWITCHED: return;
        case TASK_REFUSED: return FaultAtInstruction(length);
        case TASK_FAULTED: return CPU_DeliverException();  // in the new task
        }
    }

    const uint32_t old_esp = Esp();
    uint32_t new_eip, new_cs, new_flags;
    if (use32) {
        new_eip = CPU_PopDword();
        new_cs = CPU_PopDword() & 0xFFFFu;
        new_flags = CPU_PopDword();
    } else {
        new_eip = CPU_PopWord();
        new_cs = CPU_PopWord();
        new_flags = (cpu.flags & 0xFFFF0000u) | CPU_PopWord();
    }

    // Return to virtual-8086 mode: only from privilege level 0, as on the
    // processor (elsewhere the VM bit of the image is ignored).
    if (use32 && (new_flags & FLAG_VM) && cpu.cpl == 0) {
        cpu.cpl = 3;
        CPU_WriteFlags(new_flags, 0x67FD5u);
        const uint32_t esp = CPU_PopDword();
        const uint32_t ss = CPU_PopDword();
        const uint32_t es = CPU_PopDword();
        const uint32_t ds = CPU_PopDword();
        const uint32_t fs = CPU_PopDword();
        const uint32_t gs = CPU_PopDword();
        CPU_SetSegGeneral(SEG_SS, ss);
        CPU_SetSegGeneral(SEG_ES, es);
        CPU_SetSegGeneral(SEG_DS, ds);
        CPU_SetSegGeneral(SEG_FS, fs);
        CPU_SetSegGeneral(SEG_GS, gs);
        LoadRealCs(new_cs);
        SetEsp(esp);
        cpu.eip = new_eip & 0xFFFFu;
        return;
    }

    Descriptor code;
    if (!CheckReturnCode(new_cs, code)) {
        SetEsp(old_esp);
        return FaultAtInstruction(length);
    }
    const uint32_t rpl = new_cs & 3u;
    if (rpl == cpu.cpl) {
        LoadProtectedCs(new_cs, code);
        cpu.eip = new_eip;
        CPU_WriteFlags(new_flags, cpu.cpl == 0 ? 0x47FD5u : 0x40FD5u);
        return;
    }

    // Outer level. The outer stack is checked before anything changes.
    uint32_t new_esp, new_ss;
    if (!PopOuterStack(use32, old_esp, length, new_esp, new_ss)) return;
    LoadProtectedCs(new_cs, code);
    CPU_WriteFlags(new_flags, cpu.cpl == 0 ? 0x47FD5u : 0x40FD5u);
    cpu.cpl = rpl;
    cpu.eip = new_eip;
    CPU_SetSegGeneral(SEG_SS, new_ss);
    SetStackPointer(new_esp);
    NullInaccessibleDataSegments();
}
