// PC speaker: counter 2 of the interval timer and port 61h bits 0-1 turned
// into a 16-bit mono stream on the mixer channel "PC-SPEAKER". Every change
// first renders the output up to its moment inside the current millisecond.
#include "speaker.h"

#include <algorithm>
#include <cstring>

#include "config.h"
#include "mixer.h"
#include "pic.h"

namespace {

constexpr uint32_t kQueueSize = 4096;
constexpr uint32_t kRenderSize = 4096;

enum SpeakerMode : uint32_t { MODE_SILENT = 0, MODE_SQUARE = 1, MODE_ONESHOT = 2, MODE_DIRECT = 3, MODE_QUEUE = 4 };

struct SpeakerState {
    int16_t amplitude;
    MixChannel* channel;
    uint32_t mode;        // SpeakerMode
    uint32_t timer_mode;  // what the timer asks for: square, one-shot or queue
    int16_t queue[kQueueSize];
    // Filled by mode 0 reloads and emptied by the next render in queue mode that has samples to
    // produce.
    uint32_t queued;
    uint32_t square_pos, period, half;  // PIT units x 1024
    // A mode 3 reload writes these; they are taken over only when the running cycle ends, so a new
    // pitch does not cut a cycle short.
    uint32_t next_period, next_half;
    int16_t render[kRenderSize];
    // Count of finished samples at the front of render, and so the index the output has reached.
    // SPEAKER_Fill lowers it by what it hands out.
    uint32_t rendered;
    uint32_t oneshot_pos, oneshot_limit;
    uint32_t rate;
    uint32_t samples_per_us;  // 16.16
    uint32_t pit_step;        // PIT units x 1024 per output sample
    bool level;
    bool timer_gate;
    bool active;              // set up (key "pcspeaker")
};

SpeakerState spk;

// The sample index of the current moment of the tick.
uint32_t NowIndex() {
    // At 44100 Hz samples_per_us is 2890, so 500 us into the tick gives 2890 * 500 >> 16 = 22.
    return static_cast<uint32_t>((static_cast<uint64_t>(spk.samples_per_us) * PIC_TickElapsedUs()) >> 16);
}

void RenderNow() { SPEAKER_RenderTo(NowIndex()); }

// Has to run before the mode changes, because the old mode tells whether SPEAKER_Fill may have
// switched the channel off.
void EnableIfSilent() {
    if (spk.mode == MODE_SILENT) MIXER_EnableChannel(spk.channel, true);
}

// Counts are 1-65536 (a reload value of 0 counts 65536).
uint32_t SaneCount(uint32_t count) { return (count == 0 || count > 0x10000) ? 0x10000 : count; }

}  // namespace

// Appends samples in the current mode from the last rendered index up to the given one. Callers
// run it before they change mode, level or limits, so the old state covers the time already
// passed. An index already reached does nothing, and one past the buffer is cut to kRenderSize.
void SPEAKER_RenderTo(uint32_t index) {
    if (!spk.active) return;
    index = std::min(index, kRenderSize);
    if (spk.rendered >= index) return;
    int16_t* out = spk.render + spk.rendered;
    // At least 1 after the check above, which the division in queue mode relies on.
    const uint32_t n = index - spk.rendered;
    const int16_t high = spk.amplitude, low = static_cast<int16_t>(-spk.amplitude);
    switch (spk.mode) {
        case MODE_SILENT: std::fill(out, out + n, int16_t{0}); break;
        case MODE_SQUARE:
            for (uint32_t i = 0; i < n; i++) {
                spk.square_pos += spk.pit_step;
                if (spk.square_pos >= spk.period) {
                    out[i] = high;
                    spk.square_pos -= spk.period;
                    spk.period = spk.next_period;
                    spk.half = spk.next_half;
                    // A period shorter than one sample must not let the
                    // position run ahead of the cycle.
                    if (spk.square_pos >= spk.period) spk.square_pos %= spk.period;
                } else {
                    // High for the first half of the cycle, low for the rest.
                    out[i] = spk.square_pos > spk.half ? low : high;
                }
            }
            break;
        case MODE_ONESHOT:
            for (uint32_t i = 0; i < n; i++) {
                // Once past the limit the position stays there (no wrap back).
                if (spk.oneshot_pos <= spk.oneshot_limit) {
                    spk.oneshot_pos += std::min(spk.pit_step, UINT32_MAX - spk.oneshot_pos);
                }
                out[i] = spk.oneshot_pos > spk.oneshot_limit ? low : high;
            }
            break;
        case MODE_DIRECT: std::fill(out, out + n, spk.level ? high : low); break;
        case MODE_QUEUE:
            if (spk.queued == 0) {
                std::fill(out, out + n, int16_t{0});
            } else {
                // Stretches the queued values evenly over the n samples: 18 values over 44 samples
                // give a step of 26810, so sample 43 reads entry 17.
                const uint32_t step = (spk.queued << 16) / n;
                for (uint32_t j = 0; j < n; j++) {
                    out[j] = spk.queue[std::min<uint32_t>((static_cast<uint64_t>(j) * step) >> 16, spk.queued - 1)];
                }
            }
            spk.queued = 0;
            // A queue plays once; the next mode 0 reload with the gate open selects queue mode
            // again.
            spk.mode = MODE_SILENT;
            break;
    }
    spk.rendered = index;
}

void SPEAKER_OnCounter2(uint32_t count, uint32_t pit_mode) {
    if (!spk.active) return;
    EnableIfSilent();
    switch (pit_mode) {
        case 0:
            if (!spk.timer_gate) return;
            // Rendering in queue mode would use up the queue, so further reloads only add to it
            // and are spread out together later.
            if (spk.mode != MODE_QUEUE) RenderNow();
            spk.timer_mode = MODE_QUEUE;
            if (spk.queued < kQueueSize) {
                // Maps counts 0 to 72 linearly onto -21600 to 21600, with 36 at zero; larger
                // counts are capped. Values beyond a full queue are dropped.
                spk.queue[spk.queued++] = static_cast<int16_t>((static_cast<int32_t>(std::min<uint32_t>(count, 72)) - 36) * 600);
            }
            break;
        case 3:
            RenderNow();
            count = SaneCount(count);
            // Clearing the low ten bits rounds the half down to a whole PIT unit: count 5 gives
            // half 2048 and period 5120.
            spk.next_half = (count << 9) & ~0x3FFu;
            spk.next_period = count << 10;
            spk.timer_mode = MODE_SQUARE;
            break;
        case 4:
            RenderNow();
            spk.oneshot_limit = SaneCount(count) << 10;
            spk.oneshot_pos = 0;
            spk.timer_mode = MODE_ONESHOT;
            break;
        default: break;
    }
    // With the gate closed only timer_mode is kept, and port 61h applies it once both bits are
    // set.
    if (spk.timer_gate) spk.mode = spk.timer_mode;
}

void SPEAKER_OnPort61(uint32_t bits) {
    if (!spk.active) return;
    RenderNow();
    EnableIfSilent();
    switch (bits & 3) {
        case 0:
            // The first write of 0 after a high level holds the output low in direct mode; a
            // second one goes silent.
            if (spk.mode == MODE_DIRECT && spk.level) {
                spk.level = false;  // the output stays low
            } else {
                spk.mode = MODE_SILENT;
            }
            spk.timer_gate = false;
            break;
        case 1:
            spk.level = false;
            spk.mode = MODE_DIRECT;
            spk.timer_gate = false;
            break;
        case 2:
            spk.level = true;
            spk.mode = MODE_DIRECT;
            spk.timer_gate = false;
            break;
        case 3:
            spk.timer_gate = true;
            spk.mode = spk.timer_mode;
            spk.level = true;
            break;
    }
}

void SPEAKER_Fill(uint8_t* buffer, uint32_t count) {
    while (count) {
        const uint32_t n = std::min(count, kRenderSize);
        // Fills up what port and timer writes have not rendered yet.
        if (spk.rendered < n) SPEAKER_RenderTo(n);
        std::memcpy(buffer, spk.render, n * sizeof(int16_t));
        spk.rendered -= n;
        // Samples rendered beyond this request move to the front and open the next one.
        std::memmove(spk.render, spk.render + n, spk.rendered * sizeof(int16_t));
        buffer += n * sizeof(int16_t);
        count -= n;
    }
    if (spk.mode == MODE_SILENT) MIXER_EnableChannel(spk.channel, false);
}

void SPEAKER_Init(Section* section) {
    Section_prop* sec = static_cast<Section_prop*>(section);
    spk = SpeakerState{};
    if (!sec->GetBool("pcspeaker")) return;
    spk.amplitude = 5000;
    spk.level = false;
    spk.timer_mode = MODE_SQUARE;
    spk.mode = MODE_SILENT;
    spk.queued = 0;
    spk.rendered = 0;
    spk.rate = MIXER_SaneRate(sec->GetInt("pcrate"));
    spk.samples_per_us = static_cast<uint32_t>((static_cast<uint64_t>(spk.rate) << 16) / 1000000);
    // 1193182 PIT units per second times 1024, divided by the rate: 27705 at 44100 Hz.
    spk.pit_step = static_cast<uint32_t>(1221818368.0 / spk.rate);
    spk.square_pos = 0;
    // The full count of 65536 in the same units, so the period is nonzero before the first reload.
    spk.period = spk.next_period = 0x4000000;
    spk.half = spk.next_half = 0x2000000;
    spk.channel = MIXER_CreateChannel(SPEAKER_Fill, spk.rate, "PC-SPEAKER");
    MIXER_EnableChannel(spk.channel, false);
    MIXER_SetChannelFormat(spk.channel, MIXER_S16_MONO);
    // Set last, since the render and write functions return early until then.
    spk.active = true;
}
