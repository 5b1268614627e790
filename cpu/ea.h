// Decode state of the normal core and effective-address decoding of ModRM
// memory forms (16- and 32-bit, with the default segment or an override).
// The decode state lives on the core's stack, so a core run nested inside a
// memory access of another (a page fault's handler) has its own.
#pragma once
#include <cstdint>

#include "cpu.h"
#include "instructions.h"
#include "memory.h"

constexpr uint32_t PREFIX_SEG = 1;     // a segment-override prefix was seen
constexpr uint32_t PREFIX_ADDR32 = 2;  // 32-bit addressing
constexpr uint32_t PREFIX_REP = 4;     // a repeat prefix was seen

struct CoreDecodeState {
    uint32_t opcode_index;       // 0 or 200h (32-bit operand), + 100h after 0Fh
    uint32_t prefixes;           // PREFIX_* bits
    uint32_t default_index;      // 0, or 200h while code32
    uint32_t default_prefixes;   // 0, or PREFIX_ADDR32 while code32
    uint32_t instruction_start;  // linear address of the first prefix
    uint32_t next;               // linear address of the next code byte
    uint32_t override_base;      // base of the last segment-override prefix
    uint32_t repeat_zero;        // 0 after F2h, 1 after F3h
    uint32_t cs_base;            // CS base while the slice runs
    // Code window: the host memory of the linear page code was last fetched
    // from, when the translation cache gives direct reads for it; code_page is
    // that page's linear address, or CODE_NO_WINDOW.
    const uint8_t* code_host;
    uint64_t code_page;
};

constexpr uint64_t CODE_NO_WINDOW = uint64_t{1} << 40;  // no 32-bit address falls in it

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

// ---- Instruction fetch ----
// Bytes inside the code window are read from its host page; any other fetch
// goes through the translation cache and then moves the window to its page.
// The core drops the window (CodeWindowReset) wherever the mapping of linear
// pages may change: on entry, after control transfers that restart decoding,
// and after port I/O, control-register writes and INVLPG.
struct CodeFetch {
    uint32_t value;
    const uint8_t* host;  // direct host page of the fetch's first byte, or null
};
__attribute__((noinline)) CodeFetch CODE_FetchMiss(uint32_t address, uint32_t width);

CPU_INLINE void CodeWindowReset(CoreDecodeState& d) {
    d.code_host = nullptr;
    d.code_page = CODE_NO_WINDOW;
}

template <uint32_t W> CPU_INLINE uint32_t FetchWindow(CoreDecodeState& d) {
    const uint64_t off = uint64_t{d.next} - d.code_page;
    uint32_t v;
    if (__builtin_expect(off <= 0x1000 - W, 1)) {
        const uint8_t* p = d.code_host + off;
        if constexpr (W == 1) v = p[0];
        else if constexpr (W == 2) v = LE_ReadWord(p);
        else v = LE_ReadDword(p);
    } else {
        const CodeFetch f = CODE_FetchMiss(d.next, W);
        v = f.value;
        d.code_host = f.host;
        d.code_page = f.host ? (d.next & ~0xFFFu) : CODE_NO_WINDOW;
    }
    d.next += W;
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

// 16-bit forms: the offset wraps at 16 bits before the base is added.
CPU_INLINE uint32_t EA_Decode16(CoreDecodeState& d, uint8_t modrm) {
    const uint32_t* r = CPU_State.regs;
    const uint32_t mod = modrm >> 6;
    uint32_t off;
    bool stack = false;
    switch (modrm & 7) {
    case 0: off = r[REG_EBX] + r[REG_ESI]; break;
    case 1: off = r[REG_EBX] + r[REG_EDI]; break;
    case 2: off = r[REG_EBP] + r[REG_ESI]; stack = true; break;
    case 3: off = r[REG_EBP] + r[REG_EDI]; stack = true; break;
    case 4: off = r[REG_ESI]; break;
    case 5: off = r[REG_EDI]; break;
    case 6:
        if (mod == 0) return EA_Base(d, false) + Fetchw(d);
        off = r[REG_EBP];
        stack = true;
        break;
    default: off = r[REG_EBX]; break;
    }
    if (mod == 1) off += static_cast<uint32_t>(static_cast<int8_t>(Fetchb(d)));
    else if (mod == 2) off += Fetchw(d);
    return EA_Base(d, stack) + (off & 0xFFFF);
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
