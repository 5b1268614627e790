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

// A 386 TSS holds 8 bytes per level from offset 4, so level 1 has ESP at 12 and SS at 16. A 286
// TSS holds 4 bytes per level from offset 2, so level 1 has SP at 6 and SS at 8.
void pmode::ReadInnerStack(uint32_t dpl, uint32_t& ss, uint32_t& esp) {
    const TaskRegisterCache& tr = CPU_TaskRegister;
    if (!tr.valid) SYSTEM_Fatal("Privilege change without a valid TSS");
    if (tr.is386) {
        const uint32_t offset = 8 * dpl + 4;
        if (!InsideLimit(tr.limit, offset, 6)) SYSTEM_Fatal("TSS too short for the stack of level %u", dpl);
        esp = MEM_LoadDword(tr.base + offset);
        ss = MEM_LoadWord(tr.base + offset + 4);
    } else {
        const uint32_t offset = 4 * dpl + 2;
        if (!InsideLimit(tr.limit, offset, 4)) SYSTEM_Fatal("TSS too short for the stack of level %u", dpl);
        esp = MEM_LoadWord(tr.base + offset);
        ss = MEM_LoadWord(tr.base + offset + 2);
    }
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

void CPU_EnterInterrupt(uint32_t vector, uint32_t type, uint32_t length) {
    CpuState& cpu = CPU_State;
    vector &= 0xFFu;
    if (!cpu.pmode) return EnterRealModeInterrupt(vector);

    const bool software = (type & CPU_INT_SOFTWARE) != 0;

    // INT n in virtual-8086 mode needs IOPL 3; INT 3 and INTO do not.
    if (software && !(type & CPU_INT_NO_IOPL) && V86() && Iopl() != 3) {
        // EIP already stands behind the INT; taking off its length makes the exception frame point
        // at the INT itself.
        cpu.eip -= length;
        return CPU_RaiseException(13, 0);
    }

    Descriptor gate;
    // All eight bytes of the gate must lie inside the table: vector 13 starts at 0x68 and needs a
    // limit of at least 0x6F.
    if (InsideLimit(cpu.idt_limit, 8 * vector, 8)) {
        gate.lo = MEM_LoadDword(cpu.idt_base + 8 * vector);
        gate.hi = MEM_LoadDword(cpu.idt_base + 8 * vector + 4);
    }
    // Only software interrupts are held to the gate's DPL, so a program cannot call gates meant
    // for hardware interrupts and exceptions. The error code names the IDT entry: INT 21h gives
    // 0x108 + 2 = 0x10A.
    if (software && gate.Dpl() < cpu.cpl) {
        cpu.eip -= length;
        return CPU_RaiseException(13, 8 * vector + 2);
    }

    const uint32_t gate_type = gate.Type();
    if (gate_type == DESC_TASK_GATE) {
        // The interrupted state goes into the outgoing TSS, so no return frame is pushed. An error
        // code is pushed after the switch and therefore lands on the new task's stack, in that
        // task's width.
        CPU_TaskSwitch(gate.GateSelector(), TSWITCH_CALL_INT);
        if (type & CPU_INT_ERROR_CODE) {
            if (CPU_TaskRegister.is386) CPU_PushDword(cpu.exception_error);
            else CPU_PushWord(cpu.exception_error & 0xFFFFu);
        }
        return;
    }
    bool gate32;
    switch (gate_type) {
    case DESC_286_INT_GATE:
    case DESC_286_TRAP_GATE: gate32 = false; break;
    case DESC_386_INT_GATE:
    case DESC_386_TRAP_GATE: gate32 = true; break;
    default: SYSTEM_Fatal("Illegal descriptor type %X for int %X", gate_type, vector);
    }
    // A 286 gate holds a 16-bit offset.
    const uint32_t offset = gate32 ? gate.GateOffset() : gate.GateOffset() & 0xFFFFu;
    const uint32_t target = gate.GateSelector();

    Descriptor code;
    CPU_LookupDescriptor(target, code);
    // A larger DPL means less privilege; a handler may run at the current level or further in,
    // never further out.
    if (code.Dpl() > cpu.cpl) SYSTEM_Fatal("Interrupt to higher privilege");
    if (code.Type() < DESC_CODE_FIRST)
        SYSTEM_Fatal("INT:Gate Selector points to illegal descriptor with type %x", code.Type());

    // Conforming code is left out because it runs at the caller's level and so needs no new stack.
    if (code.Type() < DESC_CONFORMING_FIRST && code.Dpl() < cpu.cpl) {
        // Inner privilege: switch to the stack of the target level.
        if (!gate32 && V86()) SYSTEM_Fatal("V86 to 16-bit gate");
        uint32_t new_ss, new_esp;
        ReadInnerStack(code.Dpl(), new_ss, new_esp);
        // The old SS and ESP must be kept before they are overwritten, because they are pushed on
        // the new stack.
        const uint32_t old_ss = cpu.seg_value[SEG_SS];
        const uint32_t old_esp = Esp();
        Descriptor stack;
        CPU_LookupDescriptor(new_ss, stack);
        cpu.seg_value[SEG_SS] = new_ss;
        cpu.seg_base[SEG_SS] = stack.Base();
        // Mask and width are set before SetStackPointer and the pushes, which depend on them.
        if (stack.Big()) {
            cpu.stack_mask = 0xFFFFFFFFu;
            cpu.stack32 = 1;
        } else {
            cpu.stack_mask = 0xFFFFu;
            cpu.stack32 = 0;
        }
        SetStackPointer(new_esp);
        if (gate32) {
            if (V86()) {
                // ES is pushed last and ends up lowest, matching the order in which the return to
                // virtual-8086 mode pops ES, DS, FS, GS. The registers are then nulled, since 8086
                // segment values are not valid selectors for the handler. The whole frame is nine
                // dwords, 36 bytes, before any error code.
                static constexpr SegIndex kSaved[4] = {SEG_GS, SEG_FS, SEG_DS, SEG_ES};
                for (SegIndex seg : kSaved) {
                    CPU_PushDword(cpu.seg_value[seg]);
                    cpu.seg_value[seg] = 0;
                    cpu.seg_base[seg] = 0;
                }
            }
            CPU_PushDword(old_ss);
            CPU_PushDword(old_esp);
        } else {
            CPU_PushWord(old_ss);
            CPU_PushWord(old_esp & 0xFFFFu);
        }
        // Must precede LoadProtectedCs below, which puts this level into the CS selector.
        cpu.cpl = code.Dpl();
    } else if (V86()) {
        SYSTEM_Fatal("V86 interrupt doesn't change to pl0");
    }

    if (gate32) {
        CPU_PushDword(cpu.flags);
        CPU_PushDword(cpu.seg_value[SEG_CS]);
        CPU_PushDword(cpu.eip);
        if (type & CPU_INT_ERROR_CODE) CPU_PushDword(cpu.exception_error);
    } else {
        CPU_PushWord(cpu.flags & 0xFFFFu);
        CPU_PushWord(cpu.seg_value[SEG_CS]);
        CPU_PushWord(cpu.eip & 0xFFFFu);
        if (type & CPU_INT_ERROR_CODE) CPU_PushWord(cpu.exception_error & 0xFFFFu);
    }
    // The frame already holds the old FLAGS. Trap gates leave IF as it was. Clearing NT keeps the
    // handler's IRET from being taken for a task return, and clearing VM lets the handler run
    // under protected-mode rules.
    if (gate_type == DESC_286_INT_GATE || gate_type == DESC_386_INT_GATE) cpu.flags &= ~FLAG_IF;
    cpu.flags &= ~(FLAG_VM | FLAG_NT | FLAG_TF);

    cpu.eip = offset;
    // The gate selector's own low two bits are dropped: 0x0B at level 0 loads CS with 0x08.
    LoadProtectedCs((target & 0xFFFCu) | cpu.cpl, code);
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
            // The two masks differ by 0x7000, the IOPL and NT bits, which only level 0 may change.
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
        // With IOPL below 3 the IRET is not carried out; the exception frame points back at it.
        cpu.eip -= length;
        return CPU_RaiseException(13, 0);
    }
    if (cpu.flags & FLAG_NT) {
        const TaskRegisterCache& tr = CPU_TaskRegister;
        if (!tr.valid) SYSTEM_Fatal("TASK Iret without valid TSS");
        if (!InsideLimit(tr.limit, 0, 2)) SYSTEM_Fatal("Illegal TSS for switch");
        // The first word of the current TSS is the back link, the selector CPU_TaskSwitch stored
        // there when this task was entered by a call or interrupt.
        CPU_TaskSwitch(MEM_LoadWord(tr.base), TSWITCH_IRET);
        return;
    }

    // Taken before the first pop, so that PopOuterStack can put the whole frame back.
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
        // The mask adds 0x20000, the VM bit, to the usual level 0 set. VM has to be on before the
        // segment loads below so that they follow 8086 rules. All pops come before SS is loaded
        // because they still read the inner stack, and ESP is set last because the pops move it.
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
    CPU_LookupDescriptor(new_cs, code);
    // The RPL of the popped CS is the level being returned to. If it equals the current level, the
    // frame has no SS and ESP to pop.
    const uint32_t rpl = new_cs & 3u;
    if (rpl < cpu.cpl) SYSTEM_Fatal("IRET to lower privilege");
    const uint32_t type = code.Type();

    if (rpl == cpu.cpl) {
        if (type >= DESC_CODE_FIRST && type < DESC_CONFORMING_FIRST) {
            if (code.Dpl() != rpl) SYSTEM_Fatal("IRET:Same Level:NC:DPL!=CPL");
        } else if (type >= DESC_CONFORMING_FIRST) {
            if (code.Dpl() < rpl) SYSTEM_Fatal("IRET:Same level:C:DPL<CPL");
        } else {
            SYSTEM_Fatal("IRET:Same level:Illegal descriptor type %X", type);
        }
        LoadProtectedCs(new_cs, code);
        cpu.eip = new_eip;
        CPU_WriteFlags(new_flags, cpu.cpl == 0 ? 0x47FD5u : 0x40FD5u);
        return;
    }

    // Outer level.
    if (type >= DESC_CODE_FIRST && type < DESC_CONFORMING_FIRST) {
        if (code.Dpl() != rpl) SYSTEM_Fatal("IRET:Outer level:NC:CS RPL != CS DPL");
    } else if (type >= DESC_CONFORMING_FIRST) {
        if (code.Dpl() <= cpu.cpl) SYSTEM_Fatal("IRET:Outer level:C:DPL <= CPL");
    } else {
        SYSTEM_Fatal("IRET:Outer level:Illegal descriptor type %X", type);
    }
    // The outer stack is checked before anything changes.
    uint32_t new_esp, new_ss;
    if (!PopOuterStack(use32, old_esp, length, new_esp, new_ss)) return;
    LoadProtectedCs(new_cs, code);
    // The mask must be chosen while cpl is still the inner level; after the next line, a level 0
    // handler could no longer restore IOPL.
    CPU_WriteFlags(new_flags, cpu.cpl == 0 ? 0x47FD5u : 0x40FD5u);
    cpu.cpl = rpl;
    cpu.eip = new_eip;
    // SS is loaded under the new cpl and before SetStackPointer, which needs the width of the new
    // stack. The data segments come last because they too are judged by the new cpl.
    CPU_SetSegGeneral(SEG_SS, new_ss);
    SetStackPointer(new_esp);
    NullInaccessibleDataSegments();
}
