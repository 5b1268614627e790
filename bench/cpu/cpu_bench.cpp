// Guest instructions per host second on the normal core, for four endless
// real-mode loops, and on the full core for three of them. Each benchmark
// iteration runs one slice of 1,000,000 cycles; the core takes one cycle per
// instruction (a repeated MOVSD takes one per element), so the "items" rate
// is guest instructions per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "loops.h"

namespace {

using namespace bench_loops;

constexpr int32_t kSlice = 1000000;

void RunSlices(benchmark::State& state, const std::vector<uint8_t>& code, int32_t slice = kSlice,
               CPU_Decoder core = CPU_NormalCore) {
    Boot(code);
    int64_t instructions = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(instructions += RunSlice(slice, core));
    }
    state.SetItemsProcessed(instructions);
}

void BM_AluBranchLoop(benchmark::State& state) { RunSlices(state, kAluBranch); }
void BM_MemoryLoadStoreLoop(benchmark::State& state) { RunSlices(state, kMemoryLoadStore); }

// A repeated MOVSD whose elements fit in the slice takes no cycle of its own,
// so the items count the other six instructions; the bytes are the blocks
// moved.
void BM_RepMovsd64K(benchmark::State& state) {
    RunSlices(state, kRepMovsd64K, 100000);
    state.SetBytesProcessed(static_cast<int64_t>(CPU_State.regs[REG_EBP]) * 65536);
}

void BM_CallRetPushPop(benchmark::State& state) { RunSlices(state, kCallRetPushPop); }

// The same loops on the full core.
void BM_FullAluBranchLoop(benchmark::State& state) { RunSlices(state, kAluBranch, kSlice, CPU_FullCore); }
void BM_FullMemoryLoadStoreLoop(benchmark::State& state) {
    RunSlices(state, kMemoryLoadStore, kSlice, CPU_FullCore);
}
void BM_FullCallRetPushPop(benchmark::State& state) { RunSlices(state, kCallRetPushPop, kSlice, CPU_FullCore); }

}  // namespace

BENCHMARK(BM_AluBranchLoop);
BENCHMARK(BM_MemoryLoadStoreLoop);
BENCHMARK(BM_RepMovsd64K);
BENCHMARK(BM_CallRetPushPop);
BENCHMARK(BM_FullAluBranchLoop);
BENCHMARK(BM_FullMemoryLoadStoreLoop);
BENCHMARK(BM_FullCallRetPushPop);
