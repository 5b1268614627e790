// Tandy 3-voice sound chip: latch and data bytes at port C0h program three
// tone dividers, a noise control and four attenuations. Each output sample
// integrates the square waves over its own duration, so tones near and
// above the sample rate alias less. The channel is switched on by a write
// and off again once the chip has been silent and unwritten for a second.
#include "tandy_sound.h"

#include <algorithm>
#include <cstring>

#include "config.h"
#include "io.h"
#include "mixer.h"
#include "pic.h"

TandyPsgState TANDYPSG_State;

namespace {

constexpr uint32_t kPort = 0xC0;
constexpr int32_t kOne = 0x10000;    // one output sample in 16.16
constexpr uint32_t kChunk = 4096;    // samples per pass, keeps the counts in range
constexpr uint32_t kNoiseStart = 0xF35;
constexpr int32_t kWhiteNoise = 0x14002;
constexpr int32_t kPeriodicNoise = 0x8000;

TandyPsgState& psg = TANDYPSG_State;

// Half period of tone generator g from its divider (a divider of 0 counts as 1).
void UpdateTonePeriod(uint32_t g) {
    const int32_t divider = psg.registers[g * 2];
    psg.period[g] = static_cast<int32_t>(divider ? static_cast<uint32_t>(divider) * psg.step : psg.step);
    // Noise control 3 clocks the noise generator from tone 2.
    if (g == 2 && (psg.registers[6] & 3) == 3) psg.period[3] = 2 * psg.period[2];
}

void UpdateNoise() {
    const int32_t control = psg.registers[6];
    psg.noise_feedback = (control & 4) ? kWhiteNoise : kPeriodicNoise;
    const int32_t n = control & 3;
    psg.period[3] = n == 3 ? 2 * psg.period[2] : static_cast<int32_t>(psg.step << (5 + n));
    psg.noise_shift = kNoiseStart;
    psg.output[3] = 1;
}

bool Silent() { return !psg.volume[0] && !psg.volume[1] && !psg.volume[2] && !psg.volume[3]; }

// The share of one sample (16.16) that tone generator g spends high, moving
// its edge counter on by one sample.
inline int32_t ToneHighTime(uint32_t g) {
    int32_t& count = psg.count[g];
    int32_t& output = psg.output[g];
    const int32_t period = psg.period[g];
    int32_t high = output ? count : 0;
    count -= kOne;
    while (count <= 0) {
        count += period;
        if (count > 0) {
            output ^= 1;
            if (output) high += period;
            break;
        }
        // A whole cycle inside the sample: one half high, one half low.
        count += period;
        high += period;
    }
    if (output) high -= count;
    return high;
}

inline int32_t NoiseHighTime() {
    int32_t& count = psg.count[3];
    int32_t& output = psg.output[3];
    int32_t high = 0;
    for (int32_t left = kOne; left > 0;) {
        const int32_t e = std::clamp(count, 1, left);
        if (output) high += count;
        count -= e;
        if (count <= 0) {
            if (psg.noise_shift & 1) psg.noise_shift ^= static_cast<uint32_t>(psg.noise_feedback);
            psg.noise_shift >>= 1;
            output = static_cast<int32_t>(psg.noise_shift & 1);
            count += psg.period[3];
            if (output) high += psg.period[3];
        }
        if (output) high -= count;
        left -= e;
    }
    return high;
}

void Render(int16_t* out, uint32_t n) {
    // Silent generators drift on without working through their edges.
    const int32_t span = static_cast<int32_t>(n) * kOne;
    for (uint32_t g = 0; g < 4; g++) {
        if (psg.volume[g] == 0 && psg.count[g] <= span) psg.count[g] += span;
    }
    for (uint32_t i = 0; i < n; i++) {
        int64_t sum = 0;
        for (uint32_t g = 0; g < 3; g++) sum += static_cast<int64_t>(ToneHighTime(g)) * psg.volume[g];
        sum += static_cast<int64_t>(NoiseHighTime()) * psg.volume[3];
        out[i] = static_cast<int16_t>(std::clamp<int64_t>(sum, 0, 0x7FFF0000) >> 16);
    }
}

}  // namespace

void TANDYPSG_SetClock(uint32_t clock) {
    if (clock == 0) return;
    const uint64_t step = (uint64_t{65536} * static_cast<uint32_t>(psg.rate) * 16) / clock;
    psg.step = static_cast<uint32_t>(std::max<uint64_t>(step, 1));
}

void TANDYPSG_BuildVolumeTable(double gain) {
    double x = 10922.0 * gain * 1.023292992;
    for (uint32_t i = 0; i < 15; i++) {
        psg.volume_table[i] = static_cast<int32_t>(std::min(10922.0 * gain, x));
        x /= 1.258925412;  // 2 dB
    }
    psg.volume_table[15] = 0;
}

void TANDYPSG_PortWrite(uint32_t, uint32_t value, uint32_t) {
    psg.last_write_tick = PIC_TickCount;
    if (!psg.active) {
        MIXER_EnableChannel(psg.channel, true);
        psg.active = true;
    }
    value &= 0xFF;
    if (value & 0x80) {
        const int32_t r = static_cast<int32_t>((value >> 4) & 7);
        psg.latched = r;
        psg.registers[r] = (psg.registers[r] & 0x3F0) | static_cast<int32_t>(value & 0x0F);
        if (r == 6) {
            UpdateNoise();
        } else if (r & 1) {
            psg.volume[r >> 1] = psg.volume_table[value & 0x0F];
        } else {
            UpdateTonePeriod(static_cast<uint32_t>(r >> 1));
        }
        return;
    }
    // Data bytes carry the high six bits of a tone divider.
    const int32_t r = psg.latched;
    if (r & 1 || r == 6) return;
    psg.registers[r] = static_cast<int32_t>((value << 4) & 0x3F0) | (psg.registers[r] & 0x0F);
    UpdateTonePeriod(static_cast<uint32_t>(r >> 1));
}

void TANDYPSG_Fill(uint8_t* buffer, uint32_t count) {
    // A chip that still sounds keeps its channel however long ago the last
    // write was; this fill renders in any case.
    if (psg.last_write_tick + 1000 < PIC_TickCount && Silent()) {
        MIXER_EnableChannel(psg.channel, false);
        psg.active = false;
    }
    int16_t samples[kChunk];
    while (count) {
        const uint32_t n = std::min(count, kChunk);
        Render(samples, n);
        std::memcpy(buffer, samples, n * sizeof(int16_t));
        buffer += n * sizeof(int16_t);
        count -= n;
    }
}

void TANDYPSG_Init(Section* section) {
    Section_prop* sec = static_cast<Section_prop*>(section);
    psg = TandyPsgState{};
    if (!sec->GetBool("tandy")) return;
    IO_InstallWriter(kPort, TANDYPSG_PortWrite, IO_MB);
    psg.rate = static_cast<int32_t>(MIXER_SaneRate(sec->GetInt("tandyrate")));
    psg.channel = MIXER_CreateChannel(TANDYPSG_Fill, static_cast<uint32_t>(psg.rate), "TANDY");
    MIXER_EnableChannel(psg.channel, false);
    MIXER_SetChannelFormat(psg.channel, MIXER_S16_MONO);
    psg.active = false;
    TANDYPSG_SetClock(TANDYPSG_CLOCK);
    psg.latched = 0;
    for (uint32_t r = 0; r < 8; r++) psg.registers[r] = (r & 1) ? 0x0F : 0;
    for (uint32_t g = 0; g < 4; g++) {
        psg.volume[g] = 0;
        psg.output[g] = 0;
        psg.period[g] = psg.count[g] = static_cast<int32_t>(psg.step);
    }
    psg.noise_shift = kNoiseStart;
    psg.output[3] = 1;
    TANDYPSG_BuildVolumeTable(1.0);
}
