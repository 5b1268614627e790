// Hostile descriptor tables: random GDT, LDT, IDT and TSS contents, limits,
// selectors and CPU states. Every operation must either complete or end with
// a fatal message; none may touch host memory outside its buffers (the
// sanitizer build checks that) or loop.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "../cpu/harness.h"
#include "protect.h"

namespace {

constexpr uint32_t kMemory = 4u << 20;

class Hostile : public ::testing::Test {
protected:
    std::mt19937 rng{20261221};

    uint32_t Next() { return rng(); }
    // Mostly small values and addresses inside memory, sometimes anything.
    uint32_t Address() { return (Next() & 31) ? Next() % kMemory : Next(); }
    uint32_t Limit() {
        switch (Next() & 3) {
        case 0: return Next() & 0xFF;
        case 1: return Next() & 0xFFFF;
        case 2: return 0xFFFF;
        default: return Next();
        }
    }
    uint32_t Selector() { return (Next() & 3) ? Next() & 0xFF : Next() & 0xFFFF; }

    void RandomMachine() {
        HARNESS_Setup(4);
        // Random tables near the start of memory, filled with random words
        // biased towards valid-looking descriptors.
        for (uint32_t a = 0; a < 0x4000; a += 4) {
            uint32_t v = Next();
            if ((a & 4) && (Next() & 1)) v = (v & 0xFF00FFFFu) | 0x00008000u | (Next() & 0x7F00u);
            MEM_StoreDword(a + 0x1000, v);
        }
        CpuState& cpu = CPU_State;
        cpu.gdt_base = (Next() & 1) ? 0x1000 : Address();
        cpu.gdt_limit = Limit();
        cpu.ldt_base = (Next() & 1) ? 0x2000 : Address();
        cpu.ldt_limit = Limit();
        cpu.idt_base = (Next() & 1) ? 0x3000 : Address();
        cpu.idt_limit = Limit();
        cpu.cr0 = 1;
        cpu.pmode = Next() & 7 ? 1 : 0;
        cpu.cpl = Next() & 3;
        cpu.flags = (Next() & 0x27FD5u) | 0x200002u;
        for (uint32_t i = 0; i < 8; i++) cpu.regs[i] = (Next() & 1) ? Next() : Next() & 0xFFFF;
        for (uint32_t s = 0; s < 6; s++) {
            cpu.seg_value[s] = Next() & 0xFFFF;
            cpu.seg_base[s] = Address();
        }
        cpu.stack32 = Next() & 1;
        cpu.stack_mask = cpu.stack32 ? 0xFFFFFFFFu : 0xFFFFu;
        cpu.eip = Next();
        TaskRegisterCache& tr = CPU_TaskRegister;
        tr.valid = Next() & 1;
        tr.is386 = (Next() & 1) ? 8 : 0;
        tr.base = Address();
        tr.limit = Limit();
        tr.selector = Selector();
        tr.desc_lo = Next();
        tr.desc_hi = Next();
    }

    // One random operation; true when it ended with a fatal message.
    bool RandomOperation() {
        const uint32_t length = Next() % 16;
        try {
            switch (Next() % 12) {
            case 0: CPU_SetSegGeneral(static_cast<SegIndex>(Next() % 6), Selector()); break;
            case 1: CPU_EnterInterrupt(Next() & 0xFF, Next() & 0xF, length); break;
            case 2: CPU_InterruptReturn(Next() & 1, length); break;
            case 3: CPU_FarJump(Next() & 1, Selector(), Next(), length); break;
            case 4: CPU_FarCall(Next() & 1, Selector(), Next(), length); break;
            case 5: CPU_FarReturn(Next() & 1, Next() & 0xFFFF, length); break;
            case 6: CPU_TaskSwitch(Selector(), Next() % 3); break;
            case 7: CPU_LoadTr(Selector()); break;
            case 8: CPU_LoadLdtr(Selector()); break;
            case 9: {
                uint32_t v = Next();
                CPU_LoadAccessRights(Selector(), v);
                CPU_LoadSegLimit(Selector(), v);
                break;
            }
            case 10:
                CPU_VerifyRead(Selector());
                CPU_VerifyWrite(Selector());
                break;
            default: CPU_RaiseException(Next() % 32, Next() & 0xFFFF); break;
            }
        } catch (const char*) {
            return true;
        }
        return false;
    }
};

TEST_F(Hostile, RandomTablesNeverEscapeGuestMemory) {
    uint32_t fatal = 0, completed = 0;
    for (int machine = 0; machine < 300; machine++) {
        RandomMachine();
        // A few operations on the same machine, until one is fatal.
        for (int op = 0; op < 8; op++) {
            if (RandomOperation()) {
                fatal++;
                break;
            }
            completed++;
        }
    }
    // Both outcomes must occur, or the test exercises nothing.
    EXPECT_GT(fatal, 10u);
    EXPECT_GT(completed, 100u);
}

}  // namespace
