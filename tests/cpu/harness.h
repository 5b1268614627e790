// Guest-program harness for host-side tests: sets up guest memory, paging,
// the I/O registry, the interrupt controllers, callbacks and the CPU directly
// (no configuration, no shell), loads a flat binary assembled by nasm from
// tests/guest/<stem>.asm and runs the current core slice by slice until the
// guest executes HLT. Callback numbers the core returns run their handlers,
// as the emulation loop does.
//
// Header-only, so any test folder can use it: #include "../cpu/harness.h".
//
//   HARNESS_Setup();                       // 16 MB, real mode, CS:IP 0000:0000
//   ASSERT_TRUE(HARNESS_LoadCom("cpu_alu"));  // at 1000:0100h, DS=ES=SS=1000h, SP=FFFEh
//   ASSERT_TRUE(HARNESS_RunUntilHalt());
//   EXPECT_EQ(reg_ax(), 0x1234);
//   EXPECT_EQ(MEM_LoadWord(HARNESS_Linear(0x1000, 0x8000)), 0x55AA);
//
// HLT ends the run: it installs the halt core, which the harness notices
// instead of waiting for an interrupt. Interrupt requests raised by devices
// are delivered between slices with PIC_DeliverIrq when HARNESS_Run... is
// given deliver_irqs = true.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "callback.h"
#include "cpu.h"
#include "flags.h"
#include "io.h"
#include "memory.h"
#include "paging.h"
#include "pic.h"

constexpr uint16_t HARNESS_SEGMENT = 0x1000;  // where HARNESS_LoadCom puts a program
constexpr uint16_t HARNESS_OFFSET = 0x0100;

constexpr uint32_t HARNESS_Linear(uint16_t segment, uint32_t offset) { return (uint32_t{segment} << 4) + offset; }

// The core HARNESS_Setup installs: the normal core, unless a test runs on
// every core (cores.h).
inline CPU_Decoder HARNESS_Core = CPU_NormalCore;

// Fresh machine: memory (memsize MB), paging off, A20 off, default I/O
// handlers, interrupt controllers, callbacks, CPU reset state, HARNESS_Core.
inline void HARNESS_Setup(int32_t memsize_mb = 16) {
    PAGING_Startup(nullptr);
    MEM_Setup(memsize_mb);
    IO_Init(nullptr);
    PIC_Init(nullptr);
    CALLBACK_Init(nullptr);
    CPU_Reset();
    CPU_CoreFunction = HARNESS_Core;
    PAGING_FaultStepCore = CPU_FullCore;  // a guest page fault's handler runs nested
    CPU_CyclesPerTick = CPU_DEFAULT_CYCLES;
    CPU_TickCyclesLeft = 0;
    CPU_SliceCycles = 0;
}

// Reads a whole host file; false when it cannot be read.
inline bool HARNESS_ReadFile(const std::string& path, std::vector<uint8_t>& out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    out.clear();
    uint8_t buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0) out.insert(out.end(), buffer, buffer + n);
    std::fclose(f);
    return true;
}

// Copies bytes into guest memory at a linear address (physical stores, so
// ROM areas take them too).
inline void HARNESS_Poke(uint32_t linear, const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) MEM_PhysStoreByte(linear + static_cast<uint32_t>(i), bytes[i]);
}

// Loads build/guest/<stem>.com at segment:offset and points CS:IP at it with
// DS = ES = SS = segment and SP = FFFEh, as a .COM program starts.
inline bool HARNESS_LoadCom(const std::string& stem, uint16_t segment = HARNESS_SEGMENT,
                            uint16_t offset = HARNESS_OFFSET) {
#ifdef TARVIK_GUEST_DIR
    const std::string path = std::string(TARVIK_GUEST_DIR) + "/" + stem + ".com";
#else
    const std::string path = stem;
#endif
    std::vector<uint8_t> bytes;
    if (!HARNESS_ReadFile(path, bytes)) return false;
    HARNESS_Poke(HARNESS_Linear(segment, offset), bytes);
    for (SegIndex s : {SEG_ES, SEG_CS, SEG_SS, SEG_DS, SEG_FS, SEG_GS}) CPU_SetSegReal(s, segment);
    CPU_State.eip = offset;
    CPU_State.regs[REG_ESP] = 0xFFFE;
    CPU_State.stack_mask = 0xFFFF;
    CPU_State.stack32 = 0;
    CPU_State.code32 = 0;
    return true;
}

// Runs slices of slice_cycles cycles through CPU_CoreFunction until the guest
// executes HLT (true) or max_slices slices have run (false). A callback
// number returned by the core runs its handler; a non-zero handler result
// also ends the run (false).
inline bool HARNESS_RunUntilHalt(uint64_t max_slices = 200000, int32_t slice_cycles = 1000,
                                 bool deliver_irqs = false) {
    for (uint64_t i = 0; i < max_slices; ++i) {
        if (CPU_CoreFunction == CPU_HaltCore) return true;
        if (deliver_irqs) PIC_DeliverIrq();
        CPU_SliceCycles = slice_cycles;
        const int32_t result = CPU_CoreFunction();
        if (result > 0 && CALLBACK_Run(static_cast<uint32_t>(result)) != 0) return false;
        if (result < 0) return false;
    }
    return CPU_CoreFunction == CPU_HaltCore;
}

// The CS:IP at which the guest halted (IP past the HLT).
inline uint32_t HARNESS_HaltAddress() { return CPU_State.seg_base[SEG_CS] + CPU_State.eip; }
