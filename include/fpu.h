// The x87 floating-point unit behind the escape opcodes D8h-DFh. Values are
// held as host doubles; the memory formats (16/32/64-bit integers, 32/64/80-bit
// reals, packed BCD, environment and state images) are converted on load and
// store, little-endian in guest memory on every host.
//
// The cores fetch the ModRM byte and, for memory forms, decode the linear
// address of the operand; they then call one decoder per escape byte and form.
#pragma once
#include <cstdint>

class Section;

struct FpuState {
    double regs[9];    // physical registers 0-7; ST(i) is regs[(top + i) & 7]; [8] the memory operand
    uint8_t tags[9];   // 0 valid, 3 empty (1 and 2 only from FLDENV/FRSTOR, not valid)
    uint16_t cw;       // control word
    uint8_t rounding;  // control word bits 10-11: 0 nearest, 1 down, 2 up, 3 toward zero
    uint8_t mask;      // control word bits 0-5 (kept, not used)
    uint16_t sw;       // status word: C0 100h, C1 200h, C2 400h, C3 4000h; top in 11-13 when stored
    uint8_t top;       // stack top 0-7
};

extern FpuState FPU_State;

constexpr uint16_t FPU_SW_C0 = 0x0100;
constexpr uint16_t FPU_SW_C1 = 0x0200;
constexpr uint16_t FPU_SW_C2 = 0x0400;
constexpr uint16_t FPU_SW_C3 = 0x4000;
constexpr uint8_t FPU_TAG_VALID = 0;
constexpr uint8_t FPU_TAG_EMPTY = 3;

// FNINIT state: cw 037Fh, status 0, top 0, all eight registers empty.
void FPU_Reset();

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
// 108 (state); 0 for the forms without an operand. For the images, op32 is
// the layout the unit uses: that of the code segment's size (code32).
uint32_t FPU_MemOperandLength(uint32_t esc, uint8_t modrm, bool op32);

// 80-bit extended real <-> double (the conversions of FLD/FSTP m80real,
// FSAVE and FRSTOR): 64-bit significand with explicit integer bit, and the
// sign and 15-bit exponent word.
double FPU_ExtendedToDouble(uint64_t significand, uint16_t sign_exponent);
void FPU_DoubleToExtended(double value, uint64_t& significand, uint16_t& sign_exponent);

// Init function of section "cpu" (after CPU_Init).
void FPU_Init(Section* section);
