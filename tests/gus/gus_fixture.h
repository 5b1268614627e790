// A machine with a Gravis Ultrasound for the card's tests: the BIOS test
// machine (timer, BIOS, emulated time) with the DMA controllers, the mixer
// recording in silent mode and the card set up from a "gus" section; port
// helpers that reach the GF1 as a driver does.
#pragma once
#include <memory>
#include <vector>

#include "../bios/bios_fixture.h"
#include "../mixer/recording.h"
#include "dma.h"
#include "gus.h"

namespace gus_test {

constexpr uint32_t kBase = 0x240;

inline std::unique_ptr<Section_prop> GusSection(const std::vector<const char*>& lines) {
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

class GusMachine : public bios_test::BiosMachine {
protected:
    void SetUp() override {
        BiosMachine::SetUp();
        DMA_Init(nullptr);
        capture_.Start();
    }
    void StartGus(const std::vector<const char*>& lines = {}) {
        section_ = GusSection(lines);
        GUS_Init(section_.get());
    }
    // Loads a guest program with its parameters in R(0), R(1), ...
    static void Load(const char* stem, const std::vector<uint16_t>& params = {}) {
        ASSERT_TRUE(HARNESS_LoadCom(stem));
        for (size_t i = 0; i < params.size(); i++) {
            MEM_StoreWord(HARNESS_Linear(HARNESS_SEGMENT, 0x108 + 2 * static_cast<uint32_t>(i)), params[i]);
        }
    }
    static void Ticks(uint32_t n) {
        for (uint32_t i = 0; i < n; i++) PIC_StartTick();
    }

    static void Select(uint8_t reg) { IO_WriteB(kBase + 0x103, reg); }
    static void Set8(uint8_t reg, uint8_t value) {
        Select(reg);
        IO_WriteB(kBase + 0x105, value);
    }
    static void Set16(uint8_t reg, uint16_t value) {
        Select(reg);
        IO_WriteW(kBase + 0x104, value);
    }
    static uint8_t Get8(uint8_t reg) {
        Select(reg);
        return IO_ReadB(kBase + 0x105);
    }
    static uint16_t Get16(uint8_t reg) {
        Select(reg);
        return IO_ReadW(kBase + 0x104);
    }
    static void Voice(uint8_t number) { IO_WriteB(kBase + 0x102, number); }
    static void Poke(uint32_t address, uint8_t value) {
        Set16(0x43, static_cast<uint16_t>(address));
        Set8(0x44, static_cast<uint8_t>(address >> 16));
        IO_WriteB(kBase + 0x107, value);
    }
    static uint8_t Peek(uint32_t address) {
        Set16(0x43, static_cast<uint16_t>(address));
        Set8(0x44, static_cast<uint8_t>(address >> 16));
        return IO_ReadB(kBase + 0x107);
    }
    // A voice position register pair (02h start, 04h end, 0Ah current) from
    // a sample position x 512.
    static void Position(uint8_t high_register, uint32_t position) {
        Set16(high_register, static_cast<uint16_t>(position >> 16));
        Set16(static_cast<uint8_t>(high_register + 1), static_cast<uint16_t>(position));
    }
    // Reset as the drivers do it, then the number of active voices.
    static void Reset(uint8_t active = 0xCD) {
        Set8(0x4C, 0);
        Set8(0x4C, 7);
        Set8(0x0E, active);
    }

    TEST_WaveCapture capture_;
    std::unique_ptr<Section_prop> section_;
};

}  // namespace gus_test
