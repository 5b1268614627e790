// Instruction bodies shared by the decoder cores, and the operand forms of
// the normal core: each Op_ template decodes one instruction form (ModRM,
// displacement, immediate) and applies the shared semantics of
// instructions.h; the full core decodes the same forms by table and calls
// the same semantics. The frame helpers (EIP, faults, near jumps) and the
// bodies of the stack, loop and system instructions below serve both cores,
// so that only the decoding differs between them.
#pragma once
#include <cstdint>

#include "ea.h"
#include "flags.h"
#include "fpu.h"
#include "instructions.h"
#include "io.h"
#include "protect.h"

// ---- The decode frame ----
CPU_INLINE uint32_t CurrentEip(const CoreDecodeState& d) { return CodeEip(d); }
CPU_INLINE uint32_t Length(const CoreDecodeState& d) { return CodeLength(d); }

// Writes EIP past the instruction and resolves the flags (before the
// operations that read EIP or FLAGS).
CPU_INLINE void SyncState(const CoreDecodeState& d) {
    CPU_State.eip = CurrentEip(d);
    FLAGS_Resolve();
}

// A fault raised by the decoder: EIP at the instruction's first prefix.
__attribute__((noinline)) inline void CORE_RaiseFault(uint32_t number) {
    CPU_State.eip = CPU_InstructionStart(CPU_Instruction) - CPU_Instruction.cs_base;
    FLAGS_Resolve();
    CPU_RaiseException(number, 0);
}

// A segment load left an exception pending.
__attribute__((noinline)) inline void CORE_DeliverSegmentFault() {
    CPU_State.eip = CPU_InstructionStart(CPU_Instruction) - CPU_Instruction.cs_base;
    FLAGS_Resolve();
    CPU_DeliverException();
}

// In a core's body: the decoder's fault, and a segment load that may fault;
// either restarts decoding at the handler.
#define FAULT(n)            \
    do {                    \
        CORE_RaiseFault(n); \
        goto restart;       \
    } while (0)
#define SEG_LOAD(seg, value)                                          \
    do {                                                              \
        if (CPU_SetSegGeneral(static_cast<SegIndex>(seg), (value))) { \
            CORE_DeliverSegmentFault();                               \
            goto restart;                                             \
        }                                                             \
    } while (0)

// Near transfer to a new EIP (16-bit operand: modulo 10000h).
CPU_INLINE void JumpTo(CoreDecodeState& d, uint32_t eip, bool op32) { CodeSetEip(d, op32 ? eip : (eip & 0xFFFF)); }
CPU_INLINE void JumpRel(CoreDecodeState& d, uint32_t disp, bool op32) {
    if (op32) {
        d.ip += static_cast<uintptr_t>(static_cast<intptr_t>(static_cast<int32_t>(disp)));
        CodeCheckWindow(d);
    } else {
        // 16-bit: the new IP wraps inside the segment; a target inside the
        // window part no wrap can reach stays as it is.
        d.ip += static_cast<uintptr_t>(static_cast<intptr_t>(static_cast<int32_t>(disp)));
        if (__builtin_expect(d.ip >= d.jump_end || d.ip < d.jump_begin, 0)) {
            if (d.ip - d.eip_bias > 0xFFFF) d.ip = d.eip_bias + (CodeEip(d) & 0xFFFF);
            CodeCheckWindow(d);
        }
    }
}

// ---- Stack by operand width ----
template <typename T> CPU_INLINE void Push(T v) {
    if constexpr (sizeof(T) == 2) CPU_PushWord(v);
    else CPU_PushDword(v);
}
template <typename T> CPU_INLINE T Pop() {
    if constexpr (sizeof(T) == 2) return CPU_PopWord();
    else return CPU_PopDword();
}

// ---- Arithmetic and logic ----
// E op= G
template <int OP, typename T> CPU_INLINE void Op_EG(CoreDecodeState& d) {
    const uint8_t rm = Fetchb(d);
    if (rm >= 0xC0) {
        const T v = ALU_Op<OP, T>(RegGet<T>(rm & 7), RegGet<T>((rm >> 3) & 7));
        if constexpr (OP != ALU_CMP) RegSet<T>(rm & 7, v);
    } else {
        const uint32_t a = EA_Decode(d, rm);
        const T v = ALU_Op<OP, T>(MemGet<T>(a), RegGet<T>((rm >> 3) & 7));
        if constexpr (OP != ALU_CMP) MemSet<T>(a, v);
    }
}
// G op= E
template <int OP, typename T> CPU_INLINE void Op_GE(CoreDecodeState& d) {
    const uint8_t rm = Fetchb(d);
    const uint32_t reg = (rm >> 3) & 7;
    const T src = rm >= 0xC0 ? RegGet<T>(rm & 7) : MemGet<T>(EA_Decode(d, rm));
    const T v = ALU_Op<OP, T>(RegGet<T>(reg), src);
    if constexpr (OP != ALU_CMP) RegSet<T>(reg, v);
}
// AL/AX/EAX op= immediate
template <int OP, typename T> CPU_INLINE void Op_AI(CoreDecodeState& d) {
    const T imm = FetchImm<T>(d);
    const T v = ALU_Op<OP, T>(RegGet<T>(0), imm);
    if constexpr (OP != ALU_CMP) RegSet<T>(0, v);
}

// TEST E, G
template <typename T> CPU_INLINE void Op_TestEG(CoreDecodeState& d) {
    const uint8_t rm = Fetchb(d);
    const T src = RegGet<T>((rm >> 3) & 7);
    const T v = rm >= 0xC0 ? RegGet<T>(rm & 7) : MemGet<T>(EA_Decode(d, rm));
    ALU_Test<T>(v, src);
}

// XCHG E, G: with memory the register takes the memory value first.
template <typename T> CPU_INLINE void Op_XchgEG(CoreDecodeState& d) {
    const uint8_t rm = Fetchb(d);
    const uint32_t reg = (rm >> 3) & 7;
    const T old = RegGet<T>(reg);
    if (rm >= 0xC0) {
        RegSet<T>(reg, RegGet<T>(rm & 7));
        RegSet<T>(rm & 7, old);
    } else {
        const uint32_t a = EA_Decode(d, rm);
        RegSet<T>(reg, MemGet<T>(a));
        MemSet<T>(a, old);
    }
}

// MOV E, G / MOV G, E
template <typename T> CPU_INLINE void Op_MovEG(CoreDecodeState& d) {
    const uint8_t rm = Fetchb(d);
    const T v = RegGet<T>((rm >> 3) & 7);
    if (rm >= 0xC0) RegSet<T>(rm & 7, v);
    else MemSet<T>(EA_Decode(d, rm), v);
}
template <typename T> CPU_INLINE void Op_MovGE(CoreDecodeState& d) {
    const uint8_t rm = Fetchb(d);
    const T v = rm >= 0xC0 ? RegGet<T>(rm & 7) : MemGet<T>(EA_Decode(d, rm));
    RegSet<T>((rm >> 3) & 7, v);
}
// MOV E, immediate (C6h/C7h). false: a reg field other than 0 (exception 6).
template <typename T> CPU_INLINE bool Op_MovEI(CoreDecodeState& d) {
    const uint8_t rm = Fetchb(d);
    if (rm & 0x38) return false;
    if (rm >= 0xC0) {
        RegSet<T>(rm & 7, FetchImm<T>(d));
    } else {
        const uint32_t a = EA_Decode(d, rm);
        MemSet<T>(a, FetchImm<T>(d));
    }
    return true;
}

// Group 2 shifts. COUNT: 0 an immediate byte, 1 the constant 1, 2 CL.
template <typename T, int COUNT> CPU_INLINE void Op_Grp2(CoreDecodeState& d) {
    const uint8_t rm = Fetchb(d);
    const uint32_t op = (rm >> 3) & 7;
    if (rm >= 0xC0) {
        uint32_t count = COUNT == 0 ? Fetchb(d) : COUNT == 1 ? 1 : reg_cl();
        count &= 0x1F;
        if (count) RegSet<T>(rm & 7, ALU_Shift<T>(op, RegGet<T>(rm & 7), count));
    } else {
        const uint32_t a = EA_Decode(d, rm);
        uint32_t count = COUNT == 0 ? Fetchb(d) : COUNT == 1 ? 1 : reg_cl();
        count &= 0x1F;
        if (count) MemSet<T>(a, ALU_Shift<T>(op, MemGet<T>(a), count));
    }
}

// SHLD / SHRD E, G by an immediate byte (IMM) or CL.
template <typename T, bool LEFT, bool IMM> CPU_INLINE void Op_DoubleShift(CoreDecodeState& d) {
    const uint8_t rm = Fetchb(d);
    const T src = RegGet<T>((rm >> 3) & 7);
    if (rm >= 0xC0) {
        const uint32_t count = (IMM ? Fetchb(d) : reg_cl()) & 0x1F;
        const T v = RegGet<T>(rm & 7);
        if (count) RegSet<T>(rm & 7, LEFT ? ALU_Shld<T>(v, src, count) : ALU_Shrd<T>(v, src, count));
    } else {
        const uint32_t a = EA_Decode(d, rm);
        const uint32_t count = (IMM ? Fetchb(d) : reg_cl()) & 0x1F;
        if (count) {
            const T v = MemGet<T>(a);
            MemSet<T>(a, LEFT ? ALU_Shld<T>(v, src, count) : ALU_Shrd<T>(v, src, count));
        }
    }
}

// Group 3 (F6h/F7h). false: a division fault (exception 0).
template <typename T> CPU_INLINE bool Op_Grp3(CoreDecodeState& d) {
    const uint8_t rm = Fetchb(d);
    const uint32_t op = (rm >> 3) & 7;
    uint32_t a = 0;
    const bool reg = rm >= 0xC0;
    if (!reg) a = EA_Decode(d, rm);
    if (op <= 1) {
        const T imm = FetchImm<T>(d);
        ALU_Test<T>(reg ? RegGet<T>(rm & 7) : MemGet<T>(a), imm);
        return true;
    }
    const T v = reg ? RegGet<T>(rm & 7) : MemGet<T>(a);
    switch (op) {
    case 2:
        if (reg) RegSet<T>(rm & 7, static_cast<T>(~v));
        else MemSet<T>(a, static_cast<T>(~v));
        return true;
    case 3: {
        const T r = ALU_Neg<T>(v);
        if (reg) RegSet<T>(rm & 7, r);
        else MemSet<T>(a, r);
        return true;
    }
    case 4: ALU_Mul<T>(v); return true;
    case 5: ALU_Imul1<T>(v); return true;
    case 6: return ALU_Div<T>(v);
    default: return ALU_Idiv<T>(v);
    }
}

// IMUL G, E, immediate (IMM: the immediate's width, sign-extended) and IMUL G, E.
template <typename T, typename IMM> CPU_INLINE void Op_Imul3(CoreDecodeState& d) {
    const uint8_t rm = Fetchb(d);
    const T src = rm >= 0xC0 ? RegGet<T>(rm & 7) : MemGet<T>(EA_Decode(d, rm));
    const T imm = static_cast<T>(static_cast<typename Width<IMM>::Signed>(FetchImm<IMM>(d)));
    RegSet<T>((rm >> 3) & 7, ALU_Imul2<T>(src, imm));
}
template <typename T> CPU_INLINE void Op_Imul2(CoreDecodeState& d) {
    const uint8_t rm = Fetchb(d);
    const uint32_t reg = (rm >> 3) & 7;
    const T src = rm >= 0xC0 ? RegGet<T>(rm & 7) : MemGet<T>(EA_Decode(d, rm));
    RegSet<T>(reg, ALU_Imul2<T>(RegGet<T>(reg), src));
}

// MOVZX / MOVSX G, E (S: the source width).
template <typename T, typename S, bool SIGNED> CPU_INLINE void Op_MovExtend(CoreDecodeState& d) {
    const uint8_t rm = Fetchb(d);
    const S v = rm >= 0xC0 ? RegGet<S>(rm & 7) : MemGet<S>(EA_Decode(d, rm));
    if constexpr (SIGNED) RegSet<T>((rm >> 3) & 7, static_cast<T>(static_cast<typename Width<S>::Signed>(v)));
    else RegSet<T>((rm >> 3) & 7, static_cast<T>(v));
}

// BT/BTS/BTR/BTC E, G: a memory operand is addressed by the signed bit offset.
template <typename T> CPU_INLINE void Op_BitEG(CoreDecodeState& d, uint32_t op) {
    const uint8_t rm = Fetchb(d);
    const T bit = RegGet<T>((rm >> 3) & 7);
    if (rm >= 0xC0) {
        const T v = RegGet<T>(rm & 7);
        const T r = ALU_BitOp<T>(op, v, bit);
        if (op) RegSet<T>(rm & 7, r);
    } else {
        uint32_t a = EA_Decode(d, rm);
        using S = typename Width<T>::Signed;
        constexpr uint32_t shift = sizeof(T) == 2 ? 4 : 5;
        const int32_t words = static_cast<int32_t>(static_cast<S>(bit)) >> shift;
        a += static_cast<uint32_t>(words) * sizeof(T);
        const T v = MemGet<T>(a);
        const T r = ALU_BitOp<T>(op, v, bit);
        if (op) MemSet<T>(a, r);
    }
}

// BSF / BSR G, E
template <typename T> CPU_INLINE void Op_BitScan(CoreDecodeState& d, bool reverse) {
    const uint8_t rm = Fetchb(d);
    const T src = rm >= 0xC0 ? RegGet<T>(rm & 7) : MemGet<T>(EA_Decode(d, rm));
    T index = 0;
    if (ALU_BitScan<T>(reverse, src, index)) RegSet<T>((rm >> 3) & 7, index);
}

// INC / DEC of a general register (40h-4Fh).
template <typename T> CPU_INLINE void Op_IncReg(uint32_t n) { RegSet<T>(n, ALU_Inc<T>(RegGet<T>(n))); }
template <typename T> CPU_INLINE void Op_DecReg(uint32_t n) { RegSet<T>(n, ALU_Dec<T>(RegGet<T>(n))); }

// ---- Port I/O by width ----
template <typename T> CPU_INLINE T PortRead(uint32_t port) {
    if constexpr (sizeof(T) == 1) return IO_ReadB(port);
    else if constexpr (sizeof(T) == 2) return IO_ReadW(port);
    else return IO_ReadD(port);
}
template <typename T> CPU_INLINE void PortWrite(uint32_t port, T v) {
    if constexpr (sizeof(T) == 1) IO_WriteB(port, v);
    else if constexpr (sizeof(T) == 2) IO_WriteW(port, v);
    else IO_WriteD(port, v);
}

// ---- Stack and control instructions ----

// POPF masks by operand size and privilege.
CPU_INLINE uint32_t PopfMask(bool op32) {
    if (op32) return CPU_State.cpl == 0 ? 0x47FD5u : 0x40FD5u;
    return CPU_State.cpl == 0 ? 0x7FD5u : 0x0FD5u;
}

// POPF / POPFD after the virtual-8086 check: the deferred flags are
// discarded and the popped value written through the mask.
template <typename T> inline void Op_Popf() {
    FLAGS_Deferred.type = FT_NONE;
    const uint32_t v = Pop<T>();
    CPU_WriteFlags(v, PopfMask(sizeof(T) == 4));
}
CPU_INLINE bool PopfFaults() {
    return (CPU_State.flags & FLAG_VM) && (CPU_State.flags & FLAG_IOPL) != FLAG_IOPL;
}

// PUSHA pushes the SP from before the first push; POPA skips the saved SP.
template <typename T> inline void Op_Pusha() {
    const uint32_t sp = CPU_State.regs[REG_ESP];
    for (uint32_t n = 0; n < 8; ++n) Push<T>(static_cast<T>(n == REG_ESP ? sp : CPU_State.regs[n]));
}
template <typename T> inline void Op_Popa() {
    for (int n = 7; n >= 0; --n) {
        const T v = Pop<T>();
        if (n != REG_ESP) RegSet<T>(static_cast<uint32_t>(n), v);
    }
}

// POP ES/SS/DS/FS/GS; false: the load failed, the stack slot is given back
// and the exception is pending. A successful POP SS lets the next
// instruction run before any interrupt (one cycle more in the slice).
template <typename T> inline bool Op_PopSegment(uint32_t seg) {
    const uint32_t value = Pop<T>();
    if (CPU_SetSegGeneral(static_cast<SegIndex>(seg), value & 0xFFFF)) {
        CPU_State.regs[REG_ESP] -= sizeof(T);
        return false;
    }
    if (seg == SEG_SS) CPU_SliceCycles += 1;
    return true;
}

// ENTER imm16, imm8: on SP and BP with a 16-bit stack, ESP and EBP with a
// 32-bit one; T is the operand size. The frame pointer is the stack pointer
// after the push of (E)BP, under EBP's upper half on a 16-bit stack: the
// dword form pushes it last (level above 0) and loads it into EBP, the word
// form pushes and loads its low half.
template <typename T> inline void Op_Enter(uint32_t bytes, uint32_t level) {
    level &= 0x1F;
    const uint32_t ss = CPU_State.seg_base[SEG_SS];
    const uint32_t mask = CPU_State.stack32 ? 0xFFFFFFFFu : 0xFFFFu;
    constexpr uint32_t w = sizeof(T);
    uint32_t& esp = CPU_State.regs[REG_ESP];
    uint32_t& ebp = CPU_State.regs[REG_EBP];
    uint32_t sp = esp & mask;
    uint32_t bp = ebp & mask;
    sp = (sp - w) & mask;
    MemSet<T>(ss + sp, static_cast<T>(ebp));
    const uint32_t frame = (ebp & ~mask) | sp;
    if (level > 0) {
        for (uint32_t i = 1; i < level; ++i) {
            bp = (bp - w) & mask;
            sp = (sp - w) & mask;
            MemSet<T>(ss + sp, MemGet<T>(ss + bp));
        }
        sp = (sp - w) & mask;
        MemSet<T>(ss + sp, static_cast<T>(frame));
    }
    sp = (sp - bytes) & mask;
    esp = (esp & ~mask) | sp;
    if constexpr (sizeof(T) == 2) CPU_SetWord(REG_EBP, frame);
    else ebp = frame;
}

template <typename T> inline void Op_Leave() {
    const uint32_t mask = CPU_State.stack_mask;
    CPU_State.regs[REG_ESP] = (CPU_State.regs[REG_ESP] & ~mask) | (CPU_State.regs[REG_EBP] & mask);
    RegSet<T>(REG_EBP, Pop<T>());
}

// RET imm16: the immediate is added to ESP within the stack mask.
template <typename T> inline uint32_t Op_RetImm(uint32_t bytes) {
    const uint32_t eip = Pop<T>();
    const uint32_t mask = CPU_State.stack_mask;
    const uint32_t esp = CPU_State.regs[REG_ESP];
    CPU_State.regs[REG_ESP] = (esp & ~mask) | ((esp + bytes) & mask);
    return eip;
}

// LOOP (E2h), LOOPE (E1h), LOOPNE (E0h), JCXZ (E3h) on CX or ECX by the
// address size: true when the jump is taken.
CPU_INLINE bool Op_LoopTaken(uint32_t opcode, bool a32) {
    uint32_t& ecx = CPU_State.regs[REG_ECX];
    if (opcode == 0xE3) return a32 ? ecx == 0 : (ecx & 0xFFFF) == 0;
    uint32_t count;
    if (a32) {
        count = --ecx;
    } else {
        count = (ecx - 1) & 0xFFFF;
        ecx = (ecx & 0xFFFF0000u) | count;
    }
    bool taken = count != 0;
    if (opcode == 0xE1) taken = taken && get_ZF();
    else if (opcode == 0xE0) taken = taken && !get_ZF();
    return taken;
}

// BOUND: true when the signed index lies outside [lower, upper].
template <typename T> CPU_INLINE bool Op_OutOfBounds(T index, T lower, T upper) {
    using S = typename Width<T>::Signed;
    return static_cast<S>(index) < static_cast<S>(lower) || static_cast<S>(index) > static_cast<S>(upper);
}

// XLAT: AL = byte at (override or DS base) + BX + AL (16-bit addressing
// wraps the sum at 16 bits).
CPU_INLINE void Op_Xlat(uint32_t base, bool a32) {
    if (a32) set_al(MEM_LoadByte(base + reg_ebx() + reg_al()));
    else set_al(MEM_LoadByte(base + ((reg_bx() + reg_al()) & 0xFFFF)));
}

// ---- System instructions (ModRM and address already decoded) ----

// ARPL r/m16, r16: the destination word is always written back.
inline void Op_Arpl(uint8_t rm, uint32_t a) {
    FLAGS_Resolve();
    const uint32_t src = CPU_GetWord((rm >> 3) & 7);
    if (rm >= 0xC0) {
        uint32_t dest = CPU_GetWord(rm & 7);
        CPU_AdjustRpl(dest, src);
        CPU_SetWord(rm & 7, dest);
    } else {
        uint32_t dest = MEM_LoadWord(a);
        CPU_AdjustRpl(dest, src);
        MEM_StoreWord(a, static_cast<uint16_t>(dest));
    }
}

// 0F 00h /0-/5: SLDT, STR, LLDT, LTR, VERR, VERW (reg fields 6 and 7 are
// invalid and never reach here).
inline void Op_Group6(uint8_t rm, uint32_t a) {
    const uint32_t op = (rm >> 3) & 7;
    if (op <= 1) {
        const uint32_t v = op == 0 ? CPU_StoreLdtr() : CPU_StoreTr();
        if (rm >= 0xC0) CPU_SetWord(rm & 7, v);
        else MEM_StoreWord(a, static_cast<uint16_t>(v));
        return;
    }
    FLAGS_Resolve();
    const uint32_t sel = rm >= 0xC0 ? CPU_GetWord(rm & 7) : MEM_LoadWord(a);
    switch (op) {
    case 2: CPU_LoadLdtr(sel); break;
    case 3: CPU_LoadTr(sel); break;
    case 4: CPU_VerifyRead(sel); break;
    default: CPU_VerifyWrite(sel); break;
    }
}

// What a system instruction leaves to the core.
enum SystemResult : uint32_t {
    SYS_DONE,           // nothing more
    SYS_MAPPING,        // the code window must go (CR0 or a page translation may have changed)
    SYS_CR0_CHANGED,    // LMSW changed CR0 (the normal core ends its slice)
};

// 0F 01h: SGDT, SIDT, LGDT, LIDT, SMSW, LMSW, INVLPG.
inline SystemResult Op_Group7(uint8_t rm, uint32_t a, bool op32) {
    const uint32_t op = (rm >> 3) & 7;
    if (rm >= 0xC0) {
        if (op == 4) {
            const uint32_t msw = CPU_StoreMsw();
            if (op32) CPU_State.regs[rm & 7] = msw;
            else CPU_SetWord(rm & 7, msw);
        } else if (op == 6) {
            return CPU_LoadMsw(CPU_GetWord(rm & 7)) ? SYS_MAPPING : SYS_CR0_CHANGED;
        }
        return SYS_DONE;
    }
    switch (op) {
    case 0:
    case 1: {
        uint32_t limit, base;
        if (op == 0) CPU_StoreGdtr(limit, base);
        else CPU_StoreIdtr(limit, base);
        MEM_StoreWord(a, static_cast<uint16_t>(limit));
        MEM_StoreDword(a + 2, base);
        return SYS_DONE;
    }
    case 2:
    case 3: {
        const uint32_t limit = MEM_LoadWord(a);
        uint32_t base = MEM_LoadDword(a + 2);
        if (!op32) base &= 0xFFFFFF;
        if (op == 2) CPU_LoadGdtr(limit, base);
        else CPU_LoadIdtr(limit, base);
        return SYS_DONE;
    }
    case 4: MEM_StoreWord(a, static_cast<uint16_t>(CPU_StoreMsw())); return SYS_DONE;
    case 6: return CPU_LoadMsw(MEM_LoadWord(a)) ? SYS_MAPPING : SYS_CR0_CHANGED;
    case 7: PAGING_InvalidatePage(a); return SYS_MAPPING;
    default: return SYS_DONE;
    }
}

// LAR / LSL: the destination's current value goes in and the result comes
// back (16 or 32 bits).
inline void Op_AccessOrLimit(bool lar, uint32_t selector, uint32_t reg, bool op32) {
    uint32_t value = op32 ? CPU_State.regs[reg] : CPU_GetWord(reg);
    if (lar) CPU_LoadAccessRights(selector, value);
    else CPU_LoadSegLimit(selector, value);
    if (op32) CPU_State.regs[reg] = value;
    else CPU_SetWord(reg, value);
}

// The FPU escapes D8h-DFh by the escape number.
inline void Op_FpuEscape(uint32_t esc, uint8_t rm, uint32_t a) {
    static void (*const kReg[8])(uint8_t) = {FPU_Esc0Reg, FPU_Esc1Reg, FPU_Esc2Reg, FPU_Esc3Reg,
                                             FPU_Esc4Reg, FPU_Esc5Reg, FPU_Esc6Reg, FPU_Esc7Reg};
    static void (*const kMem[8])(uint8_t, uint32_t) = {FPU_Esc0Mem, FPU_Esc1Mem, FPU_Esc2Mem, FPU_Esc3Mem,
                                                       FPU_Esc4Mem, FPU_Esc5Mem, FPU_Esc6Mem, FPU_Esc7Mem};
    if (rm >= 0xC0) kReg[esc & 7](rm);
    else kMem[esc & 7](rm, a);
}
