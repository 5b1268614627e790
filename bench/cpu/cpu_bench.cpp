// Guest instructions per host second on the normal core, for four endless
// real-mode loops. Each benchmark iteration runs one slice of 1,000,000
// cycles; the core takes one cycle per instruction (a repeated MOVSD takes
// one per element), so the "items" rate is guest instructions per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "harness.h"

namespace {

constexpr int32_t kSlice = 1000000;

void Boot(const std::vector<uint8_t>& code) {
    HARNESS_Setup(16);
    HARNESS_Poke(HARNESS_Linear(HARNESS_SEGMENT, HARNESS_OFFSET), code);
    for (SegIndex s : {SEG_ES, SEG_CS, SEG_SS, SEG_DS, SEG_FS, SEG_GS}) CPU_SetSegReal(s, HARNESS_SEGMENT);
    CPU_State.eip = HARNESS_OFFSET;
    CPU_State.regs[REG_ESP] = 0xFFFE;
}

void RunSlices(benchmark::State& state, const std::vector<uint8_t>& code, int32_t slice = kSlice) {
    Boot(code);
    int64_t instructions = 0;
    for (auto _ : state) {
        CPU_SliceCycles = slice;
        benchmark::DoNotOptimize(CPU_NormalCore());
        instructions += static_cast<int64_t>(slice) - CPU_SliceCycles - 1;
    }
    state.SetItemsProcessed(instructions);
}

// add ax, bx / xor dx, ax / inc si / dec cx / jnz to the start / jmp to the start
void BM_AluBranchLoop(benchmark::State& state) {
    RunSlices(state, {0x01, 0xD8, 0x31, 0xC2, 0x46, 0x49, 0x75, 0xF8, 0xEB, 0xF6});
}

// mov ax, [si] / add [di+2000h], ax / add si, 2 / and si, 0FFEh / inc di /
// and di, 0FFFh / jmp back
void BM_MemoryLoadStoreLoop(benchmark::State& state) {
    RunSlices(state, {0x8B, 0x04,                    // mov ax, [si]
                      0x01, 0x85, 0x00, 0x20,        // add [di+2000h], ax
                      0x83, 0xC6, 0x02,              // add si, 2
                      0x81, 0xE6, 0xFE, 0x0F,        // and si, 0FFEh
                      0x47,                          // inc di
                      0x81, 0xE7, 0xFF, 0x0F,        // and di, 0FFFh
                      0xEB, 0xEC});                  // jmp to the start
}

// 64 KB blocks from 1000:0000 to 2000:0000, EBP counting the blocks:
// xor si, si / xor di, di / mov ax, 2000h / mov es, ax / mov cx, 4000h /
// rep movsd / inc ebp / jmp back. A repeated MOVSD whose elements fit in the
// slice takes no cycle of its own, so the items count the other six
// instructions; the bytes are the blocks moved.
void BM_RepMovsd64K(benchmark::State& state) {
    RunSlices(state, {0x31, 0xF6,                    // xor si, si
                      0x31, 0xFF,                    // xor di, di
                      0xB8, 0x00, 0x20,              // mov ax, 2000h
                      0x8E, 0xC0,                    // mov es, ax
                      0xB9, 0x00, 0x40,              // mov cx, 4000h
                      0xF3, 0x66, 0xA5,              // rep movsd
                      0x66, 0x45,                    // inc ebp
                      0xEB, 0xED},                   // jmp to the start
              100000);
    state.SetBytesProcessed(static_cast<int64_t>(CPU_State.regs[REG_EBP]) * 65536);
}

// call f / jmp back / f: push ax / push bx / pop bx / pop ax / ret
void BM_CallRetPushPop(benchmark::State& state) {
    RunSlices(state, {0xE8, 0x02, 0x00,              // call f
                      0xEB, 0xFB,                    // jmp to the call
                      0x50, 0x53, 0x5B, 0x58,        // push ax, push bx, pop bx, pop ax
                      0xC3});                        // ret
}

}  // namespace

BENCHMARK(BM_AluBranchLoop);
BENCHMARK(BM_MemoryLoadStoreLoop);
BENCHMARK(BM_RepMovsd64K);
BENCHMARK(BM_CallRetPushPop);
