// The I/O port registry. Unclaimed ports behave like an empty ISA bus: reads
// give all ones, writes vanish; wider accesses split into narrower ones.
#include "io.h"

#include "support.h"

// Holds one handler per port and access width, with index 0 for bytes, 1 for words and 2 for
// dwords. Entries start as default handlers, which split a wide access into two of half the width
// and look those up in the tables again, so a device that installs only byte handlers still
// answers word and dword accesses. Removing a handler puts the default back.
IO_ReadHandler IO_ReadHandlers[3][IO_TABLE_SIZE];
IO_WriteHandler IO_WriteHandlers[3][IO_TABLE_SIZE];

namespace {

// The tables hold the defaults before IO_Init, too, so that nothing ever
// calls a null entry.
struct TableSetup {
    TableSetup() { IO_Init(nullptr); }
} table_setup;

// Clips port .. port+count-1 to the port space; false when nothing is left.
bool ClipRange(uint32_t port, uint32_t& count, const char* what) {
    if (port >= IO_PORT_COUNT) {
        LOG_Line("IO:%s of port %X refused: outside the port space", what, static_cast<unsigned>(port));
        return false;
    }
    // Comparing with the room left avoids the overflow that port + count could have. Two ports
    // below the end, a count of 5 becomes 2; a count of 0 is refused without a log line.
    if (count > IO_PORT_COUNT - port) count = IO_PORT_COUNT - port;
    return count > 0;
}

}  // namespace

uint32_t IO_FloatingRead(uint32_t, uint32_t width) {
    return width == 1 ? 0xFF : width == 2 ? 0xFFFF : 0xFFFFFFFF;
}

void IO_IgnoredWrite(uint32_t, uint32_t, uint32_t) {}

uint32_t IO_DefaultReader(uint32_t port, uint32_t width) {
    switch (width) {
    case 1:
        // Later byte reads of this port skip the switch; installing a handler simply overwrites
        // the entry.
        IO_ReadHandlers[0][port] = IO_FloatingRead;
        return 0xFF;
    case 2:
        // The lower port supplies the low byte: FCh there and an unclaimed port above it give
        // FFFCh. The masks keep stray high bits of a handler's result out of the other half.
        return (IO_ReadHandlers[0][port](port, 1) & 0xFF) |
               ((IO_ReadHandlers[0][port + 1](port + 1, 1) & 0xFF) << 8);
    default:
        return (IO_ReadHandlers[1][port](port, 2) & 0xFFFF) |
               ((IO_ReadHandlers[1][port + 2](port + 2, 2) & 0xFFFF) << 16);
    }
}

void IO_DefaultWriter(uint32_t port, uint32_t value, uint32_t width) {
    switch (width) {
    case 1:
        IO_WriteHandlers[0][port] = IO_IgnoredWrite;
        return;
    case 2:
        IO_WriteHandlers[0][port](port, value & 0xFF, 1);
        IO_WriteHandlers[0][port + 1](port + 1, (value >> 8) & 0xFF, 1);
        return;
    default:
        // Low half first, so devices see the writes in ascending port order.
        IO_WriteHandlers[1][port](port, value & 0xFFFF, 2);
        IO_WriteHandlers[1][port + 2](port + 2, (value >> 16) & 0xFFFF, 2);
        return;
    }
}

void IO_InstallReader(uint32_t port, IO_ReadHandler handler, uint32_t width_mask, uint32_t count) {
    if (!ClipRange(port, count, "Read handler")) return;
    if (!handler) handler = IO_DefaultReader;
    // Bit w of the mask selects table w; widths not named keep their present handlers.
    for (uint32_t w = 0; w < 3; ++w)
        if (width_mask & (1u << w))
            for (uint32_t i = 0; i < count; ++i) IO_ReadHandlers[w][port + i] = handler;
}

void IO_InstallWriter(uint32_t port, IO_WriteHandler handler, uint32_t width_mask, uint32_t count) {
    if (!ClipRange(port, count, "Write handler")) return;
    if (!handler) handler = IO_DefaultWriter;
    for (uint32_t w = 0; w < 3; ++w)
        if (width_mask & (1u << w))
            for (uint32_t i = 0; i < count; ++i) IO_WriteHandlers[w][port + i] = handler;
}

void IO_RemoveReader(uint32_t port, uint32_t width_mask, uint32_t count) {
    IO_InstallReader(port, IO_DefaultReader, width_mask, count);
}

void IO_RemoveWriter(uint32_t port, uint32_t width_mask, uint32_t count) {
    IO_InstallWriter(port, IO_DefaultWriter, width_mask, count);
}

void IO_Init(Section*) {
    for (uint32_t w = 0; w < 3; ++w) {
        for (uint32_t p = 0; p < IO_TABLE_SIZE; ++p) {
            IO_ReadHandlers[w][p] = IO_DefaultReader;
            IO_WriteHandlers[w][p] = IO_DefaultWriter;
        }
    }
}
