// Adapters onto the CPU state, guest memory, paging and support services
// that the protected-mode sources use. Every access goes through the PM_*
// names below, so only this file changes when an interface moves.
//
// TEMPORARY: the CPU state, guest memory and paging interfaces have not
// landed yet; until they do, stand-ins under private names live in
// protect_shim.cpp. They never clash with the real interfaces.
#pragma once
#include <cstdint>

#if __has_include("../cpu/../include/support.h")
#include "support.h"
#else
[[noreturn]] void SYSTEM_Fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));
#endif

struct PmCpuState {
    uint32_t seg_value[6];
    uint32_t seg_base[6];
    uint32_t regs[8];
    uint32_t eip;
    uint32_t flags;
    uint32_t cpl;
    uint32_t cr0;
    uint32_t pmode;
    uint32_t gdt_base, gdt_limit;
    uint32_t ldt_base, ldt_limit;
    uint32_t ldt_selector;
    uint32_t idt_base, idt_limit;
    uint32_t stack_mask;
    uint32_t stack32;
    uint32_t code32;
    uint32_t exception_number, exception_error;
    int32_t string_step;
};
struct PmTaskRegister {
    uint32_t desc_lo = 0, desc_hi = 0;
    uint32_t selector = 0, base = 0, limit = 0;
    uint32_t is386 = 0;
    uint32_t valid = 0;
};

extern PmCpuState PM_TempCpu;
extern PmTaskRegister PM_TempTr;
extern uint32_t PM_TempCr2;

inline PmCpuState& PM_Cpu() { return PM_TempCpu; }
inline uint32_t& PM_Reg32(unsigned i) { return PM_TempCpu.regs[i]; }
inline PmTaskRegister& PM_Tr() { return PM_TempTr; }
inline uint32_t& PM_Cr2() { return PM_TempCr2; }

uint8_t PM_LoadByte(uint32_t address);
uint16_t PM_LoadWord(uint32_t address);
uint32_t PM_LoadDword(uint32_t address);
void PM_StoreByte(uint32_t address, uint8_t value);
void PM_StoreWord(uint32_t address, uint16_t value);
void PM_StoreDword(uint32_t address, uint32_t value);

void PM_PushWord(uint32_t value);
void PM_PushDword(uint32_t value);
uint16_t PM_PopWord();
uint32_t PM_PopDword();
void PM_WriteFlags(uint32_t value, uint32_t mask);

void PM_LoadCr3(uint32_t value);
uint32_t PM_ReadCr3();
void PM_SetPaging(bool on);
