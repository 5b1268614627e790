// String instructions of the normal core: one executor runs all repetitions
// of a repeated instruction, but never more elements than the slice has
// cycles left. A count cut at the slice end leaves the rest in (E)CX and the
// instruction runs on from its first prefix in a later slice.
#include <cstdint>
#include <cstring>

#include "core_normal_string.h"
#include "core_normal_ops.h"

namespace {

// Number of elements of width T, starting at the linear addresses src and dst
// (indices si, di), that stay inside one page on both sides and do not wrap
// an index, when both pages have direct host memory (source read, destination
// write); 0 otherwise.
template <typename T>
uint32_t DirectRun(uint32_t src, uint32_t si, uint32_t dst, uint32_t di, uint32_t mask, uint32_t step, bool reads) {
    constexpr uint32_t w = sizeof(T);
    if (!PAGING_State.write[dst >> 12]) return 0;
    if (reads && !PAGING_State.read[src >> 12]) return 0;
    const bool forward = static_cast<int32_t>(step) > 0;
    // Elements left in a page from an offset, and before an index wraps.
    auto in_page = [&](uint32_t address) -> uint32_t {
        const uint32_t off = address & 0xFFF;
        if (off > 0x1000 - w) return 0;
        return forward ? (0x1000 - off) / w : off / w + 1;
    };
    auto before_wrap = [&](uint32_t index) -> uint64_t {
        return forward ? (uint64_t{mask} - index) / w + 1 : uint64_t{index} / w + 1;
    };
    uint64_t n = in_page(dst);
    n = n < before_wrap(di) ? n : before_wrap(di);
    if (reads) {
        const uint64_t s = in_page(src);
        n = n < s ? n : s;
        n = n < before_wrap(si) ? n : before_wrap(si);
    }
    return static_cast<uint32_t>(n);
}

template <int OP, typename T> void StringLoop(StringPrefixes& d) {
    constexpr uint32_t w = sizeof(T);
    const uint32_t src_base = (d.prefixes & PREFIX_SEG) ? d.override_base : CPU_State.seg_base[SEG_DS];
    const uint32_t dst_base = CPU_State.seg_base[SEG_ES];
    const bool a32 = (d.prefixes & PREFIX_ADDR32) != 0;
    const uint32_t mask = a32 ? 0xFFFFFFFFu : 0xFFFFu;
    uint32_t si = CPU_State.regs[REG_ESI] & mask;
    uint32_t di = CPU_State.regs[REG_EDI] & mask;
    const uint32_t step = static_cast<uint32_t>(CPU_State.string_step * static_cast<int32_t>(w));
    const bool rep = (d.prefixes & PREFIX_REP) != 0;
    constexpr bool compares = OP == STR_SCAS || OP == STR_CMPS;

    uint32_t count = 1;
    uint32_t rest = 0;
    bool cut = false;
    if (rep) {
        count = CPU_State.regs[REG_ECX] & mask;
        CPU_SliceCycles += 1;  // the cycle the instruction was charged comes back
        // Every element of a repeated instruction is paid for by the slice;
        // at least one runs, so a cut instruction always makes progress.
        const uint32_t budget = CPU_SliceCycles > 1 ? static_cast<uint32_t>(CPU_SliceCycles) : 1;
        if (budget < count) {
            rest = count - budget;
            count = budget;
            cut = true;
            if constexpr (!compares) CPU_SliceCycles = 0;
        }
    }
    if (count == 0) return;

    if constexpr (compares) {
        // One cycle per element, taken after the loop: a page fault's nested
        // run inside an access may have ended the slice in between.
        const uint32_t zero = d.repeat_zero;
        const uint32_t total = count;
        T first = 0, second = 0;
        bool stopped = !rep;
        while (count) {
            --count;
            if constexpr (OP == STR_SCAS) {
                first = RegGet<T>(REG_EAX);
                second = MemGet<T>(dst_base + di);
                di = (di + step) & mask;
            } else {
                first = MemGet<T>(src_base + si);
                second = MemGet<T>(dst_base + di);
                si = (si + step) & mask;
                di = (di + step) & mask;
            }
            if (!rep) break;
            if (static_cast<uint32_t>(first == second) != zero) {
                stopped = true;
                break;
            }
        }
        const int64_t left = int64_t{CPU_SliceCycles} - (total - count);
        CPU_SliceCycles = static_cast<int32_t>(left < INT32_MIN ? INT32_MIN : left);
        // Only a count cut before the condition ended it runs on later; the
        // flags of the last compare stand either way.
        if (cut && !stopped) d.next = d.instruction_start;
        FLAGS_Record(FT_CMPb + Width<T>::index, first, second, static_cast<T>(first - second));
    } else {
        if (cut) d.next = d.instruction_start;  // run again in a later slice
        uint32_t i = 0;
        if constexpr (OP == STR_MOVS || OP == STR_STOS) {
            // Runs of elements inside one page of both sides, on RAM pages the
            // translation cache gives host memory for, go straight through the
            // host pointers, element by element in the same order.
            while (count - i >= 2) {
                const uint32_t src = src_base + si, dst = dst_base + di;
                const uint32_t run = DirectRun<T>(src, si, dst, di, mask, step, OP == STR_MOVS);
                if (run < 2) break;
                const uint32_t n = run < count - i ? run : count - i;
                // Offsets inside the two host pages; the run never leaves them.
                uint8_t* const out_page = PAGING_State.write[dst >> 12];
                int32_t out = static_cast<int32_t>(dst & 0xFFF);
                const int32_t byte_step = static_cast<int32_t>(step);
                if constexpr (OP == STR_MOVS) {
                    const uint8_t* const in_page = PAGING_State.read[src >> 12];
                    int32_t in = static_cast<int32_t>(src & 0xFFF);
                    const int32_t bytes = static_cast<int32_t>(n * w);
                    // Ascending with the destination not inside the source run:
                    // the same as one block move.
                    const bool block = byte_step > 0 && (out_page != in_page || out <= in || out >= in + bytes);
                    if (block) {
                        std::memmove(out_page + out, in_page + in, static_cast<size_t>(bytes));
                        in += bytes;
                        out += bytes;
                    }
                    for (uint32_t k = block ? n : 0; k < n; ++k) {
                        for (uint32_t b = 0; b < w; ++b) out_page[out + b] = in_page[in + b];
                        in += byte_step;
                        out += byte_step;
                    }
                    si = (si + n * step) & mask;
                } else {
                    uint8_t bytes[4];
                    const uint32_t v = RegGet<T>(REG_EAX);
                    for (uint32_t b = 0; b < w; ++b) bytes[b] = static_cast<uint8_t>(v >> (8 * b));
                    for (uint32_t k = 0; k < n; ++k) {
                        for (uint32_t b = 0; b < w; ++b) out_page[out + b] = bytes[b];
                        out += byte_step;
                    }
                }
                di = (di + n * step) & mask;
                i += n;
            }
        }
        for (; i < count; ++i) {
            if constexpr (OP == STR_OUTS) {
                PortWrite<T>(reg_dx(), MemGet<T>(src_base + si));
                si = (si + step) & mask;
            } else if constexpr (OP == STR_INS) {
                MemSet<T>(dst_base + di, PortRead<T>(reg_dx()));
                di = (di + step) & mask;
            } else if constexpr (OP == STR_MOVS) {
                MemSet<T>(dst_base + di, MemGet<T>(src_base + si));
                si = (si + step) & mask;
                di = (di + step) & mask;
            } else if constexpr (OP == STR_LODS) {
                RegSet<T>(REG_EAX, MemGet<T>(src_base + si));
                si = (si + step) & mask;
            } else {  // STOS
                MemSet<T>(dst_base + di, RegGet<T>(REG_EAX));
                di = (di + step) & mask;
            }
        }
        count = 0;
    }

    CPU_State.regs[REG_ESI] = (CPU_State.regs[REG_ESI] & ~mask) | (si & mask);
    CPU_State.regs[REG_EDI] = (CPU_State.regs[REG_EDI] & ~mask) | (di & mask);
    if (rep) CPU_State.regs[REG_ECX] = (CPU_State.regs[REG_ECX] & ~mask) | ((count + rest) & mask);
}

template <int OP> void StringBySize(StringPrefixes& d, uint32_t size) {
    switch (size) {
    case 1: StringLoop<OP, uint8_t>(d); break;
    case 2: StringLoop<OP, uint16_t>(d); break;
    default: StringLoop<OP, uint32_t>(d); break;
    }
}

}  // namespace

uint32_t CPU_NormalStringOp(StringPrefixes d, uint32_t op, uint32_t size) {
    switch (op) {
    case STR_OUTS: StringBySize<STR_OUTS>(d, size); break;
    case STR_INS: StringBySize<STR_INS>(d, size); break;
    case STR_MOVS: StringBySize<STR_MOVS>(d, size); break;
    case STR_LODS: StringBySize<STR_LODS>(d, size); break;
    case STR_STOS: StringBySize<STR_STOS>(d, size); break;
    case STR_SCAS: StringBySize<STR_SCAS>(d, size); break;
    default: StringBySize<STR_CMPS>(d, size); break;
    }
    return d.next;
}
