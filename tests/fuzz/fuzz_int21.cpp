// The INT 21h dispatcher with random registers and random guest memory,
// over a temporary mounted folder: every request either answers or ends
// with a fatal message, and nothing outside the mounted folder changes.
// Requests that wait for a key find one waiting; EXEC is left out, as it
// would run whatever the input wrote as a program.
//
// The input is read as: up to 16 requests (AH, AL, the segments, six
// registers), then the guest memory they point into, from the paragraph
// after the first process's PSP on (so DS:DX with a small DX names bytes
// of the input), up to 8 KB. Every input starts from the same machine:
// conventional memory and the kernel's state are put back as they were
// after start-up.
#include <cstring>
#include <vector>

#include "fuzz_dos.h"

namespace {

constexpr uint32_t kConventional = 0xA0000;
constexpr uint32_t kDataSize = 0x2000;  // guest memory from the input

std::vector<uint8_t> start_memory;
DOS_KernelState start_kernel;

// The first input saves the machine as it was after start-up; every later
// one puts it back.
void StartFromSavedState() {
    if (start_memory.empty()) {
        start_memory.resize(kConventional);
        MEM_CopyToHost(0, start_memory.data(), kConventional);
        start_kernel = DOS_State;
    } else {
        MEM_CopyFromHost(0, start_memory.data(), kConventional);
        DOS_State = start_kernel;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzDos& dos = FUZZ_Dos();
    StartFromSavedState();
    FuzzInput in{data, size};
    const uint16_t data_segment = static_cast<uint16_t>(dos.psp + 0x10);
    struct Request {
        uint8_t ah, al, segments;
        uint16_t regs[6];
    };
    std::vector<Request> requests(in.U8() % 17);
    for (Request& r : requests) {
        r.ah = in.U8();
        r.al = in.U8();
        r.segments = in.U8();
        for (uint16_t& v : r.regs) v = in.U16();
    }
    // The rest of the 64 KB segment holds '$', which ends the strings of
    // AH=09h: a string the input did not end prints what the input gave, not
    // 64 KB of scrolling text (which would take most of the fuzzer's time).
    std::string memory = in.Rest().substr(0, kDataSize);
    memory.resize(0x10000, '$');
    MEM_CopyFromHost(uint32_t{data_segment} << 4, memory.data(), memory.size());
    for (const Request& r : requests) {
        const uint8_t ah = r.ah == 0x4b ? 0x30 : r.ah;
        // Keys for console reads, ending with Enter.
        for (int i = 0; i < 4; i++) BIOS_KeyBufferPush(i == 3 ? 0x1c0d : 0x1e61);
        DOS_State.current_psp = dos.psp;
        DOS_State.dta = DOS_MakeFar(dos.psp, 0x80);
        CPU_SetSegReal(SEG_SS, dos.psp);
        CPU_State.regs[REG_ESP] = 0xFF00;
        CPU_SetSegReal(SEG_DS, (r.segments & 1) ? data_segment : dos.psp);
        CPU_SetSegReal(SEG_ES, (r.segments & 2) ? data_segment : dos.psp);
        int i = 0;
        for (uint32_t reg : {REG_ECX, REG_EDX, REG_EBX, REG_EBP, REG_ESI, REG_EDI}) CPU_State.regs[reg] = r.regs[i++];
        CPU_State.regs[REG_EAX] = static_cast<uint32_t>(ah) << 8 | r.al;
        try {
            DOS_Int21Handler();
        } catch (const char*) {
        }
        // Clear the keys that were not read (at most a full buffer's worth: a
        // request may have moved the buffer's pointers in the BIOS data area).
        for (int i = 0; i < 16 && BIOS_GetKeyFromBuffer(); i++) {
        }
    }
    // Handles left open by the input go, so the next input starts clean.
    DOS_State.current_psp = dos.psp;
    for (uint16_t h = 5; h < 255; h++) DOS_HandleClose(h);
    DOS_State.current_drive = 2;
    DOS_DirChange("C:\\");
    FUZZ_CheckAndClearMount(dos);
    return 0;
}
