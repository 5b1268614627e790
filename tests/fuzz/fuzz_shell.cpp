// The batch-file expander and the line editor with random input: the input
// is split into a batch file (with its parameters and a label to jump to),
// run line by line through the expander, and a stream of keys that the line
// editor reads as its console. Lines stay inside their 4096-byte buffers.
#include <algorithm>
#include <cstring>

#include "fuzz_dos.h"
#include "shell.h"

namespace {

bool WriteDosFile(const char* name, const std::string& bytes) {
    uint16_t handle;
    if (!DOS_FileCreate(name, 0, &handle)) return false;
    for (size_t at = 0; at < bytes.size();) {
        uint16_t n = static_cast<uint16_t>(std::min<size_t>(bytes.size() - at, 0x8000));
        DOS_HandleWrite(handle, reinterpret_cast<uint8_t*>(const_cast<char*>(bytes.data() + at)), &n);
        if (!n) break;
        at += n;
    }
    DOS_HandleClose(handle);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzDos& dos = FUZZ_Dos();
    FuzzInput in{data, size};
    DOS_State.current_psp = dos.psp;
    const std::string tail = in.Text(126), label = in.Text(40);
    const size_t batch_size = in.U16() % 8192;
    std::string batch;
    while (batch.size() < batch_size && !in.Done()) batch += static_cast<char>(in.U8());
    const std::string keys = in.Rest();
    DOS_Shell* shell = new DOS_Shell();
    char line[SHELL_LINE_SIZE];
    if (WriteDosFile("C:\\F.BAT", batch)) {
        shell->batch = new BatchScript(shell, "C:\\F.BAT", (" " + tail).c_str());
        bool jumped = false;
        for (int i = 0; i < 2000 && shell->batch; i++) {
            if (!shell->batch->NextLine(line)) break;
            if (std::strlen(line) >= SHELL_LINE_SIZE) __builtin_trap();
            if (!jumped && std::strncmp(line, "GOTO", 4) == 0) {
                jumped = true;
                shell->batch->JumpToLabel(label.c_str());
            }
        }
    }
    uint16_t handle;
    if (WriteDosFile("C:\\KEYS.BIN", keys) && DOS_FileOpen("C:\\KEYS.BIN", 0, &handle)) {
        shell->inputHandle = handle;
        // The editor ends its line at Enter or at the end of the keys.
        for (int i = 0; i < 64; i++) {
            uint32_t before = 0;
            DOS_HandleSeek(handle, &before, 1);
            shell->ReadCommandLine(line);
            if (std::strlen(line) >= SHELL_LINE_SIZE) __builtin_trap();
            uint32_t after = 0;
            DOS_HandleSeek(handle, &after, 1);
            if (after == before) break;
        }
        DOS_HandleClose(handle);
    }
    delete shell;
    FUZZ_CheckAndClearMount(dos);
    return 0;
}
