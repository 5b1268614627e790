// Descriptor lookup, segment-register loads and the system-register
// instructions (LGDT ... VERW, MOV to and from control registers).
#include "protect_internal.h"

#include <initializer_list>

using namespace pmode;

namespace {

void SetZf(bool on) {
    if (on) CPU_State.flags |= 0x40u;
    else CPU_State.flags &= ~0x40u;
}

// DPL >= CPL and DPL >= RPL.
bool Privileged(const Descriptor& desc, uint32_t selector) {
    // A larger number means less privilege. At CPL 0, a selector with RPL 3 still fails against a
    // DPL 0 segment, since 0 >= 3 is false.
    return desc.Dpl() >= CPU_State.cpl && desc.Dpl() >= (selector & 3u);
}

// Looks up a selector for LAR, LSL, VERR and VERW; false (ZF clear) for a
// null selector or one outside its table.
bool LookupForVerify(uint32_t selector, Descriptor& desc) {
    selector &= 0xFFFFu;
    // CPU_LookupDescriptor has no null test of its own; without this line selectors 0 to 3 would
    // be judged by entry 0 of the GDT.
    if (IsNullSelector(selector)) return false;
    return CPU_LookupDescriptor(selector, desc);
}

// Where a selector's 8-byte entry lies in the GDT or LDT; false when the
// entry reaches past the table's limit.
bool DescriptorAddress(uint32_t selector, uint32_t& address) {
    const CpuState& cpu = CPU_State;
    uint32_t base = cpu.gdt_base, limit = cpu.gdt_limit;
    if (selector & 4u) {
        base = cpu.ldt_base;
        limit = cpu.ldt_limit;
    }
    // Clearing RPL and table bit leaves index * 8, the byte offset: 0x2F has bit 2 set and picks
    // offset 0x28 in the LDT, 0x2B the same offset in the GDT.
    const uint32_t offset = selector & 0xFFF8u;
    if (!InsideLimit(limit, offset, 8)) return false;
    address = base + offset;
    return true;
}

}  // namespace

// True means only that the entry lies inside its table; type, presence and privilege are left to
// the caller. On failure desc is zeroed, so callers that ignore the result never work with an
// uninitialized descriptor.
bool CPU_LookupDescriptor(uint32_t selector, Descriptor& desc) {
    uint32_t address;
    if (!DescriptorAddress(selector, address)) {
        desc = Descriptor{};
        return false;
    }
    desc.lo = MEM_LoadDword(address);
    desc.hi = MEM_LoadDword(address + 4);
    return true;
}

// A selector outside its table is dropped silently, with nothing written.
void pmode::WriteDescriptor(uint32_t selector, const Descriptor& desc) {
    uint32_t address;
    if (!DescriptorAddress(selector, address)) return;
    MEM_StoreDword(address, desc.lo);
    MEM_StoreDword(address + 4, desc.hi);
}

// Works on its own copy and returns it, so that the caller can go on with the same words that were
// written to the table. Setting the bit turns type 9 into 11, clearing it turns 11 back into 9.
Descriptor pmode::MarkTaskBusy(uint32_t selector, Descriptor desc, bool busy) {
    constexpr uint32_t kBusyBit = 0x200;  // type bit 1 in the high word
    if (busy) desc.hi |= kBusyBit;
    else desc.hi &= ~kBusyBit;
    WriteDescriptor(selector, desc);
    return desc;
}

namespace {

bool IsDataSegment(uint32_t type) { return type >= DESC_DATA_FIRST && type < DESC_CODE_FIRST; }

// A stack segment selector other than 0: a null selector with an RPL, one
// outside its table or naming no data segment is #GP, a not-present stack
// segment #SS.
bool CheckStackDescriptor(uint32_t selector, Descriptor& desc) {
    if (IsNullSelector(selector)) return Refuse(EXC_GENERAL, 0);
    // The type is tested before presence, so a code segment that is also not present gives #GP,
    // not #SS. The error code drops the RPL: 0x2B is reported as 0x28.
    if (!CPU_LookupDescriptor(selector, desc) || !IsDataSegment(desc.Type()))
        return Refuse(EXC_GENERAL, selector & 0xFFFCu);
    if (!desc.Present()) return Refuse(EXC_STACK, selector & 0xFFFCu);
    return true;
}

}  // namespace

// Applies the rules CPU_SetSegGeneral has for SS in protected mode, but loads nothing.
bool pmode::CheckStackSelector(uint32_t selector) {
    selector &= 0xFFFFu;
    if (selector == 0) return true;
    Descriptor desc;
    return CheckStackDescriptor(selector, desc);
}

// Returns true when the load was refused with an exception, false when it was done. Checks come
// before the first write, so a refused load leaves the old selector, base and stack width in
// place.
bool CPU_SetSegGeneral(SegIndex seg, uint32_t selector) {
    CpuState& cpu = CPU_State;
    selector &= 0xFFFFu;
    if (seg > SEG_GS) SYSTEM_Fatal("CPU_SetSegGeneral: Illegal segment register %u", seg);
    if (RealSegments()) {
        cpu.seg_value[seg] = selector;
        cpu.seg_base[seg] = selector << 4;
        // SS also decides the stack width; without the reset a 32-bit stack set up in protected
        // mode would stay in force here.
        if (seg == SEG_SS) {
            cpu.stack_mask = 0xFFFFu;
            cpu.stack32 = 0;
        }
        return false;
    }
    Descriptor desc;
    if (seg == SEG_SS) {
        // Selector 0 loads without checks (its base is entry 0's).
        if (selector == 0) CPU_LookupDescriptor(0, desc);
        else if (!CheckStackDescriptor(selector, desc)) return true;
        cpu.seg_value[SEG_SS] = selector;
        cpu.seg_base[SEG_SS] = desc.Base();
        cpu.stack32 = desc.Big() ? 1 : 0;
        cpu.stack_mask = desc.Big() ? 0xFFFFFFFFu : 0xFFFFu;
        return false;
    }
    CPU_LookupDescriptor(selector, desc);
    // A null selector loads without checks, whatever its RPL.
    if (!IsNullSelector(selector) && !desc.Present()) {
        CPU_StoreException(EXC_NOT_PRESENT, selector & 0xFFFCu);
        return true;
    }
    cpu.seg_value[seg] = selector;
    cpu.seg_base[seg] = desc.Base();
    return false;
}

// Segment bases already loaded are cached in seg_base and keep their values; the new table counts
// from the next lookup on.
void CPU_LoadGdtr(uint32_t limit, uint32_t base) {
    CPU_State.gdt_limit = limit;
    CPU_State.gdt_base = base;
}

void CPU_LoadIdtr(uint32_t limit, uint32_t base) {
    CPU_State.idt_limit = limit;
    CPU_State.idt_base = base;
}

void CPU_StoreGdtr(uint32_t& limit, uint32_t& base) {
    limit = CPU_State.gdt_limit;
    base = CPU_State.gdt_base;
}

void CPU_StoreIdtr(uint32_t& limit, uint32_t& base) {
    limit = CPU_State.idt_limit;
    base = CPU_State.idt_base;
}

// Base and limit are copied out of the descriptor, so later lookups through the LDT don't read its
// GDT entry again, and a change to that entry has no effect until the next load.
void CPU_LoadLdtr(uint32_t selector) {
    selector &= 0xFFFFu;
    Descriptor desc;
    CPU_LookupDescriptor(selector, desc);
    CPU_State.ldt_base = desc.Base();
    CPU_State.ldt_limit = desc.Limit();
    CPU_State.ldt_selector = selector;
}

uint32_t CPU_StoreLdtr() { return CPU_State.ldt_selector; }

void CPU_LoadTr(uint32_t selector) {
    TaskRegisterCache& tr = CPU_TaskRegister;
    selector &= 0xFFFFu;
    // Cleared first, so that a failed lookup or a descriptor that is no TSS leaves the register
    // invalid, though it holds the new selector. Base and limit count only while valid is set.
    tr.valid = 0;
    tr.selector = selector;
    Descriptor desc;
    if (!CPU_LookupDescriptor(selector, desc)) return;
    switch (desc.Type()) {
    case DESC_286_TSS_AVAIL:
    case DESC_386_TSS_AVAIL:
        // The loaded task is busy.
        desc = MarkTaskBusy(selector, desc, true);
        [[fallthrough]];
    case DESC_286_TSS_BUSY:
    case DESC_386_TSS_BUSY:
        tr.limit = desc.Limit();
        tr.valid = 1;
        // Type bit 3 tells the two formats apart: types 9 and 11 have it, 1 and 3 don't.
        tr.is386 = (desc.hi >> 8) & 8u;
        tr.base = desc.Base();
        break;
    default:
        break;
    }
    // Taken after MarkTaskBusy, so the cached words of a newly loaded task already carry the busy
    // bit.
    tr.desc_lo = desc.lo;
    tr.desc_hi = desc.hi;
}

uint32_t CPU_StoreTr() { return CPU_TaskRegister.selector; }

// True means only that CR0 already held the value, in which case the paging state isn't touched;
// every other write returns false.
bool CPU_WriteControlReg(uint32_t reg, uint32_t value) {
    CpuState& cpu = CPU_State;
    switch (reg) {
    case 0:
        if (value == cpu.cr0) return true;
        cpu.cr0 = value;
        // Paging needs protected mode as well: 0x80000001 turns it on, while 0x80000000 is stored
        // in CR0 but leaves paging off.
        if (value & 1u) {
            cpu.pmode = 1;
            PAGING_SetEnabled((value & 0x80000000u) != 0);
        } else {
            cpu.pmode = 0;
            PAGING_SetEnabled(false);
        }
        return false;
    case 2:
        PAGING_State.cr2 = value;
        return false;
    case 3:
        PAGING_LoadCr3(value);
        return false;
    default:
        return false;
    }
}

uint32_t CPU_ReadControlReg(uint32_t reg) {
    switch (reg) {
    case 0: return CPU_State.cr0;
    case 2: return PAGING_State.cr2;
    case 3: return PAGING_ReadCr3();
    default: return 0;
    }
}

// Returns all 32 bits of CR0, not just the low word.
uint32_t CPU_StoreMsw() { return CPU_State.cr0; }

// Replaces only the low four bits and can set the protection bit but not clear it: with CR0 at
// 0x80000011, a value of 0 gives 0x80000011 again, so CPU_WriteControlReg finds no change and
// returns true.
bool CPU_LoadMsw(uint32_t value) {
    uint32_t cr0 = (CPU_State.cr0 & ~0xFu) | (value & 0xFu);
    if (CPU_State.cr0 & 1u) cr0 |= 1u;
    return CPU_WriteControlReg(0, cr0);
}

// Raises the RPL of dest to that of src, never lowers it: dest 0x28 with src 0x1B becomes 0x2B and
// sets ZF. When nothing needs raising, dest is left as it is and ZF is cleared.
void CPU_AdjustRpl(uint32_t& dest, uint32_t src) {
    if ((dest & 3u) < (src & 3u)) {
        dest = (dest & 0xFFFCu) | (src & 3u);
        SetZf(true);
    } else {
        SetZf(false);
    }
}

namespace {

// One bit per system descriptor type.
constexpr uint32_t SystemTypes(std::initializer_list<uint32_t> types) {
    // Types 9 and 11, for example, give 0xA00.
    uint32_t mask = 0;
    for (uint32_t type : types) mask |= 1u << type;
    return mask;
}

// LAR and LSL: conforming code is always visible; data, other code and the system
// types in system_types are visible when DPL >= CPL and DPL >= RPL.
bool VisibleForLoad(uint32_t selector, Descriptor& desc, uint32_t system_types) {
    if (!LookupForVerify(selector, desc)) return false;
    const uint32_t type = desc.Type();
    if (type >= DESC_CONFORMING_FIRST) return true;
    // The range test keeps the shift below the width of the mask. A system type not in the mask
    // falls through to the last line and fails there, being below DESC_DATA_FIRST.
    if (type < 32 && ((system_types >> type) & 1u)) return Privileged(desc, selector);
    return type >= DESC_DATA_FIRST && Privileged(desc, selector);
}

}  // namespace

void CPU_LoadAccessRights(uint32_t selector, uint32_t& value) {
    Descriptor desc;
    // Types 4, 5 and 12 are gates. They have access rights but no limit, so CPU_LoadSegLimit
    // leaves them out of its list.
    const bool ok = VisibleForLoad(selector, desc, SystemTypes({1, 2, 3, 4, 5, 9, 11, 12}));
    SetZf(ok);
    // Keeps the access byte and the byte above it, which also holds limit bits 16 to 19. On
    // failure value stays unchanged and only ZF tells the caller.
    if (ok) value = desc.hi & 0x00FFFF00u;
}

void CPU_LoadSegLimit(uint32_t selector, uint32_t& value) {
    Descriptor desc;
    const bool ok = VisibleForLoad(selector, desc, SystemTypes({1, 2, 3, 9, 11}));
    SetZf(ok);
    if (ok) value = desc.Limit();
}

void CPU_VerifyRead(uint32_t selector) {
    Descriptor desc;
    if (!LookupForVerify(selector, desc)) return SetZf(false);
    const uint32_t type = desc.Type();
    bool ok;
    // Types 30 and 31 are readable conforming code, which needs no privilege check. Data (16 to
    // 23) and readable nonconforming code (26, 27) do; execute-only code and system types fail.
    if (type == 30 || type == 31) ok = true;
    else if ((type >= 16 && type <= 23) || type == 26 || type == 27) ok = Privileged(desc, selector);
    else ok = false;
    SetZf(ok);
}

void CPU_VerifyWrite(uint32_t selector) {
    Descriptor desc;
    if (!LookupForVerify(selector, desc)) return SetZf(false);
    const uint32_t type = desc.Type();
    // Data types with bit 1 set are writable; 16, 17, 20 and 21 are read-only, and code can never
    // be written through its selector.
    const bool writable = type == 18 || type == 19 || type == 22 || type == 23;
    SetZf(writable && Privileged(desc, selector));
}
