// The Game Blaster (Creative Music System): two SAA1099 sound generators,
// each with six square-wave channels, two noise generators and two envelope
// generators, summed into the 16-bit stereo mixer channel "CMS".
#include "cms.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "io.h"
#include "mixer.h"
#include "pic.h"

namespace {

// Turns port writes into register state for two chips and renders that state as sound when the
// mixer asks for it. CMS_PortWrite selects a register or passes data to WriteRegister; CMS_Fill
// later has GenerateChip advance tones, noise and envelopes one output sample at a time and adds
// both chips. The two sides meet in the static cms. CMS_Init must run first, as it sets the sample
// rate the counters are reloaded with and creates the mixer channel. The tick of the last write
// decides when that channel sleeps and wakes.
constexpr uint32_t kChunk = 128;  // frames rendered per pass
constexpr uint32_t kIdleTicks = 1000;
// Must stay below kIdleTicks: a channel that CMS_Fill switched off was last written more than 1000
// ticks ago, so the next write passes this 100-tick test and wakes it.
constexpr uint32_t kWakeTicks = 100;
// The mix multiplies by the envelope and divides by 16, so 16 passes the amplitude unchanged,
// while the highest real level, 15, turns 30719 into 28799.
constexpr int32_t kNoEnvelope = 16;

struct CmsChannel {
    int32_t amplitude[2];  // left, right
    uint32_t frequency;    // 8 bits
    uint32_t octave;       // 3 bits
    bool freq_enable, noise_enable;
    int32_t envelope[2];   // 0-15, 16 = no envelope
    // counter falls by rate per output sample and gains the sample rate when it drops below zero,
    // so the output toggles rate times a second on average. A rate of 0 means not worked out yet.
    double counter, rate;
    uint32_t level;        // bit 0: output high
};

struct CmsNoise {
    double counter, rate;
    uint32_t level;  // shift register
};

struct CmsChip {
    uint32_t noise_params[2];
    bool env_enable[2], env_reverse_right[2], env_bits[2], env_clock[2];
    uint32_t env_mode[2], env_step[2];
    bool all_enable, sync;
    uint32_t selected;
    CmsChannel channels[6];
    CmsNoise noise[2];
};

struct CmsState {
    CmsChip chips[2];
    double sample_rate;
    uint32_t base;
    MixChannel* channel;
    uint32_t last_write_tick;
    int16_t out[2][2][kChunk];  // chip, side, sample
};

CmsState cms;

// i x 2048 - 1, and 0 for i = 0.
constexpr std::array<int32_t, 16> kAmplitude = [] {
    std::array<int32_t, 16> t{};
    for (int32_t i = 1; i < 16; i++) t[i] = i * 2048 - 1;
    return t;
}();

// Eight shapes of 64 steps of 4-bit levels.
constexpr std::array<std::array<uint8_t, 64>, 8> kEnvelope = [] {
    // Shape 0 is not assigned below and stays all zero, so an enabled envelope in that mode mutes
    // its channels.
    std::array<std::array<uint8_t, 64>, 8> t{};
    for (uint32_t i = 0; i < 64; i++) {
        const uint8_t up = static_cast<uint8_t>(i & 15), down = static_cast<uint8_t>(15 - (i & 15));
        const uint8_t triangle = (i & 16) ? down : up;
        t[1][i] = 15;                             // maximum
        t[2][i] = i < 16 ? down : 0;              // single decay
        t[3][i] = down;                           // repetitive decay
        t[4][i] = i < 32 ? triangle : 0;          // single triangle
        t[5][i] = triangle;                       // repetitive triangle
        t[6][i] = i < 16 ? up : 0;                // single attack
        t[7][i] = up;                             // repetitive attack
    }
    return t;
}();

// Moves generator g one step on and copies its level to channels 0-2 or 3-5. Bit 5 of the step is
// kept once set, so 63 is followed by 32: single shapes stay at their end, and repeating ones go
// on without a jump because 32 steps hold whole periods.
void UpdateEnvelope(CmsChip& c, uint32_t g) {
    CmsChannel* ch = &c.channels[3 * g];
    if (!c.env_enable[g]) {
        for (uint32_t i = 0; i < 3; i++) ch[i].envelope[0] = ch[i].envelope[1] = kNoEnvelope;
        return;
    }
    // Steps 0-63, then round and round within 32-63.
    c.env_step[g] = ((c.env_step[g] + 1) & 0x3F) | (c.env_step[g] & 0x20);
    // Mask 14 drops the lowest bit. Level 5 with the right side reversed gives 5 and 10 under mask
    // 15, and 4 and 10 under mask 14.
    const int32_t mask = c.env_bits[g] ? 14 : 15;
    const int32_t level = kEnvelope[c.env_mode[g]][c.env_step[g]];
    for (uint32_t i = 0; i < 3; i++) {
        ch[i].envelope[0] = level & mask;
        ch[i].envelope[1] = (c.env_reverse_right[g] ? 15 - level : level) & mask;
    }
}

void WriteRegister(CmsChip& c, uint32_t v) {
    const uint32_t r = c.selected;
    switch (r) {
        case 0x00: case 0x01: case 0x02: case 0x03: case 0x04: case 0x05:
            // The low half is the left side: 8Fh gives left 30719 and right 16383.
            c.channels[r].amplitude[0] = kAmplitude[v & 0x0F];
            c.channels[r].amplitude[1] = kAmplitude[v >> 4];
            break;
        case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D:
            c.channels[r - 8].frequency = v;
            break;
        case 0x10: case 0x11: case 0x12:
            // Each register serves two channels: 53h in register 11h sets octave 3 for channel 2
            // and octave 5 for channel 3.
            c.channels[(r - 0x10) * 2].octave = v & 7;
            c.channels[(r - 0x10) * 2 + 1].octave = (v >> 4) & 7;
            break;
        case 0x14:
            for (uint32_t i = 0; i < 6; i++) c.channels[i].freq_enable = (v >> i) & 1;
            break;
        case 0x15:
            for (uint32_t i = 0; i < 6; i++) c.channels[i].noise_enable = (v >> i) & 1;
            break;
        case 0x16:
            c.noise_params[0] = v & 3;
            c.noise_params[1] = (v >> 4) & 3;
            break;
        case 0x18: case 0x19: {
            const uint32_t g = r - 0x18;
            c.env_enable[g] = v & 0x80;
            c.env_reverse_right[g] = v & 0x01;
            c.env_mode[g] = (v >> 1) & 7;
            c.env_bits[g] = v & 0x10;
            c.env_clock[g] = v & 0x20;
            c.env_step[g] = 0;
            break;
        }
        case 0x1C:
            c.all_enable = v & 1;
            c.sync = v & 2;
            if (c.sync) {
                for (CmsChannel& ch : c.channels) {
                    ch.level = 0;
                    ch.counter = 0;
                }
            }
            break;
        default: break;
    }
}

// Toggles per second, twice the pitch heard: frequency 255 in octave 4 gives 500000 / 256 = 1953
// toggles, a tone of about 977 Hz. An 8-bit frequency keeps the divisor within 256-511, so it
// cannot reach zero.
double ToneRate(const CmsChannel& ch) { return static_cast<double>(31250u << ch.octave) / (511.0 - ch.frequency); }

void GenerateChip(CmsChip& c, int16_t* left_out, int16_t* right_out, uint32_t count) {
    // The buffers are cleared because CMS_Fill adds both chips regardless; counters and envelopes
    // stand still meanwhile.
    if (!c.all_enable) {
        std::fill(left_out, left_out + count, int16_t{0});
        std::fill(right_out, right_out + count, int16_t{0});
        return;
    }
    constexpr double kNoiseRates[3] = {62500, 31250, 15625};
    for (uint32_t g = 0; g < 2; g++) {
        // Setting 3 ties the noise to the toggle rate of channel 0 or 3, taken once per pass.
        c.noise[g].rate = c.noise_params[g] < 3 ? kNoiseRates[c.noise_params[g]] : c.channels[3 * g].rate;
    }
    const double sample_rate = cms.sample_rate;
    for (uint32_t i = 0; i < count; i++) {
        for (uint32_t n = 0; n < 6; n++) {
            CmsChannel& ch = c.channels[n];
            if (ch.rate == 0) ch.rate = ToneRate(ch);
            ch.counter -= ch.rate;
            // The rate is refreshed at a toggle, so a new pitch begins with the next half wave and
            // not within the current one.
            while (ch.counter < 0) {
                ch.rate = ToneRate(ch);
                ch.counter += sample_rate;
                ch.level ^= 1;
                // Channels 1 and 4 clock their envelope generator unless
                // register writes do.
                if (n == 1 && !c.env_clock[0]) UpdateEnvelope(c, 0);
                else if (n == 4 && !c.env_clock[1]) UpdateEnvelope(c, 1);
            }
        }
        int32_t left = 0, right = 0;
        for (uint32_t n = 0; n < 6; n++) {
            const CmsChannel& ch = c.channels[n];
            // Noise is subtracted at half strength, so one channel adds between -15359 and 30719,
            // and a sixth of the sum of six fits in 16 bits.
            if (ch.noise_enable && (c.noise[n / 3].level & 1)) {
                left -= ch.amplitude[0] * ch.envelope[0] / 32;
                right -= ch.amplitude[1] * ch.envelope[1] / 32;
            }
            if (ch.freq_enable && (ch.level & 1)) {
                left += ch.amplitude[0] * ch.envelope[0] / 16;
                right += ch.amplitude[1] * ch.envelope[1] / 16;
            }
        }
        for (CmsNoise& noise : c.noise) {
            noise.counter -= noise.rate;
            while (noise.counter < 0) {
                noise.counter += sample_rate;
                // The feedback is inverted: from the all-zero state left by CMS_Init a 1 is
                // shifted in, where a plain XOR would stay at zero for ever.
                const uint32_t feedback = ((noise.level >> 14) ^ (noise.level >> 6)) & 1;
                noise.level = ((noise.level << 1) | (feedback ? 0 : 1)) & 0xFFFF;
            }
        }
        left_out[i] = static_cast<int16_t>(left / 6);
        right_out[i] = static_cast<int16_t>(right / 6);
    }
}

// Nothing can sound: the chip is off, or no enabled channel has a level.
bool ChipSilent(const CmsChip& c) {
    if (!c.all_enable) return true;
    for (const CmsChannel& ch : c.channels) {
        if ((ch.freq_enable || ch.noise_enable) && (ch.amplitude[0] || ch.amplitude[1])) return false;
    }
    return true;
}

}  // namespace

void CMS_PortWrite(uint32_t port, uint32_t value, uint32_t) {
    // Has to come before the stamp is renewed, or the pause since the last write would be lost.
    if (cms.last_write_tick + kWakeTicks < PIC_TickCount) MIXER_EnableChannel(cms.channel, true);
    cms.last_write_tick = PIC_TickCount;
    value &= 0xFF;
    // Even offsets carry data and odd ones select a register; 0-1 belong to the first chip, 2-3 to
    // the second.
    const uint32_t offset = (port - cms.base) & 3;
    CmsChip& c = cms.chips[offset >> 1];
    if (!(offset & 1)) {
        WriteRegister(c, value);
        return;
    }
    c.selected = value & 0x1F;
    if (c.selected == 0x18 || c.selected == 0x19) {
        // Writes clock the envelope generators that are set so.
        if (c.env_clock[0]) UpdateEnvelope(c, 0);
        if (c.env_clock[1]) UpdateEnvelope(c, 1);
    }
}

void CMS_Fill(uint8_t* buffer, uint32_t count) {
    while (count) {
        const uint32_t n = std::min(count, kChunk);
        for (uint32_t chip = 0; chip < 2; chip++) GenerateChip(cms.chips[chip], cms.out[chip][0], cms.out[chip][1], n);
        int16_t frames[2 * kChunk];
        for (uint32_t i = 0; i < n; i++) {
            for (uint32_t side = 0; side < 2; side++) {
                // One chip alone reaches 30719, so two loud ones can add up to 61438 and need the
                // clamp.
                const int32_t sum = cms.out[0][side][i] + cms.out[1][side][i];
                frames[2 * i + side] = static_cast<int16_t>(std::clamp(sum, -32768, 32767));
            }
        }
        std::memcpy(buffer, frames, n * 4);
        buffer += n * 4;
        count -= n;
    }
    // A held tone keeps sounding: only chips left alone and silent stop.
    if (cms.last_write_tick + kIdleTicks < PIC_TickCount && ChipSilent(cms.chips[0]) && ChipSilent(cms.chips[1])) {
        MIXER_EnableChannel(cms.channel, false);
    }
}

void CMS_Init(Section*, uint32_t base, uint32_t rate) {
    cms = CmsState{};
    cms.sample_rate = MIXER_SaneRate(static_cast<int32_t>(rate));
    cms.base = base;
    IO_InstallWriter(base, CMS_PortWrite, IO_MB, 4);
    cms.channel = MIXER_CreateChannel(CMS_Fill, static_cast<uint32_t>(cms.sample_rate), "CMS");
    MIXER_SetChannelFormat(cms.channel, MIXER_S16_STEREO);
    MIXER_EnableChannel(cms.channel, true);
    cms.last_write_tick = PIC_TickCount;
}
