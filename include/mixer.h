// The mixer: one channel per sound device, filled every emulated millisecond,
// resampled to the mixer rate and mixed into a 16384-frame stereo ring that
// the host audio callback drains; and the wave recorder fed by the same mix.
#pragma once
#include <SDL.h>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

class Section;

// Layout of a channel's samples.
enum MixerFormat : uint8_t {
    MIXER_U8_MONO = 0,    // one byte, 80h is silence
    MIXER_U8_STEREO = 1,  // two bytes, left then right
    MIXER_S16_MONO = 2,   // one 16-bit word in host byte order
    MIXER_S16_STEREO = 3  // two 16-bit words (left, right) in host byte order
};

// Writes exactly count frames of the channel's format into buffer. Called on
// the emulation thread, from the mix only.
typedef void (*MixerFillHandler)(uint8_t* buffer, uint32_t count);

struct MixChannel {
    uint8_t volume;          // 255 at creation; not applied by the mix
    uint8_t format;          // MixerFormat
    uint32_t rate;           // last rate given to MIXER_SetChannelRate
    const char* name;        // "PC-SPEAKER", "SBLASTER", ...
    MixerFillHandler fill;
    uint32_t step;           // 16.16 channel samples per output frame
    uint32_t remainder;      // 16.16 resampling position carried between mixes
    uint8_t held_frame[4];   // the channel frame the next mix may still need
    uint32_t enabled;
    MixChannel* next;
};

constexpr uint32_t MIXER_RING_FRAMES = 16384;

// Sample rates the mixer and the devices work at: a setting of 0 or less
// takes the default, anything else is held to 8000-96000 Hz.
constexpr uint32_t MIXER_DEFAULT_RATE = 22050;
constexpr uint32_t MIXER_MIN_RATE = 8000;
constexpr uint32_t MIXER_MAX_RATE = 96000;
constexpr uint32_t MIXER_SaneRate(int32_t rate) {
    if (rate <= 0) return MIXER_DEFAULT_RATE;
    const uint32_t r = static_cast<uint32_t>(rate);
    return r < MIXER_MIN_RATE ? MIXER_MIN_RATE : (r > MIXER_MAX_RATE ? MIXER_MAX_RATE : r);
}
// Channel samples of one mix: the held frame, then up to a full ring's worth
// of four-byte frames, with room for the 4-byte copy of the new held frame.
constexpr uint32_t MIXER_SCRATCH_BYTES = (MIXER_RING_FRAMES + 2) * 4;
constexpr uint32_t MIXER_WAVE_BUFFER_BYTES = 16384;
constexpr uint32_t MIXER_WAVE_HEADER_BYTES = 44;

struct MixerState {
    int16_t ring[MIXER_RING_FRAMES][2];  // host byte order
    std::atomic<uint32_t> read_pos;      // written by the audio callback only
    std::atomic<uint32_t> write_pos;     // written by the mix only
    int16_t mix_buffer[MIXER_RING_FRAMES][2];
    alignas(4) uint8_t scratch[MIXER_SCRATCH_BYTES];
    MixChannel* channels;
    bool nosound;
    uint32_t rate;             // Hz
    uint32_t blocksize;        // frames per host audio buffer
    uint32_t frames_per_tick;  // 16.16
    uint32_t tick_accumulator; // 16.16, below 65536
    // Wave recording.
    FILE* wave_file;
    std::string wave_dir;
    uint8_t wave_buffer[MIXER_WAVE_BUFFER_BYTES];
    uint32_t wave_fill;
    uint32_t wave_length;      // bytes of sample data written to the file
    bool wave_error;           // a write failed (logged once)
};

extern MixerState MIXER_State;

// A new channel at the head of the list: volume 255, format 3, disabled.
// Null when it cannot be allocated.
MixChannel* MIXER_CreateChannel(MixerFillHandler fill, uint32_t rate, const char* name);
// The setters ignore a null channel.
void MIXER_SetChannelRate(MixChannel* channel, uint32_t rate);
void MIXER_SetChannelFormat(MixChannel* channel, uint8_t format);
void MIXER_SetChannelVolume(MixChannel* channel, uint8_t volume);
void MIXER_EnableChannel(MixChannel* channel, bool on);

// Mixes count frames (at most 16384) into the ring and the recording.
void MIXER_MixFrames(uint32_t count);
// The 1 ms tick handlers: with host audio, and silent.
void MIXER_OnTick();
void MIXER_OnTickSilent();
// The host audio callback (audio thread); length in bytes.
void MIXER_HostAudioPull(void* userdata, Uint8* stream, int length);

// Init function of section "mixer".
void MIXER_Init(Section* section);

// Wave recording: ctrl-F6, and the section's destroy function.
void MIXER_ToggleRecording();
void MIXER_StopRecording(Section* section);
// Called by the mix for every mixed block while a recording is open.
void MIXER_RecordFrames(const int16_t (*frames)[2], uint32_t count);
