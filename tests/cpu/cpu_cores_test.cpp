// The two decoder cores side by side: the table of the differences they are
// meant to have, and random instruction streams run one instruction at a
// time on each core from the same start, which must leave the same
// registers, flags, x87 state and memory after every instruction.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cores.h"
#include "fpu.h"
#include "protect.h"

namespace {

uint32_t ReturnZero() { return 0; }

struct Outcome {
    int32_t result;      // what the core returned
    uint32_t ip;         // EIP afterwards
    uint32_t ax, bx;
    CPU_Decoder core;    // CPU_CoreFunction afterwards
};

// Runs code at 1000:0100h for one slice of 100 cycles on the given core.
Outcome RunOn(CPU_Decoder core, const std::vector<uint8_t>& code, uint32_t ax, uint32_t pending) {
    HARNESS_Core = core;
    HARNESS_Setup();
    HARNESS_Core = CPU_NormalCore;
    uint32_t number = 0;
    while (number < 5) number = CALLBACK_AllocateHandler();
    CALLBACK_Setup(number, ReturnZero, CB_RETF, nullptr);
    // exception 6 -> 1000:0180h: hlt
    HARNESS_Poke(HARNESS_Linear(HARNESS_SEGMENT, 0x180), {0xF4});
    MEM_StoreWord(6 * 4, 0x180);
    MEM_StoreWord(6 * 4 + 2, HARNESS_SEGMENT);
    HARNESS_Poke(HARNESS_Linear(HARNESS_SEGMENT, HARNESS_OFFSET), code);
    for (SegIndex s : {SEG_ES, SEG_CS, SEG_SS, SEG_DS}) CPU_SetSegReal(s, HARNESS_SEGMENT);
    CPU_State.eip = HARNESS_OFFSET;
    CPU_State.regs[REG_ESP] = 0xFFFE;
    CPU_State.regs[REG_EAX] = ax;
    CPU_State.regs[REG_EDX] = 1;
    PIC_PendingMask = pending;
    CPU_SliceCycles = 100;
    const int32_t result = core();
    PIC_PendingMask = 0;
    return {result, CPU_State.eip, reg_ax(), reg_bx(), CPU_CoreFunction};
}

// What the normal core does, and what the full core does instead. Everything
// else the two do alike (the rest of the guest-program tests run on both).
TEST(CpuCores, DocumentedDifferences) {
    const uint32_t o = HARNESS_OFFSET;
    struct Difference {
        const char* what;
        std::vector<uint8_t> code;
        uint32_t ax, pending;
        Outcome normal, full;
    } table[] = {
        // push 0102h / popf / inc ax / hlt
        {"POPF setting TF: the normal core single-steps, the full core never does",
         {0x68, 0x02, 0x01, 0x9D, 0x40, 0xF4}, 0, 0,
         {0, o + 4, 0, 0, CPU_TrapCore}, {0, o + 6, 1, 0, CPU_HaltCore}},
        // push 0102h / push cs / push the IP of the inc / iret / nop / nop / inc ax / hlt
        {"IRET setting TF",
         {0x68, 0x02, 0x01, 0x0E, 0x68, 0x0A, 0x01, 0xCF, 0x90, 0x90, 0x40, 0xF4}, 0, 0,
         {0, o + 10, 0, 0, CPU_TrapCore}, {0, o + 12, 1, 0, CPU_HaltCore}},
        // sti / inc ax / hlt with a request pending
        {"STI with a request pending: the normal core ends the slice, the full core goes on",
         {0xFB, 0x40, 0xF4}, 0, 1,
         {0, o + 1, 0, 0, CPU_NormalCore}, {0, o + 3, 1, 0, CPU_HaltCore}},
        // lmsw ax (MP set) / inc ax / hlt
        {"LMSW changing CR0", {0x0F, 0x01, 0xF0, 0x40, 0xF4}, 2, 0,
         {0, o + 3, 2, 0, CPU_NormalCore}, {0, o + 5, 3, 0, CPU_HaltCore}},
        // FE 78 01 05 00: the normal core reads the number after the ModRM
        // byte (0501h, unregistered: exception 6), the full core after the
        // displacement (5)
        {"callback opcode with a displacement", {0xFE, 0x78, 0x01, 0x05, 0x00, 0xF4}, 0, 0,
         {0, 0x181, 0, 0, CPU_HaltCore}, {5, o + 5, 0, 0, CPU_FullCore}},
        // xor ax, ax / bsf cx, dx / pushf / pop bx / hlt: the flags BSF leaves
        // undefined are the stale FLAGS bits, or the resolved ones of the XOR
        {"BSF after a flag-setting instruction", {0x31, 0xC0, 0x0F, 0xBC, 0xCA, 0x9C, 0x5B, 0xF4}, 0, 0,
         {0, o + 8, 0, 0x0202, CPU_HaltCore}, {0, o + 8, 0, 0x0206, CPU_HaltCore}},
        // mov eax, dr7 / hlt
        {"MOV from a debug register", {0x0F, 0x21, 0xF8, 0xF4}, 0x1234, 0,
         {0, o + 4, 0x1234, 0, CPU_HaltCore}, {0, o + 4, 0, 0, CPU_HaltCore}},
    };
    for (const Difference& c : table) {
        SCOPED_TRACE(c.what);
        for (bool full : {false, true}) {
            const Outcome want = full ? c.full : c.normal;
            const Outcome got = RunOn(full ? CPU_FullCore : CPU_NormalCore, c.code, c.ax, c.pending);
            const char* core = full ? "full core" : "normal core";
            EXPECT_EQ(got.result, want.result) << core;
            EXPECT_EQ(got.ip, want.ip) << core;
            EXPECT_EQ(got.ax, want.ax) << core;
            EXPECT_EQ(got.bx & 0xFFD7, want.bx) << core;
            EXPECT_EQ(got.core, want.core) << core;
        }
    }
}

// ---- Random instruction streams ----

// The state compared after every instruction.
struct Snapshot {
    uint32_t regs[8], eip, flags, seg_value[6], seg_base[6], cpl, cr0, stack_mask, code32;
    int32_t result;
    uint64_t fpu[8];
    uint32_t fpu_top, fpu_sw, fpu_tags;
    bool operator==(const Snapshot& o) const { return std::memcmp(this, &o, sizeof(*this)) == 0; }
};

Snapshot Take(int32_t result) {
    Snapshot s;
    std::memset(&s, 0, sizeof(s));
    std::memcpy(s.regs, CPU_State.regs, sizeof(s.regs));
    s.eip = CPU_State.eip;
    s.flags = CPU_State.flags;
    std::memcpy(s.seg_value, CPU_State.seg_value, sizeof(s.seg_value));
    std::memcpy(s.seg_base, CPU_State.seg_base, sizeof(s.seg_base));
    s.cpl = CPU_State.cpl;
    s.cr0 = CPU_State.cr0;
    s.stack_mask = CPU_State.stack_mask;
    s.code32 = CPU_State.code32;
    s.result = result;
    std::memcpy(s.fpu, FPU_State.regs, sizeof(s.fpu));
    s.fpu_top = FPU_State.top;
    s.fpu_sw = FPU_State.sw;
    for (uint32_t i = 0; i < 8; ++i) s.fpu_tags |= uint32_t{FPU_State.tags[i]} << (4 * i);
    return s;
}

std::string Describe(const Snapshot& s) {
    char text[256];
    std::snprintf(text, sizeof(text),
                  "cs:eip %04X:%08X eax %08X ecx %08X edx %08X ebx %08X esp %08X ebp %08X esi %08X edi %08X "
                  "flags %08X result %d",
                  s.seg_value[SEG_CS], s.eip, s.regs[0], s.regs[1], s.regs[2], s.regs[3], s.regs[4], s.regs[5],
                  s.regs[6], s.regs[7], s.flags, s.result);
    return text;
}

// Random bytes without the documented differences (BSF, BSR, debug-register
// reads, the callback opcode with other ModRM bytes) and without writes to
// CR0 (protected mode and paging would take the stream into fatal cases).
std::vector<uint8_t> RandomCode(std::mt19937& rng, size_t n) {
    std::vector<uint8_t> code(n);
    for (uint8_t& b : code) b = static_cast<uint8_t>(rng());
    for (size_t i = 0; i + 1 < n; ++i) {
        const uint8_t next = code[i + 1];
        if (code[i] == 0x0F && (next == 0xBC || next == 0xBD || next == 0x21 || next == 0x22 || next == 0x01))
            code[i + 1] = 0x90;
        if (code[i] == 0xFE && ((next >> 3) & 7) == 7 && next != 0x38) code[i] = 0x90;
    }
    return code;
}

std::vector<Snapshot> RunStream(CPU_Decoder core, const std::vector<uint8_t>& code, uint32_t seed, uint32_t steps,
                                std::vector<uint8_t>& memory, std::string& fatal) {
    HARNESS_Core = core;
    HARNESS_Setup(2);
    HARNESS_Core = CPU_NormalCore;
    FPU_Init(nullptr);
    std::mt19937 rng(seed);
    for (uint32_t& r : CPU_State.regs) r = rng();
    HARNESS_Poke(HARNESS_Linear(HARNESS_SEGMENT, HARNESS_OFFSET), code);
    for (SegIndex s : {SEG_ES, SEG_CS, SEG_SS, SEG_DS, SEG_FS, SEG_GS}) CPU_SetSegReal(s, HARNESS_SEGMENT);
    CPU_State.eip = HARNESS_OFFSET;
    CPU_State.regs[REG_ESP] = 0xFFF0;
    CPU_WriteFlags(rng(), FLAG_CF | FLAG_PF | FLAG_AF | FLAG_ZF | FLAG_SF | FLAG_OF | FLAG_DF);
    std::vector<Snapshot> trace;
    fatal.clear();
    try {
        for (uint32_t i = 0; i < steps; ++i) {
            CPU_SliceCycles = 1;
            trace.push_back(Take(core()));
        }
    } catch (const char* message) {
        fatal = message;
    }
    memory.resize(0x110000);
    MEM_CopyToHost(0, memory.data(), memory.size());
    return trace;
}

TEST(CpuCores, RandomInstructionStreamsAgree) {
    std::mt19937 rng(0x7A821C);
    for (uint32_t program = 0; program < 40; ++program) {
        const std::vector<uint8_t> code = RandomCode(rng, 96);
        const uint32_t seed = rng();
        std::vector<uint8_t> normal_memory, full_memory;
        std::string normal_fatal, full_fatal;
        const std::vector<Snapshot> normal = RunStream(CPU_NormalCore, code, seed, 500, normal_memory, normal_fatal);
        const std::vector<Snapshot> full = RunStream(CPU_FullCore, code, seed, 500, full_memory, full_fatal);
        SCOPED_TRACE("program " + std::to_string(program));
        EXPECT_EQ(normal_fatal, full_fatal);
        ASSERT_EQ(normal.size(), full.size());
        for (size_t i = 0; i < normal.size(); ++i) {
            if (!(normal[i] == full[i])) {
                ADD_FAILURE() << "after instruction " << i << "\n normal " << Describe(normal[i]) << "\n full   "
                              << Describe(full[i]) << "\n before " << (i ? Describe(normal[i - 1]) : "the start");
                break;
            }
        }
        EXPECT_TRUE(normal_memory == full_memory) << "memory differs";
    }
}

}  // namespace
