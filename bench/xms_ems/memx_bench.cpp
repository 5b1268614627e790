// EMS page mapping and XMS moves. Targets: 100,000 mappings of one page with
// INT 67h AH=44h well under 50 ms; a 1 MB XMS move at host memory speed.
//
// BM_EmsMapFromGuest runs a real-mode loop on the normal core that maps
// logical page 0 into physical page 0 100,000 times through INT 67h, as a
// game does; BM_EmsMapHandler calls the INT 67h handler directly, without
// the guest's part. BM_XmsMove1M moves 1 MB between two blocks.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "dos.h"
#include "dos_files.h"
#include "dos_tables.h"
#include "ems.h"
#include "harness.h"
#include "xms.h"

namespace {

constexpr uint32_t kMappings = 100000;

uint16_t Boot() {
    HARNESS_Setup(16);
    DOS_FilesSetup();
    DOS_DevicesSetup();
    DOS_TablesSetup();
    DOS_MultiplexSetup();
    XMS_Setup();
    EMS_Setup();
    uint16_t handle = 0;
    EMS_AllocatePages(4, handle);
    return handle;
}

void BM_EmsMapFromGuest(benchmark::State& state) {
    const uint16_t handle = Boot();
    // mov ecx,100000; mov dx,handle; l: mov ax,4400h; xor bx,bx; int 67h;
    // dec ecx; jnz l; hlt
    const std::vector<uint8_t> code = {0x66, 0xb9, kMappings & 0xff, (kMappings >> 8) & 0xff, kMappings >> 16, 0,
                                       0xba, static_cast<uint8_t>(handle), static_cast<uint8_t>(handle >> 8),
                                       0xb8, 0x00, 0x44, 0x31, 0xdb, 0xcd, 0x67, 0x66, 0x49, 0x75, 0xf5, 0xf4};
    HARNESS_Poke(HARNESS_Linear(HARNESS_SEGMENT, HARNESS_OFFSET), code);
    for (auto _ : state) {
        for (SegIndex s : {SEG_ES, SEG_CS, SEG_SS, SEG_DS}) CPU_SetSegReal(s, HARNESS_SEGMENT);
        CPU_State.eip = HARNESS_OFFSET;
        CPU_State.regs[REG_ESP] = 0xfffe;
        CPU_CoreFunction = CPU_NormalCore;
        if (!HARNESS_RunUntilHalt(1u << 30, 100000) || (reg_ax() >> 8) != EMS_OK) state.SkipWithError("loop failed");
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kMappings);
}

void BM_EmsMapHandler(benchmark::State& state) {
    const uint16_t handle = Boot();
    for (auto _ : state) {
        for (uint32_t i = 0; i < kMappings; i++) {
            set_ax(0x4400);
            set_bx(0);
            set_dx(handle);
            INT67_Handler();
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kMappings);
}

void BM_XmsMove1M(benchmark::State& state) {
    Boot();
    uint16_t from = 0, to = 0;
    XMS_AllocateEMB(1024, from);
    XMS_AllocateEMB(1024, to);
    const uint32_t structure = 0x20000;
    MEM_StoreDword(structure, 1024 * 1024);
    MEM_StoreWord(structure + 4, from);
    MEM_StoreDword(structure + 6, 0);
    MEM_StoreWord(structure + 10, to);
    MEM_StoreDword(structure + 12, 0);
    for (auto _ : state)
        if (XMS_MoveEMB(structure) != XMS_OK) state.SkipWithError("move failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1024 * 1024);
}

}  // namespace

BENCHMARK(BM_EmsMapFromGuest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmsMapHandler)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmsMove1M)->Unit(benchmark::kMicrosecond);
