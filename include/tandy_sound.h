// Tandy 3-voice sound chip at port C0h: three square-wave tone generators and
// one noise generator, each with a 4-bit attenuation, rendered as 16-bit mono
// on the mixer channel "TANDY".
#pragma once
#include <cstdint>

class Section;
struct MixChannel;

// The chip's input clock on the Tandy 1000 and the PCjr: tones sound at
// clock / (32 x divider).
constexpr uint32_t TANDYPSG_CLOCK = 3579545;

struct TandyPsgState {
    int32_t rate;              // "tandyrate"
    uint32_t step;             // output samples per tick of clock / 16, 16.16
    int32_t volume_table[16];  // attenuation code -> amplitude
    int32_t registers[8];      // 0, 2, 4 tone dividers; 1, 3, 5, 7 attenuations; 6 noise
    int32_t latched;           // register of the last latch byte
    int32_t volume[4];         // amplitudes of tones 0-2 and noise
    uint32_t noise_shift;      // F35h at start
    int32_t noise_feedback;    // 14002h white, 8000h periodic
    int32_t period[4];         // half periods, 16.16 sample units
    int32_t count[4];          // time to the next edge, 16.16
    int32_t output[4];         // level (0 or 1) of each generator
    MixChannel* channel;       // "TANDY"
    bool active;               // channel enabled
    uint32_t last_write_tick;  // PIC_TickCount at the last port write
};

extern TandyPsgState TANDYPSG_State;

// Second init function of section "speaker" (keys "tandy", "tandyrate").
void TANDYPSG_Init(Section* section);
// Byte writes to port C0h.
void TANDYPSG_PortWrite(uint32_t port, uint32_t value, uint32_t width);
// The mixer channel's fill handler (16-bit mono).
void TANDYPSG_Fill(uint8_t* buffer, uint32_t count);
// Sets the input clock in Hz; the tone periods follow at the next write.
void TANDYPSG_SetClock(uint32_t clock);
// Amplitudes for the 16 attenuation codes: 2 dB per step, code 15 silent.
void TANDYPSG_BuildVolumeTable(double gain);
