// tarvik-cpu-count LOOP [SLICES [CORE]]: runs SLICES slices (default 20) of
// 1,000,000 cycles of one benchmark loop (alu, memory, movsd, call) on the
// normal or the full core (default normal) and prints the guest instructions
// run. Made for instruction counters, whose figures do not depend on the
// machine's load:
//   valgrind --tool=callgrind --toggle-collect='CPU_NormalCore*' build/bench/cpu/tarvik-cpu-count alu
//   valgrind --tool=callgrind --toggle-collect='CPU_FullCore*' build/bench/cpu/tarvik-cpu-count alu 2 full
// give the host instructions of the core; divided by the guest instructions
// printed, the host instructions per guest instruction.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "loops.h"

int main(int argc, char** argv) {
    using namespace bench_loops;
    const char* name = argc > 1 ? argv[1] : "alu";
    const long slices = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 20;
    const char* core_name = argc > 3 ? argv[3] : "normal";
    CPU_Decoder core = nullptr;
    if (!std::strcmp(core_name, "normal")) core = CPU_NormalCore;
    else if (!std::strcmp(core_name, "full")) core = CPU_FullCore;
    const std::vector<uint8_t>* code = nullptr;
    if (!std::strcmp(name, "alu")) code = &kAluBranch;
    else if (!std::strcmp(name, "memory")) code = &kMemoryLoadStore;
    else if (!std::strcmp(name, "movsd")) code = &kRepMovsd64K;
    else if (!std::strcmp(name, "call")) code = &kCallRetPushPop;
    if (!code || slices <= 0 || !core) {
        std::fprintf(stderr, "usage: tarvik-cpu-count alu|memory|movsd|call [slices [normal|full]]\n");
        return 2;
    }
    Boot(*code);
    int64_t instructions = 0;
    for (long i = 0; i < slices; ++i) instructions += RunSlice(1000000, core);
    std::printf("%s: %lld guest instructions in %ld slices on the %s core\n", name,
                static_cast<long long>(instructions), slices, core_name);
    return 0;
}
