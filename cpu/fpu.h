// The x87 escape decoders the cores hand D8h-DFh to: a register form with the
// ModRM byte (C0h-FFh) and a memory form with the ModRM byte and the linear
// address of the operand (already decoded by the core).
#pragma once
#include <cstdint>

class Section;

void FPU_Esc0Reg(uint8_t modrm);
void FPU_Esc1Reg(uint8_t modrm);
void FPU_Esc2Reg(uint8_t modrm);
void FPU_Esc3Reg(uint8_t modrm);
void FPU_Esc4Reg(uint8_t modrm);
void FPU_Esc5Reg(uint8_t modrm);
void FPU_Esc6Reg(uint8_t modrm);
void FPU_Esc7Reg(uint8_t modrm);
void FPU_Esc0Mem(uint8_t modrm, uint32_t address);
void FPU_Esc1Mem(uint8_t modrm, uint32_t address);
void FPU_Esc2Mem(uint8_t modrm, uint32_t address);
void FPU_Esc3Mem(uint8_t modrm, uint32_t address);
void FPU_Esc4Mem(uint8_t modrm, uint32_t address);
void FPU_Esc5Mem(uint8_t modrm, uint32_t address);
void FPU_Esc6Mem(uint8_t modrm, uint32_t address);
void FPU_Esc7Mem(uint8_t modrm, uint32_t address);

// Memory operand length in bytes of an escape's memory form (esc 0-7 for
// D8h-DFh, the ModRM reg field): 2, 4, 8, 10, 14 or 28 (environment), 94 or
// 108 (state); 0 for the forms without an operand.
uint32_t FPU_MemOperandLength(uint32_t esc, uint8_t modrm, bool op32);

// Init function of section "cpu" (after CPU_Init).
void FPU_Init(Section* section);
