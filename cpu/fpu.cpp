// x87 escapes. No floating-point unit is emulated yet: the cores decode the
// ModRM byte and the memory operand's address, and the escapes do nothing.
#include "fpu.h"

void FPU_Init(Section*) {}

uint32_t FPU_MemOperandLength(uint32_t esc, uint8_t modrm, bool op32) {
    const uint32_t reg = (modrm >> 3) & 7;
    switch (esc & 7) {
    case 0: return 4;                                  // m32real arithmetic
    case 1:
        if (reg == 0 || reg == 2 || reg == 3) return 4;  // FLD/FST/FSTP m32real
        if (reg == 4 || reg == 6) return op32 ? 28 : 14; // FLDENV/FSTENV
        if (reg == 5 || reg == 7) return 2;              // FLDCW/FSTCW
        return 0;
    case 2: return 4;                                  // m32int arithmetic
    case 3:
        if (reg == 5 || reg == 7) return 10;           // FLD/FSTP m80real
        if (reg == 4 || reg == 6) return 0;
        return 4;                                      // m32int loads and stores
    case 4: return 8;                                  // m64real arithmetic
    case 5:
        if (reg == 4 || reg == 6) return op32 ? 108 : 94;  // FRSTOR/FSAVE
        if (reg == 7) return 2;                            // FSTSW
        if (reg == 5) return 0;
        return 8;                                          // m64real loads and stores
    case 6: return 2;                                  // m16int arithmetic
    default:
        if (reg == 4 || reg == 6) return 10;           // FBLD/FBSTP
        if (reg == 5 || reg == 7) return 8;            // FILD/FISTP m64int
        return 2;                                      // m16int loads and stores
    }
}

void FPU_Esc0Reg(uint8_t) {}
void FPU_Esc1Reg(uint8_t) {}
void FPU_Esc2Reg(uint8_t) {}
void FPU_Esc3Reg(uint8_t) {}
void FPU_Esc4Reg(uint8_t) {}
void FPU_Esc5Reg(uint8_t) {}
void FPU_Esc6Reg(uint8_t) {}
void FPU_Esc7Reg(uint8_t) {}
void FPU_Esc0Mem(uint8_t, uint32_t) {}
void FPU_Esc1Mem(uint8_t, uint32_t) {}
void FPU_Esc2Mem(uint8_t, uint32_t) {}
void FPU_Esc3Mem(uint8_t, uint32_t) {}
void FPU_Esc4Mem(uint8_t, uint32_t) {}
void FPU_Esc5Mem(uint8_t, uint32_t) {}
void FPU_Esc6Mem(uint8_t, uint32_t) {}
void FPU_Esc7Mem(uint8_t, uint32_t) {}
