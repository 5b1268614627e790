// Temporary stand-ins for interfaces that have not landed yet (see
// protect_shim.h). They go away once the real interfaces have landed.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "protect_shim.h"

#if !__has_include("../cpu/../include/support.h")
static char fatal_buffer[1024];
void SYSTEM_Fatal(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vsnprintf(fatal_buffer, sizeof(fatal_buffer) - 1, format, args);
    va_end(args);
    strcat(fatal_buffer, "\n");
    throw static_cast<const char*>(fatal_buffer);
}
#endif

// Guest memory: 4 MB, reads beyond it give FFh, writes are dropped.
static std::vector<uint8_t> temp_memory(4u << 20);
uint8_t PM_LoadByte(uint32_t address) { return address < temp_memory.size() ? temp_memory[address] : 0xFF; }
uint16_t PM_LoadWord(uint32_t address) { return PM_LoadByte(address) | (PM_LoadByte(address + 1) << 8); }
uint32_t PM_LoadDword(uint32_t address) {
    return PM_LoadWord(address) | (static_cast<uint32_t>(PM_LoadWord(address + 2)) << 16);
}
void PM_StoreByte(uint32_t address, uint8_t value) {
    if (address < temp_memory.size()) temp_memory[address] = value;
}
void PM_StoreWord(uint32_t address, uint16_t value) {
    PM_StoreByte(address, value & 0xFF);
    PM_StoreByte(address + 1, value >> 8);
}
void PM_StoreDword(uint32_t address, uint32_t value) {
    PM_StoreWord(address, value & 0xFFFF);
    PM_StoreWord(address + 2, value >> 16);
}

// Paging.
uint32_t PM_TempCr2;
static uint32_t temp_cr3;
void PM_LoadCr3(uint32_t value) { temp_cr3 = value; }
uint32_t PM_ReadCr3() { return temp_cr3; }
void PM_SetPaging(bool) {}

// CPU state and stack.
PmCpuState PM_TempCpu;
PmTaskRegister PM_TempTr;
static uint32_t& TempEsp() { return PM_TempCpu.regs[4]; }
static uint32_t StackAddress() { return PM_TempCpu.seg_base[2] + (TempEsp() & PM_TempCpu.stack_mask); }
static void StackMove(int32_t delta) {
    const uint32_t mask = PM_TempCpu.stack_mask;
    TempEsp() = (TempEsp() & ~mask) | ((TempEsp() + delta) & mask);
}
void PM_PushWord(uint32_t value) {
    StackMove(-2);
    PM_StoreWord(StackAddress(), value & 0xFFFF);
}
void PM_PushDword(uint32_t value) {
    StackMove(-4);
    PM_StoreDword(StackAddress(), value);
}
uint16_t PM_PopWord() {
    const uint16_t value = PM_LoadWord(StackAddress());
    StackMove(2);
    return value;
}
uint32_t PM_PopDword() {
    const uint32_t value = PM_LoadDword(StackAddress());
    StackMove(4);
    return value;
}
void PM_WriteFlags(uint32_t value, uint32_t mask) {
    PM_TempCpu.flags = (PM_TempCpu.flags & ~mask) | (value & mask) | 0x200002u;
    PM_TempCpu.string_step = (PM_TempCpu.flags & 0x400) ? -1 : 1;
}
