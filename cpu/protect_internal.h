// Shared helpers of the protected-mode sources (descriptors, segment loads,
// interrupts, far transfers, task switches). Not a public interface.
#pragma once
#include <cstdint>

#include "protect.h"
#include "protect_deps.h"

namespace pmode {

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
// without loading it: false = an exception is pending (a not-present stack
// segment is fatal there and here).
bool CheckStackSelector(uint32_t selector);

// Pops the outer level's ESP and SS of a return frame (IRET, RETF) and checks
// SS. False: the stack is left as it was before the return (ESP = old_esp),
// EIP is moved back by length and the exception has been delivered.
bool PopOuterStack(bool use32, uint32_t old_esp, uint32_t length, uint32_t& esp, uint32_t& ss);

// After a return to an outer privilege level: ES, FS, GS and DS that hold a
// data or non-conforming code segment the new CPL may not use (DPL below it)
// are loaded with the null selector.
void NullInaccessibleDataSegments();

// Reads an inner-level stack pointer (SS:ESP for privilege level dpl) from
// the current TSS; fatal when no TSS is loaded or it is too short.
void ReadInnerStack(uint32_t dpl, uint32_t& ss, uint32_t& esp);

// Stores a descriptor's two words back into its table entry when the entry
// lies inside the table.
void WriteDescriptor(uint32_t selector, const Descriptor& desc);

// Sets or clears the busy bit of a TSS descriptor and writes it back to its
// table entry; returns the descriptor as written.
Descriptor MarkTaskBusy(uint32_t selector, Descriptor desc, bool busy);

// True when size bytes at offset lie inside a segment of the given limit.
inline bool InsideLimit(uint32_t limit, uint32_t offset, uint32_t size) {
    return uint64_t(offset) + size - 1 <= limit;
}

}  // namespace pmode
