// Test support: the first process as the shell builds it, in the memory
// control block chain: a PSP of size 0 that is its own parent, handles 0-4
// on the console without references, and an environment with the given
// variables (each ended by a zero, the block by one more). The current PSP
// and the DTA are set to it. Returns the PSP segment, 0 when memory ran out.
#pragma once
#include <cstdint>
#include <string>

#include "dos.h"
#include "memory.h"

inline uint16_t TEST_BuildFirstProcess(uint16_t psp_paragraphs, const std::string& variables) {
    DOS_State.current_psp = 8;
    uint16_t env, env_size = 16, psp, psp_size = psp_paragraphs;
    if (!DOS_MemAllocate(&env, &env_size) || !DOS_MemAllocate(&psp, &psp_size)) return 0;
    MEM_StoreWord((uint32_t{env - 1u} << 4) + 1, psp);
    MEM_StoreWord((uint32_t{psp - 1u} << 4) + 1, psp);
    MEM_CopyFromHost(uint32_t{env} << 4, variables.c_str(), variables.size() + 1);
    DOS_PspView view(psp);
    view.Create(0);
    view.SetParent(psp);
    for (uint16_t h = 0; h < 5; h++) view.SetHandle(h, 0);
    view.SetEnvironment(env);
    DOS_State.current_psp = psp;
    DOS_State.dta = DOS_MakeFar(psp, 0x80);
    return psp;
}
