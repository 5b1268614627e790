// FM and Game Blaster tests: the chips set up as the Sound Blaster does,
// driven through their ports with emulated time, heard through the wave
// recorder in silent mode.
#pragma once
#include <algorithm>

#include "../frontend/emulated_time.h"
#include "../mixer/recording.h"
#include "adlib.h"
#include "cms.h"

namespace fm_test {

constexpr uint32_t kBase = 0x220;
// The chips' internal rate: one output sample per envelope clock.
constexpr uint32_t kRate = 50000;

// Register offsets of operator 1 of channels 0-8 (operator 2 is 3 above).
constexpr uint32_t kOp1[9] = {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};

struct Tone {
    double frequency = 0;
    int16_t high = 0, low = 0;
};

// Peaks of s[from, to) and its frequency from the rising zero crossings.
inline Tone Measure(const std::vector<int16_t>& s, size_t from, size_t to, uint32_t rate) {
    Tone t;
    if (from >= to || to > s.size()) return t;
    t.high = *std::max_element(s.begin() + from, s.begin() + to);
    t.low = *std::min_element(s.begin() + from, s.begin() + to);
    size_t first = 0, last = 0, edges = 0;
    for (size_t i = from + 1; i < to; i++) {
        if (s[i] > 0 && s[i - 1] <= 0) {
            if (!edges++) first = i;
            last = i;
        }
    }
    if (edges > 1) t.frequency = static_cast<double>(edges - 1) * rate / static_cast<double>(last - first);
    return t;
}

class FmTest : public RecordingTest {
protected:
    void SetUp() override {
        TEST_StartEmulatedTime();
        StartRecording(kRate);
    }
    static void StartAdlib(uint32_t mode, uint32_t rate = kRate) { ADLIB_Init(nullptr, kBase, mode, rate); }
    // Register write through an address and data port pair.
    static void Reg(uint32_t port, uint32_t reg, uint32_t value) {
        IO_WriteB(port, static_cast<uint8_t>(reg));
        IO_WriteB(port + 1, static_cast<uint8_t>(value));
    }
    // Register 000h-1FFh of the chip at 388h (1xxh through 38Ah).
    static void Opl(uint32_t reg, uint32_t value) { Reg((reg & 0x100) ? 0x38A : 0x388, reg & 0xFF, value); }
    // Operator registers of a channel that sound a sine: operator 1 never
    // attacks (silent), operator 2 at full level with instant attack, held.
    // port is the address port of the chip or bank.
    static void SineVoice(uint32_t port, uint32_t ch) {
        const uint32_t op1 = kOp1[ch], op2 = op1 + 3;
        Reg(port, 0x60 + op1, 0x00);
        Reg(port, 0x20 + op2, 0x21);
        Reg(port, 0x40 + op2, 0x00);
        Reg(port, 0x60 + op2, 0xF0);
        Reg(port, 0x80 + op2, 0x00);
    }
    // Block and F-number of a channel, keyed on or off.
    static void Key(uint32_t port, uint32_t ch, uint32_t fnum, uint32_t block, bool on) {
        Reg(port, 0xA0 + ch, fnum & 0xFF);
        Reg(port, 0xB0 + ch, (on ? 0x20 : 0) | (block << 2) | (fnum >> 8));
    }
    // A held sine of F-number 580, block 4 (442.5 Hz) on a channel.
    static void Sine(uint32_t port, uint32_t ch, uint32_t c0 = 0x00) {
        SineVoice(port, ch);
        Reg(port, 0xC0 + ch, c0);
        Key(port, ch, 580, 4, true);
    }
    static void Ms(uint32_t ms) { TEST_Advance(ms * 1000); }
};

}  // namespace fm_test
