// CPU control: reset state, FLAGS writes, CPUID, the halt core, the
// single-step trap core, slice ends after POPF/IRET/STI and MOV SS, prefix
// rules, the callback opcode, cycle hotkeys and the "cpu" settings.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "config.h"
#include "cores.h"
#include "protect.h"

namespace {

// Runs raw code bytes at 1000:0100h for one slice of the given length.
int32_t RunBytes(const std::vector<uint8_t>& code, int32_t slice) {
    HARNESS_Poke(HARNESS_Linear(HARNESS_SEGMENT, HARNESS_OFFSET), code);
    for (SegIndex s : {SEG_ES, SEG_CS, SEG_SS, SEG_DS}) CPU_SetSegReal(s, HARNESS_SEGMENT);
    CPU_State.eip = HARNESS_OFFSET;
    CPU_State.regs[REG_ESP] = 0xFFFE;
    CPU_CoreFunction = HARNESS_Core;
    CPU_SliceCycles = slice;
    return HARNESS_Core();
}

// The guest-code tests run on every core; the single-step tests below stay
// on the normal core (the full core never single-steps: cpu_cores_test).
class CpuControlProgram : public HarnessCores {};

TEST(CpuControl, ResetStateAndFlagsWrites) {
    HARNESS_Setup();
    EXPECT_EQ(CPU_State.flags, 0x200202u);
    EXPECT_EQ(CPU_State.string_step, 1);
    EXPECT_EQ(CPU_State.idt_limit, 0x3FFu);
    EXPECT_EQ(CPU_State.stack_mask, 0xFFFFu);
    CPU_WriteFlags(0, 0x47FD5);
    EXPECT_EQ(CPU_State.flags, 0x200002u) << "bits 1 and 21 always set";
    CPU_WriteFlags(FLAG_DF, FLAG_DF);
    EXPECT_EQ(CPU_State.string_step, -1);
}

// 16- and 8-bit views change only their own bits (on any host byte order).
TEST(CpuControl, RegisterViews) {
    HARNESS_Setup();
    reg_eax() = 0x11223344;
    EXPECT_EQ(reg_ax(), 0x3344);
    EXPECT_EQ(reg_ah(), 0x33);
    EXPECT_EQ(reg_al(), 0x44);
    set_ah(0xAA);
    EXPECT_EQ(reg_eax(), 0x1122AA44u);
    set_al(0x1BB);  // only the low byte counts
    EXPECT_EQ(reg_eax(), 0x1122AABBu);
    set_ax(0x12345);
    EXPECT_EQ(reg_eax(), 0x11222345u);
    for (uint32_t n = 0; n < 8; ++n) CPU_SetByte(n, 0x10 + n);
    EXPECT_EQ(reg_eax(), 0x11221410u);
    EXPECT_EQ(reg_ecx() & 0xFFFF, 0x1511u);
    EXPECT_EQ(reg_edx() & 0xFFFF, 0x1612u);
    EXPECT_EQ(reg_ebx() & 0xFFFF, 0x1713u);
    CPU_SetSegReal(SEG_DS, 0x1234);
    EXPECT_EQ(CPU_State.seg_base[SEG_DS], 0x12340u);
    EXPECT_EQ(CPU_Selector(SEG_DS), 0x1234);
}

TEST(CpuControl, StackWrapsInsideSp) {
    HARNESS_Setup();
    CPU_SetSegReal(SEG_SS, 0x2000);
    CPU_State.regs[REG_ESP] = 0x12340000;
    CPU_PushWord(0xBEEF);
    EXPECT_EQ(CPU_State.regs[REG_ESP], 0x1234FFFEu);
    EXPECT_EQ(MEM_LoadWord(0x2FFFE), 0xBEEF);
    EXPECT_EQ(CPU_PopWord(), 0xBEEF);
    EXPECT_EQ(CPU_State.regs[REG_ESP], 0x12340000u);
}

TEST_P(CpuControlProgram, Cpuid) {
    HARNESS_Setup();
    struct Case {
        uint32_t eax_in, eax, ebx, ecx, edx;
    } cases[] = {{0, 0, 1, 1, 1}, {1, 0x402, 0, 0, 0}, {2, 2, 0xB, 0xC, 0xD}};
    for (const Case& c : cases) {
        CPU_State.regs[REG_EAX] = c.eax_in;
        CPU_State.regs[REG_EBX] = 0xB;
        CPU_State.regs[REG_ECX] = 0xC;
        CPU_State.regs[REG_EDX] = 0xD;
        RunBytes({0x0F, 0xA2, 0xF4}, 10);  // cpuid / hlt
        EXPECT_EQ(CPU_State.regs[REG_EAX], c.eax) << c.eax_in;
        EXPECT_EQ(CPU_State.regs[REG_EBX], c.ebx) << c.eax_in;
        EXPECT_EQ(CPU_State.regs[REG_ECX], c.ecx) << c.eax_in;
        EXPECT_EQ(CPU_State.regs[REG_EDX], c.edx) << c.eax_in;
    }
}

TEST_P(CpuControlProgram, HaltCoreWaitsForAnInterrupt) {
    HARNESS_Setup();
    // vector 8 -> 1000:0180h: iret
    HARNESS_Poke(HARNESS_Linear(HARNESS_SEGMENT, 0x180), {0xCF});
    MEM_StoreWord(8 * 4, 0x180);
    MEM_StoreWord(8 * 4 + 2, HARNESS_SEGMENT);
    RunBytes({0xF4, 0x40, 0xF4}, 100);  // hlt / inc ax / hlt
    ASSERT_EQ(CPU_CoreFunction, CPU_HaltCore);
    EXPECT_EQ(CPU_State.eip, HARNESS_OFFSET + 1u);
    for (int i = 0; i < 3; ++i) {
        CPU_SliceCycles = 50;
        EXPECT_EQ(CPU_CoreFunction(), 0);
        EXPECT_EQ(CPU_SliceCycles, 0) << "the slice is spent at once while halted";
        EXPECT_EQ(CPU_CoreFunction, CPU_HaltCore);
    }
    set_ax(0);
    CPU_EnterInterrupt(8, 0, 0);  // as the interrupt controller does between slices
    CPU_SliceCycles = 50;
    CPU_CoreFunction();
    EXPECT_EQ(CPU_CoreFunction, HARNESS_Core) << "the halted core comes back";
    ASSERT_TRUE(HARNESS_RunUntilHalt(10));
    EXPECT_EQ(reg_ax(), 1) << "the interrupt returned after the HLT";
}

TEST(CpuControl, SingleStepTrap) {
    HARNESS_Setup();
    ASSERT_TRUE(HARNESS_LoadCom("cpu_trap"));
    ASSERT_TRUE(HARNESS_RunUntilHalt());
    const uint32_t base = HARNESS_Linear(HARNESS_SEGMENT, 0);
    const uint32_t expect = base + MEM_LoadWord(base + 0x102);
    const uint32_t count = MEM_LoadWord(base + 0x104);
    ASSERT_EQ(MEM_LoadWord(base + 0x7FFE), count);
    for (uint32_t i = 0; i < count; ++i)
        EXPECT_EQ(MEM_LoadWord(base + 0x8000 + 2 * i), MEM_LoadWord(expect + 2 * i)) << "trap " << i;
    EXPECT_EQ(MEM_LoadWord(base + 0x8102), 1) << "INT 60h ran once";
    EXPECT_EQ(CPU_State.flags & FLAG_TF, 0u);
}

uint32_t seen_cs = 0;
uint32_t RecordCs() {
    seen_cs = CPU_State.seg_value[SEG_CS];
    return 0;
}

// Single-stepping into a callback stub: the host handler runs in the stub's
// context, not inside an INT 1 frame pushed over it.
TEST(CpuControl, SingleStepIntoACallback) {
    HARNESS_Setup();
    const uint32_t number = CALLBACK_AllocateHandler();
    ASSERT_TRUE(CALLBACK_Setup(number, RecordCs, CB_RETF, nullptr));
    // INT 1 handler at 1000:0180h: iret
    HARNESS_Poke(HARNESS_Linear(HARNESS_SEGMENT, 0x180), {0xCF});
    MEM_StoreWord(1 * 4, 0x180);
    MEM_StoreWord(1 * 4 + 2, HARNESS_SEGMENT);
    const uint16_t stub = static_cast<uint16_t>(16 * number);
    // push 0302h / popf / call far C800:stub / hlt
    HARNESS_Poke(HARNESS_Linear(HARNESS_SEGMENT, HARNESS_OFFSET),
                 {0x68, 0x02, 0x03, 0x9D, 0x9A, static_cast<uint8_t>(stub), static_cast<uint8_t>(stub >> 8), 0x00,
                  0xC8, 0xF4});
    for (SegIndex s : {SEG_ES, SEG_CS, SEG_SS, SEG_DS}) CPU_SetSegReal(s, HARNESS_SEGMENT);
    CPU_State.eip = HARNESS_OFFSET;
    CPU_State.regs[REG_ESP] = 0xFFFE;
    ASSERT_TRUE(HARNESS_RunUntilHalt(100, 10));
    EXPECT_EQ(seen_cs, CALLBACK_SEGMENT);
    EXPECT_EQ(reg_sp(), 0xFFFE);
}

TEST_P(CpuControlProgram, SliceEndsEarly) {
    HARNESS_Setup();
    // POPF with IF set and a request pending ends the slice after it.
    PIC_PendingMask = 1;
    CPU_State.regs[REG_EAX] = 0;
    // push 0202h / popf / inc ax / hlt
    RunBytes({0x68, 0x02, 0x02, 0x9D, 0x40, 0xF4}, 100);
    EXPECT_EQ(reg_ax(), 0) << "the instruction after POPF ran in the same slice";
    EXPECT_EQ(CPU_State.eip, HARNESS_OFFSET + 4u);
    EXPECT_GT(CPU_SliceCycles, 90);
    PIC_PendingMask = 0;
    // MOV SS, AX and POP SS: the next instruction runs even without a cycle left.
    set_ax(HARNESS_SEGMENT);
    RunBytes({0x8E, 0xD0, 0x40, 0xF4}, 1);
    EXPECT_EQ(CPU_State.eip, HARNESS_OFFSET + 3u);
    EXPECT_EQ(reg_ax(), HARNESS_SEGMENT + 1);
    RunBytes({0x50, 0x17, 0x40, 0xF4}, 2);  // push ax / pop ss / inc ax / hlt
    EXPECT_EQ(CPU_State.eip, HARNESS_OFFSET + 3u);
    EXPECT_EQ(reg_ax(), HARNESS_SEGMENT + 2);
}

// IRET with TF and a pending request in the popped FLAGS: the 32-bit form
// tests TF first (trap core), the 16-bit form the request first.
TEST(CpuControl, IretOrderOfTrapAndPendingRequest) {
    for (bool op32 : {false, true}) {
        HARNESS_Setup();
        PIC_PendingMask = 1;
        // push flags (TF | IF), push cs, push ip of the HLT, iret / hlt
        const uint8_t ip = 0x00;  // patched below
        std::vector<uint8_t> code;
        if (op32) {
            code = {0x66, 0x68, 0x02, 0x03, 0x00, 0x00,   // push dword 0302h
                    0x66, 0x68, 0x00, 0x10, 0x00, 0x00,   // push dword 1000h
                    0x66, 0x68, ip, 0x01, 0x00, 0x00,     // push dword 01xxh
                    0x66, 0xCF, 0xF4};
        } else {
            code = {0x68, 0x02, 0x03, 0x68, 0x00, 0x10, 0x68, ip, 0x01, 0xCF, 0xF4};
        }
        const uint8_t hlt_offset = static_cast<uint8_t>(code.size() - 1);
        code[op32 ? 14 : 7] = hlt_offset;
        EXPECT_EQ(RunBytes(code, 100), 0);
        EXPECT_EQ(CPU_State.eip, HARNESS_OFFSET + hlt_offset);
        EXPECT_EQ(CPU_CoreFunction == CPU_TrapCore, op32) << (op32 ? "IRETD" : "IRET");
        PIC_PendingMask = 0;
    }
}

// Near branches in 16-bit code wrap inside the segment; LOOP counts CX or
// ECX by the address size.
TEST_P(CpuControlProgram, NearBranchWrapAndLoopCounter) {
    HARNESS_Setup();
    const uint32_t seg = HARNESS_Linear(HARNESS_SEGMENT, 0);
    HARNESS_Poke(seg + 0xFFF0, {0xEB, 0x20});  // jmp short +20h at FFF0h
    HARNESS_Poke(seg + 0x0012, {0xF4});
    CPU_SetSegReal(SEG_CS, HARNESS_SEGMENT);
    CPU_State.eip = 0xFFF0;
    CPU_CoreFunction = HARNESS_Core;
    ASSERT_TRUE(HARNESS_RunUntilHalt(10));
    EXPECT_EQ(CPU_State.eip, 0x0013u);
    // a32 loop back to itself: ECX = 10001h counts down through zero of CX.
    CPU_State.regs[REG_ECX] = 0x10001;
    RunBytes({0x67, 0xE2, 0xFD, 0xF4}, 0x20000);
    EXPECT_EQ(CPU_State.regs[REG_ECX], 0u);
    EXPECT_EQ(CPU_CoreFunction, CPU_HaltCore);
    // the 16-bit form counts CX only and keeps the upper half of ECX.
    CPU_State.regs[REG_ECX] = 0x12340003;
    RunBytes({0xE2, 0xFE, 0xF4}, 100);
    EXPECT_EQ(CPU_State.regs[REG_ECX], 0x12340000u);
}

// A 32-bit near jump in real mode keeps all 32 bits of EIP: with CS = 0 it
// reaches the last bytes below 4 GB and decoding wraps to linear 0 (and the
// jump back from there lands where it should).
TEST_P(CpuControlProgram, NearJumpToTheTopOfTheLinearSpace) {
    HARNESS_Setup();
    for (uint32_t target : {0xFFFFFFFFu, 0xFFFFFFFEu, 0xFFFFFFFCu, 0xFFFFF000u}) {
        // 0000:0100 jmp dword target (EIP 106h after it)
        const uint32_t disp = target - 0x106;
        HARNESS_Poke(0x100, {0x66, 0xE9, static_cast<uint8_t>(disp), static_cast<uint8_t>(disp >> 8),
                             static_cast<uint8_t>(disp >> 16), static_cast<uint8_t>(disp >> 24)});
        for (SegIndex s : {SEG_ES, SEG_CS, SEG_SS, SEG_DS}) CPU_SetSegReal(s, 0);
        CPU_CoreFunction = HARNESS_Core;
        CPU_State.eip = 0x100;
        CPU_SliceCycles = 1;
        HARNESS_Core();
        EXPECT_EQ(CPU_State.eip, target);
        // Whatever the bytes up there decode to, the host keeps running, in
        // the slice of the jump and in the next.
        CPU_State.eip = 0x100;
        CPU_SliceCycles = 4;
        HARNESS_Core();
        CPU_SliceCycles = 4;
        HARNESS_Core();
    }
}

TEST_P(CpuControlProgram, PrefixRules) {
    HARNESS_Setup();
    // 66 66 B8 imm32: the second 66h does not toggle back.
    RunBytes({0x66, 0x66, 0xB8, 0x78, 0x56, 0x34, 0x12, 0xF4}, 10);
    EXPECT_EQ(CPU_State.regs[REG_EAX], 0x12345678u);
    // 67 67 66 8D 40 02 (lea eax, [eax+2]): two 67h select 32-bit addressing once.
    CPU_State.regs[REG_EAX] = 0x0001FFFF;
    RunBytes({0x67, 0x67, 0x66, 0x8D, 0x40, 0x02, 0xF4}, 10);
    EXPECT_EQ(CPU_State.regs[REG_EAX], 0x00020001u);
    // LOCK is an ignored prefix: 66 F0 01 C0 adds EAX to EAX in one cycle.
    CPU_State.regs[REG_EAX] = 0x40000001;
    RunBytes({0x66, 0xF0, 0x01, 0xC0, 0xF4}, 1);
    EXPECT_EQ(CPU_State.regs[REG_EAX], 0x80000002u);
    EXPECT_EQ(CPU_State.eip, HARNESS_OFFSET + 4u);
}

uint32_t ReturnZero() { return 0; }

// The callback opcode with the ModRM byte of the stubs (38h) and with a
// register form; the memory forms with a displacement: cpu_cores_test.
TEST_P(CpuControlProgram, CallbackOpcodeReturnsTheNumber) {
    HARNESS_Setup();
    uint32_t number = 0;
    while (number < 5) number = CALLBACK_AllocateHandler();
    ASSERT_TRUE(CALLBACK_Setup(number, ReturnZero, CB_RETF, nullptr));
    for (uint8_t modrm : {0x38, 0xF8}) {
        EXPECT_EQ(RunBytes({0xFE, modrm, 0x05, 0x00, 0xF4}, 10), 5) << int(modrm);
        EXPECT_EQ(CPU_State.eip, HARNESS_OFFSET + 4u) << "EIP past the number";
    }
}

TEST(CpuControl, CycleHotkeys) {
    HARNESS_Setup();
    struct Case {
        int32_t cycles, up, down;
        bool key_up;
        int32_t result;
    } cases[] = {
        {1, 50, 20, true, 2},            // 1 x 0.5 + 1 truncates to 1: unchanged, so + 1
        {1, 50, 20, false, 1},           // 1 / 1.2 truncates to 0: at least 1
        {2500, 500, 20, true, 3000},
        {2500, 500, 20, false, 2083},    // 2500 / 1.2
        {3000, 500, 200, false, 2800},
        {100, 500, 200, false, 1},
        {INT_MAX - 10, 500, 20, true, INT_MAX},  // no overflow
        {INT_MAX, 99, 20, true, INT_MAX},
    };
    for (const Case& c : cases) {
        CPU_CyclesPerTick = c.cycles;
        CPU_CyclesUp = c.up;
        CPU_CyclesDown = c.down;
        CPU_TickCyclesLeft = 7;
        CPU_SliceCycles = 7;
        if (c.key_up) CPU_CyclesUpKey();
        else CPU_CyclesDownKey();
        EXPECT_EQ(CPU_CyclesPerTick, c.result) << c.cycles << (c.key_up ? " up " : " down ");
        EXPECT_EQ(CPU_TickCyclesLeft, 0);
        EXPECT_EQ(CPU_SliceCycles, 0);
    }
}

TEST(CpuControl, SettingsFallBackToDefaults) {
    HARNESS_Setup();
    struct Case {
        int cycles, up, down;
        const char* core;
        int32_t want_cycles, want_up, want_down;
        CPU_Decoder want_core;
    } cases[] = {
        {0, 0, 0, "normal", 2500, 500, 20, CPU_NormalCore},
        {-5, -1, -100, "FULL", 2500, 500, 20, CPU_FullCore},
        {12000, 10, 150, "bogus", 12000, 10, 150, CPU_NormalCore},
    };
    for (const Case& c : cases) {
        Section_prop section("cpu");
        section.AddString("core", c.core);
        section.AddInt("cycles", c.cycles);
        section.AddInt("cycleup", c.up);
        section.AddInt("cycledown", c.down);
        CPU_Init(&section);
        EXPECT_EQ(CPU_CyclesPerTick, c.want_cycles);
        EXPECT_EQ(CPU_CyclesUp, c.want_up);
        EXPECT_EQ(CPU_CyclesDown, c.want_down);
        EXPECT_EQ(CPU_CoreFunction, c.want_core) << c.core;
        EXPECT_EQ(PAGING_FaultStepCore, CPU_FullCore) << "page faults run on the full core";
        EXPECT_EQ(CPU_State.flags, 0x200202u);
        EXPECT_EQ(CPU_TickCyclesLeft, 0);
    }
}

HARNESS_ON_EVERY_CORE(CpuControlProgram);

}  // namespace
