// Hardware task switches between 386 TSSs (JMP, CALL or interrupt, IRET).
#include "protect_internal.h"

using namespace pmode;

namespace {

// A 386 TSS is 68h bytes (limit at least 67h).
constexpr uint32_t kTss386Size = 0x68;

}  // namespace

bool CPU_TaskSwitch(uint32_t selector, uint32_t kind) {
    CpuState& cpu = CPU_State;
    TaskRegisterCache& tr = CPU_TaskRegister;
    selector &= 0xFFFFu;

    Descriptor next;
    const bool inside = CPU_LookupDescriptor(selector, next);
    const uint32_t next_type = next.Type();
    if (!inside || (next_type != DESC_286_TSS_AVAIL && next_type != DESC_286_TSS_BUSY &&
                    next_type != DESC_386_TSS_AVAIL && next_type != DESC_386_TSS_BUSY))
        SYSTEM_Fatal("Illegal TSS for switch");
    const uint32_t next_base = next.Base();
    const uint32_t next_limit = next.Limit();
    const bool next386 = (next_type & 8u) != 0;

    // The current task: it must be a 386 TSS long enough to hold the state.
    if (!tr.is386) SYSTEM_Fatal("286 task switch");
    if (!tr.valid || !InsideLimit(tr.limit, 0, kTss386Size)) SYSTEM_Fatal("Illegal TSS for switch");
    if (!next386) SYSTEM_Fatal("286 task switch");
    if (!InsideLimit(next_limit, 0, kTss386Size)) SYSTEM_Fatal("Illegal TSS for switch");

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
    if (kind == TSWITCH_JMP || kind == TSWITCH_CALL_INT) MarkTaskBusy(selector, next, true);

    PAGING_LoadCr3(new_cr3);

    if (cpu.flags & FLAG_VM) {
        LoadRealCs(new_segs[SEG_CS]);
        cpu.cpl = 3;
    } else {
        CPU_LoadLdtr(new_ldt);
        cpu.cpl = new_segs[SEG_CS] & 3u;
        Descriptor code;
        CPU_LookupDescriptor(new_segs[SEG_CS], code);
        if (!code.Present()) SYSTEM_Fatal("Task switch with non present code-segment");
        const uint32_t type = code.Type();
        if (type >= DESC_CODE_FIRST && type < DESC_CONFORMING_FIRST) {
            if (code.Dpl() != cpu.cpl) SYSTEM_Fatal("Task CS RPL != DPL");
        } else if (type < DESC_CONFORMING_FIRST) {
            SYSTEM_Fatal("Task switch CS Type %d", type);
        }
        LoadProtectedCs(new_segs[SEG_CS], code);
    }

    static constexpr SegIndex kDataSegs[5] = {SEG_ES, SEG_SS, SEG_DS, SEG_FS, SEG_GS};
    for (SegIndex seg : kDataSegs) CPU_SetSegGeneral(seg, new_segs[seg]);
    CPU_LoadTr(selector);
    return true;
}
