// TEMPORARY weak stand-ins for the CPU state and stack operations until
// their owner's definitions land; a strong definition anywhere replaces them.
#include "protect_shim.h"

// Keeps the stack pointer and FLAGS consistent for the protected-mode code. Pushes move the
// pointer before storing and pops load before moving it, so ESP rests on the last item pushed.
#define WEAK __attribute__((weak))

WEAK CpuState CPU_State;
WEAK TaskRegisterCache CPU_TaskRegister;

namespace {
uint32_t StackAddress() { return CPU_State.seg_base[SEG_SS] + (CPU_State.regs[REG_ESP] & CPU_State.stack_mask); }
void StackMove(uint32_t delta) {
    const uint32_t mask = CPU_State.stack_mask;
    uint32_t& esp = CPU_State.regs[REG_ESP];
    // Only the bits under the mask wrap: on a 16-bit stack, ESP 0x00120000 less 2 becomes
    // 0x0012FFFE.
    esp = (esp & ~mask) | ((esp + delta) & mask);
}
}  // namespace

WEAK void CPU_PushWord(uint32_t value) {
    StackMove(static_cast<uint32_t>(-2));
    MEM_StoreWord(StackAddress(), value & 0xFFFF);
}
WEAK void CPU_PushDword(uint32_t value) {
    StackMove(static_cast<uint32_t>(-4));
    MEM_StoreDword(StackAddress(), value);
}
WEAK uint16_t CPU_PopWord() {
    const uint16_t value = MEM_LoadWord(StackAddress());
    StackMove(2);
    return value;
}
WEAK uint32_t CPU_PopDword() {
    const uint32_t value = MEM_LoadDword(StackAddress());
    StackMove(4);
    return value;
}
WEAK void CPU_WriteFlags(uint32_t value, uint32_t mask) {
    CPU_State.flags = (CPU_State.flags & ~mask) | (value & mask) | 0x200002u;
    // The string step follows bit 0x400 of the merged FLAGS, so it stays right even when the mask
    // leaves that bit out.
    CPU_State.string_step = (CPU_State.flags & 0x400) ? -1 : 1;
}
