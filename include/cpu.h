// The guest processor: the one CpuState record, the loaded task register,
// the cycle counters shared with the emulation loop, the running core, and
// the small operations every user needs (stack, FLAGS writes, CLI/STI,
// CPUID, HLT, the halt and single-step cores, the cycle hotkeys).
//
// Registers are kept as eight 32-bit words in x86 encoding order. Their 16-
// and 8-bit views (AX ... DI, AL ... BH) are reached through the accessors
// below, which reach the view's own bytes of the word for the host's byte
// order; a 16- or 8-bit write changes only its own bits.
//
// In real mode and virtual-8086 mode every seg_base equals its selector x 16.
// A host service that loads a segment register in real mode writes both
// together (CPU_SetSegReal); writing SS that way leaves stack_mask and
// stack32 alone.
#pragma once
#include <cstdint>
#include <cstring>

class Section;

// Segment register numbers (the order of seg_value / seg_base).
enum SegIndex : uint32_t { SEG_ES = 0, SEG_CS = 1, SEG_SS = 2, SEG_DS = 3, SEG_FS = 4, SEG_GS = 5 };

// General register numbers (the order of regs, x86 encoding order).
enum : uint32_t {
    REG_EAX = 0, REG_ECX = 1, REG_EDX = 2, REG_EBX = 3,
    REG_ESP = 4, REG_EBP = 5, REG_ESI = 6, REG_EDI = 7
};

// FLAGS bits (x86 EFLAGS layout).
constexpr uint32_t FLAG_CF = 0x1;
constexpr uint32_t FLAG_PF = 0x4;
constexpr uint32_t FLAG_AF = 0x10;
constexpr uint32_t FLAG_ZF = 0x40;
constexpr uint32_t FLAG_SF = 0x80;
constexpr uint32_t FLAG_TF = 0x100;
constexpr uint32_t FLAG_IF = 0x200;
constexpr uint32_t FLAG_DF = 0x400;
constexpr uint32_t FLAG_OF = 0x800;
constexpr uint32_t FLAG_IOPL = 0x3000;
constexpr uint32_t FLAG_NT = 0x4000;
constexpr uint32_t FLAG_VM = 0x20000;
constexpr uint32_t FLAG_AC = 0x40000;
constexpr uint32_t FLAG_ID = 0x200000;
constexpr uint32_t FLAGS_ALWAYS_SET = 0x200002;
constexpr uint32_t FLAGS_ARITH = FLAG_CF | FLAG_PF | FLAG_AF | FLAG_ZF | FLAG_SF | FLAG_OF;

// A decoder core: returns 0 when its slice is spent or ended early, a
// callback number (> 0) after the callback opcode, or -1 to end a nested run
// (page-fault core only).
using CPU_Decoder = int32_t (*)();

struct CpuState {
    uint32_t seg_value[6];  // selectors (low 16 bits) of ES, CS, SS, DS, FS, GS
    uint32_t seg_base[6];   // linear bases of the same six segments
    uint32_t regs[8];       // EAX, ECX, EDX, EBX, ESP, EBP, ESI, EDI
    uint32_t eip;           // offset in CS (not kept current while a core runs)
    uint32_t flags;         // EFLAGS; the arithmetic bits are complete only
                            // after FLAGS_Resolve (flags.h)
    uint32_t cpl;           // current privilege level 0-3
    uint32_t cr0;
    uint32_t pmode;         // 1 while CR0.PE is set
    uint32_t gdt_base, gdt_limit;
    uint32_t ldt_base, ldt_limit;
    uint32_t ldt_selector;
    uint32_t idt_base, idt_limit;  // real mode: the interrupt vector table
    uint32_t stack_mask;    // FFFFh (16-bit stack) or FFFFFFFFh (32-bit stack)
    uint32_t stack32;       // 1 for a 32-bit stack (B bit of SS)
    uint32_t code32;        // 1 for a 32-bit code segment (D bit of CS)
    uint32_t hlt_cs, hlt_eip;      // CS selector and EIP saved by HLT
    CPU_Decoder hlt_core;          // core saved by HLT
    uint32_t exception_number, exception_error;  // pending exception
    int32_t string_step;    // +1 while DF is clear, -1 while it is set
};

extern CpuState CPU_State;

// The instruction a decoder core is executing, for the guest page faults
// raised inside its memory accesses: the cores do not keep EIP current while
// they run, so the fault's frame takes the instruction's first byte from
// here. active is false while no core is inside an instruction (host code
// between core calls sees a current CS:EIP in CpuState). A nested run saves
// and restores the record around itself.
struct CpuCurrentInstruction {
    bool active;
    uint32_t cs;         // CS selector and base while the instruction runs
    uint32_t cs_base;
    // Its first byte (prefixes included), in the form of the core's code
    // window: the linear address is start_ip - bias (see cpu/ea.h).
    uintptr_t start_ip;
    uintptr_t bias;
};

extern CpuCurrentInstruction CPU_Instruction;

// Linear address of the running instruction's first byte.
inline uint32_t CPU_InstructionStart(const CpuCurrentInstruction& i) {
    return static_cast<uint32_t>(i.start_ip - i.bias);
}

// The loaded task register.
struct TaskRegisterCache {
    uint32_t desc_lo = 0, desc_hi = 0;  // the two dwords of the TSS descriptor
    uint32_t selector = 0;
    uint32_t base = 0;
    uint32_t limit = 0;
    uint32_t is386 = 0;  // 8 for a 386 TSS, 0 for a 286 TSS
    uint32_t valid = 0;  // 1 once a TSS descriptor was loaded
};

extern TaskRegisterCache CPU_TaskRegister;

// ---- Register views ----
// A 16- or 8-bit view is read and written with a host access of its own
// width at its bytes of the register (the low half: offset 0 on
// little-endian hosts, 2 on big-endian ones). The widths matter on the host:
// a narrow store followed by a wider load of the same register stalls it, so
// 16-bit code, which reaches its registers in 16 bits throughout, keeps its
// accesses at one width.
namespace cpu_regs {
constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
constexpr uint32_t kWordOffset = kLittleEndian ? 0 : 2;
// Byte of AL ... BL (low byte) and AH ... BH (second byte).
constexpr uint32_t ByteOffset(uint32_t reg8) {
    return kLittleEndian ? ((reg8 >> 2) & 1) : 3 - ((reg8 >> 2) & 1);
}
inline uint8_t* Bytes(uint32_t reg) { return reinterpret_cast<uint8_t*>(&CPU_State.regs[reg]); }
}  // namespace cpu_regs

inline uint16_t CPU_GetWord(uint32_t reg) {
    uint16_t v;
    std::memcpy(&v, cpu_regs::Bytes(reg) + cpu_regs::kWordOffset, 2);
    return v;
}
inline void CPU_SetWord(uint32_t reg, uint32_t value) {
    const uint16_t v = static_cast<uint16_t>(value);
    std::memcpy(cpu_regs::Bytes(reg) + cpu_regs::kWordOffset, &v, 2);
}
// 8-bit registers by encoding number: 0-3 AL, CL, DL, BL; 4-7 AH, CH, DH, BH.
inline uint8_t CPU_GetByte(uint32_t reg8) { return cpu_regs::Bytes(reg8 & 3)[cpu_regs::ByteOffset(reg8)]; }
inline void CPU_SetByte(uint32_t reg8, uint32_t value) {
    cpu_regs::Bytes(reg8 & 3)[cpu_regs::ByteOffset(reg8)] = static_cast<uint8_t>(value);
}

#define CPU_REG32_VIEW(name, index) \
    inline uint32_t& reg_##name() { return CPU_State.regs[index]; }
#define CPU_REG16_VIEW(name, index) \
    inline uint16_t reg_##name() { return CPU_GetWord(index); } \
    inline void set_##name(uint32_t value) { CPU_SetWord(index, value); }
#define CPU_REG8_VIEW(name, index) \
    inline uint8_t reg_##name() { return CPU_GetByte(index); } \
    inline void set_##name(uint32_t value) { CPU_SetByte(index, value); }

// reg_eax() ... reg_edi(): the whole register (a reference).
CPU_REG32_VIEW(eax, REG_EAX) CPU_REG32_VIEW(ecx, REG_ECX) CPU_REG32_VIEW(edx, REG_EDX)
CPU_REG32_VIEW(ebx, REG_EBX) CPU_REG32_VIEW(esp, REG_ESP) CPU_REG32_VIEW(ebp, REG_EBP)
CPU_REG32_VIEW(esi, REG_ESI) CPU_REG32_VIEW(edi, REG_EDI)
// reg_ax() / set_ax(v) ... reg_di() / set_di(v).
CPU_REG16_VIEW(ax, REG_EAX) CPU_REG16_VIEW(cx, REG_ECX) CPU_REG16_VIEW(dx, REG_EDX)
CPU_REG16_VIEW(bx, REG_EBX) CPU_REG16_VIEW(sp, REG_ESP) CPU_REG16_VIEW(bp, REG_EBP)
CPU_REG16_VIEW(si, REG_ESI) CPU_REG16_VIEW(di, REG_EDI)
// reg_al() / set_al(v) ... reg_bh() / set_bh(v).
CPU_REG8_VIEW(al, 0) CPU_REG8_VIEW(cl, 1) CPU_REG8_VIEW(dl, 2) CPU_REG8_VIEW(bl, 3)
CPU_REG8_VIEW(ah, 4) CPU_REG8_VIEW(ch, 5) CPU_REG8_VIEW(dh, 6) CPU_REG8_VIEW(bh, 7)

#undef CPU_REG32_VIEW
#undef CPU_REG16_VIEW
#undef CPU_REG8_VIEW

// Real-mode (or virtual-8086) segment load by host code: selector and base
// (selector x 16) together; stack_mask and stack32 are not touched.
inline void CPU_SetSegReal(SegIndex seg, uint32_t selector) {
    CPU_State.seg_value[seg] = selector & 0xFFFFu;
    CPU_State.seg_base[seg] = (selector & 0xFFFFu) << 4;
}
inline uint16_t CPU_Selector(SegIndex seg) { return static_cast<uint16_t>(CPU_State.seg_value[seg]); }

// ---- Cycle counters and the running core (shared with the loop and PIC) ----
extern int32_t CPU_CyclesPerTick;   // cycles per 1 ms tick (key "cycles")
extern int32_t CPU_TickCyclesLeft;  // cycles of the tick not yet handed to a slice
extern int32_t CPU_SliceCycles;     // cycles left in the running slice
extern int32_t CPU_CyclesUp;        // key "cycleup"
extern int32_t CPU_CyclesDown;      // key "cycledown"
extern CPU_Decoder CPU_CoreFunction;

constexpr int32_t CPU_DEFAULT_CYCLES = 2500;
constexpr int32_t CPU_DEFAULT_CYCLEUP = 500;
constexpr int32_t CPU_DEFAULT_CYCLEDOWN = 20;

// ---- Stack (SS:ESP within stack_mask, little-endian through paging) ----
void CPU_PushWord(uint32_t value);
void CPU_PushDword(uint32_t value);
uint16_t CPU_PopWord();
uint32_t CPU_PopDword();

// FLAGS = (FLAGS & ~mask) | (value & mask) | 200002h; string_step follows DF.
void CPU_WriteFlags(uint32_t value, uint32_t mask);

// CLI and STI with their privilege check. length: the instruction's length
// (EIP is past it). true = exception 13 was raised and the instruction ends.
bool CPU_ClearIF(uint32_t length);
bool CPU_SetIF(uint32_t length);

// CPUID on EAX.
void CPU_Identify();

// HLT (EIP past the instruction): at CPL > 0 exception 13; else the halt core
// is installed and the slice ends.
void CPU_Halt(uint32_t length);
// Core installed while halted: the slice is spent at once until CS:EIP
// changes (an interrupt was entered); then the saved core comes back.
int32_t CPU_HaltCore();
// Single-step core: one instruction of the normal core, then interrupt 1
// unless the instruction was INT 3, INT n or a taken INTO.
int32_t CPU_TrapCore();

// Hotkey handlers: ctrl-F12 (more cycles) and ctrl-F11 (fewer).
void CPU_CyclesUpKey();
void CPU_CyclesDownKey();

// The normal decoder core and its start-up hook (does nothing).
int32_t CPU_NormalCore();
void CPU_NormalCoreInit();
// The full decoder core (table-driven; "core=full", and always the core that
// runs a guest page fault's handler) and its start-up hook (does nothing).
// The same run contract as the normal core; it never single-steps, and only
// IRET and POPF with IF set and a request pending, HLT, a repeated string
// instruction cut at the slice and the callback opcode end its slice early.
int32_t CPU_FullCore();
void CPU_FullCoreInit();
// Set by INT 3, INT n and a taken INTO; cleared and read by the trap core.
extern bool TRAP_SkipFlag;

// Processor reset state without the configuration: registers and segments 0,
// FLAGS 200202h, real mode, IVT at 0, 16-bit code and stack, CS:IP 0000:0000.
// No hotkeys, no title, the cycle counters untouched.
void CPU_Reset();

// Init function of section "cpu": reset state, hotkeys, keys "cycles",
// "cycleup", "cycledown" (<= 0 gives the default, with a log line) and "core".
void CPU_Init(Section* section);
