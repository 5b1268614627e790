// CPU state, the guest stack, FLAGS writes, CLI/STI, CPUID, HLT with the halt
// core, the single-step trap core, reset, configuration and cycle hotkeys.
#include "cpu.h"

#include <cstdint>
#include <limits>

#include "config.h"
#include "flags.h"
#include "host.h"
#include "keyboard.h"
#include "memory.h"
#include "paging.h"
#include "protect.h"
#include "support.h"

// Holds the processor state that the cores share and the few routines that swap cores.
// CPU_CoreFunction is the switch: CPU_Halt replaces it with CPU_HaltCore until CS:EIP moves, and
// CPU_TrapCore puts the normal core back after one instruction. CPU_SliceCycles is the budget a
// running core spends, so setting it to 0 ends the slice early. CPU_Init first resets the machine
// and then picks the core and the cycle settings, which the hotkeys change later.
CpuState CPU_State;
CpuCurrentInstruction CPU_Instruction;
TaskRegisterCache CPU_TaskRegister;

int32_t CPU_CyclesPerTick = CPU_DEFAULT_CYCLES;
int32_t CPU_TickCyclesLeft = 0;
int32_t CPU_SliceCycles = 0;
// Both step sizes have two readings: below 100 they are a percentage of the current cycles, from
// 100 up an absolute number of cycles.
int32_t CPU_CyclesUp = CPU_DEFAULT_CYCLEUP;
int32_t CPU_CyclesDown = CPU_DEFAULT_CYCLEDOWN;
CPU_Decoder CPU_CoreFunction = CPU_NormalCore;

// ---- Stack ----

void CPU_PushWord(uint32_t value) {
    const uint32_t mask = CPU_State.stack_mask;
    const uint32_t esp = CPU_State.regs[REG_ESP];
    // Only the bits under the stack mask move, so a 16-bit stack wraps inside its 64 KB: with ESP
    // 12340000h and mask FFFFh the new ESP is 1234FFFEh.
    const uint32_t new_esp = (esp & ~mask) | ((esp - 2) & mask);
    MEM_StoreWord(CPU_State.seg_base[SEG_SS] + (new_esp & mask), static_cast<uint16_t>(value));
    // ESP changes only after the store. A page fault's handler runs nested inside that store and
    // must still see the old stack pointer.
    CPU_State.regs[REG_ESP] = new_esp;
}

void CPU_PushDword(uint32_t value) {
    const uint32_t mask = CPU_State.stack_mask;
    const uint32_t esp = CPU_State.regs[REG_ESP];
    const uint32_t new_esp = (esp & ~mask) | ((esp - 4) & mask);
    MEM_StoreDword(CPU_State.seg_base[SEG_SS] + (new_esp & mask), value);
    CPU_State.regs[REG_ESP] = new_esp;
}

uint16_t CPU_PopWord() {
    const uint32_t mask = CPU_State.stack_mask;
    const uint32_t esp = CPU_State.regs[REG_ESP];
    // The load comes before ESP moves, for the same reason as in the pushes: a fault during the
    // access must find ESP unchanged.
    const uint16_t value = MEM_LoadWord(CPU_State.seg_base[SEG_SS] + (esp & mask));
    CPU_State.regs[REG_ESP] = (esp & ~mask) | ((esp + 2) & mask);
    return value;
}

uint32_t CPU_PopDword() {
    const uint32_t mask = CPU_State.stack_mask;
    const uint32_t esp = CPU_State.regs[REG_ESP];
    const uint32_t value = MEM_LoadDword(CPU_State.seg_base[SEG_SS] + (esp & mask));
    CPU_State.regs[REG_ESP] = (esp & ~mask) | ((esp + 4) & mask);
    return value;
}

// ---- FLAGS, CLI, STI ----

void CPU_WriteFlags(uint32_t value, uint32_t mask) {
    // Bits outside mask keep their old value, and the always-set bits are added whatever the
    // caller passes.
    CPU_State.flags = (CPU_State.flags & ~mask) | (value & mask) | FLAGS_ALWAYS_SET;
    // The string instructions multiply string_step by the element width (-1 gives -4 for dwords)
    // and don't look at DF themselves. Code that changes DF without going through here would leave
    // the two out of step.
    CPU_State.string_step = (CPU_State.flags & FLAG_DF) ? -1 : 1;
}

namespace {

// True when CLI/STI may not change IF here.
bool InterruptFlagFaults() {
    if (!CPU_State.pmode) return false;
    const uint32_t iopl = (CPU_State.flags & FLAG_IOPL) >> 12;
    // Virtual-8086 mode needs IOPL 3 exactly; other protected-mode code needs IOPL at least as
    // high as CPL, so IOPL 0 at CPL 3 faults.
    if (CPU_State.flags & FLAG_VM) return iopl != 3;
    return iopl < CPU_State.cpl;
}

}  // namespace

bool CPU_ClearIF(uint32_t length) {
    if (InterruptFlagFaults()) {
        // EIP is already past the instruction, so its length is taken off again and the exception
        // reports the CLI itself. Returning true tells the caller that an exception was raised and
        // IF was left alone.
        CPU_State.eip -= length;
        CPU_RaiseException(13, 0);
        return true;
    }
    CPU_State.flags &= ~FLAG_IF;
    return false;
}

bool CPU_SetIF(uint32_t length) {
    if (InterruptFlagFaults()) {
        CPU_State.eip -= length;
        CPU_RaiseException(13, 0);
        return true;
    }
    CPU_State.flags |= FLAG_IF;
    return false;
}

// ---- CPUID ----

void CPU_Identify() {
    // Leaves other than 0 and 1 leave all registers as they were.
    switch (CPU_State.regs[REG_EAX]) {
    case 0:
        CPU_State.regs[REG_EAX] = 0;
        CPU_State.regs[REG_EBX] = 1;
        CPU_State.regs[REG_ECX] = 1;
        CPU_State.regs[REG_EDX] = 1;
        break;
    case 1:
        CPU_State.regs[REG_EAX] = 0x402;  // family 4, model 0, stepping 2
        CPU_State.regs[REG_EBX] = 0;
        CPU_State.regs[REG_ECX] = 0;
        CPU_State.regs[REG_EDX] = 0;
        break;
    default: break;
    }
}

// ---- HLT and the halt core ----

void CPU_Halt(uint32_t length) {
    // HLT is privileged: outside CPL 0 it raises a general protection fault at the instruction's
    // own address instead of halting.
    if (CPU_State.cpl > 0) {
        CPU_State.eip -= length;
        CPU_RaiseException(13, 0);
        return;
    }
    // The resting place is the address after HLT. An interrupt moves CS:EIP away from it, which is
    // how CPU_HaltCore notices that the wait is over.
    CPU_State.hlt_cs = CPU_State.seg_value[SEG_CS];
    CPU_State.hlt_eip = CPU_State.eip;
    CPU_State.hlt_core = CPU_CoreFunction;
    CPU_SliceCycles = 0;
    CPU_CoreFunction = CPU_HaltCore;
}

int32_t CPU_HaltCore() {
    if (CPU_State.seg_value[SEG_CS] == CPU_State.hlt_cs && CPU_State.eip == CPU_State.hlt_eip) {
        CPU_SliceCycles = 0;
    } else {
        // Only the core pointer changes in this call; no instruction runs until the restored core
        // is called. After a reset hlt_core is null, hence the fallback.
        CPU_CoreFunction = CPU_State.hlt_core ? CPU_State.hlt_core : CPU_NormalCore;
    }
    return 0;
}

// ---- Single-step trap core ----

int32_t CPU_TrapCore() {
    const int32_t saved = CPU_SliceCycles;
    // A budget of one cycle makes the normal core stop after a single instruction; a repeated
    // string instruction gets through one element.
    CPU_SliceCycles = 1;
    // Cleared before the run, so that only this instruction can suppress the trap.
    TRAP_SkipFlag = false;
    const int32_t result = CPU_NormalCore();
    // The debug trap is an exception: no gate-privilege or IOPL test. After
    // the callback opcode the host handler runs first and works on the
    // caller's state, so no trap frame may be pushed over it.
    if (!TRAP_SkipFlag && result <= 0) CPU_EnterInterrupt(1, CPU_INT_EXCEPTION, 0);
    // The step costs the real slice one cycle, 100 becoming 99; the test keeps the lowest int32
    // value from overflowing.
    CPU_SliceCycles = saved > std::numeric_limits<int32_t>::min() ? saved - 1 : saved;
    // The trap handler just entered runs on the normal core, without being stepped itself.
    CPU_CoreFunction = CPU_NormalCore;
    return result;
}

// ---- Reset and configuration ----

void CPU_Reset() {
    for (uint32_t& r : CPU_State.regs) r = 0;
    for (int i = 0; i < 6; ++i) {
        CPU_State.seg_value[i] = 0;
        CPU_State.seg_base[i] = 0;
    }
    CPU_State.eip = 0;
    CPU_State.flags = 0;
    // Going through CPU_WriteFlags also sets string_step to 1, which clearing the flags field
    // alone would not do.
    CPU_WriteFlags(FLAG_IF, 0x47FD5);
    FLAGS_Deferred = DeferredFlags{};
    CPU_State.cpl = 0;
    // CPU_WriteControlReg returns early when CR0 already holds the value. All ones makes the
    // following write of 0 count as a change, so protected mode and paging are really switched
    // off.
    CPU_State.cr0 = 0xFFFFFFFFu;
    CPU_WriteControlReg(0, 0);
    CPU_State.code32 = 0;
    // The real-mode vector table: 256 entries of 4 bytes, so the last valid offset is 3FFh.
    CPU_State.idt_limit = 0x3FF;
    CPU_State.idt_base = 0;
    CPU_State.stack_mask = 0xFFFF;
    CPU_State.stack32 = 0;
    CPU_State.exception_number = 0;
    CPU_State.exception_error = 0;
    CPU_State.hlt_core = nullptr;
    CPU_Instruction = CpuCurrentInstruction{};
    CPU_NormalCoreInit();
    CPU_FullCoreInit();
    CPU_FarJump(false, 0, 0, 0);
}

namespace {

// A setting that is not a positive number falls back, naming the text given.
int32_t SettingOrDefault(const Section_prop* props, const char* key, int32_t fallback) {
    // Without a section the value counts as 0 and takes the fallback path like any other bad
    // setting.
    const int value = props ? props->GetInt(key) : 0;
    if (value > 0) return value;
    const char* text = props ? props->GetText(key) : "";
    if (text[0])
        LOG_Line("CPU:%s %s is not valid, using %d", key, text, fallback);
    else
        LOG_Line("CPU:%s %d is not valid, using %d", key, value, fallback);
    return fallback;
}

int32_t ClampCycles(double n) {
    if (!(n >= 1.0)) return 1;  // also NaN
    // The range is tested before the cast, because converting a double outside the int32 range is
    // undefined.
    if (n >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(n);
}

void CyclesChanged() {
    // Cycles still left were budgeted at the old rate, so both the tick's rest and the running
    // slice are dropped.
    CPU_TickCyclesLeft = 0;
    CPU_SliceCycles = 0;
    LOG_Line("CPU:%d cycles", CPU_CyclesPerTick);
    HOST_SetTitle(CPU_CyclesPerTick, -1);
}

}  // namespace

void CPU_CyclesUpKey() {
    const int32_t n = CPU_CyclesPerTick;
    const int32_t u = CPU_CyclesUp;
    int64_t next;
    // From 3000 cycles, a step of 500 gives 3500 and a step of 50 gives 4500. The sum is formed in
    // 64 bits so that it can't overflow before clamping.
    if (u >= 100) {
        next = static_cast<int64_t>(n) + u;
    } else {
        const double step = static_cast<double>(static_cast<float>(u)) / 100.0;
        const double v = static_cast<double>(n) * step + static_cast<double>(n);
        next = v >= 2147483647.0 ? std::numeric_limits<int32_t>::max() : static_cast<int64_t>(v);
    }
    // Truncation can swallow a small percentage: 5 cycles plus 10% is 5.5, cut to 5, and this
    // makes it 6 so the key always tries to move up.
    if (next == n) ++next;
    CPU_CyclesPerTick = ClampCycles(static_cast<double>(next));
    CyclesChanged();
}

void CPU_CyclesDownKey() {
    const int32_t n = CPU_CyclesPerTick;
    const int32_t d = CPU_CyclesDown;
    double next;
    if (d >= 100) {
        next = static_cast<double>(static_cast<int64_t>(n) - d);
    } else {
        // Dividing by 1 + d/100 reverses the percentage step up: at 50, 4500 goes back to 3000,
        // where subtracting half would give 2250.
        const double step = static_cast<double>(static_cast<float>(d)) / 100.0 + 1.0;
        next = static_cast<double>(static_cast<int64_t>(static_cast<double>(n) / step));
    }
    CPU_CyclesPerTick = ClampCycles(next);  // 0 and below become 1
    CyclesChanged();
}

void CPU_Init(Section* section) {
    CPU_Reset();
    KEYBOARD_RegisterHotkey(KBD_f11, KBD_MOD_CTRL, CPU_CyclesDownKey);
    KEYBOARD_RegisterHotkey(KBD_f12, KBD_MOD_CTRL, CPU_CyclesUpKey);
    CPU_SliceCycles = 0;

    Section_prop* props = static_cast<Section_prop*>(section);
    const char* core = props ? props->GetString("core") : "normal";

    // Set before the name is compared, so an unknown core name simply leaves the normal core in
    // place.
    CPU_CoreFunction = CPU_NormalCore;
    if (StrEqualNoCase(core, "full")) CPU_CoreFunction = CPU_FullCore;
    else if (!StrEqualNoCase(core, "normal")) LOG_Line("CPU:Unknown core type %s, switcing back to normal.", core);
    // A page fault's handler runs nested inside the faulting access, one
    // instruction at a time, on the full core whatever core is configured.
    PAGING_FaultStepCore = CPU_FullCore;

    CPU_CyclesPerTick = SettingOrDefault(props, "cycles", CPU_DEFAULT_CYCLES);
    CPU_CyclesUp = SettingOrDefault(props, "cycleup", CPU_DEFAULT_CYCLEUP);
    CPU_CyclesDown = SettingOrDefault(props, "cycledown", CPU_DEFAULT_CYCLEDOWN);
    CPU_TickCyclesLeft = 0;
    HOST_SetTitle(CPU_CyclesPerTick, -1);
}
