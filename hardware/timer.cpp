// Programmable interval timer (counters 0 and 2 reachable by the guest).
#include "timer.h"

#include "io.h"
#include "pic.h"
#include "speaker.h"

PitChannel PIT_Channels[3];

uint64_t PIT_EmulatedMicros() {
    return static_cast<uint64_t>(PIC_TickCount) * 1000u + PIC_TickElapsedUs();
}

namespace {

constexpr uint32_t kDefaultDelay = 54925;

uint16_t BinToBcd(uint16_t value) {
    uint16_t result = 0;
    for (int shift = 0; shift < 16; shift += 4) {
        result |= static_cast<uint16_t>((value % 10) << shift);
        value /= 10;
    }
    return result;
}

uint16_t BcdToBin(uint16_t value) {
    return static_cast<uint16_t>((value & 0xF) + ((value >> 4) & 0xF) * 10 +
                                 ((value >> 8) & 0xF) * 100 + ((value >> 12) & 0xF) * 1000);
}

// Period of a count in microseconds, computed in single precision as the
// hardware table does, but never 0: a period of 0 would reschedule IRQ 0 at
// the same moment forever and divide by zero in the latch formulas.
uint32_t DelayForCount(uint32_t count) {
    float frequency = static_cast<float>(PIT_CLOCK_HZ) / static_cast<float>(count);
    float period = 1e6f / frequency;
    uint32_t delay = static_cast<uint32_t>(period);
    return delay ? delay : 1;
}

// The latch keeps the low 16 bits of a value's integer part. In mode 0 past
// its count the value goes below zero when the period is shorter than the
// 54925 us wrap; through a signed 64-bit integer its low bits are defined on
// every host.
uint16_t LatchBits(double value) { return static_cast<uint16_t>(static_cast<int64_t>(value)); }

uint16_t CountAt(const PitChannel& ch, double fraction) {
    return LatchBits(static_cast<double>(ch.count) - fraction * static_cast<double>(ch.count));
}

void LatchCounter(PitChannel& ch) {
    ch.relatch = false;
    uint64_t now = PIT_EmulatedMicros();
    uint64_t elapsed = now >= ch.start ? now - ch.start : 0;
    double delay = static_cast<double>(ch.delay);
    switch (ch.mode) {
    case 0:
        if (elapsed <= ch.delay) {
            ch.read_latch = CountAt(ch, static_cast<double>(elapsed) / delay);
        } else {
            double part = static_cast<double>((elapsed - ch.delay) % kDefaultDelay) / delay;
            ch.read_latch = LatchBits(65536.0 - part * 65536.0);
        }
        break;
    case 3: {
        uint64_t r = 2 * (elapsed % ch.delay);
        if (r > ch.delay) r -= ch.delay;
        ch.read_latch = CountAt(ch, static_cast<double>(r) / delay);
        break;
    }
    case 4:
        if (elapsed > ch.delay) ch.read_latch = ch.write_latch;
        else ch.read_latch = CountAt(ch, static_cast<double>(elapsed) / delay);
        break;
    default:  // 1, 2, 5, 6, 7
        ch.read_latch = CountAt(ch, static_cast<double>(elapsed % ch.delay) / delay);
        break;
    }
}

}  // namespace

void PIT_Irq0Event(uint32_t) {
    PIC_RaiseIrq(0);
    if (PIT_Channels[0].mode != 0) PIC_ScheduleEvent(PIT_Irq0Event, PIT_Channels[0].delay, 0);
}

void PIT_ControlWrite(uint32_t, uint32_t value, uint32_t) {
    uint32_t counter = (value >> 6) & 3;
    if (counter == 3) {
        if (!(value & 0x20)) {
            for (uint32_t c = 0; c < 3; c++)
                if (value & (2u << c)) LatchCounter(PIT_Channels[c]);
        }
        return;
    }
    PitChannel& ch = PIT_Channels[counter];
    ch.bcd = value & 1;
    if (ch.bcd && ch.count > 9998) ch.count = 9999;
    uint32_t access = (value >> 4) & 3;
    if (access == 0) {
        LatchCounter(ch);
        return;
    }
    ch.read_state = ch.write_state = static_cast<uint8_t>(access);
    ch.mode = static_cast<uint8_t>((value >> 1) & 7);
}

void PIT_DataWrite(uint32_t port, uint32_t value, uint32_t) {
    uint32_t counter = (port - 0x40) & 3;
    if (counter > 2) return;
    PitChannel& ch = PIT_Channels[counter];
    uint8_t byte = static_cast<uint8_t>(value);
    if (ch.bcd) ch.write_latch = BinToBcd(ch.write_latch);
    switch (ch.write_state) {
    case 3: ch.write_latch = byte; ch.write_state = 0; break;
    case 0: ch.write_latch = static_cast<uint16_t>(ch.write_latch | (byte << 8)); ch.write_state = 3; break;
    case 1: ch.write_latch = byte; break;
    case 2: ch.write_latch = static_cast<uint16_t>(byte << 8); break;
    }
    if (ch.bcd) ch.write_latch = BcdToBin(ch.write_latch);
    if (ch.write_state == 0) return;  // the low byte of a low/high pair

    ch.count = ch.write_latch ? ch.write_latch : (ch.bcd ? 9999u : 0x10000u);
    ch.start = PIT_EmulatedMicros();
    ch.delay = DelayForCount(ch.count);
    if (counter == 0) {
        PIC_CancelEvents(PIT_Irq0Event);
        PIC_ScheduleEvent(PIT_Irq0Event, ch.delay, 0);
    } else if (counter == 2) {
        SPEAKER_OnCounter2(ch.count, ch.mode);
    }
}

uint32_t PIT_DataRead(uint32_t port, uint32_t) {
    uint32_t counter = (port - 0x40) & 3;
    if (counter > 2) return 0xFF;
    PitChannel& ch = PIT_Channels[counter];
    if (ch.relatch) LatchCounter(ch);
    if (ch.bcd) ch.read_latch = BinToBcd(ch.read_latch);
    uint8_t result = 0;
    switch (ch.read_state) {
    case 1: result = static_cast<uint8_t>(ch.read_latch); ch.relatch = true; break;
    case 2: result = static_cast<uint8_t>(ch.read_latch >> 8); ch.relatch = true; break;
    case 3: result = static_cast<uint8_t>(ch.read_latch); ch.read_state = 0; break;
    case 0: result = static_cast<uint8_t>(ch.read_latch >> 8); ch.read_state = 3; ch.relatch = true; break;
    }
    if (ch.bcd) ch.read_latch = BcdToBin(ch.read_latch);
    return result;
}

void PIT_Init(Section*) {
    IO_InstallWriter(0x40, PIT_DataWrite, IO_MB);
    IO_InstallWriter(0x42, PIT_DataWrite, IO_MB);
    IO_InstallWriter(0x43, PIT_ControlWrite, IO_MB);
    IO_InstallReader(0x40, PIT_DataRead, IO_MB);
    IO_InstallReader(0x42, PIT_DataRead, IO_MB);

    PitChannel reset{};
    reset.mode = 3;
    reset.count = 0x10000;
    reset.delay = kDefaultDelay;
    reset.read_state = 3;
    reset.write_state = 3;
    reset.relatch = true;
    // Counter 1 has no port handler, but keeps sane values should anything
    // latch it through the read-back command.
    PIT_Channels[0] = reset;
    PIT_Channels[1] = reset;
    PIT_Channels[2] = reset;
    PIT_Channels[2].count = 0;
    PIT_Channels[2].delay = 100;
    PIT_Channels[2].read_state = 0;

    PIC_ScheduleEvent(PIT_Irq0Event, kDefaultDelay, 0);
}
