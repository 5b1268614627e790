// Cost of the mixer's 1 ms tick with four channels of different formats and
// rates, in microseconds per emulated millisecond and as a share of one host
// core. Target: well under 1 %.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include "config.h"
#include "mixer.h"

namespace {

// Times the mixer's silent tick by calling it directly in a loop, so the host's speed sets the
// pace and not emulated time. Run prepares the mixer for one output rate, creates and enables its
// channels, then averages the ticks; main repeats this for three rates. The fill handlers draw
// their samples from this one counter, which carries on from fill to fill and from run to run.
uint32_t phase;

void Fill8Mono(uint8_t* buffer, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) buffer[i] = static_cast<uint8_t>(phase++ * 7);
}
void Fill8Stereo(uint8_t* buffer, uint32_t count) {
    for (uint32_t i = 0; i < 2 * count; i++) buffer[i] = static_cast<uint8_t>(phase++ * 3);
}
void Fill16Mono(uint8_t* buffer, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) {
        // The product wraps in unsigned arithmetic and the cast keeps its low 16 bits. The count
        // is in frames, here one 2-byte sample each.
        const int16_t v = static_cast<int16_t>(phase++ * 331);
        std::memcpy(buffer + 2 * i, &v, 2);
    }
}
void Fill16Stereo(uint8_t* buffer, uint32_t count) {
    for (uint32_t i = 0; i < 2 * count; i++) {
        const int16_t v = static_cast<int16_t>(phase++ * 977);
        std::memcpy(buffer + 2 * i, &v, 2);
    }
}

double Run(int32_t mixer_rate, uint32_t ticks) {
    Section_prop section("mixer");
    section.AddBool("nosound", true);
    section.AddInt("rate", mixer_rate);
    section.AddInt("blocksize", 2048);
    section.AddString("wavedir", "waves");
    MIXER_Init(&section);
    const struct {
        MixerFillHandler fill;
        uint32_t rate;
        uint8_t format;
    } channels[] = {
        {Fill16Stereo, 44100, MIXER_S16_STEREO},
        {Fill16Mono, 22050, MIXER_S16_MONO},
        {Fill8Mono, 11025, MIXER_U8_MONO},
        {Fill8Stereo, 49716, MIXER_U8_STEREO},
    };
    for (const auto& c : channels) {
        MixChannel* ch = MIXER_CreateChannel(c.fill, c.rate, "BENCH");
        MIXER_SetChannelFormat(ch, c.format);
        MIXER_EnableChannel(ch, true);
    }
    const auto start = std::chrono::steady_clock::now();
    for (uint32_t i = 0; i < ticks; i++) MIXER_OnTickSilent();
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::micro>(end - start).count() / ticks;
}

}  // namespace

int main() {
    const uint32_t ticks = 200000;
    std::printf("mixer tick, four channels (s16 stereo 44100, s16 mono 22050, u8 mono 11025, u8 stereo 49716 Hz)\n");
    for (int32_t rate : {22050, 44100, 48000}) {
        const double us = Run(rate, ticks);
        // An emulated millisecond is 1000 us, so the percentage is us / 1000 * 100 = us / 10: a
        // tick of 5 us takes 0.5 %.
        std::printf("  mixer rate %5d Hz: %.3f us per emulated ms = %.3f %% of one core\n", rate, us, us / 10.0);
    }
    return 0;
}
