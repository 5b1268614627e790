// The logarithmic level and sine tables of the two FM chip variants, and the
// per-chip rates derived from the clock and the output rate.
#include <cmath>

#include "opl_core.h"

namespace opl {

Opl2Tables OPL2_Tab;
Opl3Tables OPL3_Tab;

namespace {

// Level table: row 0 holds 2^(-(x+1)/256) for the 256 steps of one octave,
// each further row the row above halved. The OPL3 keeps the one's complement
// for negative values where the OPL2 keeps the negation.
template <class T>
void BuildLevels(T& t, bool ones_complement) {
    for (uint32_t x = 0; x < kTlRowLen / 2; x++) {
        const double m = std::floor(65536.0 / std::pow(2.0, (x + 1) / 256.0));
        int32_t n = static_cast<int32_t>(m) >> 4;
        n = ((n + 1) >> 1) * 2;
        for (uint32_t row = 0; row < T::kLen / kTlRowLen; row++) {
            const int32_t v = n >> row;
            t.tl[row * kTlRowLen + x * 2] = v;
            t.tl[row * kTlRowLen + x * 2 + 1] = ones_complement ? ~v : -v;
        }
    }
}

// Waveform 0 as level-table indexes: attenuation x 2 + sign.
uint32_t SineEntry(uint32_t i) {
    const double s = std::sin((2.0 * i + 1.0) * M_PI / kSinLen);
    const double o = 8.0 * std::log2(1.0 / std::fabs(s)) * 32.0;
    const int32_t k = static_cast<int32_t>(2.0 * o);
    return static_cast<uint32_t>(((k + 1) >> 1) * 2) + (s >= 0.0 ? 0 : 1);
}

// Waveforms 0-3 of both chips, and 4-7 of the OPL3.
template <class T>
void BuildWaves(T& t) {
    constexpr uint32_t silence = T::kLen;
    uint32_t* w = t.sin;
    for (uint32_t i = 0; i < kSinLen; i++) w[i] = SineEntry(i);
    for (uint32_t i = 0; i < kSinLen; i++) {
        w[1 * kSinLen + i] = (i & 0x200) ? silence : w[i];                // half sine
        w[2 * kSinLen + i] = w[i & 0x1FF];                                // absolute sine
        w[3 * kSinLen + i] = (i & 0x100) ? silence : w[i & 0xFF];         // quarter pulses
        if constexpr (T::kWaves == 8) {
            w[4 * kSinLen + i] = (i & 0x200) ? silence : w[(2 * i) & 0x3FF];  // alternating sine
            w[5 * kSinLen + i] = (i & 0x200) ? silence : w[(2 * i) & 0x1FF];  // camel sine
            w[6 * kSinLen + i] = (i & 0x200) ? 1 : 0;                         // square
            const uint32_t x = (i & 0x200) ? (1023 - i) * 16 + 1 : i * 16;    // logarithmic sawtooth
            w[7 * kSinLen + i] = x > silence ? silence : x;
        }
    }
}

// The tables of one variant, built on first use.
template <class T>
void BuildOnce(T& t, bool ones_complement, bool& built) {
    if (built) return;
    BuildLevels(t, ones_complement);
    BuildWaves(t);
    built = true;
}

}  // namespace

void BuildOpl2Tables() {
    static bool built = false;
    BuildOnce(OPL2_Tab, false, built);
}

void BuildOpl3Tables() {
    static bool built = false;
    BuildOnce(OPL3_Tab, true, built);
}

void InitRates(Core& c, uint32_t clock, uint32_t divider, uint32_t rate) {
    c.clock = clock;
    c.rate = rate;
    const double internal = static_cast<double>(clock) / divider;
    c.freqbase = rate ? internal / rate : 0.0;
    c.timer_base = 1.0 / internal;
    for (uint32_t i = 0; i < 1024; i++) c.fn_tab[i] = static_cast<uint32_t>(i * 64 * c.freqbase * 64);
    c.lfo_am_inc = static_cast<uint32_t>(c.freqbase * 262144);
    c.lfo_pm_inc = static_cast<uint32_t>(c.freqbase * 16384);
    c.noise_f = static_cast<uint32_t>(c.freqbase * 65536);
    c.eg_timer_add = static_cast<uint32_t>(c.freqbase * 65536);
    c.eg_timer_overflow = 65536;
}

}  // namespace opl
