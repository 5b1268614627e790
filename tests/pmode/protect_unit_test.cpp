// Host-side checks of the protected-mode operations against hand-built
// descriptor tables in guest memory.
#include <gtest/gtest.h>

#include <string>

#include "../../cpu/protect_internal.h"

using namespace pmode;

namespace {

// Builds descriptor tables, gates and task state segments by hand in guest memory, runs single CPU
// operations on them and compares registers, stack frames and fault data with worked-out values.
// Each test starts from the real-mode state of the fixture and, where it needs protected mode,
// calls EnterProtected before adding its own entries, because that call fills GDT entries 1 to 5.
// CPU state is global, so the helpers and captureless lambdas reach it without arguments.
// Operations report trouble in three ways: a returned fault flag, a handler entered through the
// IDT, or a thrown text that ends the emulation.
constexpr uint32_t kGdt = 0x10000, kIdt = 0x11000, kTss = 0x12000;

uint32_t DescLo(uint32_t base, uint32_t limit) { return (base << 16) | (limit & 0xFFFF); }
// The base is split over three places and the limit over two. Flat code (base 0, limit FFFFFh,
// access 9Ah, flags Ch) gives 00CF9A00h here and 0000FFFFh from DescLo. Base bits 24-31 and limit
// bits 16-19 already stand in their final positions, so they are only masked.
uint32_t DescHi(uint32_t base, uint32_t limit, uint32_t access, uint32_t flags) {
    return (base & 0xFF000000u) | ((base >> 16) & 0xFF) | (access << 8) | (limit & 0xF0000u) | (flags << 20);
}
void PutDesc(uint32_t table, uint32_t index, uint32_t lo, uint32_t hi) {
    MEM_StoreDword(table + 8 * index, lo);
    MEM_StoreDword(table + 8 * index + 4, hi);
}
void PutSeg(uint32_t index, uint32_t base, uint32_t limit, uint32_t access, uint32_t flags) {
    PutDesc(kGdt, index, DescLo(base, limit), DescHi(base, limit, access, flags));
}
// A gate holds a selector and an offset where a segment has base and limit. Offset 00201F3Fh with
// selector 08h, access ECh and two parameters becomes 00081F3Fh and 0020EC02h, so the count is the
// lowest byte of the second dword.
void PutGate(uint32_t table, uint32_t index, uint32_t selector, uint32_t offset, uint32_t access,
             uint32_t params = 0) {
    PutDesc(table, index, (selector << 16) | (offset & 0xFFFF), (offset & 0xFFFF0000u) | (access << 8) | params);
}

// Takes a plain function pointer, so a lambda passed here cannot capture and has to work through
// the global CPU state. An empty result means that nothing was thrown.
std::string FatalText(void (*fn)()) {
    try {
        fn();
    } catch (const char* text) {
        return text;
    }
    return "";
}

class Protect : public ::testing::Test {
protected:
    void SetUp() override {
        PAGING_Startup(nullptr);
        MEM_Setup(4);
        CpuState& cpu = CPU_State;
        // Assigning through the reference resets the global state itself, so nothing is carried
        // over from an earlier test.
        cpu = CpuState{};
        CPU_TaskRegister = TaskRegisterCache{};
        cpu.flags = 0x200202;
        cpu.stack_mask = 0xFFFF;
        // 256 real-mode vectors of four bytes each end at 3FFh.
        cpu.idt_limit = 0x3FF;
    }
    // Protected mode at CPL 0 with flat 32-bit code (08h), data (10h), a
    // ring-3 code (1Bh) and data (23h) segment, and a 386 TSS at 28h.
    void EnterProtected() {
        CpuState& cpu = CPU_State;
        PutSeg(1, 0, 0xFFFFF, 0x9A, 0xC);
        PutSeg(2, 0, 0xFFFFF, 0x92, 0xC);
        PutSeg(3, 0, 0xFFFFF, 0xFA, 0xC);
        PutSeg(4, 0, 0xFFFFF, 0xF2, 0xC);
        // 67h is the last byte of a 104-byte 386 TSS, the smallest that holds all its fixed
        // fields. Access 89h marks it present and available, the state that loading the task
        // register asks for.
        PutSeg(5, kTss, 0x67, 0x89, 0);
        // Room for 16 entries: selectors up to 7Bh are inside the limit, and 400h in the tests
        // below lies beyond it.
        CPU_LoadGdtr(16 * 8 - 1, kGdt);
        CPU_LoadIdtr(256 * 8 - 1, kIdt);
        // PE has to be on before SS and TR are loaded, since only then are selectors looked up in
        // the GDT rather than shifted into a base.
        CPU_WriteControlReg(0, 1);
        cpu.cpl = 0;
        // CS is written directly instead of through a far jump. That is enough because the flat
        // code segment has base 0, which the reset state already holds.
        cpu.seg_value[SEG_CS] = 8;
        cpu.code32 = 1;
        ASSERT_FALSE(CPU_SetSegGeneral(SEG_SS, 0x10));
        CPU_State.regs[REG_ESP] = 0x9000;
        MEM_StoreDword(kTss + 4, 0x8000); // ESP0
        MEM_StoreDword(kTss + 8, 0x10);   // SS0
        CPU_LoadTr(0x28);
    }
};

TEST_F(Protect, RealModeSegmentLoadAndInterrupt) {
    CpuState& cpu = CPU_State;
    EXPECT_FALSE(CPU_SetSegGeneral(SEG_DS, 0x1234));
    EXPECT_EQ(cpu.seg_base[SEG_DS], 0x12340u);
    CPU_SetSegGeneral(SEG_SS, 0x2000);
    CPU_State.regs[REG_ESP] = 0x12340100; // upper half of ESP must survive
    cpu.seg_value[SEG_CS] = 0x0700;
    cpu.eip = 0x0123;
    cpu.flags = 0x200302;     // IF and TF set
    // Vector 21h lies at 4 * 21h = 84h, offset word first and segment word second.
    MEM_StoreWord(0x84, 0x5678);
    MEM_StoreWord(0x86, 0x9ABC);
    CPU_EnterInterrupt(0x21, CPU_INT_SOFTWARE, 2);
    // Three words are pushed: 0100h - 6 = 00FAh in the low half, with 1234h kept above it. From
    // the lowest address up they are IP, CS and FLAGS.
    EXPECT_EQ(CPU_State.regs[REG_ESP], 0x123400FAu);
    EXPECT_EQ(MEM_LoadWord(0x200FA), 0x0123);
    EXPECT_EQ(MEM_LoadWord(0x200FC), 0x0700);
    EXPECT_EQ(MEM_LoadWord(0x200FE), 0x0302);
    EXPECT_EQ(cpu.eip, 0x5678u);
    EXPECT_EQ(cpu.seg_base[SEG_CS], 0x9ABC0u);
    EXPECT_EQ(cpu.flags & 0x300, 0u);
    CPU_InterruptReturn(false, 1);
    EXPECT_EQ(cpu.eip, 0x0123u);
    EXPECT_EQ(cpu.seg_value[SEG_CS], 0x0700u);
    EXPECT_EQ(cpu.flags & 0x300, 0x300u);
    EXPECT_EQ(CPU_State.regs[REG_ESP], 0x12340100u);
}

TEST_F(Protect, RealModeFarTransfers) {
    CpuState& cpu = CPU_State;
    CPU_SetSegGeneral(SEG_SS, 0);
    CPU_State.regs[REG_ESP] = 0xFFFA;
    cpu.seg_value[SEG_CS] = 0x1000;
    cpu.eip = 0x10;
    // A 16-bit call keeps only the low word of the offset, so 12345h becomes 2345h. Its two pushed
    // words move SP from FFFAh to FFF6h.
    CPU_FarCall(false, 0x2000, 0x12345, 5);
    EXPECT_EQ(cpu.eip, 0x2345u);
    EXPECT_EQ(cpu.seg_base[SEG_CS], 0x20000u);
    EXPECT_EQ(CPU_State.regs[REG_ESP], 0xFFF6u);
    CPU_FarReturn(false, 4, 3);
    EXPECT_EQ(cpu.eip, 0x10u);
    EXPECT_EQ(cpu.seg_value[SEG_CS], 0x1000u);
    // RETF 4 from SP = FFFAh wraps to 0002h.
    EXPECT_EQ(CPU_State.regs[REG_ESP], 0xFFFEu);
    // Popping IP and CS brings SP to FFFEh and the immediate 4 carries it past 64 KB to 0002h. The
    // 0001h in the upper half of ESP must stay, because a 16-bit stack changes only SP.
    CPU_State.regs[REG_ESP] = 0x0001FFFA;
    MEM_StoreWord(0xFFFA, 0x11);
    MEM_StoreWord(0xFFFC, 0x22);
    CPU_FarReturn(false, 4, 3);
    EXPECT_EQ(CPU_State.regs[REG_ESP], 0x00010002u);
    CPU_FarJump(false, 0x3000, 0x40, 5);
    EXPECT_EQ(cpu.seg_base[SEG_CS], 0x30000u);
    EXPECT_EQ(cpu.eip, 0x40u);
}

TEST_F(Protect, SegmentLoadsInProtectedMode) {
    EnterProtected();
    CpuState& cpu = CPU_State;
    PutSeg(6, 0x123456, 0xFFFF, 0x12, 0);  // not present data
    PutSeg(7, 0x200000, 0xFFFF, 0x9A, 0);  // code
    struct Case {
        SegIndex seg;
        uint32_t selector;
        bool fault;
        uint32_t number, error;
    } cases[] = {
        {SEG_DS, 0x0000, false, 0, 0},
        {SEG_DS, 0x0003, false, 0, 0},     // null with RPL 3
        {SEG_ES, 0x0001, false, 0, 0},
        {SEG_FS, 0x0002, false, 0, 0},
        {SEG_GS, 0x0003, false, 0, 0},
        {SEG_DS, 0x0033, true, 11, 0x30},  // not present
        {SEG_DS, 0x0400, true, 11, 0x400}, // beyond the GDT limit
        {SEG_DS, 0x003B, false, 0, 0},     // code into DS: not checked
        {SEG_SS, 0x0038, true, 13, 0x38},  // code into SS
        {SEG_SS, 0x0000, false, 0, 0},
        {SEG_DS, 0x0004, true, 11, 0x4},   // LDT entry 0 without an LDT
        {SEG_SS, 0x0033, true, 12, 0x30},  // not present: stack fault
        {SEG_SS, 0x0400, true, 13, 0x400}, // beyond the GDT limit
        {SEG_SS, 0x0003, true, 13, 0},     // null with RPL 3
    };
    for (const Case& c : cases) {
        cpu.exception_number = 99;
        const uint32_t before = cpu.seg_value[c.seg];
        EXPECT_EQ(CPU_SetSegGeneral(c.seg, c.selector), c.fault) << std::hex << c.selector;
        if (c.fault) {
            EXPECT_EQ(cpu.exception_number, c.number) << std::hex << c.selector;
            EXPECT_EQ(cpu.exception_error, c.error) << std::hex << c.selector;
            EXPECT_EQ(cpu.seg_value[c.seg], before) << std::hex << c.selector;
        } else {
            EXPECT_EQ(cpu.seg_value[c.seg], c.selector);
        }
    }
    // SS from a big data segment switches to 32-bit stack arithmetic.
    EXPECT_FALSE(CPU_SetSegGeneral(SEG_SS, 0x10));
    EXPECT_EQ(cpu.stack_mask, 0xFFFFFFFFu);
    EXPECT_EQ(cpu.stack32, 1u);
}

TEST_F(Protect, DescriptorMustLieWhollyInsideItsTable) {
    EnterProtected();
    Descriptor desc;
    // A GDT limit that cuts entry 7 in half: the entry is out of range.
    CPU_LoadGdtr(8 * 7 + 3, kGdt);
    // Entry 7 takes bytes 56 to 63 and the limit is 59, so only its first dword is inside. The
    // failed lookup must also leave the high dword at zero.
    PutSeg(7, 0x1000, 0xFFFF, 0x92, 0);
    EXPECT_FALSE(CPU_LookupDescriptor(0x38, desc));
    EXPECT_EQ(desc.hi, 0u);
    CPU_LoadGdtr(8 * 8 - 1, kGdt);
    EXPECT_TRUE(CPU_LookupDescriptor(0x38, desc));
    EXPECT_EQ(desc.Base(), 0x1000u);
    // The largest selector with the largest limit stays inside 64 KB.
    CPU_LoadGdtr(0xFFFF, 0xFFFFFFF0u);
    // Selector FFFBh without its low three bits is offset FFF8h, whose eight bytes end exactly at
    // the limit FFFFh. Added to this base, the address also passes 4 GB and wraps to FFE8h.
    EXPECT_TRUE(CPU_LookupDescriptor(0xFFFB, desc));
}

// Runs at ring 3 in flat 32-bit segments with the given stack pointer.
void EnterRing3(uint32_t esp) {
    // Needs EnterProtected first: only selectors, CPL and ESP change here, and the bases and
    // 32-bit stack mask of the flat ring-0 segments serve ring 3 as well.
    CpuState& cpu = CPU_State;
    cpu.cpl = 3;
    cpu.seg_value[SEG_CS] = 0x1B;
    CPU_State.seg_value[SEG_SS] = 0x23;
    CPU_State.regs[REG_ESP] = esp;
}

TEST_F(Protect, Ring3InterruptSwitchesToTheTssStackAndIretdReturns) {
    EnterProtected();
    CpuState& cpu = CPU_State;
    PutGate(kIdt, 0x30, 0x08, 0x123456, 0xEE); // 386 interrupt gate, DPL 3
    EnterRing3(0x7000);
    cpu.eip = 0x4002;
    CPU_EnterInterrupt(0x30, CPU_INT_SOFTWARE, 2);
    EXPECT_EQ(cpu.cpl, 0u);
    EXPECT_EQ(cpu.seg_value[SEG_CS], 0x08u);
    EXPECT_EQ(cpu.seg_value[SEG_SS], 0x10u);
    EXPECT_EQ(cpu.eip, 0x123456u);
    EXPECT_EQ(CPU_State.regs[REG_ESP], 0x8000u - 20);
    // Five dwords, 20 bytes, on the ring-0 stack: EIP, CS, EFLAGS, then the ring-3 ESP and SS,
    // which are there only because the privilege level changed. EIP already pointed past the INT,
    // so it is saved unchanged.
    const uint32_t frame[5] = {0x4002, 0x1B, 0x200202, 0x7000, 0x23};
    for (int i = 0; i < 5; i++) EXPECT_EQ(MEM_LoadDword(0x8000 - 20 + 4 * i), frame[i]) << i;
    EXPECT_EQ(cpu.flags & 0x200, 0u);
    // The saved CS has RPL 3 while CPL is 0, so the return must also take ESP and SS from the
    // frame.
    CPU_InterruptReturn(true, 1);
    EXPECT_EQ(cpu.cpl, 3u);
    EXPECT_EQ(cpu.seg_value[SEG_CS], 0x1Bu);
    EXPECT_EQ(cpu.seg_value[SEG_SS], 0x23u);
    EXPECT_EQ(CPU_State.regs[REG_ESP], 0x7000u);
    EXPECT_EQ(cpu.eip, 0x4002u);
    EXPECT_EQ(cpu.flags & 0x200, 0x200u);
}

TEST_F(Protect, SoftwareInterruptThroughDpl0GateFromRing3IsGeneralProtection) {
    EnterProtected();
    CpuState& cpu = CPU_State;
    PutGate(kIdt, 0x31, 0x08, 0x5000, 0x8E); // DPL 0
    PutGate(kIdt, 13, 0x08, 0x6000, 0x8F);   // trap gate for #GP
    EnterRing3(0x7000);
    cpu.eip = 0x4002;
    CPU_EnterInterrupt(0x31, CPU_INT_SOFTWARE, 2);
    EXPECT_EQ(cpu.eip, 0x6000u);
    // The error code names the IDT entry: 31h * 8 = 188h, plus 2 for the IDT flag, gives 18Ah. The
    // saved EIP is moved back by the instruction length, 4002h - 2 = 4000h, so that the INT could
    // be restarted.
    EXPECT_EQ(MEM_LoadDword(CPU_State.regs[REG_ESP]), 0x31u * 8 + 2);     // error code
    EXPECT_EQ(MEM_LoadDword(CPU_State.regs[REG_ESP] + 4), 0x4000u);       // at the INT
    EXPECT_EQ(cpu.flags & 0x200, 0x200u);                     // trap gate
    // A hardware interrupt through the same gate is not checked.
    EnterRing3(0x7000);
    CPU_EnterInterrupt(0x31, 0, 0);
    EXPECT_EQ(cpu.eip, 0x5000u);
}

TEST_F(Protect, CallGateCopiesItsParameterCountFromByte4) {
    EnterProtected();
    CpuState& cpu = CPU_State;
    // 386 call gate, DPL 3, two dword parameters; the low offset word is
    // 0x1F3F so that a count taken from it would be wrong.
    PutGate(kGdt, 6, 0x08, 0x00201F3F, 0xEC, 2);
    EnterRing3(0x6FF8);
    MEM_StoreDword(0x6FF8, 0x11111111); // parameter 1 (pushed last)
    MEM_StoreDword(0x6FFC, 0x22222222); // parameter 2
    cpu.eip = 0x4007;
    CPU_FarCall(true, 0x33, 0, 7);
    EXPECT_EQ(cpu.cpl, 0u);
    EXPECT_EQ(cpu.eip, 0x00201F3Fu);
    EXPECT_EQ(cpu.seg_value[SEG_CS], 0x08u);
    const uint32_t sp = CPU_State.regs[REG_ESP];
    EXPECT_EQ(sp, 0x8000u - 24);
    const uint32_t frame[6] = {0x4007, 0x1B, 0x11111111, 0x22222222, 0x6FF8, 0x23};
    for (int i = 0; i < 6; i++) EXPECT_EQ(MEM_LoadDword(sp + 4 * i), frame[i]) << i;
    // RETF 8 back to ring 3 releases the parameters on both stacks.
    CPU_FarReturn(true, 8, 3);
    EXPECT_EQ(cpu.cpl, 3u);
    EXPECT_EQ(cpu.eip, 0x4007u);
    EXPECT_EQ(cpu.seg_value[SEG_CS], 0x1Bu);
    EXPECT_EQ(cpu.seg_value[SEG_SS], 0x23u);
    EXPECT_EQ(CPU_State.regs[REG_ESP], 0x7000u);
}

TEST_F(Protect, RetfToAnInnerLevelIsGeneralProtection) {
    EnterProtected();
    CpuState& cpu = CPU_State;
    PutGate(kIdt, 13, 0x08, 0x6000, 0x8E);
    EnterRing3(0x7000);
    MEM_StoreDword(0x7000, 0x1234);
    MEM_StoreDword(0x7004, 0x08); // RPL 0 from ring 3
    cpu.eip = 0x4001;
    // The popped CS has RPL 0, more privileged than CPL 3, and a far return may only go to the
    // same or an outer level.
    CPU_FarReturn(true, 0, 1);
    EXPECT_EQ(cpu.eip, 0x6000u);
    EXPECT_EQ(cpu.cpl, 0u);
    EXPECT_EQ(MEM_LoadDword(CPU_State.regs[REG_ESP]), 0x08u);        // error code
    EXPECT_EQ(MEM_LoadDword(CPU_State.regs[REG_ESP] + 4), 0x4000u);  // at the RETF
}

TEST_F(Protect, V86InterruptIoplRules) {
    EnterProtected();
    CpuState& cpu = CPU_State;
    PutGate(kIdt, 13, 0x08, 0x6000, 0x8E);
    PutGate(kIdt, 3, 0x08, 0x3000, 0xEE);
    PutGate(kIdt, 0x21, 0x08, 0x2100, 0xEE);
    struct Case {
        uint32_t vector, type, iopl, eip;
    } cases[] = {
        {0x21, CPU_INT_SOFTWARE, 0, 0x6000},                 // INT n, IOPL 0: #GP(0)
        {0x21, CPU_INT_SOFTWARE, 3, 0x2100},                 // INT n, IOPL 3: through the gate
        {3, CPU_INT_SOFTWARE | CPU_INT_NO_IOPL, 0, 0x3000},  // INT 3 is not IOPL-checked
        {1, CPU_INT_EXCEPTION, 0, 0x1000},                   // single-step trap
    };
    PutGate(kIdt, 1, 0x08, 0x1000, 0x8E); // DPL 0: only an exception gets through
    for (const Case& c : cases) {
        cpu.cpl = 3;
        // 20000h is the VM flag and IOPL sits in bits 12-13. The whole state is rebuilt for each
        // case because the interrupt before it left virtual-8086 mode.
        cpu.flags = 0x20202 | (c.iopl << 12) | 0x200000;
        for (uint32_t seg = 0; seg < 6; seg++) {
            cpu.seg_value[seg] = 0x1000 + seg;
            cpu.seg_base[seg] = (0x1000 + seg) << 4;
        }
        cpu.stack_mask = 0xFFFF;
        cpu.stack32 = 0;
        CPU_State.regs[REG_ESP] = 0xFFFE;
        cpu.eip = 0x0102;
        // Instruction lengths: none for the trap, one byte for INT 3, two for INT n.
        const uint32_t length = c.vector == 1 ? 0 : c.vector == 3 ? 1 : 2;
        CPU_EnterInterrupt(c.vector, c.type, length);
        EXPECT_EQ(cpu.eip, c.eip) << c.vector << " iopl " << c.iopl;
        EXPECT_EQ(cpu.cpl, 0u);
        EXPECT_EQ(cpu.flags & 0x20000, 0u);
        EXPECT_EQ(cpu.seg_value[SEG_DS], 0u);
        const uint32_t sp = CPU_State.regs[REG_ESP];
        const bool error = c.eip == 0x6000;
        // A fault pushes its error code last, so the frame proper begins one dword higher. From
        // there it holds EIP, CS, EFLAGS, ESP, SS, ES, DS, FS and GS, nine dwords in all.
        const uint32_t frame = sp + (error ? 4 : 0);
        // Only the fault moves EIP back to the instruction.
        const uint32_t ret = error ? 0x0102u - length : 0x0102u;
        EXPECT_EQ(MEM_LoadDword(frame), ret) << c.vector;
        EXPECT_EQ(MEM_LoadDword(frame + 4), 0x1001u);
        EXPECT_EQ(MEM_LoadDword(frame + 12), 0xFFFEu);
        EXPECT_EQ(MEM_LoadDword(frame + 16), 0x1002u);
        EXPECT_EQ(MEM_LoadDword(frame + 20), 0x1000u);
        EXPECT_EQ(MEM_LoadDword(frame + 32), 0x1005u);
        if (!error) {
            // With VM set in the saved EFLAGS, the return pops all nine dwords and the bases
            // become selector * 16 again: DS 1003h gives 10030h. The fault case is left out
            // because its error code still lies on top of the frame.
            CPU_InterruptReturn(true, 1);
            EXPECT_EQ(cpu.flags & 0x20000, 0x20000u);
            EXPECT_EQ(cpu.cpl, 3u);
            EXPECT_EQ(cpu.seg_base[SEG_DS], 0x10030u);
            EXPECT_EQ(cpu.seg_base[SEG_GS], 0x10050u);
            EXPECT_EQ(cpu.eip, ret);
            EXPECT_EQ(CPU_State.regs[REG_ESP], 0xFFFEu);
        }
    }
}

TEST_F(Protect, TaskSwitchThroughJmpAndNestedIret) {
    EnterProtected();
    CpuState& cpu = CPU_State;
    constexpr uint32_t kTss1 = 0x13000;
    PutSeg(6, kTss1, 0x67, 0x89, 0);
    // A jump does not nest tasks, so the back link and the NT flag are put into the new TSS by
    // hand to let the later IRET find its way back.
    MEM_StoreDword(kTss1 + 0x00, 0x28);     // back link
    MEM_StoreDword(kTss1 + 0x20, 0x5000);   // EIP
    MEM_StoreDword(kTss1 + 0x24, 0x4002);   // EFLAGS: NT
    for (uint32_t i = 0; i < 8; i++) MEM_StoreDword(kTss1 + 0x28 + 4 * i, 0xA0 + i);
    // The TSS stores segments in the order ES, CS, SS, DS, FS, GS, hence the code selector in
    // second place.
    const uint32_t segs[6] = {0x10, 0x08, 0x10, 0x10, 0x10, 0x10};
    for (uint32_t i = 0; i < 6; i++) MEM_StoreDword(kTss1 + 0x48 + 4 * i, segs[i]);
    for (uint32_t i = 0; i < 8; i++) CPU_State.regs[i] = 0x10 + i;
    cpu.eip = 0x4007;
    CPU_FarJump(true, 0x30, 0, 7);
    EXPECT_EQ(cpu.eip, 0x5000u);
    EXPECT_EQ(CPU_StoreTr(), 0x30u);
    EXPECT_EQ(CPU_State.regs[REG_EAX], 0xA0u);
    EXPECT_EQ(cpu.flags & FLAG_NT, FLAG_NT);
    EXPECT_EQ(MEM_LoadDword(kTss + 0x20), 0x4007u);
    EXPECT_EQ(MEM_LoadDword(kTss + 0x28 + 4 * REG_ESI), 0x16u);
    // The mask keeps the type and the system bit: 9 is an available 386 TSS, 11 a busy one. A jump
    // frees the old task, which lets the IRET below end with the mark moved back.
    EXPECT_EQ((MEM_LoadDword(kGdt + 0x28 + 4) >> 8) & 0x1F, 9u);  // old task not busy
    EXPECT_EQ((MEM_LoadDword(kGdt + 0x30 + 4) >> 8) & 0x1F, 11u); // new task busy
    cpu.eip = 0x5001;
    // NT is set, so this IRET pops nothing: it follows the back link 28h and restores the
    // registers saved by the jump, such as ESP = 14h from index 4.
    CPU_InterruptReturn(true, 1);
    EXPECT_EQ(CPU_StoreTr(), 0x28u);
    EXPECT_EQ(cpu.eip, 0x4007u);
    EXPECT_EQ(CPU_State.regs[REG_EAX], 0x10u);
    EXPECT_EQ(CPU_State.regs[REG_ESP], 0x14u);
    EXPECT_EQ((MEM_LoadDword(kGdt + 0x30 + 4) >> 8) & 0x1F, 9u);
    EXPECT_EQ(MEM_LoadDword(kTss1 + 0x24) & FLAG_NT, 0u);          // left by IRET
}

// Violations raise the exception the processor raises, entered through the
// IDT with the error code and the faulting instruction's address on the
// handler's stack.
TEST_F(Protect, ViolationsRaiseExceptions) {
    struct Case {
        const char* what;
        void (*run)();
        uint32_t vector, error, eip;
    } cases[] = {
        {"CALL to a data segment", [] { CPU_FarCall(true, 0x10, 0, 7); }, 13, 0x10, 0x4000},
        {"JMP to a busy TSS", [] { CPU_FarJump(true, 0x40, 0, 7); }, 13, 0x40, 0x4000},
        {"JMP to a not-present TSS", [] { CPU_FarJump(true, 0x48, 0, 7); }, 11, 0x48, 0x4000},
        {"hardware interrupt through an empty IDT entry", [] { CPU_EnterInterrupt(0x99, 0, 0); }, 13,
         0x99 * 8 + 2 + 1, 0x4007},
        {"INT through an empty IDT entry", [] { CPU_EnterInterrupt(0x99, CPU_INT_SOFTWARE, 2); }, 13,
         0x99 * 8 + 2, 0x4005},
        {"#UD through an empty IDT entry: #GP, handled serially",
         [] {
             MEM_StoreDword(kIdt + 6 * 8 + 4, 0);
             CPU_RaiseException(6, 0);
         },
         13, 6 * 8 + 2 + 1, 0x4007},
        {"#NP through an empty IDT entry: double fault",
         [] {
             MEM_StoreDword(kIdt + 11 * 8 + 4, 0);
             CPU_FarJump(true, 0x48, 0, 7);
         },
         8, 0, 0x4000},
        {"task return to a data segment",
         [] {
             MEM_StoreWord(kTss, 0x10);
             CPU_State.flags |= FLAG_NT;
             CPU_InterruptReturn(true, 1);
         },
         10, 0x10, 0x4006},
        {"task return without a loaded TSS",
         [] {
             CPU_State.flags |= FLAG_NT;
             CPU_TaskRegister.valid = 0;
             CPU_InterruptReturn(true, 1);
         },
         10, 0x28, 0x4006},
        {"IRETD from ring 3 to ring 0",
         [] {
             CPU_PushDword(0x200202);
             CPU_PushDword(0x08);
             CPU_PushDword(0x1000);
             CPU_State.cpl = 3;
             CPU_State.seg_value[SEG_CS] = 0x1B;
             CPU_InterruptReturn(true, 1);
         },
         13, 0x08, 0x4006},
    };
    for (const Case& c : cases) {
        SetUp();
        EnterProtected();
        PutSeg(8, 0x20000, 0x67, 0x8B, 0);  // busy 386 TSS
        PutSeg(9, 0x20000, 0x67, 0x09, 0);  // 386 TSS, not present
        for (uint32_t vector : {8u, 10u, 11u, 12u, 13u}) PutGate(kIdt, vector, 0x08, 0x6000 + 0x10 * vector, 0x8E);
        PutGate(kIdt, 6, 0x08, 0x6060, 0x8E);
        CpuState& cpu = CPU_State;
        cpu.eip = 0x4007;
        c.run();
        EXPECT_EQ(cpu.eip, 0x6000 + 0x10 * c.vector) << c.what;
        const uint32_t sp = CPU_State.regs[REG_ESP];
        EXPECT_EQ(MEM_LoadDword(sp), c.error) << c.what;
        EXPECT_EQ(MEM_LoadDword(sp + 4), c.eip) << c.what;
    }
}

// A fault while entering a double fault shuts the processor down; a task
// switch to a 286 TSS is not modelled. Both end the emulation.
TEST_F(Protect, ShutdownAndA286TaskSwitchAreFatal) {
    struct Case {
        void (*run)();
        const char* text;
    } cases[] = {
        {[] {
             MEM_StoreDword(kIdt + 13 * 8 + 4, 0);
             MEM_StoreDword(kIdt + 8 * 8 + 4, 0);
             CPU_FarCall(true, 0x10, 0, 7);
         },
         "CPU shutdown: exception 13 while entering a double fault\n"},
        {[] { CPU_FarJump(true, 0x50, 0, 7); }, "286 task switch\n"},
        // #GP, #TS and #DF through task gates to a task whose CS is a data
        // segment: the #TS in the new task makes a double fault, whose own
        // switch faults again.
        {[] {
             constexpr uint32_t kTss2 = 0x14000;
             PutSeg(11, kTss2, 0x67, 0x89, 0);
             for (uint32_t seg = 0; seg < 6; seg++) MEM_StoreDword(kTss2 + 0x48 + 4 * seg, 0x10);
             for (uint32_t vector : {8u, 10u, 13u}) PutGate(kIdt, vector, 0x58, 0, 0x85);
             CPU_FarCall(true, 0x10, 0, 7);
         },
         "CPU shutdown: exception 10 while entering a double fault\n"},
    };
    for (const Case& c : cases) {
        SetUp();
        EnterProtected();
        PutGate(kIdt, 13, 0x08, 0x6000, 0x8E);
        PutSeg(10, 0x20000, 0x2B, 0x81, 0);  // available 286 TSS
        EXPECT_EQ(FatalText(c.run), c.text);
    }
}

// A far JMP through a call gate and a far CALL through one to code of the
// same level go to the gate's target without a stack switch.
TEST_F(Protect, CallGatesAtTheSameLevel) {
    EnterProtected();
    CpuState& cpu = CPU_State;
    PutGate(kGdt, 6, 0x08, 0x00123456, 0xEC);  // 386 call gate
    PutGate(kGdt, 7, 0x08, 0x00127654, 0xE4);  // 286 call gate: 16-bit offset
    cpu.eip = 0x4007;
    CPU_FarJump(true, 0x30, 0, 7);
    EXPECT_EQ(cpu.eip, 0x00123456u);
    EXPECT_EQ(cpu.seg_value[SEG_CS], 0x08u);
    EXPECT_EQ(CPU_State.regs[REG_ESP], 0x9000u);
    cpu.eip = 0x4007;
    CPU_FarCall(false, 0x30, 0, 5);  // a 16-bit call: the gate's size counts
    EXPECT_EQ(cpu.eip, 0x00123456u);
    EXPECT_EQ(CPU_State.regs[REG_ESP], 0x9000u - 8);
    EXPECT_EQ(MEM_LoadDword(0x9000 - 8), 0x4007u);
    EXPECT_EQ(MEM_LoadDword(0x9000 - 4), 0x08u);
    CPU_FarCall(true, 0x38, 0, 7);
    EXPECT_EQ(cpu.eip, 0x7654u);
    EXPECT_EQ(CPU_State.regs[REG_ESP], 0x9000u - 12);
    EXPECT_EQ(MEM_LoadWord(0x9000 - 12), 0x3456u);
    EXPECT_EQ(MEM_LoadWord(0x9000 - 10), 0x08u);
    EXPECT_EQ(cpu.cpl, 0u);
}

TEST_F(Protect, ControlRegistersAndMachineStatusWord) {
    CpuState& cpu = CPU_State;
    // The result is true when the write changes nothing and false otherwise.
    EXPECT_FALSE(CPU_WriteControlReg(0, 0x11));    // PE on: a change
    EXPECT_EQ(cpu.pmode, 1u);
    EXPECT_TRUE(CPU_WriteControlReg(0, 0x11));     // the same value: nothing happens
    EXPECT_TRUE(CPU_LoadMsw(0));                   // LMSW cannot clear PE: no change
    EXPECT_EQ(cpu.cr0, 0x11u);
    EXPECT_EQ(cpu.pmode, 1u);
    // FFFEh is cut to Eh, PE stays set and bit 4 of CR0 is untouched: 10h + Eh + 1 = 1Fh.
    EXPECT_FALSE(CPU_LoadMsw(0xFFFE));             // low four bits only
    EXPECT_EQ(CPU_StoreMsw(), 0x1Fu);
    EXPECT_FALSE(CPU_WriteControlReg(2, 0xCAFEF00D));
    EXPECT_EQ(CPU_ReadControlReg(2), 0xCAFEF00Du);
    EXPECT_FALSE(CPU_WriteControlReg(3, 0x12345000));
    EXPECT_EQ(CPU_ReadControlReg(3), 0x12345000u);
    EXPECT_FALSE(CPU_WriteControlReg(4, 1));       // other registers are ignored
    EXPECT_EQ(CPU_ReadControlReg(4), 0u);
    // Unlike LMSW, a full write to CR0 can clear PE, and the mode follows at once.
    EXPECT_FALSE(CPU_WriteControlReg(0, 0x10));    // PE off
    EXPECT_EQ(cpu.pmode, 0u);
}

}  // namespace
