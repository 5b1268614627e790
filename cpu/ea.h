// Decode state of the cores and effective-address decoding of ModRM memory
// forms (16- and 32-bit, with the default segment or an override). The
// decode state lives on the core's stack, so a core run nested inside a
// memory access of another (a page fault's handler) has its own.
#pragma once
#include <cstdint>

#include "cpu.h"
#include "instructions.h"
#include "memory.h"

constexpr uint32_t PREFIX_SEG = 1;     // a segment-override prefix was seen
constexpr uint32_t PREFIX_ADDR32 = 2;  // 32-bit addressing
constexpr uint32_t PREFIX_REP = 4;     // a repeat prefix was seen

// Code is fetched through a window: the host memory of the linear page code
// was last fetched from, when the translation cache gives direct reads for
// it. ip is the host address of the next code byte inside the window
// [begin, end = begin + 4096); without a window end is 0, begin lies far
// from every address and ip holds the linear address itself (below 4 GB
// after every jump, so that no fetch can take it for a host address).
// Either way the linear address of the next byte is ip - bias, modulo 4 GB.
// The start of the running instruction is kept in the same form in
// CPU_Instruction (start_ip, with the window's bias).
static_assert(sizeof(uintptr_t) == 8, "the code window needs 64-bit host addresses");
constexpr uintptr_t CODE_NO_WINDOW_BEGIN = uintptr_t{1} << 63;

struct CoreDecodeState {
    uintptr_t ip;
    uintptr_t end;
    uintptr_t begin;
    // The part of the window a 16-bit near jump can land in without its IP
    // wrapping (the window inside CS base to CS base + FFFFh), [jump_begin,
    // jump_end); empty when there is none.
    uintptr_t jump_begin;
    uintptr_t jump_end;
    uintptr_t bias;
    uintptr_t eip_bias;          // bias + CS base: EIP of the next byte = ip - eip_bias
    uint32_t opcode_index;       // 0 or 200h (32-bit operand), + 100h after 0Fh
    uint32_t prefixes;           // PREFIX_* bits
    uint32_t default_index;      // 0, or 200h while code32
    uint32_t default_prefixes;   // 0, or PREFIX_ADDR32 while code32
    uint32_t override_base;      // base of the last segment-override prefix
    uint32_t repeat_zero;        // 0 after F2h, 1 after F3h
    uint32_t cs_base;            // CS base while the slice runs
};

// Entering a core (and restarting it after a far transfer): the running
// instruction's CS for the page faults raised inside it.
CPU_INLINE void CORE_EnterSegment(uint32_t cs_base) {
    CPU_Instruction.active = true;
    CPU_Instruction.cs = CPU_State.seg_value[SEG_CS];
    CPU_Instruction.cs_base = cs_base;
}

// Leaving a core: no instruction runs any more. After an instruction whose
// page fault's handler went on elsewhere, the state the handler returned
// with comes back (and no callback number is reported).
CPU_INLINE int32_t CORE_Leave(int32_t result) {
    CPU_Instruction.active = false;
    if (__builtin_expect(PAGING_State.abandoned, 0) && PAGING_ResumeAbandoned()) return 0;
    return result;
}

// ---- Code window ----
// The core drops the window (CodeWindowReset) wherever the mapping of linear
// pages may change: on entry, after control transfers that restart decoding,
// and after port I/O, control-register writes and INVLPG.

CPU_INLINE uint32_t CodeNext(const CoreDecodeState& d) { return static_cast<uint32_t>(d.ip - d.bias); }

// A new window (bias and end, or 0 and 0 for none); the running
// instruction's start moves along.
CPU_INLINE void CodeWindowSet(CoreDecodeState& d, uintptr_t bias, uintptr_t end) {
    CPU_Instruction.start_ip = bias + CPU_InstructionStart(CPU_Instruction);
    CPU_Instruction.bias = bias;
    d.ip = bias + CodeNext(d);
    d.bias = bias;
    d.eip_bias = bias + d.cs_base;
    d.end = end;
    d.begin = end ? end - 0x1000 : CODE_NO_WINDOW_BEGIN;
    // The IPs the window holds, [low, low + 4096), inside IPs 0-FFFFh.
    d.jump_begin = 1;
    d.jump_end = 0;
    if (end == 0) return;
    const int64_t low = static_cast<int64_t>(d.begin - d.eip_bias);
    const int64_t from = low < 0 ? 0 : low;
    const int64_t to = low + 0x1000 < 0x10000 ? low + 0x1000 : 0x10000;
    if (from < to) {
        d.jump_begin = d.eip_bias + static_cast<uintptr_t>(from);
        d.jump_end = d.eip_bias + static_cast<uintptr_t>(to);
    }
}
CPU_INLINE void CodeWindowReset(CoreDecodeState& d) { CodeWindowSet(d, 0, 0); }

// The next code byte at a linear address: inside the window it stays a host
// address, elsewhere the window goes.
CPU_INLINE void CodeCheckWindow(CoreDecodeState& d) {
    if (__builtin_expect(d.ip - d.begin >= 0x1000, 0)) CodeWindowReset(d);
}
CPU_INLINE void CodeSetNext(CoreDecodeState& d, uint32_t linear) {
    d.ip = d.bias + linear;
    CodeCheckWindow(d);
}
// The next code byte at an EIP in CS.
CPU_INLINE void CodeSetEip(CoreDecodeState& d, uint32_t eip) {
    d.ip = d.eip_bias + eip;
    CodeCheckWindow(d);
}
CPU_INLINE uint32_t CodeEip(const CoreDecodeState& d) { return static_cast<uint32_t>(d.ip - d.eip_bias); }

// Starts decoding at EIP in the code segment at cs_base without a window
// (core entry and restart; no instruction is running).
CPU_INLINE void CodeStart(CoreDecodeState& d, uint32_t cs_base, uint32_t eip) {
    d.cs_base = cs_base;
    d.ip = static_cast<uint32_t>(cs_base + eip);
    d.bias = 0;
    d.eip_bias = cs_base;
    d.end = 0;
    d.begin = CODE_NO_WINDOW_BEGIN;
    d.jump_begin = 1;
    d.jump_end = 0;
    CPU_Instruction.bias = 0;
}

// The instruction starts at the next code byte.
CPU_INLINE void CodeMarkStart(const CoreDecodeState& d) { CPU_Instruction.start_ip = d.ip; }
// Bytes of the running instruction so far (prefixes included).
CPU_INLINE uint32_t CodeLength(const CoreDecodeState& d) {
    return static_cast<uint32_t>(d.ip - CPU_Instruction.start_ip);
}

// ---- Instruction fetch ----
// Bytes inside the code window are read from its host page; any other fetch
// goes through the translation cache and then moves the window to its page.
struct CodeFetch {
    uint32_t value;
    const uint8_t* host;  // direct host page of the fetch's first byte, or null
};
__attribute__((noinline)) CodeFetch CODE_FetchMiss(uint32_t address, uint32_t width);

template <uint32_t W> CPU_INLINE uint32_t FetchWindow(CoreDecodeState& d) {
    uint32_t v;
    if (__builtin_expect(d.ip + W <= d.end, 1)) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(d.ip);
        if constexpr (W == 1) v = p[0];
        else if constexpr (W == 2) v = LE_ReadWord(p);
        else v = LE_ReadDword(p);
        d.ip += W;
    } else {
        const uint32_t linear = CodeNext(d);
        const CodeFetch f = CODE_FetchMiss(linear, W);
        v = f.value;
        if (f.host) {
            const uintptr_t host = reinterpret_cast<uintptr_t>(f.host);
            CodeWindowSet(d, host - (linear & ~0xFFFu), host + 0x1000);
        } else {
            CodeWindowReset(d);
        }
        d.ip += W;
    }
    return v;
}

CPU_INLINE uint8_t Fetchb(CoreDecodeState& d) { return static_cast<uint8_t>(FetchWindow<1>(d)); }
CPU_INLINE uint16_t Fetchw(CoreDecodeState& d) { return static_cast<uint16_t>(FetchWindow<2>(d)); }
CPU_INLINE uint32_t Fetchd(CoreDecodeState& d) { return FetchWindow<4>(d); }
template <typename T> CPU_INLINE T FetchImm(CoreDecodeState& d) {
    if constexpr (sizeof(T) == 1) return Fetchb(d);
    else if constexpr (sizeof(T) == 2) return Fetchw(d);
    else return Fetchd(d);
}

// Segment base for a default segment (DS or SS), honouring an override.
CPU_INLINE uint32_t EA_Base(const CoreDecodeState& d, bool stack) {
    if (d.prefixes & PREFIX_SEG) return d.override_base;
    return CPU_State.seg_base[stack ? SEG_SS : SEG_DS];
}

// 16-bit forms: the offset wraps at 16 bits before the base is added. The
// forms with DS and those with SS end in one tail each, so the segment base
// is known without a test.
CPU_INLINE uint32_t EA_Decode16(CoreDecodeState& d, uint8_t modrm) {
    const uint32_t mod = modrm >> 6;
    uint32_t off;
    switch (modrm & 7) {
    case 0: off = reg_bx() + reg_si(); goto ds;
    case 1: off = reg_bx() + reg_di(); goto ds;
    case 2: off = reg_bp() + reg_si(); goto ss;
    case 3: off = reg_bp() + reg_di(); goto ss;
    case 4: off = reg_si(); goto ds;
    case 5: off = reg_di(); goto ds;
    case 6:
        if (mod == 0) return EA_Base(d, false) + Fetchw(d);
        off = reg_bp();
        goto ss;
    default: off = reg_bx(); goto ds;
    }
ds:
    if (mod == 0) return EA_Base(d, false) + (off & 0xFFFF);
    off += mod == 1 ? static_cast<uint32_t>(static_cast<int8_t>(Fetchb(d))) : Fetchw(d);
    return EA_Base(d, false) + (off & 0xFFFF);
ss:
    if (mod == 0) return EA_Base(d, true) + (off & 0xFFFF);
    off += mod == 1 ? static_cast<uint32_t>(static_cast<int8_t>(Fetchb(d))) : Fetchw(d);
    return EA_Base(d, true) + (off & 0xFFFF);
}

// 32-bit forms with the SIB byte; the default segment follows the base.
CPU_INLINE uint32_t EA_Decode32(CoreDecodeState& d, uint8_t modrm) {
    const uint32_t* r = CPU_State.regs;
    const uint32_t mod = modrm >> 6;
    const uint32_t rm = modrm & 7;
    uint32_t off;
    bool stack = false;
    if (rm == 4) {
        const uint8_t sib = Fetchb(d);
        const uint32_t base = sib & 7;
        const uint32_t index = (sib >> 3) & 7;
        if (base == 5 && mod == 0) {
            off = Fetchd(d);
        } else {
            off = r[base];
            stack = base == 4 || base == 5;
        }
        if (index != 4) off += r[index] << (sib >> 6);
    } else if (rm == 5 && mod == 0) {
        off = Fetchd(d);
    } else {
        off = r[rm];
        stack = rm == 5;
    }
    if (mod == 1) off += static_cast<uint32_t>(static_cast<int8_t>(Fetchb(d)));
    else if (mod == 2) off += Fetchd(d);
    return EA_Base(d, stack) + off;
}

// Linear address of a ModRM memory operand (ModRM below C0h); consumes the
// SIB byte and displacement.
CPU_INLINE uint32_t EA_Decode(CoreDecodeState& d, uint8_t modrm) {
    return (d.prefixes & PREFIX_ADDR32) ? EA_Decode32(d, modrm) : EA_Decode16(d, modrm);
}

// The bare offset (LEA): the same forms with a zero base.
CPU_INLINE uint32_t EA_Offset(CoreDecodeState& d, uint8_t modrm) {
    const uint32_t saved_prefixes = d.prefixes;
    const uint32_t saved_base = d.override_base;
    d.prefixes |= PREFIX_SEG;
    d.override_base = 0;
    const uint32_t off = EA_Decode(d, modrm);
    d.prefixes = saved_prefixes;
    d.override_base = saved_base;
    return off;
}
