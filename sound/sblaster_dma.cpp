// Sound Blaster DMA playback: a transfer follows its channel's mask state,
// reads its data in pieces of about a millisecond, decodes 8- and 16-bit
// PCM and the three ADPCM formats, resamples to the channel rate, raises
// the interrupt at every block end and reloads auto-init blocks. The fill
// handler of "SBLASTER" renders DMA data, direct-DAC samples or silence.
#include <algorithm>
#include <cstring>

#include "byteorder.h"
#include "dma.h"
#include "pic.h"
#include "sblaster.h"
#include "support.h"

namespace {

// Render passes of one SB_RenderTo; only absurdly short blocks get near it.
constexpr uint32_t kMaxPasses = 16384;

// Set while the mixer's fill renders: only then is the rest of a short
// block read ahead (a render up to the moment of a port write reads just
// what was played).
bool filling = false;

// Samples per transfer unit as num / den: ADPCM bytes give several, a
// 16-bit sample takes two bytes of an 8-bit channel.
struct Ratio {
    uint32_t num, den;
};

Ratio SamplesPerUnit() {
    const SbState& sb = SB_State;
    const uint32_t unit_bytes = sb.dma_channel && (sb.dma_channel->shift & 1) ? 2 : 1;
    switch (sb.dma_mode) {
        case SB_DMA_ADPCM2: return {4 * unit_bytes, 1};
        case SB_DMA_ADPCM3: return {3 * unit_bytes, 1};
        case SB_DMA_ADPCM4: return {2 * unit_bytes, 1};
        case SB_DMA_PCM16:
        case SB_DMA_PCM16_ON8: return {unit_bytes, 2};
        default: return {unit_bytes, 1};
    }
}

// Microseconds that units of the transfer play for.
uint64_t UnitsDurationUs(uint32_t units) {
    const Ratio r = SamplesPerUnit();
    return static_cast<uint64_t>(units) * r.num * 1000000 / (static_cast<uint64_t>(r.den) * SB_State.dma_rate);
}

// The most units one read may take: the read buffer (less a carried byte)
// and the conversion buffer (less a leftover sample) bound it.
uint32_t MaxUnitsPerRead() {
    const Ratio r = SamplesPerUnit();
    const uint32_t shift = SB_State.dma_channel->shift & 1;
    return std::min((SB_READ_BYTES - 1) >> shift, (SB_CONVERT_SAMPLES - 1) * r.den / r.num);
}

// Units that give the next `frames` output frames.
uint32_t UnitsForFrames(uint32_t frames) {
    const SbState& sb = SB_State;
    if (frames == 0) return 0;
    const bool stereo = sb.stereo;
    const uint64_t step = stereo ? sb.dma_step >> 1 : sb.dma_step;
    // Samples (or pairs) whose positions the frames reach.
    uint64_t samples = ((sb.resample_pos + (frames - 1) * step) >> 16) + 1;
    if (stereo) samples = 2 * samples - (sb.leftover_pending ? 1 : 0);
    const Ratio r = SamplesPerUnit();
    uint64_t units = (samples * r.den + r.num - 1) / r.num;
    if (sb.adpcm_reference_pending && sb.dma_mode <= SB_DMA_ADPCM4) units++;
    return static_cast<uint32_t>(std::min<uint64_t>(units, UINT32_MAX));
}

// ADPCM: a code is a sign bit and a magnitude; the reference moves by the
// magnitude scaled to the step level (plus half a step), and the level
// climbs after a large magnitude and falls after a zero one.
struct AdpcmFormat {
    uint32_t sign;       // sign bit of a code
    int32_t up_from;     // magnitudes from this one raise the level
    int32_t top_level;
};
constexpr AdpcmFormat kAdpcm2 = {2, 1, 5};
constexpr AdpcmFormat kAdpcm3 = {4, 3, 4};
constexpr AdpcmFormat kAdpcm4 = {8, 5, 3};

inline int16_t AdpcmDecode(const AdpcmFormat& f, uint32_t code) {
    SbState& sb = SB_State;
    const int32_t magnitude = static_cast<int32_t>(code & (f.sign - 1));
    const int32_t delta = ((2 * magnitude + 1) << sb.adpcm_level) >> 1;
    int32_t r = sb.adpcm_reference + ((code & f.sign) ? -delta : delta);
    r = std::clamp(r, 0, 255);
    sb.adpcm_reference = r;
    if (magnitude >= f.up_from) sb.adpcm_level = std::min(sb.adpcm_level + 1, f.top_level);
    else if (magnitude == 0) sb.adpcm_level = std::max(sb.adpcm_level - 1, 0);
    return static_cast<int16_t>((r - 128) * 256);
}

// Decodes bytes of transfer data into the conversion buffer from k on;
// returns the new sample count.
uint32_t Decode(const uint8_t* data, uint32_t bytes, uint32_t k) {
    SbState& sb = SB_State;
    int16_t* out = sb.convert;
    switch (sb.dma_mode) {
        case SB_DMA_PCM8: {
            const uint8_t flip = sb.dma_signed ? 0 : 0x80;
            for (uint32_t i = 0; i < bytes; i++) out[k++] = static_cast<int16_t>(static_cast<int8_t>(data[i] ^ flip) * 256);
            break;
        }
        case SB_DMA_PCM16:
        case SB_DMA_PCM16_ON8: {
            const uint16_t flip = sb.dma_signed ? 0 : 0x8000;
            const uint32_t whole = bytes & ~1u;
            for (uint32_t i = 0; i < whole; i += 2) out[k++] = static_cast<int16_t>(LE_ReadWord(data + i) ^ flip);
            if (bytes & 1) {  // half a sample: its other byte comes with the next read
                sb.carry = data[whole];
                sb.carry_pending = true;
            }
            break;
        }
        default: {
            uint32_t i = 0;
            if (sb.adpcm_reference_pending && bytes > 0) {
                sb.adpcm_reference = data[i++];
                sb.adpcm_level = 0;
                sb.adpcm_reference_pending = false;
            }
            for (; i < bytes; i++) {
                const uint8_t b = data[i];
                if (sb.dma_mode == SB_DMA_ADPCM4) {
                    out[k++] = AdpcmDecode(kAdpcm4, b >> 4);
                    out[k++] = AdpcmDecode(kAdpcm4, b & 0x0F);
                } else if (sb.dma_mode == SB_DMA_ADPCM3) {
                    out[k++] = AdpcmDecode(kAdpcm3, b >> 5);
                    out[k++] = AdpcmDecode(kAdpcm3, (b >> 2) & 7);
                    out[k++] = AdpcmDecode(kAdpcm3, (b & 3) << 1);
                } else {
                    for (int shift = 6; shift >= 0; shift -= 2) out[k++] = AdpcmDecode(kAdpcm2, (b >> shift) & 3);
                }
            }
            break;
        }
    }
    return k;
}

// Resamples k converted samples into the output buffer.
void Resample(uint32_t k) {
    SbState& sb = SB_State;
    const int16_t* in = sb.convert;
    uint32_t pos = sb.resample_pos;
    uint32_t fill = sb.fill;
    uint32_t count = k;
    if (sb.stereo) {
        if (k & 1) {
            sb.leftover = in[k - 1];
            sb.leftover_pending = true;
        }
        count = k / 2;
        const uint32_t step = sb.dma_step >> 1;
        for (; fill < SB_OUTPUT_FRAMES; pos += step, fill++) {
            const uint32_t i = pos >> 16;
            if (i >= count) break;
            sb.output[fill][0] = in[2 * i];
            sb.output[fill][1] = in[2 * i + 1];
        }
    } else {
        const uint32_t step = sb.dma_step;
        for (; fill < SB_OUTPUT_FRAMES; pos += step, fill++) {
            const uint32_t i = pos >> 16;
            if (i >= count) break;
            sb.output[fill][0] = sb.output[fill][1] = in[i];
        }
    }
    if (!sb.speaker) std::memset(sb.output[sb.fill], 0, (fill - sb.fill) * sizeof(sb.output[0]));
    sb.fill = fill;
    // The position moves on to the next read's first sample, keeping any
    // samples the step skips past; a full output buffer drops the rest.
    const uint32_t end = count << 16;
    sb.resample_pos = pos >= end ? pos - end : pos & 0xFFFF;
}

void BlockEnd() {
    SbState& sb = SB_State;
    SB_CancelBlockEnd();
    if (sb.auto_init) sb.bytes_left = sb.block_length;
    else sb.output_mode = SB_OUTPUT_NONE;
    PIC_RaiseIrq(sb.irq);
    if (sb.dma_mode == SB_DMA_PCM16 || sb.dma_mode == SB_DMA_PCM16_ON8) sb.irq_pending16 = true;
    else sb.irq_pending8 = true;
}

void SilenceTo(uint32_t index) {
    SbState& sb = SB_State;
    if (sb.fill >= index) return;
    std::memset(sb.output[sb.fill], 0, (index - sb.fill) * sizeof(sb.output[0]));
    sb.fill = index;
}

// Direct DAC: the queued samples are stretched over the frames.
void DacFrames(uint32_t frames) {
    SbState& sb = SB_State;
    int16_t(*out)[2] = sb.output + sb.fill;
    if (sb.dac_count == 0) {
        for (uint32_t j = 0; j < frames; j++) out[j][0] = out[j][1] = sb.dac_last;
        sb.output_mode = SB_OUTPUT_NONE;
    } else {
        const uint64_t step = (static_cast<uint64_t>(sb.dac_count) << 16) / frames;
        for (uint32_t j = 0; j < frames; j++) {
            const uint32_t i = std::min(static_cast<uint32_t>((j * step) >> 16), sb.dac_count - 1);
            out[j][0] = out[j][1] = sb.dac_queue[i];
        }
        sb.dac_last = out[frames - 1][0];
        sb.dac_count = 0;
    }
    if (!sb.speaker) std::memset(out, 0, frames * sizeof(out[0]));
    sb.fill += frames;
}

// Ends the output so far: what played up to now is rendered with the
// settings it played with, before a new transfer changes them.
void StopOutput() {
    SB_CancelBlockEnd();
    SB_SetOutputMode(SB_OUTPUT_NONE);
}

// Leaves our callback only on the channel of the new transfer.
void SelectChannel(DmaChannelState* channel) {
    SbState& sb = SB_State;
    if (sb.dma_channel && sb.dma_channel != channel && sb.dma_channel->callback == SB_OnDmaMask)
        sb.dma_channel->callback = nullptr;
    sb.dma_channel = channel;
}

}  // namespace

void SB_CancelBlockEnd() { PIC_CancelEvents(SB_FinishBlockEvent); }

void SB_StartDma(uint32_t mode) {
    SbState& sb = SB_State;
    sb.dma_step = static_cast<uint32_t>((static_cast<uint64_t>(sb.dma_rate) << 16) / sb.sbrate);
    sb.resample_pos = 0;
    sb.bytes_left = sb.block_length;
    sb.dma_mode = mode;
    sb.leftover_pending = sb.carry_pending = false;
    if (!sb.dma_channel) return;  // no channel: nothing will ever play
    SB_SetOutputMode(SB_OUTPUT_MASKED);
    DmaChannelState_InstallCallback(sb.dma_channel, SB_OnDmaMask);
}

void SB_StartDmaClassic(uint32_t mode, bool autoinit, uint32_t length) {
    SbState& sb = SB_State;
    StopOutput();
    sb.auto_init = autoinit;
    sb.block_length = length;
    sb.dma_rate = sb.dsp_rate;
    sb.dma_signed = false;
    SelectChannel(SB_DmaChannel(sb.dma));
    SB_StartDma(mode);
}

void SB_StartDma16(uint32_t mode, bool autoinit, uint32_t length, uint8_t format) {
    SbState& sb = SB_State;
    StopOutput();
    sb.stereo = (format & 0x20) != 0;
    sb.dma_signed = (format & 0x10) != 0;
    sb.auto_init = autoinit;
    sb.dma_rate = sb.dsp_rate * (sb.stereo ? 2u : 1u);
    DmaChannelState* channel = SB_DmaChannel(sb.dma);
    if (mode == SB_DMA_PCM16) {
        if (DmaChannelState* high = SB_DmaChannel(sb.hdma)) channel = high;
        // An 8-bit channel moves the 16-bit samples as byte pairs.
        if (channel && !(channel->shift & 1)) {
            mode = SB_DMA_PCM16_ON8;
            length *= 2;
        }
    }
    sb.block_length = length;
    SelectChannel(channel);
    SB_StartDma(mode);
}

void SB_OnDmaMask(DmaChannelState* channel, uint32_t event) {
    SbState& sb = SB_State;
    if (channel != sb.dma_channel || event == DMA_EVENT_TERMINAL_COUNT) return;
    sb.dma_unmasked = event == DMA_EVENT_UNMASKED;
    if (sb.converting) {
        // A terminal count inside a read: the read itself ends the output.
        if (!sb.dma_unmasked && sb.output_mode == SB_OUTPUT_DMA) sb.output_mode = SB_OUTPUT_MASKED;
        return;
    }
    if (sb.output_mode == SB_OUTPUT_MASKED && sb.dma_unmasked) {
        SB_SetOutputMode(SB_OUTPUT_DMA);
        SB_ScheduleBlockEnd();
    } else if (sb.output_mode == SB_OUTPUT_DMA && !sb.dma_unmasked) {
        SB_CancelBlockEnd();
        // The data up to the moment of the mask still plays.
        channel->masked = 0;
        SB_SetOutputMode(SB_OUTPUT_MASKED);
        channel->masked = 1;
    }
}

void SB_ScheduleBlockEnd() {
    const SbState& sb = SB_State;
    SB_CancelBlockEnd();  // one block end is pending at the most
    if (sb.dma_rate == 0 || sb.bytes_left == 0 || !sb.dma_channel) return;
    const uint64_t us = UnitsDurationUs(sb.bytes_left);
    const uint32_t elapsed = std::min<uint32_t>(PIC_TickElapsedUs(), 1000);
    if (us < 1000 - elapsed) PIC_ScheduleEvent(SB_FinishBlockEvent, static_cast<uint32_t>(us), 0);
}

void SB_FinishBlockEvent(uint32_t) {
    if (SB_State.output_mode == SB_OUTPUT_DMA) SB_ConvertDmaBlock(SB_State.bytes_left);
}

void SB_ConvertDmaBlock(uint32_t units) {
    SbState& sb = SB_State;
    if (units == 0 || sb.dma_rate == 0) return;
    DmaChannelState* channel = sb.dma_channel;
    if (!channel || sb.bytes_left == 0) {
        sb.output_mode = SB_OUTPUT_NONE;
        return;
    }
    if (channel->masked) {
        sb.output_mode = SB_OUTPUT_MASKED;
        return;
    }
    // The rest of a block shorter than 2 ms is read now, so that the
    // interrupt comes in time for the driver to have the next block ready.
    if (filling && UnitsDurationUs(sb.bytes_left) <= 1999) units = sb.bytes_left;
    units = std::min({units, sb.bytes_left, MaxUnitsPerRead()});

    uint32_t carried = 0;
    if (sb.carry_pending) {
        sb.read_buffer[0] = sb.carry;
        sb.carry_pending = false;
        carried = 1;
    }
    sb.converting = true;
    const uint32_t got = DmaChannelState_ToDevice(channel, units, sb.read_buffer + carried);
    sb.converting = false;
    if (got == 0) {
        sb.output_mode = SB_OUTPUT_MASKED;
        return;
    }
    sb.bytes_left -= got;

    uint32_t k = 0;
    if (sb.leftover_pending) {
        sb.convert[k++] = sb.leftover;
        sb.leftover_pending = false;
    }
    switch (sb.dma_mode) {
        case SB_DMA_ADPCM2:
        case SB_DMA_ADPCM3:
        case SB_DMA_ADPCM4:
        case SB_DMA_PCM8:
        case SB_DMA_PCM16:
        case SB_DMA_PCM16_ON8: k = Decode(sb.read_buffer, carried + (got << (channel->shift & 1)), k); break;
        default:
            LOG_Line("Unhandled dma mode %d", static_cast<int>(sb.dma_mode));
            sb.output_mode = SB_OUTPUT_NONE;
            return;
    }
    if (sb.bytes_left == 0) BlockEnd();
    Resample(k);
}

void SB_RenderTo(uint32_t index) {
    SbState& sb = SB_State;
    index = std::min(index, SB_OUTPUT_FRAMES);
    for (uint32_t pass = 0; sb.fill < index && pass < kMaxPasses; pass++) {
        const uint32_t needed = index - sb.fill;
        switch (sb.output_mode) {
            case SB_OUTPUT_DAC: DacFrames(needed); break;
            case SB_OUTPUT_DMA: SB_ConvertDmaBlock(UnitsForFrames(needed)); break;
            default: SilenceTo(index); break;
        }
    }
    SilenceTo(index);
}

void SB_Fill(uint8_t* buffer, uint32_t count) {
    SbState& sb = SB_State;
    while (count > 0) {
        const uint32_t n = std::min(count, SB_OUTPUT_FRAMES);
        filling = true;
        SB_RenderTo(n);
        filling = false;
        std::memcpy(buffer, sb.output, n * sizeof(sb.output[0]));
        sb.fill -= n;
        std::memmove(sb.output, sb.output + n, sb.fill * sizeof(sb.output[0]));
        buffer += n * sizeof(sb.output[0]);
        count -= n;
    }
    // Off once the output has stopped and every rendered frame was taken.
    if (sb.output_mode == SB_OUTPUT_NONE && sb.fill == 0) SB_SpeakerSwitch(false);
}
