// Protected-mode machinery of the CPU: descriptor lookup, segment loading,
// the system-register instructions, interrupt and exception entry, IRET,
// far JMP/CALL/RETF and hardware task switches. Real mode and virtual-8086
// mode go through the same operations (segment base = selector * 16, the
// interrupt vector table at idt_base, the 8086 frames).
//
// Contract with the decoder cores:
// - Before a far transfer, IRET, a software interrupt or a task switch the
//   core writes EIP past the instruction and resolves the deferred flags; it
//   passes the instruction's length (prefixes included) so that a fault can
//   move EIP back to the instruction's first byte. Afterwards the core
//   restarts (code32 may have changed).
// - CPU_SetSegGeneral returning true means an exception is pending: the core
//   backs EIP up to the instruction and calls CPU_DeliverException().
// - The other operations enter the exception a protection check raises
//   themselves (#TS, #NP, #SS, #GP with the processor's error codes, a
//   double fault when an exception cannot be entered), with nothing of the
//   instruction done and EIP at the instruction. Only a shutdown (a fault
//   entering a double fault) and a switch to a 286 task end the emulation
//   through SYSTEM_Fatal.
#pragma once
#include <cstdint>

#include "cpu.h"

// ---------------------------------------------------------------------------
// Descriptors
// ---------------------------------------------------------------------------

// 5-bit descriptor types (system type plus the S bit).
enum : uint32_t {
    DESC_286_TSS_AVAIL = 1,
    DESC_LDT = 2,
    DESC_286_TSS_BUSY = 3,
    DESC_286_CALL_GATE = 4,
    DESC_TASK_GATE = 5,
    DESC_286_INT_GATE = 6,
    DESC_286_TRAP_GATE = 7,
    DESC_386_TSS_AVAIL = 9,
    DESC_386_TSS_BUSY = 11,
    DESC_386_CALL_GATE = 12,
    DESC_386_INT_GATE = 14,
    DESC_386_TRAP_GATE = 15,
    DESC_DATA_FIRST = 16,      // 16-23 data (bit 1 writable)
    DESC_CODE_FIRST = 24,      // 24-27 non-conforming code
    DESC_CONFORMING_FIRST = 28 // 28-31 conforming code (bit 1 readable)
};

// One descriptor as two little-endian dwords read from guest memory.
struct Descriptor {
    uint32_t lo = 0; // bytes 0-3
    uint32_t hi = 0; // bytes 4-7

    uint32_t Base() const { return (lo >> 16) | ((hi & 0xFFu) << 16) | (hi & 0xFF000000u); }
    uint32_t Limit() const {
        uint32_t limit = (lo & 0xFFFFu) | (hi & 0xF0000u);
        return (hi & 0x800000u) ? (limit << 12) | 0xFFFu : limit;
    }
    uint32_t Type() const { return (hi >> 8) & 0x1Fu; }
    uint32_t Dpl() const { return (hi >> 13) & 3u; }
    bool Present() const { return (hi & 0x8000u) != 0; }
    bool Big() const { return (hi & 0x400000u) != 0; } // D/B bit
    // Gates: target selector, offset, parameter count (call gates: byte 4).
    uint32_t GateSelector() const { return lo >> 16; }
    uint32_t GateOffset() const { return (hi & 0xFFFF0000u) | (lo & 0xFFFFu); }
    uint32_t GateParamCount() const { return hi & 0x1Fu; }
};

// Reads the descriptor of a selector from the GDT or (bit 2 set) the LDT.
// The whole 8-byte entry must lie inside the table; otherwise the result is
// false and the descriptor is all zeros (a not-present descriptor of type 0).
// Never raises an exception by itself.
bool CPU_LookupDescriptor(uint32_t selector, Descriptor& desc);

// ---------------------------------------------------------------------------
// Segment loading and system-register instructions
// ---------------------------------------------------------------------------

// Loads a segment register (MOV/POP/LDS-style loads; far transfers use it for
// SS and the data segments). true = an exception is pending (#NP, #SS or #GP
// recorded with CPU_StoreException); the register is then unchanged.
bool CPU_SetSegGeneral(SegIndex seg, uint32_t selector);

void CPU_LoadGdtr(uint32_t limit, uint32_t base);
void CPU_LoadIdtr(uint32_t limit, uint32_t base);
void CPU_StoreGdtr(uint32_t& limit, uint32_t& base);
void CPU_StoreIdtr(uint32_t& limit, uint32_t& base);
void CPU_LoadLdtr(uint32_t selector);  // LLDT
uint32_t CPU_StoreLdtr();              // SLDT
void CPU_LoadTr(uint32_t selector);    // LTR (marks an available TSS busy)
uint32_t CPU_StoreTr();                // STR

// MOV CRn, reg: true when CR0 was written with its current value (nothing
// changed); false otherwise. MOV reg, CRn.
bool CPU_WriteControlReg(uint32_t reg, uint32_t value);
uint32_t CPU_ReadControlReg(uint32_t reg);
// SMSW (the whole of cr0; the caller stores the width it needs) and LMSW
// (result as CPU_WriteControlReg: false = CR0 changed).
uint32_t CPU_StoreMsw();
bool CPU_LoadMsw(uint32_t value);

// ARPL, LAR, LSL, VERR, VERW report through ZF in flags, which they set or
// clear directly; the cores resolve the deferred flags before calling them.
// LAR and LSL receive the destination's current value and leave it unchanged
// when ZF ends up clear.
void CPU_AdjustRpl(uint32_t& dest, uint32_t src);
void CPU_LoadAccessRights(uint32_t selector, uint32_t& value);
void CPU_LoadSegLimit(uint32_t selector, uint32_t& value);
void CPU_VerifyRead(uint32_t selector);
void CPU_VerifyWrite(uint32_t selector);

// ---------------------------------------------------------------------------
// Interrupts, exceptions, far transfers, task switches
// ---------------------------------------------------------------------------

// Interrupt type bits of CPU_EnterInterrupt.
//   hardware interrupt ............ 0
//   INT n (CDh) ................... CPU_INT_SOFTWARE
//   INT 3 (CCh), taken INTO (CEh) . CPU_INT_SOFTWARE | CPU_INT_NO_IOPL
//   exception 0-7 ................. CPU_INT_EXCEPTION
//   exception 8 and above ......... CPU_INT_EXCEPTION | CPU_INT_ERROR_CODE
// Software interrupts are checked against the gate's DPL. In virtual-8086
// mode INT n additionally needs IOPL 3; INT 3 and INTO do not. The
// single-step trap is an exception (number 1, CPU_INT_EXCEPTION, length 0).
enum : uint32_t {
    CPU_INT_SOFTWARE = 1,
    CPU_INT_EXCEPTION = 2,
    CPU_INT_ERROR_CODE = 4,
    CPU_INT_NO_IOPL = 8,
};

// Kinds of CPU_TaskSwitch.
enum : uint32_t { TSWITCH_JMP = 0, TSWITCH_CALL_INT = 1, TSWITCH_IRET = 2 };

// Records a pending exception in exception_number/exception_error.
void CPU_StoreException(uint32_t number, uint32_t error);
// Enters the recorded exception (with an error code for 8 and above).
void CPU_DeliverException();
// Records and enters an exception at once.
void CPU_RaiseException(uint32_t number, uint32_t error);

// Interrupt and exception entry; length backs EIP up when the entry faults.
void CPU_EnterInterrupt(uint32_t vector, uint32_t type, uint32_t length);
// IRET / IRETD.
void CPU_InterruptReturn(bool use32, uint32_t length);
// Far JMP and far CALL (the core sets EIP past the instruction first).
void CPU_FarJump(bool use32, uint32_t selector, uint32_t offset, uint32_t length);
void CPU_FarCall(bool use32, uint32_t selector, uint32_t offset, uint32_t length);
// RETF / RETF imm16 (bytes = imm16, or 0).
void CPU_FarReturn(bool use32, uint32_t bytes, uint32_t length);
// Hardware task switch; kind is TSWITCH_*. False: a check of the TSSs
// failed before anything changed and the fault is pending (the caller backs
// EIP up and calls CPU_DeliverException()); true: the new task runs.
bool CPU_TaskSwitch(uint32_t selector, uint32_t kind);
