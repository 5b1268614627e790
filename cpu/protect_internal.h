// Shared helpers of the protected-mode sources (descriptors, segment loads,
// interrupts, far transfers, task switches). Not a public interface.
#pragma once
#include <cstdint>

#include "protect.h"
#include "protect_shim.h"

namespace pmode {

// Segment register numbers (PmCpuState order).
constexpr uint32_t kEs = 0, kCs = 1, kSs = 2, kDs = 3, kFs = 4, kGs = 5;

// FLAGS bits.
constexpr uint32_t kFlagTf = 0x100, kFlagIf = 0x200, kFlagIopl = 0x3000, kFlagNt = 0x4000,
                   kFlagVm = 0x20000;

inline uint32_t Iopl() { return (PM_Cpu().flags >> 12) & 3u; }
inline bool V86() { return (PM_Cpu().flags & kFlagVm) != 0; }
// Real mode or virtual-8086 mode: segments follow the 8086 rules.
inline bool RealSegments() { return !PM_Cpu().pmode || V86(); }

inline uint32_t Esp() { return PM_Reg32(4); }
inline void SetEsp(uint32_t value) { PM_Reg32(4) = value; }
// Sets ESP after a stack switch: the whole register on a 32-bit stack, only
// SP on a 16-bit one.
inline void SetStackPointer(uint32_t value) {
    if (PM_Cpu().stack32) SetEsp(value);
    else SetEsp((Esp() & 0xFFFF0000u) | (value & 0xFFFFu));
}

// Sets CS in real or virtual-8086 form.
inline void LoadRealCs(uint32_t selector) {
    PM_Cpu().seg_value[kCs] = selector & 0xFFFFu;
    PM_Cpu().seg_base[kCs] = (selector & 0xFFFFu) << 4;
    PM_Cpu().code32 = 0;
}

// Sets CS from a protected-mode code descriptor.
inline void LoadProtectedCs(uint32_t selector, const Descriptor& desc) {
    PM_Cpu().seg_value[kCs] = selector & 0xFFFFu;
    PM_Cpu().seg_base[kCs] = desc.Base();
    PM_Cpu().code32 = desc.Big() ? 1 : 0;
}

// Checks a stack segment selector the way CPU_SetSegGeneral does for SS,
// without loading it: false = an exception is pending (a not-present stack
// segment is fatal there and here).
bool CheckStackSelector(uint32_t selector);

// Reads an inner-level stack pointer (SS:ESP for privilege level dpl) from
// the current TSS; fatal when no TSS is loaded or it is too short.
void ReadInnerStack(uint32_t dpl, uint32_t& ss, uint32_t& esp);

// Stores a descriptor's two words back into its table entry when the entry
// lies inside the table.
void WriteDescriptor(uint32_t selector, const Descriptor& desc);

// True when size bytes at offset lie inside a segment of the given limit.
inline bool InsideLimit(uint32_t limit, uint32_t offset, uint32_t size) {
    return uint64_t(offset) + size - 1 <= limit;
}

}  // namespace pmode
