// Operand forms of the normal core: each template decodes one instruction
// form (ModRM, displacement, immediate) and applies the shared semantics of
// instructions.h. Included only by core_normal.cpp.
#pragma once
#include <cstdint>

#include "ea.h"
#include "instructions.h"
#include "io.h"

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
    const T src = RegGet<T>((rm >> 3) & 7);
    if (rm >= 0xC0) {
        const T v = ALU_Op<OP, T>(RegGet<T>(rm & 7), src);
        if constexpr (OP != ALU_CMP) RegSet<T>(rm & 7, v);
    } else {
        const uint32_t a = EA_Decode(d, rm);
        const T v = ALU_Op<OP, T>(MemGet<T>(a), src);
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

// Group 1 (80h-83h): IMM is the immediate's width (83h: a byte, sign-extended).
template <typename T, typename IMM> CPU_INLINE void Op_Grp1(CoreDecodeState& d) {
    const uint8_t rm = Fetchb(d);
    const uint32_t op = (rm >> 3) & 7;
    if (rm >= 0xC0) {
        const T imm = static_cast<T>(static_cast<typename Width<IMM>::Signed>(FetchImm<IMM>(d)));
        const T v = ALU_Dispatch<T>(op, RegGet<T>(rm & 7), imm);
        if (op != ALU_CMP) RegSet<T>(rm & 7, v);
    } else {
        const uint32_t a = EA_Decode(d, rm);
        const T imm = static_cast<T>(static_cast<typename Width<IMM>::Signed>(FetchImm<IMM>(d)));
        const T v = ALU_Dispatch<T>(op, MemGet<T>(a), imm);
        if (op != ALU_CMP) MemSet<T>(a, v);
    }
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
