// The mixer: every emulated millisecond each enabled channel is asked for just
// the samples the next block needs, resampled (sample and hold on a 16.16
// step) to the mixer rate, added with saturation and appended to the ring
// that the host audio callback drains on its own thread.
#include "mixer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "config.h"
#include "keyboard.h"
#include "pic.h"
#include "support.h"

// Two threads meet here only through the ring: the emulation side fills it and moves write_pos,
// the SDL callback empties it and moves read_pos. MIXER_Init must run before a channel is created,
// because ChannelStep divides by the mixer rate it sets, and it installs one of two tick handlers
// depending on whether a device opened. Each tick turns elapsed time into a frame count, and
// MIXER_MixFrames passes that through the enabled channels into the mix buffer, then to the ring
// and any running recording. Between mixes a channel keeps its held frame and remainder, so
// resampling continues smoothly across block borders.
MixerState MIXER_State;

namespace {

constexpr uint32_t kDefaultBlocksize = 2048;
constexpr uint32_t kMinBlocksize = 256;
constexpr uint32_t kMaxBlocksize = 4096;
// Wrapping positions with a mask works only while MIXER_RING_FRAMES is a power of two.
constexpr uint32_t kRingMask = MIXER_RING_FRAMES - 1;

constexpr uint32_t kFrameBytes[4] = {1, 2, 2, 4};

// Zero or negative input selects the default, while other values are clamped: 100 becomes 256 and
// 10000 becomes 4096. The upper bound also lets the result fit SDL's 16-bit samples field.
uint32_t SaneBlocksize(int64_t blocksize) {
    if (blocksize <= 0) return kDefaultBlocksize;
    return static_cast<uint32_t>(std::clamp<int64_t>(blocksize, kMinBlocksize, kMaxBlocksize));
}

// Channel samples per output frame, 16.16; at least 1 so that every mix
// advances through the channel's samples.
uint32_t ChannelStep(uint32_t rate) {
    const uint64_t step = (static_cast<uint64_t>(rate) << 16) / MIXER_State.rate;
    return static_cast<uint32_t>(std::clamp<uint64_t>(step, 1, UINT32_MAX));
}

// The result is 16.16 frames per millisecond. At 44100 it is 2890137, which is 44 whole frames and
// a fraction of 6553, so about one tick in ten yields 45 frames.
uint32_t FramesPerTick(uint32_t rate) { return static_cast<uint32_t>((static_cast<uint64_t>(rate) << 16) / 1000); }

inline int16_t Saturate(int32_t value) { return static_cast<int16_t>(std::clamp(value, -32768, 32767)); }

// Flipping the top bit recentres unsigned samples around zero before scaling to 16 bits: 0x80
// gives 0, 0x00 gives -32768 and 0xFF gives 32512.
inline int32_t Unsigned8(uint8_t value) { return static_cast<int32_t>(static_cast<int8_t>(value ^ 0x80)) << 8; }

inline int16_t Load16(const uint8_t* p) {
    int16_t v;
    std::memcpy(&v, p, 2);  // host byte order
    return v;
}

// Adds count output frames of one channel to the mix buffer. FRAME is the
// format's frame size; the channel frame of output frame i sits at scratch
// index min(pos >> 16, last).
template <uint8_t FORMAT>
void AddChannel(const uint8_t* scratch, uint64_t pos, uint32_t step, uint32_t count, uint32_t last) {
    constexpr uint32_t frame = kFrameBytes[FORMAT];
    int16_t(*mix)[2] = MIXER_State.mix_buffer;
    for (uint32_t i = 0; i < count; i++, pos += step) {
        // The clamp matters when the request was cut to the scratch capacity: the remaining output
        // frames then repeat the last sample instead of reading beyond it.
        const uint32_t idx = std::min(static_cast<uint32_t>(pos >> 16), last);
        const uint8_t* p = scratch + idx * frame;
        int32_t left, right;
        if constexpr (FORMAT == MIXER_U8_MONO) {
            left = right = Unsigned8(p[0]);
        } else if constexpr (FORMAT == MIXER_U8_STEREO) {
            left = Unsigned8(p[0]);
            right = Unsigned8(p[1]);
        } else if constexpr (FORMAT == MIXER_S16_MONO) {
            left = right = Load16(p);
        } else {
            left = Load16(p);
            right = Load16(p + 2);
        }
        // Clipping happens after each channel, so the list order can affect loud mixes: 30000 +
        // 10000 - 10000 ends at 22767, not 30000.
        mix[i][0] = Saturate(mix[i][0] + left);
        mix[i][1] = Saturate(mix[i][1] + right);
    }
}

// Scratch index 0 is the held frame and new samples start at index 1; remainder says how much of
// the held frame is still to play, in 1/65536 of a sample. With step 0x8000, count 3 and remainder
// 0, two samples are fetched and indexes 1, 1, 2 are played, leaving remainder 0x8000. The next
// three frames then fetch one sample and play indexes 0, 1, 1, ending with remainder 0.
void MixChannelInto(MixChannel* ch, uint32_t count) {
    MixerState& m = MIXER_State;
    if (ch->format > MIXER_S16_STEREO) SYSTEM_Fatal("MIXER:Illegal sound mode %2X", ch->format);
    const uint32_t frame = kFrameBytes[ch->format];
    // New samples go to indexes 1 .. needed, and the held frame (4 raw
    // bytes) is copied from an index up to needed: both stay in the scratch.
    const uint32_t capacity = (MIXER_SCRATCH_BYTES - 4) / frame;
    // This must precede the fill: four bytes are copied whatever the format, and with smaller
    // frames the extra ones overlap index 1 onwards, where the new samples belong.
    std::memcpy(m.scratch, ch->held_frame, 4);
    const uint64_t total = static_cast<uint64_t>(count) * ch->step;
    uint64_t needed = total > ch->remainder ? (total - ch->remainder + 0xFFFF) >> 16 : 0;
    if (needed > capacity) needed = capacity;
    const uint32_t n = static_cast<uint32_t>(needed);
    // n can be 0 when the held frame covers the whole block, so a fill handler has to accept an
    // empty request.
    ch->fill(m.scratch + frame, n);

    const uint64_t start = 0x10000 - ch->remainder;
    switch (ch->format) {
        case MIXER_U8_MONO: AddChannel<MIXER_U8_MONO>(m.scratch, start, ch->step, count, n); break;
        case MIXER_U8_STEREO: AddChannel<MIXER_U8_STEREO>(m.scratch, start, ch->step, count, n); break;
        case MIXER_S16_MONO: AddChannel<MIXER_S16_MONO>(m.scratch, start, ch->step, count, n); break;
        default: AddChannel<MIXER_S16_STEREO>(m.scratch, start, ch->step, count, n); break;
    }
    const uint64_t pos = start + total;
    const uint64_t end = (needed + 1) << 16;
    if (pos >= end) {
        // Every sample was used (or the request had to be cut short): the
        // next mix starts with new samples.
        ch->remainder = 0;
        std::memcpy(ch->held_frame, m.scratch + n * frame, 4);
    } else {
        // Here pos lies within the last frame fetched, or within the held one if none was, so the
        // remainder stays below 0x10000 and that frame is carried over.
        ch->remainder = static_cast<uint32_t>(end - pos);
        std::memcpy(ch->held_frame, m.scratch + static_cast<uint32_t>(pos >> 16) * frame, 4);
    }
}

}  // namespace

// The new channel goes to the head of the list and starts disabled, so its handler is not called
// until MIXER_EnableChannel. Returns null when allocation fails; the setters ignore a null
// channel.
MixChannel* MIXER_CreateChannel(MixerFillHandler fill, uint32_t rate, const char* name) {
    MixChannel* ch = new (std::nothrow) MixChannel{};
    if (!ch) return nullptr;
    ch->volume = 255;
    ch->format = MIXER_S16_STEREO;
    ch->rate = rate;
    ch->name = name;
    ch->fill = fill;
    ch->step = ChannelStep(rate);
    ch->remainder = 0;
    ch->enabled = 0;
    ch->next = MIXER_State.channels;
    MIXER_State.channels = ch;
    return ch;
}

void MIXER_SetChannelRate(MixChannel* channel, uint32_t rate) {
    if (!channel) return;
    channel->rate = rate;
    // The remainder is left alone, so a rate change takes effect at the next mix without losing
    // the position within the held frame.
    channel->step = ChannelStep(rate);
}

void MIXER_SetChannelFormat(MixChannel* channel, uint8_t format) {
    if (channel) channel->format = format;
}

void MIXER_SetChannelVolume(MixChannel* channel, uint8_t volume) {
    if (channel) channel->volume = volume;
}

void MIXER_EnableChannel(MixChannel* channel, bool on) {
    if (channel) channel->enabled = on ? 1 : 0;
}

void MIXER_MixFrames(uint32_t count) {
    MixerState& m = MIXER_State;
    if (count == 0) return;
    count = std::min(count, MIXER_RING_FRAMES);
    std::memset(m.mix_buffer, 0, count * sizeof(m.mix_buffer[0]));
    for (MixChannel* ch = m.channels; ch; ch = ch->next) {
        if (ch->enabled) MixChannelInto(ch, count);
    }
    const uint32_t write = m.write_pos.load(std::memory_order_relaxed);
    const uint32_t first = MIXER_RING_FRAMES - write;
    if (first > count) {
        std::memcpy(m.ring[write], m.mix_buffer, count * sizeof(m.ring[0]));
    } else {
        std::memcpy(m.ring[write], m.mix_buffer, first * sizeof(m.ring[0]));
        std::memcpy(m.ring[0], m.mix_buffer[first], (count - first) * sizeof(m.ring[0]));
    }
    // The release store comes after the copies and pairs with the acquire load in
    // MIXER_HostAudioPull, so the callback cannot see the new position before the frames behind
    // it.
    m.write_pos.store((write + count) & kRingMask, std::memory_order_release);
    if (m.wave_file) MIXER_RecordFrames(m.mix_buffer, count);
}

void MIXER_OnTick() {
    MixerState& m = MIXER_State;
    m.tick_accumulator += m.frames_per_tick;
    const uint32_t n = m.tick_accumulator >> 16;
    m.tick_accumulator &= 0xFFFF;
    const uint32_t buffered =
        (m.write_pos.load(std::memory_order_relaxed) - m.read_pos.load(std::memory_order_acquire)) & kRingMask;
    // The accumulator has already moved on, so dropped time is not made up later. With a blocksize
    // of 2048, ticks are skipped while more than 4096 frames wait.
    if (buffered > 2 * m.blocksize) return;  // the host is behind: drop this tick
    MIXER_MixFrames(n);
}

// With no device draining the ring there is no fill level to respect, so every tick mixes. This
// keeps the channels' handlers running and lets recording work without sound output.
void MIXER_OnTickSilent() {
    MixerState& m = MIXER_State;
    m.tick_accumulator += m.frames_per_tick;
    const uint32_t n = m.tick_accumulator >> 16;
    m.tick_accumulator &= 0xFFFF;
    MIXER_MixFrames(n);
}

void MIXER_HostAudioPull(void*, Uint8* stream, int length) {
    MixerState& m = MIXER_State;
    if (length <= 0) return;
    const uint32_t bytes = static_cast<uint32_t>(length);
    const uint32_t read = m.read_pos.load(std::memory_order_relaxed);
    const uint32_t buffered = (m.write_pos.load(std::memory_order_acquire) - read) & kRingMask;
    // A request is served whole or not at all; read_pos stays put, so the frames already buffered
    // remain for a later call.
    if (static_cast<uint64_t>(buffered) * 4 < bytes) return;  // underrun: wait for more
    const uint32_t first = MIXER_RING_FRAMES - read;
    const uint8_t* ring = reinterpret_cast<const uint8_t*>(m.ring);
    if (first < bytes / 4) {
        std::memcpy(stream, ring + read * 4, first * 4);
        std::memcpy(stream + first * 4, ring, bytes - first * 4);
    } else {
        std::memcpy(stream, ring + read * 4, bytes);
    }
    m.read_pos.store((read + bytes / 4) & kRingMask, std::memory_order_release);
}

void MIXER_Init(Section* section) {
    MixerState& m = MIXER_State;
    Section_prop* sec = static_cast<Section_prop*>(section);
    section->AddDestroyFunction(MIXER_StopRecording);
    m.rate = MIXER_SaneRate(sec->GetInt("rate"));
    m.nosound = sec->GetBool("nosound");
    m.blocksize = SaneBlocksize(sec->GetInt("blocksize"));
    m.wave_dir = sec->GetString("wavedir");

    m.read_pos.store(0);
    m.write_pos.store(0);
    // Channel pointers obtained before a restart are dangling after this loop, so their owners
    // must create new channels.
    while (MixChannel* ch = m.channels) {  // only a restarted mixer has any
        m.channels = ch->next;
        delete ch;
    }
    std::memset(m.ring, 0, sizeof(m.ring));
    m.tick_accumulator = 0;
    m.wave_file = nullptr;
    m.wave_fill = 0;
    m.wave_length = 0;
    m.wave_error = false;

    bool opened = false;
    if (m.nosound) {
        LOG_Line("MIXER:No Sound Mode Selected.");
    } else {
        SDL_AudioSpec wanted{}, granted{};
        wanted.freq = static_cast<int>(m.rate);
        wanted.format = AUDIO_S16SYS;
        wanted.channels = 2;
        wanted.samples = static_cast<Uint16>(m.blocksize);
        wanted.callback = MIXER_HostAudioPull;
        wanted.userdata = nullptr;
        // SDL may write into the spec it is given, so a copy is passed and wanted stays intact for
        // a second attempt.
        SDL_AudioSpec request = wanted;
        if (SDL_OpenAudio(&request, &granted) < 0) {
            LOG_Line("MIXER:Can't open audio: %s , running in nosound mode.", SDL_GetError());
        } else {
            opened = true;
            if (granted.format != AUDIO_S16SYS || granted.channels != 2) {
                // The ring holds signed 16-bit stereo in host order: let SDL
                // convert to whatever the device plays.
                SDL_CloseAudio();
                request = wanted;
                if (SDL_OpenAudio(&request, nullptr) < 0) {
                    LOG_Line("MIXER:Can't open audio: %s , running in nosound mode.", SDL_GetError());
                    opened = false;
                } else {
                    // Without a granted spec to fill in, SDL delivers exactly the requested format
                    // to the callback, so the wanted values are the ones in force.
                    granted = wanted;
                }
            }
        }
        if (opened) {
            // The device may choose another rate; it has to be stored before channels are created,
            // since their steps are computed from it.
            if (granted.freq > 0) m.rate = std::min<uint32_t>(static_cast<uint32_t>(granted.freq), 192000);
            m.blocksize = SaneBlocksize(granted.samples);
            // Producing 100 frames per second more than the device plays keeps the ring from
            // slowly running dry; the surplus is shed by the fill check in MIXER_OnTick.
            m.frames_per_tick = FramesPerTick(m.rate + 100);
            PIC_AddMsHandler(MIXER_OnTick);
            // SDL opens audio paused, so the callback starts only here, once the ring, positions
            // and block size are set.
            SDL_PauseAudio(0);
        }
    }
    if (!opened) {
        m.frames_per_tick = FramesPerTick(m.rate);
        PIC_AddMsHandler(MIXER_OnTickSilent);
    }
    KEYBOARD_RegisterHotkey(KBD_f6, KBD_MOD_CTRL, MIXER_ToggleRecording);
}
