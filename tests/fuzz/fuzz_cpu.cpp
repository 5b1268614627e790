// The normal core (and, for some inputs, the full core) on random
// instruction streams in real, protected and V86 mode: the machine is reset
// for every input and the run is bounded in cycles. A guest may fault, or
// end the run with a fatal message; nothing else.
//
// The input is read as: the mode and the processor state, the code (the
// first bytes of the input after the state, so that a short input already
// runs code of its own), then changes to the tables. The tables start as a
// small working machine: flat and 16-bit descriptors for levels 0 and 3, a
// gate for every vector leading to an IRET, a task state with the level-0
// stack, page tables mapping memory one to one, and in real mode a vector
// table leading to the same IRET; each change stores one dword anywhere in
// them.
#include <cstring>

#include "../cpu/harness.h"
#include "fpu.h"
#include "fuzz_input.h"
#include "mainloop.h"
#include "support.h"

namespace {

constexpr uint32_t kMemoryMb = 2;
// The tables, each 4 KB: GDT, LDT, IDT, page directory, page table, TSS.
constexpr uint32_t kTables = 0x1000;
constexpr uint32_t kGdt = kTables, kLdt = kTables + 0x1000, kIdt = kTables + 0x2000;
constexpr uint32_t kPageDir = kTables + 0x3000, kPageTable = kTables + 0x4000, kTss = kTables + 0x5000;
constexpr uint32_t kTablesSize = 0x6000;
constexpr uint32_t kCode = 0x10000;      // the code from the input, up to 4080 bytes
constexpr uint32_t kIret = 0x1000;       // offset in the code segment of the IRET every vector leads to
constexpr uint32_t kStack0 = 0x1F000;    // the level-0 stack of the task state

// Selectors of the default descriptors (the same in the GDT and the LDT).
constexpr uint16_t kCode16 = 0x08, kData16 = 0x10, kCode32 = 0x18, kData32 = 0x20;
constexpr uint16_t kUserCode16 = 0x2B, kUserData16 = 0x33, kTssSelector = 0x38;

uint32_t fake_now = 0;
uint32_t FakeTicks() { return fake_now; }
void FakeDelay(uint32_t ms) { fake_now += ms; }

// Nested runs (a page fault's handler) are bounded too.
uint32_t loop_budget = 0;
int32_t BoundedLoop() {
    if (++loop_budget > 200) SYSTEM_Fatal("fuzz: nested run budget spent");
    return MAIN_RunSlices();
}

// A segment descriptor; flags: 8 = 4 KB granularity, 4 = 32-bit.
void StoreDescriptor(uint32_t table, uint16_t selector, uint32_t base, uint32_t limit, uint8_t access,
                     uint8_t flags) {
    const uint32_t at = table + (selector & ~7u);
    MEM_StoreDword(at, (limit & 0xFFFFu) | (base & 0xFFFFu) << 16);
    MEM_StoreDword(at + 4, ((base >> 16) & 0xFFu) | uint32_t{access} << 8 | (limit & 0xF0000u) |
                               uint32_t{flags} << 20 | (base & 0xFF000000u));
}

void StoreDefaultTables() {
    for (uint32_t table : {kGdt, kLdt}) {
        StoreDescriptor(table, kCode16, kCode, 0xFFFF, 0x9A, 0);
        StoreDescriptor(table, kData16, kCode, 0xFFFF, 0x92, 0);
        StoreDescriptor(table, kCode32, 0, 0xFFFFF, 0x9A, 0xC);
        StoreDescriptor(table, kData32, 0, 0xFFFFF, 0x92, 0xC);
        StoreDescriptor(table, kUserCode16, kCode, 0xFFFF, 0xFA, 0);
        StoreDescriptor(table, kUserData16, kCode, 0xFFFF, 0xF2, 0);
    }
    StoreDescriptor(kGdt, kTssSelector, kTss, 0x67, 0x89, 0);
    // 32-bit interrupt gates open to level 3, into the flat code segment.
    for (uint32_t v = 0; v < 256; v++) {
        const uint32_t offset = kCode + kIret;
        MEM_StoreDword(kIdt + 8 * v, (offset & 0xFFFFu) | uint32_t{kCode32} << 16);
        MEM_StoreDword(kIdt + 8 * v + 4, (offset & 0xFFFF0000u) | 0xEE00u);
    }
    MEM_StoreDword(kTss + 4, kStack0);  // ESP0
    MEM_StoreDword(kTss + 8, kData32);  // SS0
    MEM_StoreDword(kPageDir, kPageTable | 7);
    for (uint32_t page = 0; page < kMemoryMb * 256; page++) MEM_StoreDword(kPageTable + 4 * page, page << 12 | 7);
    // Real mode: every vector to the IRET.
    for (uint32_t v = 0; v < 256; v++) MEM_StoreDword(4 * v, (kCode >> 4) << 16 | kIret);
    MEM_StoreByte(kCode + kIret, 0xCF);
}

void SetSegment(SegIndex s, uint16_t selector, uint32_t base) {
    CPU_State.seg_value[s] = selector;
    CPU_State.seg_base[s] = base;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in{data, size};
    HARNESS_Setup(kMemoryMb);
    CPU_TaskRegister = TaskRegisterCache{};
    FPU_Init(nullptr);
    MAIN_SetHostTime(FakeTicks, FakeDelay);
    MAIN_InstallLoop(BoundedLoop);
    loop_budget = 0;
    StoreDefaultTables();
    CpuState& cpu = CPU_State;

    const uint8_t mode = in.U8() % 3;  // real, protected, virtual-8086
    const uint8_t setup = in.U8();
    for (uint32_t i = 0; i < 8; i++) cpu.regs[i] = in.U32();
    cpu.flags = in.U32() & 0x47FD5u;
    if (mode == 0) {
        for (SegIndex s : {SEG_ES, SEG_CS, SEG_SS, SEG_DS, SEG_FS, SEG_GS}) CPU_SetSegReal(s, kCode >> 4);
        cpu.eip = 0;
    } else {
        cpu.gdt_base = kGdt;
        cpu.ldt_base = kLdt;
        cpu.idt_base = kIdt;
        cpu.gdt_limit = cpu.ldt_limit = 0x3F;
        cpu.idt_limit = 0x7FF;
        cpu.cr0 = 1;
        cpu.pmode = 1;
        CPU_TaskRegister = TaskRegisterCache{};
        CPU_TaskRegister.selector = kTssSelector;
        CPU_TaskRegister.base = kTss;
        CPU_TaskRegister.limit = 0x67;
        CPU_TaskRegister.is386 = 8;
        CPU_TaskRegister.valid = 1;
        if (mode == 2) {  // virtual-8086: real-mode segments under the level-0 monitor
            cpu.flags |= FLAG_VM;
            cpu.cpl = 3;
            cpu.code32 = 0;
            for (SegIndex s : {SEG_ES, SEG_CS, SEG_SS, SEG_DS, SEG_FS, SEG_GS}) CPU_SetSegReal(s, kCode >> 4);
            cpu.eip = 0;
        } else if (setup & 2) {  // any selectors and levels, every base at the code
            cpu.cpl = in.U8() & 3;
            cpu.gdt_limit = in.U16();
            cpu.ldt_limit = in.U16();
            cpu.idt_limit = in.U16();
            for (SegIndex s : {SEG_ES, SEG_CS, SEG_SS, SEG_DS, SEG_FS, SEG_GS}) SetSegment(s, in.U16(), kCode);
            cpu.code32 = in.U8() & 1;
            cpu.stack32 = in.U8() & 1;
            cpu.eip = 0;
        } else {  // the default descriptors at level 0 or 3
            const bool user = setup & 4;
            cpu.cpl = user ? 3 : 0;
            cpu.code32 = !user && (setup & 8);
            if (cpu.code32) {
                SetSegment(SEG_CS, kCode32, 0);
                for (SegIndex s : {SEG_ES, SEG_SS, SEG_DS, SEG_FS, SEG_GS}) SetSegment(s, kData32, 0);
                cpu.eip = kCode;
            } else {
                SetSegment(SEG_CS, user ? kUserCode16 : kCode16, kCode);
                for (SegIndex s : {SEG_ES, SEG_SS, SEG_DS, SEG_FS, SEG_GS})
                    SetSegment(s, user ? kUserData16 : kData16, kCode);
                cpu.eip = 0;
            }
            cpu.stack32 = cpu.code32;
        }
        cpu.stack_mask = cpu.stack32 ? 0xFFFFFFFFu : 0xFFFFu;
    }
    // A stack inside memory unless the input asks for any.
    if (!(setup & 0x10)) cpu.regs[REG_ESP] = cpu.stack32 ? kCode + 0xF000 + (cpu.regs[REG_ESP] & 0xFFC) : 0xFFFE;
    CPU_WriteFlags(cpu.flags, 0xFFFFFFFFu);
    if (setup & 0x20) CPU_CoreFunction = CPU_FullCore;  // the same semantics decoded by table

    const uint32_t code_size = in.U8() * 16u;
    for (uint32_t a = 0; a < code_size && !in.Done(); a++) MEM_StoreByte(kCode + a, in.U8());
    while (!in.Done()) {
        const uint32_t offset = in.U16() % kTablesSize & ~3u;
        MEM_StoreDword(kTables + offset, in.U32());
    }
    if (mode != 0 && (setup & 1)) {  // paging through the tables
        cpu.cr0 |= 0x80000000u;
        PAGING_LoadCr3(kPageDir);
        PAGING_SetEnabled(true);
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
