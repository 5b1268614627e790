// The I/O port registry: read and write handlers per port and access width.
#pragma once
#include <cstdint>

class Section;

// width is 1, 2 or 4; only the low width bytes of a value count.
using IO_ReadHandler = uint32_t (*)(uint32_t port, uint32_t width);
using IO_WriteHandler = void (*)(uint32_t port, uint32_t value, uint32_t width);

// Width masks for install and remove.
constexpr uint32_t IO_MB = 1;  // byte
constexpr uint32_t IO_MW = 2;  // word
constexpr uint32_t IO_MD = 4;  // dword
constexpr uint32_t IO_MA = 7;  // all widths

// Ports 0000h-FFFFh plus three spare entries, so that a split word or dword
// access at the top of the port space stays inside the tables.
constexpr uint32_t IO_TABLE_SIZE = 0x10003;
constexpr uint32_t IO_PORT_COUNT = 0x10000;

// Indexed [width index][port]: width index 0 = byte, 1 = word, 2 = dword.
extern IO_ReadHandler IO_ReadHandlers[3][IO_TABLE_SIZE];
extern IO_WriteHandler IO_WriteHandlers[3][IO_TABLE_SIZE];

// Ports port .. port+count-1 (clipped to FFFFh; a start above it is refused).
void IO_InstallReader(uint32_t port, IO_ReadHandler handler, uint32_t width_mask, uint32_t count = 1);
void IO_InstallWriter(uint32_t port, IO_WriteHandler handler, uint32_t width_mask, uint32_t count = 1);
void IO_RemoveReader(uint32_t port, uint32_t width_mask, uint32_t count = 1);
void IO_RemoveWriter(uint32_t port, uint32_t width_mask, uint32_t count = 1);

uint32_t IO_DefaultReader(uint32_t port, uint32_t width);
void IO_DefaultWriter(uint32_t port, uint32_t value, uint32_t width);
uint32_t IO_FloatingRead(uint32_t port, uint32_t width);
void IO_IgnoredWrite(uint32_t port, uint32_t value, uint32_t width);

// Fills every entry with the default handlers.
void IO_Init(Section* section);

// Accesses by 16-bit port, as IN and OUT do.
inline uint8_t IO_ReadB(uint32_t port) {
    port &= 0xFFFF;
    return static_cast<uint8_t>(IO_ReadHandlers[0][port](port, 1));
}
inline uint16_t IO_ReadW(uint32_t port) {
    port &= 0xFFFF;
    return static_cast<uint16_t>(IO_ReadHandlers[1][port](port, 2));
}
inline uint32_t IO_ReadD(uint32_t port) {
    port &= 0xFFFF;
    return IO_ReadHandlers[2][port](port, 4);
}
inline void IO_WriteB(uint32_t port, uint8_t value) {
    port &= 0xFFFF;
    IO_WriteHandlers[0][port](port, value, 1);
}
inline void IO_WriteW(uint32_t port, uint16_t value) {
    port &= 0xFFFF;
    IO_WriteHandlers[1][port](port, value, 2);
}
inline void IO_WriteD(uint32_t port, uint32_t value) {
    port &= 0xFFFF;
    IO_WriteHandlers[2][port](port, value, 4);
}
