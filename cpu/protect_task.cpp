// Hardware task switches between 386 TSSs (JMP, CALL or interrupt, IRET).
#include "protect_internal.h"

using namespace pmode;

namespace {

// A 386 TSS is 68h bytes (limit at least 67h).
constexpr uint32_t kTss386Size = 0x68;

bool IsTss(uint32_t type) {
    return type == DESC_286_TSS_AVAIL || type == DESC_286_TSS_BUSY || type == DESC_386_TSS_AVAIL ||
           type == DESC_386_TSS_BUSY;
}

// The new task's code segment: non-conforming code needs DPL = RPL,
// conforming code passes; any other descriptor is #TS, a not-present one
// #NP. False = the fault is recorded.
bool CheckTaskCode(uint32_t selector, const Descriptor& code) {
    const uint32_t type = code.Type();
    if (IsNullSelector(selector) || type < DESC_CODE_FIRST ||
        (type < DESC_CONFORMING_FIRST && code.Dpl() != (selector & 3u)))
        return Refuse(EXC_INVALID_TSS, selector & 0xFFFCu);
    if (!code.Present()) return Refuse(EXC_NOT_PRESENT, selector & 0xFFFCu);
    return true;
}

TaskSwitchResult Refused(uint32_t number, uint32_t error) {
    CPU_StoreException(number, error);
    return TASK_REFUSED;
}

}  // namespace

TaskSwitchResult pmode::SwitchTask(uint32_t selector, uint32_t kind, bool push_error, uint32_t error) {
    CpuState& cpu = CPU_State;
    TaskRegisterCache& tr = CPU_TaskRegister;
    selector &= 0xFFFFu;

    // Checks of both TSSs, before anything changes: the new one must be a
    // present TSS descriptor long enough for a 386 task; the current one a
    // loaded 386 TSS as long.
    Descriptor next;
    if (!CPU_LookupDescriptor(selector, next) || !IsTss(next.Type()))
        return Refused(EXC_INVALID_TSS, selector & 0xFFFCu);
    if (!next.Present()) return Refused(EXC_NOT_PRESENT, selector & 0xFFFCu);
    const uint32_t next_base = next.Base();
    const bool next386 = (next.Type() & 8u) != 0;
    if (!tr.valid || !InsideLimit(tr.limit, 0, kTss386Size))
        return Refused(EXC_INVALID_TSS, tr.selector & 0xFFFCu);
    // The state of a 286 task is not kept.
    if (!tr.is386 || !next386) SYSTEM_Fatal("286 task switch");
    if (!InsideLimit(next.Limit(), 0, kTss386Size)) return Refused(EXC_INVALID_TSS, selector & 0xFFFCu);

    if (kind == TSWITCH_JMP || kind == TSWITCH_IRET) {
        Descriptor current;
        current.lo = tr.desc_lo;
        current.hi = tr.desc_hi;
        MarkTaskBusy(tr.selector, current, false);
    }

    // Save the outgoing task. A task left by IRET is no longer nested.
    const uint32_t base = tr.base;
    uint32_t old_flags = cpu.flags;
    if (kind == TSWITCH_IRET) old_flags &= ~FLAG_NT;
    MEM_StoreDword(base + 0x24, old_flags);
    MEM_StoreDword(base + 0x20, cpu.eip);
    for (uint32_t i = 0; i < 8; i++) MEM_StoreDword(base + 0x28 + 4 * i, CPU_State.regs[i]);
    for (uint32_t seg = 0; seg < 6; seg++) MEM_StoreDword(base + 0x48 + 4 * seg, cpu.seg_value[seg] & 0xFFFFu);

    // Read the incoming task.
    const uint32_t new_cr3 = MEM_LoadDword(next_base + 0x1C);
    const uint32_t new_eip = MEM_LoadDword(next_base + 0x20);
    const uint32_t new_flags = MEM_LoadDword(next_base + 0x24);
    uint32_t new_regs[8];
    for (uint32_t i = 0; i < 8; i++) new_regs[i] = MEM_LoadDword(next_base + 0x28 + 4 * i);
    uint32_t new_segs[6];
    for (uint32_t seg = 0; seg < 6; seg++) new_segs[seg] = MEM_LoadWord(next_base + 0x48 + 4 * seg);
    const uint32_t new_ldt = MEM_LoadWord(next_base + 0x60);

    cpu.eip = new_eip;
    CPU_WriteFlags(new_flags, 0x67FD5u);
    for (uint32_t i = 0; i < 8; i++) CPU_State.regs[i] = new_regs[i];

    if (kind == TSWITCH_CALL_INT) {
        MEM_StoreDword(next_base, tr.selector);
        cpu.flags |= FLAG_NT;
    }
    PAGING_LoadCr3(new_cr3);

    // From here on the switch is done: a fault in the new task's segments is
    // entered in the new task, at its first instruction, once all its
    // segment registers and TR are loaded. The first fault found counts.
    bool faulted = false;
    uint32_t fault_number = 0, fault_error = 0;
    const auto note_fault = [&](uint32_t number) {
        if (faulted) return;
        faulted = true;
        fault_number = number;
        fault_error = cpu.exception_error;
    };
    if (cpu.flags & FLAG_VM) {
        LoadRealCs(new_segs[SEG_CS]);
        cpu.cpl = 3;
    } else {
        CPU_LoadLdtr(new_ldt);
        cpu.cpl = new_segs[SEG_CS] & 3u;
        Descriptor code;
        CPU_LookupDescriptor(new_segs[SEG_CS], code);
        if (!CheckTaskCode(new_segs[SEG_CS], code)) note_fault(cpu.exception_number);
        LoadProtectedCs(new_segs[SEG_CS], code);
    }
    // A selector the new task may not load is #TS; a not-present segment
    // keeps #NP or #SS.
    static constexpr SegIndex kDataSegs[5] = {SEG_SS, SEG_ES, SEG_DS, SEG_FS, SEG_GS};
    for (SegIndex seg : kDataSegs) {
        if (CPU_SetSegGeneral(seg, new_segs[seg]))
            note_fault(cpu.exception_number == EXC_GENERAL ? EXC_INVALID_TSS : cpu.exception_number);
    }
    // TR: the new task, marked busy.
    CPU_LoadTr(selector);

    if (faulted) {
        CPU_StoreException(fault_number, fault_error);
        return TASK_FAULTED;
    }
    if (push_error) {
        if (next386) CPU_PushDword(error);
        else CPU_PushWord(error & 0xFFFFu);
    }
    return TASK_SWITCHED;
}

bool CPU_TaskSwitch(uint32_t selector, uint32_t kind) {
    const TaskSwitchResult result = SwitchTask(selector, kind, false, 0);
    if (result == TASK_FAULTED) CPU_DeliverException();
    return result != TASK_REFUSED;
}
