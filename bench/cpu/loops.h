// The endless real-mode loops of the CPU benchmark and of tarvik-cpu-count,
// and the set-up that boots one at 1000:0100h on a fresh machine.
#pragma once
#include <cstdint>
#include <vector>

#include "harness.h"

namespace bench_loops {

// add ax, bx / xor dx, ax / inc si / dec cx / jnz to the start / jmp to the start
inline const std::vector<uint8_t> kAluBranch = {0x01, 0xD8, 0x31, 0xC2, 0x46, 0x49, 0x75, 0xF8, 0xEB, 0xF6};

// mov ax, [si] / add [di+2000h], ax / add si, 2 / and si, 0FFEh / inc di /
// and di, 0FFFh / jmp back
inline const std::vector<uint8_t> kMemoryLoadStore = {
    0x8B, 0x04,                    // mov ax, [si]
    0x01, 0x85, 0x00, 0x20,        // add [di+2000h], ax
    0x83, 0xC6, 0x02,              // add si, 2
    0x81, 0xE6, 0xFE, 0x0F,        // and si, 0FFEh
    0x47,                          // inc di
    0x81, 0xE7, 0xFF, 0x0F,        // and di, 0FFFh
    0xEB, 0xEC};                   // jmp to the start

// 64 KB blocks from 1000:0000 to 2000:0000, EBP counting the blocks:
// xor si, si / xor di, di / mov ax, 2000h / mov es, ax / mov cx, 4000h /
// rep movsd / inc ebp / jmp back.
inline const std::vector<uint8_t> kRepMovsd64K = {
    0x31, 0xF6,                    // xor si, si
    0x31, 0xFF,                    // xor di, di
    0xB8, 0x00, 0x20,              // mov ax, 2000h
    0x8E, 0xC0,                    // mov es, ax
    0xB9, 0x00, 0x40,              // mov cx, 4000h
    0xF3, 0x66, 0xA5,              // rep movsd
    0x66, 0x45,                    // inc ebp
    0xEB, 0xED};                   // jmp to the start

// call f / jmp back / f: push ax / push bx / pop bx / pop ax / ret
inline const std::vector<uint8_t> kCallRetPushPop = {
    0xE8, 0x02, 0x00,              // call f
    0xEB, 0xFB,                    // jmp to the call
    0x50, 0x53, 0x5B, 0x58,        // push ax, push bx, pop bx, pop ax
    0xC3};                         // ret

inline void Boot(const std::vector<uint8_t>& code) {
    HARNESS_Setup(16);
    HARNESS_Poke(HARNESS_Linear(HARNESS_SEGMENT, HARNESS_OFFSET), code);
    for (SegIndex s : {SEG_ES, SEG_CS, SEG_SS, SEG_DS, SEG_FS, SEG_GS}) CPU_SetSegReal(s, HARNESS_SEGMENT);
    CPU_State.eip = HARNESS_OFFSET;
    CPU_State.regs[REG_ESP] = 0xFFFE;
}

// Runs one slice of a core (the normal core by default); returns the guest
// instructions it ran (one cycle each; the core leaves with the counter at -1).
inline int64_t RunSlice(int32_t slice, CPU_Decoder core = CPU_NormalCore) {
    CPU_SliceCycles = slice;
    core();
    return static_cast<int64_t>(slice) - CPU_SliceCycles - 1;
}

}  // namespace bench_loops
