// The normal core's string-instruction executor.
#pragma once
#include <cstdint>

#include "ea.h"

enum : uint32_t { STR_OUTS, STR_INS, STR_MOVS, STR_LODS, STR_STOS, STR_SCAS, STR_CMPS };

// Runs one string instruction (with all its repetitions that fit the slice);
// size is the element width in bytes (1, 2 or 4). Returns the next code
// address: past the instruction, or its start when the count was cut at the
// slice (it runs again in a later slice).
// The decode state's fields it reads are passed one by one, so that the
// core's own decode state never needs a memory copy.
struct StringPrefixes {
    uint32_t prefixes, override_base, repeat_zero, instruction_start, next;
};
uint32_t CPU_NormalStringOp(StringPrefixes d, uint32_t op, uint32_t size);
