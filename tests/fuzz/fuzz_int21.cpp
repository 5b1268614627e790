// The INT 21h dispatcher with random registers and random guest memory,
// over a temporary mounted folder: every request either answers or ends
// with a fatal message, and nothing outside the mounted folder changes.
// Requests that wait for a key find one waiting; EXEC is left out, as it
// would run whatever the input wrote as a program.
#include "fuzz_dos.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzDos& dos = FUZZ_Dos();
    FuzzInput in{data, size};
    // Guest memory the pointers of the requests lead to: the first process's
    // segment above its PSP, and a second segment.
    for (uint32_t a = 0x100; a < 0x2100 && !in.Done(); a++) MEM_StoreByte((uint32_t{dos.psp} << 4) + a, in.U8());
    while (!in.Done()) {
        uint8_t ah = in.U8();
        if (ah == 0x4b) ah = 0x30;
        // Keys for console reads, ending with Enter.
        for (int i = 0; i < 4; i++) BIOS_KeyBufferPush(i == 3 ? 0x1c0d : 0x1e61);
        DOS_State.current_psp = dos.psp;
        DOS_State.dta = DOS_MakeFar(dos.psp, 0x80);
        CPU_SetSegReal(SEG_SS, dos.psp);
        CPU_State.regs[REG_ESP] = 0xFF00;
        CPU_SetSegReal(SEG_DS, (in.U8() & 1) ? dos.psp : static_cast<uint16_t>(dos.psp + 0x100));
        CPU_SetSegReal(SEG_ES, (in.U8() & 1) ? dos.psp : static_cast<uint16_t>(dos.psp + 0x100));
        for (uint32_t r : {REG_ECX, REG_EDX, REG_EBX, REG_EBP, REG_ESI, REG_EDI}) CPU_State.regs[r] = in.U16();
        CPU_State.regs[REG_EAX] = static_cast<uint32_t>(ah) << 8 | in.U8();
        try {
            DOS_Int21Handler();
        } catch (const char*) {
        }
        // Clear the keys that were not read.
        while (BIOS_GetKeyFromBuffer()) {
        }
    }
    // Handles left open by the input go, so the next input starts clean.
    for (uint16_t h = 5; h < 20; h++) DOS_HandleClose(h);
    FUZZ_CheckAndClearMount(dos);
    return 0;
}
