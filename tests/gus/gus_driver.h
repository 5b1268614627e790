// For the Gravis Ultrasound's tests and benchmark: the "gus" section with
// its keys and defaults as the configuration registers it, and the port
// accesses a driver makes to reach the GF1 at the default base 240h.
#pragma once
#include <memory>
#include <vector>

#include "config.h"
#include "io.h"

inline std::unique_ptr<Section_prop> GUS_TestSection(const std::vector<const char*>& lines = {}) {
    auto s = std::make_unique<Section_prop>("gus");
    s->AddBool("gus", true);
    s->AddInt("rate", 22050);
    s->AddHex("base", 0x240);
    s->AddInt("irq1", 5);
    s->AddInt("irq2", 5);
    s->AddInt("dma1", 3);
    s->AddInt("dma2", 3);
    s->AddString("ultradir", "C:\\ULTRASND");
    for (const char* line : lines) s->TakeLine(line);
    return s;
}

namespace gus_driver {

constexpr uint32_t kBase = 0x240;

inline void Select(uint8_t reg) { IO_WriteB(kBase + 0x103, reg); }
inline void Set8(uint8_t reg, uint8_t value) {
    Select(reg);
    IO_WriteB(kBase + 0x105, value);
}
inline void Set16(uint8_t reg, uint16_t value) {
    Select(reg);
    IO_WriteW(kBase + 0x104, value);
}
inline uint8_t Get8(uint8_t reg) {
    Select(reg);
    return IO_ReadB(kBase + 0x105);
}
inline uint16_t Get16(uint8_t reg) {
    Select(reg);
    return IO_ReadW(kBase + 0x104);
}
inline void Voice(uint8_t number) { IO_WriteB(kBase + 0x102, number); }
inline void Poke(uint32_t address, uint8_t value) {
    Set16(0x43, static_cast<uint16_t>(address));
    Set8(0x44, static_cast<uint8_t>(address >> 16));
    IO_WriteB(kBase + 0x107, value);
}
inline uint8_t Peek(uint32_t address) {
    Set16(0x43, static_cast<uint16_t>(address));
    Set8(0x44, static_cast<uint8_t>(address >> 16));
    return IO_ReadB(kBase + 0x107);
}
// A voice position register pair (02h start, 04h end, 0Ah current) from a
// sample position x 512.
inline void Position(uint8_t high_register, uint32_t position) {
    Set16(high_register, static_cast<uint16_t>(position >> 16));
    Set16(static_cast<uint8_t>(high_register + 1), static_cast<uint16_t>(position));
}
// Reset as the drivers do it, then the number of active voices.
inline void Reset(uint8_t active = 0xCD) {
    Set8(0x4C, 0);
    Set8(0x4C, 7);
    Set8(0x0E, active);
}

}  // namespace gus_driver
