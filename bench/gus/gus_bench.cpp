// One emulated second of the Gravis Ultrasound at an output rate of
// 44100 Hz with all 32 voices active, looping through sample memory with
// interpolation, panned and with volume ramps running, rendered in the
// mixer's 1 ms fills (44 or 45 samples). Target: under 50 ms per emulated
// second. The argument picks 8-bit (0) or 16-bit (1) sample data.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "config.h"
#include "gus.h"
#include "gus_driver.h"
#include "io.h"
#include "mixer.h"
#include "pic.h"

namespace {

using namespace gus_driver;

void SetUpCard(bool wide) {
    IO_Init(nullptr);
    PIC_Init(nullptr);
    Section_prop mixer("mixer");
    mixer.AddBool("nosound", true);
    mixer.AddInt("rate", 44100);
    mixer.AddInt("blocksize", 2048);
    mixer.AddString("wavedir", "waves");
    MIXER_Init(&mixer);
    const auto gus = GUS_TestSection({"rate=44100"});
    GUS_Init(gus.get());
    std::mt19937 rng(1);
    for (uint8_t& b : GUS_State.memory) b = static_cast<uint8_t>(rng());
    Reset(0x1F);  // 32 voices
    for (uint32_t v = 0; v < GUS_VOICE_COUNT; v++) {
        Voice(static_cast<uint8_t>(v));
        const uint32_t start = (v * 0x7000u) << 9;
        Set8(0x00, 0x03);
        Set16(0x01, static_cast<uint16_t>(1000 + v * 110));  // all below the interpolation limit
        Position(0x02, start);
        Position(0x04, start + ((0x800u + v * 0x100) << 9));
        Position(0x0A, start);
        Set16(0x09, static_cast<uint16_t>(0xC000 + v * 0x100));
        Set8(0x0C, static_cast<uint8_t>(v & 15));
        Set8(0x06, static_cast<uint8_t>(0x40 | (v & 0x3F)));  // ramps that bounce for good
        Set8(0x07, 0x80);
        Set8(0x08, 0xF0);
        Set8(0x0D, 0x18);
        Set8(0x00, static_cast<uint8_t>(wide ? 0x0C : 0x08));
    }
}

void BM_GusSecond32Voices(benchmark::State& state) {
    SetUpCard(state.range(0) != 0);
    for (uint32_t v = 0; v < GUS_VOICE_COUNT; v++) {
        if (GUS_State.voices[v].increment > 1023) state.SkipWithError("a voice does not interpolate");
    }
    static uint8_t buffer[45 * 4];
    for (auto _ : state) {
        uint32_t done = 0;
        for (uint32_t ms = 1; ms <= 1000; ms++) {
            const uint32_t n = ms * 44100 / 1000 - done;
            GUS_Fill(buffer, n);
            done += n;
        }
        benchmark::DoNotOptimize(buffer);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 44100);
}

}  // namespace

BENCHMARK(BM_GusSecond32Voices)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
