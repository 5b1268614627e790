// The normal core on random instruction streams in real, protected and V86
// mode: the machine is reset for every input, the descriptor tables, page
// tables and code come from the input, and the run is bounded in cycles.
// A guest may fault, or end the run with a fatal message; nothing else.
#include <cstring>

#include "../cpu/harness.h"
#include "fuzz_input.h"
#include "mainloop.h"
#include "support.h"

namespace {

constexpr uint32_t kMemoryMb = 2;
constexpr uint32_t kTables = 0x1000;  // 16 KB of descriptors and page tables from the input
constexpr uint32_t kCode = 0x10000;   // the code from the input

uint32_t fake_now = 0;
uint32_t FakeTicks() { return fake_now; }
void FakeDelay(uint32_t ms) { fake_now += ms; }

// Nested runs (a page fault's handler) are bounded too.
uint32_t loop_budget = 0;
int32_t BoundedLoop() {
    if (++loop_budget > 2000) SYSTEM_Fatal("fuzz: nested run budget spent");
    return MAIN_RunSlices();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in{data, size};
    HARNESS_Setup(kMemoryMb);
    MAIN_SetHostTime(FakeTicks, FakeDelay);
    MAIN_InstallLoop(BoundedLoop);
    loop_budget = 0;
    const uint8_t mode = in.U8() % 3;
    CpuState& cpu = CPU_State;
    for (uint32_t a = 0; a < 0x4000 && !in.Done(); a += 4) MEM_StoreDword(kTables + a, in.U32());
    for (uint32_t a = 0; a < 0x1000 && !in.Done(); a++) MEM_StoreByte(kCode + a, in.U8());
    for (uint32_t i = 0; i < 8; i++) cpu.regs[i] = in.U32();
    cpu.flags = (in.U32() & 0x27FD5u) | 0x2u;
    if (mode == 0) {
        for (SegIndex s : {SEG_ES, SEG_CS, SEG_SS, SEG_DS, SEG_FS, SEG_GS}) CPU_SetSegReal(s, kCode >> 4);
        cpu.eip = 0;
    } else {
        cpu.gdt_base = kTables;
        cpu.gdt_limit = in.U16();
        cpu.idt_base = kTables + 0x2000;
        cpu.idt_limit = in.U16();
        cpu.ldt_base = kTables + 0x1000;
        cpu.ldt_limit = in.U16();
        cpu.cr0 = 1;
        cpu.pmode = 1;
        // Paging with the tables from the input.
        if (in.U8() & 1) {
            cpu.cr0 |= 0x80000000u;
            PAGING_LoadCr3(kTables + 0x3000);
            PAGING_SetEnabled(true);
        }
        cpu.cpl = in.U8() & 3;
        for (uint32_t s = 0; s < 6; s++) {
            cpu.seg_value[s] = in.U16();
            cpu.seg_base[s] = kCode;
        }
        cpu.code32 = in.U8() & 1;
        cpu.stack32 = in.U8() & 1;
        cpu.stack_mask = cpu.stack32 ? 0xFFFFFFFFu : 0xFFFFu;
        cpu.eip = 0;
        if (mode == 2) {  // virtual-8086: real-mode segments under a protected-mode monitor
            cpu.flags |= 0x20000u;
            cpu.cpl = 3;
            cpu.code32 = 0;
            for (SegIndex s : {SEG_ES, SEG_CS, SEG_SS, SEG_DS, SEG_FS, SEG_GS}) {
                cpu.seg_value[s] = kCode >> 4;
                cpu.seg_base[s] = kCode;
            }
        }
    }
    try {
        for (int slice = 0; slice < 8; slice++) {
            CPU_SliceCycles = 500;
            const int32_t result = CPU_CoreFunction();
            if (result > 0) CALLBACK_Run(static_cast<uint32_t>(result));
            if (CPU_CoreFunction == CPU_HaltCore) break;
        }
    } catch (const char*) {
        // A fatal message ends the run cleanly.
    }
    MAIN_RestoreDefaultLoop();
    return 0;
}
