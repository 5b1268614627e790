// Gravis Ultrasound. The guest reaches the GF1 through a voice select, a
// register select and a 16-bit data port (the indirect register file), a
// byte port into the sample memory at the DRAM address, and a few direct
// ports for interrupt status and the two timers. Voices, volume ramps and
// timers all advance on output-sample time inside the fill handler; DMA
// blocks move at once when the channel is unmasked.
#include "gus.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "byteorder.h"
#include "config.h"
#include "dma.h"
#include "io.h"
#include "mixer.h"
#include "pic.h"
#include "shell.h"
#include "support.h"

// Keeps the whole card in one GusState that the port handlers, the DMA callback and the mixer
// callback share. Data port writes gather a word in register_data, and GUS_GlobalWrite applies it
// to the register and voice selected before. GUS_Fill renders the voices into sums, scales them to
// 16-bit stereo and then runs the timers. Voices that reach a boundary push entries on an
// interrupt stack, which the guest takes off by reading register 8Fh. GUS_Init must come first,
// and the mixer channel stays off until the guest writes register 0Eh.
GusState GUS_State;

namespace {

static_assert(std::is_trivially_copyable_v<GusState>, "GUS_Init clears the state with memset");

GusState& gus = GUS_State;

// Port offsets from the configured base minus 200h.
constexpr uint32_t kMixControl = 0x200, kIrqStatus = 0x206, kTimerControl = 0x208, kTimerData = 0x209,
                   kTimerCommand = 0x20A, kTimerIgnored = 0x20B, kVoiceSelect = 0x302,
                   kRegisterSelect = 0x303, kDataLow = 0x304, kDataHigh = 0x305, kDram = 0x307;

constexpr uint32_t kChunk = 512;             // output samples mixed per pass
// Ramps and timers share one fixed-point time, microseconds times 1024, so that the fraction of an
// output sample's length isn't lost: at 44100 Hz a sample is 23219 units, not 22 microseconds.
constexpr int32_t kTimer1Unit = 80 * 1024;   // microseconds x 1024 per count
constexpr int32_t kTimer2Unit = 320 * 1024;
constexpr uint32_t kInterpolationLimit = 1023;  // larger increments skip the interpolation

DmaChannelState* DmaChannel() { return DMA_CardChannelValid(gus.dma1) ? &DMA_Channels[gus.dma1] : nullptr; }

// The base ports the card is set to: 210h-260h in steps of 10h. Any other
// would put its ports on the system's.
bool BaseValid(uint32_t base) { return base >= 0x210 && base <= 0x260 && (base & 0x0F) == 0; }

// ---- Voice registers ----

void UpdateIncrement(GUS_Voice& v) {
    // Positions carry 9 fraction bits, so an increment of 512 is one sample per output sample.
    // With 14 voices gus_rate is 44100; a frequency of 0400h gives fc 512, hz 44056 and, at an
    // output rate of 44100, an increment of 511. The product fits 32 bits because SetActiveVoices
    // keeps gus_rate at 44100 or below. Before register 0Eh is written gus_rate is 0 and so is the
    // increment.
    const int32_t fc = v.frequency >> 1;
    const int32_t rate = static_cast<int32_t>(gus.gus_rate);
    const int32_t hz = (fc * rate - rate / 2) / 512;
    const float increment = static_cast<float>(hz) / static_cast<float>(gus.rate) * 512.0f;
    // A control of 0 asks for a negative rate: the voice stands still.
    v.increment = increment > 0.0f ? static_cast<uint32_t>(increment) : 0;
}

// One side stays at 255 while the other falls in steps of 32: pan 0 gives right 0, pan 4 gives
// right 128, pan 12 gives left 128.
void SetPan(GUS_Voice& v, uint8_t pan) {
    v.pan = pan & 0x0F;
    if (v.pan < 8) {
        v.left = 255;
        v.right = v.pan * 32;
    } else {
        v.left = (16 - v.pan) * 32;
        v.right = 255;
    }
}

// Register 02h/04h/0Ah carry position bits 16-28, 03h/05h/0Bh bits 0-15.
void SetHigh(uint32_t& position, uint16_t data) { position = (static_cast<uint32_t>(data & 0x1FFF) << 16) | (position & 0xFFFF); }
// Each half leaves the other untouched, so a position is complete only after both writes: 0001h
// high and 8000h low make 18000h, which is sample 192 after the 9 fraction bits.
void SetLow(uint32_t& position, uint16_t data) { position = (position & 0x1FFF0000) | data; }

// Byte-wide registers take their value from the upper half of the word, which is what the guest
// writes at the high data port.
void WriteVoiceRegister(GUS_Voice& v, uint8_t reg, uint16_t data) {
    const uint8_t high = static_cast<uint8_t>(data >> 8);
    switch (reg) {
        case 0x00:
            v.control = high;
            // Either stop bit halts the voice. The running state is kept apart from control
            // because rendering can stop a voice too; register 80h rebuilds the two low bits from
            // it.
            v.wave_running = (high & (GUS_WAVE_STOPPED | GUS_WAVE_STOP)) == 0;
            v.wave_decreasing = (high & GUS_WAVE_DECREASING) ? 1 : 0;
            break;
        case 0x01:
            v.frequency = data;
            UpdateIncrement(v);
            break;
        case 0x02: SetHigh(v.start, data); break;
        case 0x03: SetLow(v.start, data); break;
        case 0x04: SetHigh(v.end, data); break;
        case 0x05: SetLow(v.end, data); break;
        case 0x06: v.ramp_rate = high; break;
        case 0x07:
            // The bound is kept in two forms: the linear gain, which RampSteps compares with, and
            // the 12-bit volume index, which a looping ramp jumps back to. For 80h these are 16
            // and 800h.
            v.ramp_start = gus.short_volume[high];
            v.ramp_start_reg = static_cast<uint16_t>(high << 4);
            break;
        case 0x08:
            v.ramp_end = gus.short_volume[high];
            v.ramp_end_reg = static_cast<uint16_t>(high << 4);
            break;
        case 0x09: v.volume = data >> 4; break;
        case 0x0A: SetHigh(v.address, data); break;
        case 0x0B: SetLow(v.address, data); break;
        case 0x0C: SetPan(v, high); break;
        case 0x0D:
            v.volume_control = high;
            v.ramp_running = (high & 3) == 0;
            v.ramp_decreasing = (high & GUS_RAMP_DECREASING) ? 1 : 0;
            break;
        default: break;
    }
}

// ---- Global registers ----

void SetActiveVoices(uint8_t value) {
    // active is the index of the last voice, not a count: loops run up to and including it, so 13
    // to 31 means 14 to 32 voices.
    gus.active = static_cast<uint16_t>(std::clamp<uint32_t>(value & 0x3F, 13, 31));
    MIXER_EnableChannel(gus.channel, true);
    // More voices mean a slower chip: 13 gives 44100 Hz, 31 gives 19293 Hz. Since increments
    // depend on this rate, those of the voices in use are worked out again below.
    gus.gus_rate = static_cast<uint32_t>(1000000.0 / ((gus.active + 1) * 1.619695497));
    gus.time_unit = static_cast<uint32_t>(1024.0 * 1000000.0 / gus.rate);
    gus.ramp_unit = static_cast<uint32_t>(gus.active * 1.6 * 1024);
    for (uint32_t i = 0; i <= gus.active; i++) UpdateIncrement(gus.voices[i]);
}

// Takes the callback away only if it is this card's own, so that switching DMA off can't unhook
// another device from a shared channel.
void InstallDma(bool on) {
    DmaChannelState* channel = DmaChannel();
    if (!channel) return;
    if (on) DmaChannelState_InstallCallback(channel, GUS_DmaTransfer);
    else if (channel->callback == GUS_DmaTransfer) channel->callback = nullptr;
}

// The timer counts up to 256, so the period is 256 - value counts: FFh on timer 1 is 80
// microseconds, 00h is 20480. The longest, 256 counts of timer 2, is 83886080 units and fits 32
// bits.
void LoadTimer(GUS_Timer& timer, uint8_t value, int32_t unit) {
    timer.value = value;
    timer.reload = timer.counter = (256 - value) * unit;
}

// Moves count items of the channel to or from card memory at address; the
// part of the block that lies past the end of the memory is taken from the
// channel and dropped (upload) or read as zeros (download). Returns the
// bytes that reached card memory.
uint32_t MoveBlock(DmaChannelState* channel, uint32_t address, uint32_t count, bool to_card) {
    const uint32_t shift = channel->shift & 1;
    // Counts here are items of one or two bytes, depending on shift. The address must not lie
    // beyond the memory size, or the unsigned subtraction would wrap; GUS_DmaTransfer passes
    // FFFF0h at most.
    const uint32_t fits = std::min(count, (GUS_MEMORY_SIZE - address) >> shift);
    const uint32_t done = to_card ? DmaChannelState_ToDevice(channel, fits, gus.memory + address)
                                  : DmaChannelState_FromDevice(channel, fits, gus.memory + address);
    // The loop counts down by what it asked for, not by what the channel moved, so it ends even
    // when a transfer comes up short.
    for (uint32_t left = count - fits; left > 0;) {
        static uint8_t spill[4096];
        const uint32_t n = std::min<uint32_t>(left, sizeof(spill) >> shift);
        if (to_card) {
            DmaChannelState_ToDevice(channel, n, spill);
        } else {
            // The buffer is static and shared by both directions, so an earlier upload may have
            // left data in it.
            std::memset(spill, 0, sizeof(spill));
            DmaChannelState_FromDevice(channel, n, spill);
        }
        left -= n;
    }
    return done << shift;
}

// ---- Rendering ----

// Byte address of 16-bit sample position p: the 256 KB bank stays, the
// position within it doubles.
inline uint32_t WordAddress(uint32_t p) { return (p & 0xC0000) | ((p << 1) & 0x3FFFE); }

// Returns a 16-bit range value for both sample widths. The low 9 bits of the position weigh the
// next sample: at 300h, between bytes 10 and 20 at positions 1 and 2, the result is 2560 + (2560 *
// 256 >> 9) = 3840, halfway. The next position is masked, so the last one blends with the first
// instead of reading past the memory.
template <bool kWide, bool kInterpolate>
inline int32_t ReadSample(const uint8_t* memory, uint32_t a) {
    const uint32_t p = a >> 9;
    const int32_t f = static_cast<int32_t>(a & 0x1FF);
    if constexpr (kWide) {
        const int32_t w0 = static_cast<int16_t>(LE_ReadWord(memory + WordAddress(p)));
        if constexpr (!kInterpolate) return w0;
        const int32_t w1 = static_cast<int16_t>(LE_ReadWord(memory + WordAddress((p + 1) & GUS_ADDRESS_MASK)));
        return w0 + (((w1 - w0) * f) >> 9);
    } else {
        const int32_t b0 = static_cast<int8_t>(memory[p]);
        if constexpr (!kInterpolate) return b0 * 256;
        const int32_t b1 = static_cast<int8_t>(memory[(p + 1) & GUS_ADDRESS_MASK]);
        return b0 * 256 + (((b1 - b0) * 256 * f) >> 9);
    }
}

// One voice's loop state, held in locals while it renders.
struct VoiceRun {
    uint32_t address;
    // An index into long_volume, signed so that a downward step can fall below 0 and be noticed
    // before it is clamped.
    int32_t volume;
    uint32_t wave_running, wave_decreasing, ramp_running, ramp_decreasing, pushed;
    int32_t ramp_counter;
};

// A voice pushes at most one entry per fill, whichever of wave or ramp comes first. GUS_Fill
// clears the mark, and it is written back to the voice because one fill may render several chunks.
inline void Signal(const GUS_Voice& v, VoiceRun& r, uint8_t enable, uint8_t enable_mask, uint32_t wave, uint32_t ramp) {
    if ((enable & enable_mask) && !r.pushed) {
        GUS_PushIrqSource(v.number, wave, ramp);
        r.pushed = 1;
    }
}

// The part of a step that went past a loop boundary, carried into the loop
// (a step longer than the loop goes round it as often as it fits).
inline uint32_t LoopOvershoot(uint32_t over, const GUS_Voice& v) {
    // An empty or reversed loop gives 0, which also keeps the remainder from dividing by zero.
    // With a length of 1000, an overshoot of 2300 lands 300 into the loop.
    const uint32_t length = v.end > v.start ? v.end - v.start : 0;
    if (length == 0) return 0;
    return over < length ? over : over % length;
}

// The address has moved past the end (upwards) or the start (downwards):
// it wraps, turns or stops, and may signal the voice's interrupt. (Inlined,
// like the ramp steps, so that the loop state stays in registers.)
[[gnu::always_inline]] inline uint32_t PastBoundary(const GUS_Voice& v, VoiceRun& r, int64_t a) {
    const uint8_t control = v.control;
    // With the rollover bit set the position simply runs on past the boundary and only the
    // interrupt is signalled; the loop bits are not looked at.
    if (!(v.volume_control & GUS_RAMP_ROLLOVER)) {
        if (!(control & GUS_WAVE_LOOP)) {
            r.wave_running = 0;
        } else if (control & GUS_WAVE_BIDIRECTIONAL) {
            // Only the direction turns here. The position stays past the boundary, and the next
            // step brings it back.
            r.wave_decreasing ^= 1;
        } else if (!r.wave_decreasing) {
            // Carrying the overshoot over keeps the loop's pitch exact: with start 0 and end 1000,
            // a position of 1300 continues at 300. Downwards, with start 1000 and end 3000, 800
            // continues at 2800.
            a = v.start + LoopOvershoot(static_cast<uint32_t>(a - v.end), v);
        } else {
            a = static_cast<int64_t>(v.end) - LoopOvershoot(static_cast<uint32_t>(v.start - a), v);
        }
    }
    Signal(v, r, control, GUS_WAVE_IRQ, 1, 0);
    return static_cast<uint32_t>(a) & GUS_POSITION_MASK;
}

// The ramp counter has run out: the volume takes its steps.
[[gnu::always_inline]] inline void RampSteps(const GUS_Voice& v, VoiceRun& r) {
    static constexpr int32_t kRateScale[4] = {1, 8, 64, 512};
    // The top two bits of the rate choose how long a step lasts, the low six how far it goes: 45h
    // moves 5 every 8 ramp units. With 14 voices that is 170392 time units, or about 7 output
    // samples at 44100 Hz.
    const int32_t interval = static_cast<int32_t>(gus.ramp_unit) * kRateScale[v.ramp_rate >> 6];
    const int32_t step = v.ramp_rate & 0x3F;
    const uint8_t vc = v.volume_control;
    // A step can be shorter than an output sample (21299 units against 23219 with 14 voices at
    // 44100 Hz), so one call may have to take several.
    while (r.ramp_counter <= 0) {
        bool reached;
        if (r.ramp_decreasing) {
            r.volume -= step;
            reached = r.volume < 0;
            // The clamp must come before the table lookup, which would otherwise use an index
            // outside the table. ramp_start is always the lower bound and ramp_end the upper,
            // whatever the direction.
            if (reached) r.volume = 0;
            reached = reached || gus.long_volume[r.volume] <= v.ramp_start;
        } else {
            r.volume += step;
            reached = r.volume > 4095;
            if (reached) r.volume = 4095;
            reached = reached || gus.long_volume[r.volume] >= v.ramp_end;
        }
        if (reached) {
            if (!(vc & GUS_RAMP_LOOP)) r.ramp_running = 0;
            else if (vc & GUS_RAMP_BIDIRECTIONAL) r.ramp_decreasing ^= 1;
            else r.volume = r.ramp_decreasing ? v.ramp_end_reg : v.ramp_start_reg;
            Signal(v, r, vc, GUS_RAMP_IRQ, 0, 1);
        }
        r.ramp_counter += interval;
        // An interval of 0, as before register 0Eh is written, would never lift the counter above
        // zero; the break keeps that from looping forever.
        if (!r.ramp_running || interval <= 0) break;
    }
}

// Each output sample: the sample at the position, scaled by the volume and
// panned into the sums; then the position moves by the increment and the
// ramp by one sample's time.
template <bool kWide, bool kInterpolate>
void RenderVoice(GUS_Voice& v, int32_t (*sums)[2], uint32_t n) {
    const uint8_t* memory = gus.memory;
    const int16_t* table = gus.long_volume;
    const int32_t left = v.left, right = v.right;
    const uint32_t increment = v.increment, start = v.start, end = v.end;
    const int32_t time_unit = static_cast<int32_t>(gus.time_unit);
    // The loop works on a copy of the changing state. Masking the position and clamping the volume
    // here keep the first memory and table reads in range; the steps below keep the later ones
    // there.
    VoiceRun r{v.address & GUS_POSITION_MASK, std::clamp(v.volume, 0, 4095), v.wave_running, v.wave_decreasing,
               v.ramp_running, v.ramp_decreasing, v.irq_pushed, v.ramp_counter};
    for (uint32_t i = 0; i < n; i++) {
        const int32_t s = ReadSample<kWide, kInterpolate>(memory, r.address);
        // The largest table value is 4088, so the shifted product stays just under the sample's
        // own size and the cast to 16 bits loses nothing.
        const int32_t g = static_cast<int16_t>((s * table[r.volume]) >> 12);
        sums[i][0] += (g * left) >> 8;
        sums[i][1] += (g * right) >> 8;
        if (r.wave_running) {
            if (!r.wave_decreasing) {
                const uint32_t a = r.address + increment;
                // Landing exactly on the end already counts as past it, so the sample at the end
                // of a loop isn't played by a step that hits it; the overshoot is then 0 and the
                // loop restarts at start.
                r.address = a < end ? a : PastBoundary(v, r, a);
            } else {
                // Signed 64 bits let a step below position 0 show as negative rather than wrap to
                // a huge address.
                const int64_t a = static_cast<int64_t>(r.address) - increment;
                r.address = a > static_cast<int64_t>(start) ? static_cast<uint32_t>(a) : PastBoundary(v, r, a);
            }
        }
        if (r.ramp_running) {
            r.ramp_counter -= time_unit;
            if (r.ramp_counter <= 0) RampSteps(v, r);
        }
    }
    v.address = r.address;
    v.volume = r.volume;
    v.wave_running = r.wave_running;
    v.wave_decreasing = r.wave_decreasing;
    v.ramp_running = r.ramp_running;
    v.ramp_decreasing = r.ramp_decreasing;
    v.irq_pushed = r.pushed;
    v.ramp_counter = r.ramp_counter;
}

void RenderChunk(int32_t (*sums)[2], uint32_t n) {
    std::memset(sums, 0, sizeof(int32_t) * 2 * n);
    for (uint32_t i = 0; i <= gus.active; i++) {
        GUS_Voice& v = gus.voices[i];
        // A stopped voice isn't skipped: it goes on adding the sample at its resting position, and
        // its volume ramp can still run.
        if (!v.enabled) continue;
        const bool interpolate = v.increment <= kInterpolationLimit;
        if (v.control & GUS_WAVE_16BIT) {
            if (interpolate) RenderVoice<true, true>(v, sums, n);
            else RenderVoice<true, false>(v, sums, n);
        } else {
            if (interpolate) RenderVoice<false, true>(v, sums, n);
            else RenderVoice<false, false>(v, sums, n);
        }
    }
}

// The sums are doubled while that fits; each clipped value lowers the level
// for good.
inline int16_t Level(int32_t sum) {
    // A gain of 512 is unity and GUS_Init starts at 1024, so a sum of 10000 comes out as 20000. A
    // sum of 20000 would be 40000: it is clipped to 32767 and the gain drops to 1023 for both
    // sides.
    const int64_t out = (static_cast<int64_t>(sum) * gus.gain) >> 9;
    if (out > 32767 || out < -32768) {
        if (gus.gain > 0) gus.gain--;
        return out > 0 ? 32767 : -32768;
    }
    return static_cast<int16_t>(out);
}

void RunTimers(uint32_t count) {
    const int64_t elapsed = static_cast<int64_t>(count) * gus.time_unit;
    for (uint32_t t = 0; t < 2; t++) {
        GUS_Timer& timer = gus.timers[t];
        // Timer 2 stops counting once it has fired; timer 1 counts on.
        if (!timer.running || (t == 1 && timer.fired)) continue;
        // Nothing reloads a counter here; that is left to register 45h. Timer 1 therefore sinks
        // further below zero after firing, and the lower limit keeps it from overflowing.
        timer.counter = static_cast<int32_t>(std::max<int64_t>(timer.counter - elapsed, INT32_MIN));
        if (timer.counter < 0 && !timer.fired) {
            // The flag is set even when the interrupt is disabled, so that a guest can poll for it
            // in the status ports.
            timer.fired = true;
            if (gus.timer_control & (t == 0 ? 0x04 : 0x08)) PIC_RaiseIrq(gus.irq1);
        }
    }
}

}  // namespace

// ---- Interrupt sources ----

void GUS_PushIrqSource(uint8_t voice, uint32_t wave, uint32_t ramp) {
    // irq_top is -1 for an empty stack. When the stack is full the new source is dropped. The two
    // pending fields mirror the top entry, which is the newest, and feed the status port; pushing
    // and popping must keep them in step.
    if (gus.irq_top >= static_cast<int16_t>(GUS_IRQ_STACK_SIZE - 1)) return;
    gus.irq_stack[++gus.irq_top] = GUS_IrqSource{voice, wave, ramp};
    gus.wave_pending = wave;
    gus.ramp_pending = ramp;
}

void GUS_PopIrqSource() {
    if (gus.irq_top < 0) return;
    gus.irq_top--;
    if (gus.irq_top >= 0) {
        gus.wave_pending = gus.irq_stack[gus.irq_top].wave;
        gus.ramp_pending = gus.irq_stack[gus.irq_top].ramp;
    } else {
        gus.wave_pending = gus.ramp_pending = 0;
    }
}

// ---- Register file ----

void GUS_WriteResetRegister(uint8_t value) {
    if (value & 1) {
        gus.timer_command = 0x55;
        gus.timers[0].fired = gus.timers[1].fired = false;
        gus.dma_terminal_count = false;
        gus.wave_pending = gus.ramp_pending = 0;
    }
    // This switch gates the voice interrupts in GUS_Fill; timer and DMA interrupts don't look at
    // it.
    gus.irq_enable = (value & 4) != 0;
    for (GUS_Timer& t : gus.timers) {
        t.running = false;
        t.value = 0;
    }
    for (GUS_Voice& v : gus.voices) {
        v.control = GUS_WAVE_STOPPED | GUS_WAVE_STOP;
        v.wave_running = 0;
        v.wave_decreasing = 0;
    }
    gus.irq_top = -1;
}

void GUS_GlobalWrite() {
    const uint16_t data = gus.register_data;
    const uint8_t high = static_cast<uint8_t>(data >> 8);
    const uint8_t reg = gus.selected_register;
    if (reg <= 0x0D) {
        // The voice pointer is null after the guest has selected a number out of range, and the
        // write is then dropped.
        if (gus.voice) WriteVoiceRegister(*gus.voice, reg, data);
        return;
    }
    switch (reg) {
        case 0x0E: SetActiveVoices(high); break;
        case 0x41:
            gus.dma_control = high;
            InstallDma(high & 1);
            break;
        case 0x42: gus.dma_address = data; break;
        case 0x43: gus.dram_address = (gus.dram_address & 0xFF0000) | data; break;
        case 0x44: gus.dram_address = (gus.dram_address & 0x00FFFF) | (static_cast<uint32_t>(high) << 16); break;
        case 0x45: {
            gus.timer_control = high;
            // The timers count in the fill at the start of each millisecond,
            // which has already taken the rest of this one: a reload counts
            // it as gone, so a timer re-armed from its interrupt keeps its
            // period instead of losing a millisecond each time.
            const int32_t taken = static_cast<int32_t>(1000 - std::min(PIC_TickElapsedUs(), 1000u)) * 1024;
            // If the register is written 200 microseconds into the millisecond, 800 are taken off:
            // a 2000 microsecond timer starts with 1200 left. Timers without their bit set keep
            // their counters, but both fired flags are cleared.
            if (high & 0x08) gus.timers[1].counter = gus.timers[1].reload - taken;
            if (high & 0x04) gus.timers[0].counter = gus.timers[0].reload - taken;
            gus.timers[0].fired = gus.timers[1].fired = false;
            PIC_LowerIrq(gus.irq1);
            break;
        }
        case 0x46: LoadTimer(gus.timers[0], high, kTimer1Unit); break;
        case 0x47: LoadTimer(gus.timers[1], high, kTimer2Unit); break;
        case 0x49: InstallDma(high & 1); break;
        case 0x4C: GUS_WriteResetRegister(high); break;
        default: break;
    }
}

uint16_t GUS_GlobalRead() {
    const GUS_Voice* v = gus.voice;
    switch (gus.selected_register) {
        case 0x41:
        case 0x49: {
            // Bit 6 means different things by direction: written, it selects 16-bit samples for
            // the sign change; read, it reports a finished DMA block. Reading also acknowledges
            // that block.
            const uint8_t value = static_cast<uint8_t>((gus.dma_control & ~0x40) | (gus.dma_terminal_count ? 0x40 : 0));
            gus.dma_terminal_count = false;
            PIC_LowerIrq(gus.irq1);
            return static_cast<uint16_t>(value << 8);
        }
        case 0x42: return gus.dma_address;
        case 0x45: return static_cast<uint16_t>(gus.timer_control << 8);
        case 0x80:
            if (!v) return 0x0300;
            return static_cast<uint16_t>(((v->control & 0xFC) | (v->wave_running ? 0 : 3)) << 8);
        case 0x82: return v ? static_cast<uint16_t>(v->start >> 16) : 0;
        case 0x83: return v ? static_cast<uint16_t>(v->start) : 0;
        case 0x89: return v ? static_cast<uint16_t>((v->volume << 4) & 0xFFF0) : 0;
        case 0x8A: return v ? static_cast<uint16_t>(v->address >> 16) : 0;
        case 0x8B: return v ? static_cast<uint16_t>(v->address) : 0;
        case 0x8D:
            if (!v) return 0x0300;
            return static_cast<uint16_t>(((v->volume_control & 0xFC) | (v->ramp_running ? 0 : 3)) << 8);
        case 0x8F: {
            PIC_LowerIrq(gus.irq1);
            GUS_IrqSource top{0, 0, 0};
            // Bits 7 and 6 are low when active: a wave interrupt from voice 5 reads as 65h, a ramp
            // interrupt as A5h, and an empty stack as E0h. Each read takes one entry off; if any
            // remain, the next fill raises the line again.
            if (gus.irq_top >= 0) top = gus.irq_stack[gus.irq_top];
            GUS_PopIrqSource();
            return static_cast<uint16_t>((top.voice | (top.wave ? 0 : 0x80) | (top.ramp ? 0x20 : 0x60)) << 8);
        }
        default: return gus.register_data;
    }
}

// ---- Ports ----

uint32_t GUS_PortRead(uint32_t port, uint32_t width) {
    // The base is stored less 200h, so with the card at 220h port 226h becomes 206h.
    switch ((port - gus.base) & 0xFFFF) {
        case kIrqStatus: {
            uint8_t status = 0;
            if (gus.timers[0].fired) status |= 0x04;
            if (gus.timers[1].fired) status |= 0x08;
            if (gus.wave_pending) status |= 0x20;
            if (gus.ramp_pending) status |= 0x40;
            if (gus.dma_terminal_count) status |= 0x80;
            // Lowers the line but clears no source: the flags stay until register 45h, 41h or 8Fh,
            // or a reset, deals with them.
            PIC_LowerIrq(gus.irq1);
            return status;
        }
        case kTimerControl: {
            uint8_t status = 0;
            if (gus.timers[0].fired) status |= 0x40;
            if (gus.timers[1].fired) status |= 0x20;
            if (status) status |= 0x80;
            return status;
        }
        case kTimerCommand: return gus.timer_command;
        case kVoiceSelect: return gus.voice_select & 0xFF;
        case kRegisterSelect: return gus.selected_register;
        // Reading either data port runs the whole register read, including its side effects on
        // flags and the interrupt stack.
        case kDataLow: return width == 1 ? GUS_GlobalRead() & 0xFF : GUS_GlobalRead();
        case kDataHigh: return GUS_GlobalRead() >> 8;
        case kDram: return gus.dram_address < GUS_MEMORY_SIZE ? gus.memory[gus.dram_address] : 0;
        default: return width == 1 ? 0xFF : 0xFFFF;
    }
}

void GUS_PortWrite(uint32_t port, uint32_t value, uint32_t width) {
    const uint8_t byte = static_cast<uint8_t>(value);
    switch ((port - gus.base) & 0xFFFF) {
        case kMixControl: gus.mix_control = byte; break;
        case kTimerControl: gus.timer_command = byte; break;
        case kTimerData:
            gus.timers[1].running = (byte & 0x02) != 0;
            gus.timers[0].running = (byte & 0x01) != 0;
            break;
        case kVoiceSelect:
            gus.voice_select = std::min<uint16_t>(byte, GUS_VOICE_COUNT);
            gus.voice = byte < GUS_VOICE_COUNT ? &gus.voices[byte] : nullptr;
            break;
        case kRegisterSelect:
            gus.selected_register = byte;
            // Starting from zero means that a single byte written next is joined with 00h and not
            // with a leftover from the previous register.
            gus.register_data = 0;
            break;
        case kDataLow:
            if (width == 1) gus.register_data = static_cast<uint16_t>((gus.register_data & 0xFF00) | byte);
            else gus.register_data = static_cast<uint16_t>(value);
            // A write to either half applies the register at once. Two byte writes, 34h low and
            // then 12h high, apply 0034h first and 1234h after.
            GUS_GlobalWrite();
            break;
        case kDataHigh:
            gus.register_data = static_cast<uint16_t>((gus.register_data & 0x00FF) | (byte << 8));
            GUS_GlobalWrite();
            break;
        case kDram:
            // The DRAM address doesn't move on by itself; the guest sets it again for another
            // byte.
            if (gus.dram_address < GUS_MEMORY_SIZE) gus.memory[gus.dram_address] = byte;
            break;
        default: break;  // base+0Bh
    }
}

// ---- DMA ----

void GUS_DmaTransfer(DmaChannelState* channel, uint32_t event) {
    if (event != DMA_EVENT_UNMASKED || !channel) return;
    // The register counts in units of 16 bytes, so 1000h is address 10000h. The channel holds its
    // count less one, and widening before the addition lets FFFFh become 65536 items.
    const uint32_t address = static_cast<uint32_t>(gus.dma_address) << 4;
    const uint32_t count = static_cast<uint32_t>(channel->current_count) + 1;
    if (gus.dma_control & 0x02) {
        MoveBlock(channel, address, count, false);
    } else {
        const uint32_t bytes = MoveBlock(channel, address, count, true);
        if (gus.dma_control & 0x80) {
            // Signed samples become unsigned: the top bit of every byte, or
            // of the high byte of every 16-bit sample.
            const bool wide = (gus.dma_control & 0x40) != 0;
            // Only the bytes that reached card memory are changed, which keeps the loop inside it
            // when the block ran past the end.
            for (uint32_t i = wide ? 1 : 0; i < bytes; i += wide ? 2 : 1) gus.memory[address + i] ^= 0x80;
        }
    }
    if (gus.dma_control & 0x20) {
        gus.dma_terminal_count = true;
        PIC_RaiseIrq(gus.irq1);
    }
    // The callback serves one block; the guest has to enable DMA through the register file again
    // for the next.
    if (channel->callback == GUS_DmaTransfer) channel->callback = nullptr;
}

// ---- Output ----

void GUS_Fill(uint8_t* buffer, uint32_t count) {
    for (uint32_t i = 0; i <= gus.active; i++) gus.voices[i].irq_pushed = 0;
    static int32_t sums[kChunk][2];
    for (uint32_t done = 0; done < count;) {
        const uint32_t n = std::min(count - done, kChunk);
        RenderChunk(sums, n);
        for (uint32_t i = 0; i < n; i++) {
            // Left is scaled before right, so a clipped left value already lowers the gain used
            // for the right one.
            const int16_t frame[2] = {Level(sums[i][0]), Level(sums[i][1])};
            std::memcpy(buffer + 4 * (done + i), frame, 4);
        }
        done += n;
    }
    // Raised once per fill after all chunks, and again on later fills for as long as entries stay
    // on the stack.
    if (gus.irq_enable && gus.irq_top >= 0) PIC_RaiseIrq(gus.irq1);
    RunTimers(count);
}

// An index is a 4-bit exponent over a mantissa of 4 or 8 bits: 88h in the short table and 880h in
// the long one both give 256 * 1.5 / 16 = 24. short_volume[i] thus equals long_volume[i << 4],
// which lets a ramp meet its bound exactly. Long indices below 400h come out as 0.
void GUS_BuildVolumeTables() {
    for (uint32_t i = 0; i < 256; i++) {
        const float v = std::ldexp(1.0f, static_cast<int>(i >> 4)) * (1.0f + static_cast<float>(i & 15) / 16.0f) / 16.0f;
        gus.short_volume[i] = static_cast<int16_t>(v);
    }
    for (uint32_t i = 0; i < 4096; i++) {
        const float v = std::ldexp(1.0f, static_cast<int>(i >> 8)) * (1.0f + static_cast<float>(i & 255) / 256.0f) / 16.0f;
        gus.long_volume[i] = static_cast<int16_t>(v);
    }
}

void GUS_Init(Section* section) {
    Section_prop* sec = static_cast<Section_prop*>(section);
    std::memset(&gus, 0, sizeof(gus));
    // Zero would mean one entry on the stack, so this has to follow the memset, and it is set even
    // when the card is disabled.
    gus.irq_top = -1;
    if (!sec->GetBool("gus")) return;
    // Must be a real rate before the guest can reach the registers, since increments and time
    // units divide by it.
    gus.rate = MIXER_SaneRate(sec->GetInt("rate"));
    const uint32_t base = sec->GetValid("GUS", "base", BaseValid);
    gus.base = static_cast<uint16_t>(base - 0x200);
    gus.irq1 = static_cast<uint16_t>(sec->GetValid("GUS", "irq1", PIC_CardLineValid));
    gus.irq2 = static_cast<uint16_t>(sec->GetValid("GUS", "irq2", PIC_CardLineValid));
    gus.dma1 = static_cast<uint16_t>(sec->GetValid("GUS", "dma1", DMA_CardChannelValid));
    gus.dma2 = static_cast<uint16_t>(sec->GetValid("GUS", "dma2", DMA_CardChannelValid));
    std::snprintf(gus.ultradir, sizeof(gus.ultradir), "%s", sec->GetString("ultradir"));
    gus.timer_command = 0x55;
    gus.gain = 1024;

    auto port = [](uint32_t offset) { return (gus.base + offset) & 0xFFFF; };
    for (uint32_t offset : {kVoiceSelect, kRegisterSelect, kDataHigh, kDram}) {
        IO_InstallReader(port(offset), GUS_PortRead, IO_MB);
        IO_InstallWriter(port(offset), GUS_PortWrite, IO_MB);
    }
    // The low data port alone accepts word accesses, carrying a whole register value at once; the
    // others are byte ports.
    IO_InstallReader(port(kDataLow), GUS_PortRead, IO_MB | IO_MW);
    IO_InstallWriter(port(kDataLow), GUS_PortWrite, IO_MB | IO_MW);
    for (uint32_t offset : {kIrqStatus, kTimerControl, kTimerCommand}) IO_InstallReader(port(offset), GUS_PortRead, IO_MB);
    for (uint32_t offset : {kTimerControl, kTimerData, kMixControl, kTimerIgnored})
        IO_InstallWriter(port(offset), GUS_PortWrite, IO_MB);
    PIC_ClaimIrq(gus.irq1, nullptr, "GUS");
    PIC_ClaimIrq(gus.irq2, nullptr, "GUS");

    GUS_BuildVolumeTables();
    for (uint32_t i = 0; i < GUS_VOICE_COUNT; i++) {
        GUS_Voice& v = gus.voices[i];
        v.enabled = 1;
        v.left = v.right = 255;
        v.number = static_cast<uint8_t>(i);
    }
    gus.voice_select = 0;
    gus.voice = &gus.voices[0];
    gus.channel = MIXER_CreateChannel(GUS_Fill, gus.rate, "GUS");
    MIXER_SetChannelFormat(gus.channel, MIXER_S16_STEREO);
    // The channel stays off until SetActiveVoices enables it, so an unused card costs no
    // rendering.
    MIXER_EnableChannel(gus.channel, false);
    // Tells guest programs where the card is, in the order port, both DMA channels, both
    // interrupts; a base of 220h is printed as 220.
    SHELL_AppendAutoexec("SET ULTRASND=%3X,%d,%d,%d,%d", base, gus.dma1, gus.dma2, gus.irq1, gus.irq2);
    SHELL_AppendAutoexec("SET ULTRADIR=%s", gus.ultradir);
}
