// The Sound Blaster family (sb1, sb2, sbpro1, sbpro2, sb16): the DSP behind
// ports base+4 .. base+0Fh, its mixer chip, the direct DAC, and sample
// playback through the DMA channels into the mixer channel "SBLASTER".
// The FM part of the card lives in adlib.h and cms.h.
#pragma once
#include <cstdint>

class Section;
struct DmaChannelState;
struct MixChannel;

enum SbModel : uint32_t {
    SB_MODEL_NONE = 0,
    SB_MODEL_SB1 = 1,
    SB_MODEL_SBPRO1 = 2,
    SB_MODEL_SB2 = 3,
    SB_MODEL_SBPRO2 = 4,
    SB_MODEL_SB16 = 6,
};

enum SbOutputMode : uint32_t {
    SB_OUTPUT_NONE = 0,
    SB_OUTPUT_DAC = 1,     // command 10h samples
    SB_OUTPUT_DMA = 3,     // a transfer is playing
    SB_OUTPUT_PAUSED = 4,  // commands D0h / D5h
    SB_OUTPUT_MASKED = 5,  // a transfer waits for its DMA channel
};

enum SbDmaMode : uint32_t {
    SB_DMA_NONE = 0,
    SB_DMA_ADPCM2 = 1,
    SB_DMA_ADPCM3 = 2,     // "2.6-bit": three codes per byte
    SB_DMA_ADPCM4 = 3,
    SB_DMA_PCM8 = 4,
    SB_DMA_PCM16 = 5,      // 16-bit data on a 16-bit channel
    SB_DMA_PCM16_ON8 = 6,  // 16-bit data through an 8-bit channel, 2 bytes a sample
};

constexpr uint32_t SB_FIFO_SIZE = 64;
constexpr uint32_t SB_DAC_QUEUE_SIZE = 4096;
constexpr uint32_t SB_READ_BYTES = 8192;
constexpr uint32_t SB_CONVERT_SAMPLES = 8192;
constexpr uint32_t SB_OUTPUT_FRAMES = 8096;
constexpr uint8_t SB_NONE = 255;  // no interrupt line or DMA channel

struct SbState {
    // DSP.
    uint16_t dsp_rate;          // commands 40h / 41h
    bool dma_unmasked;          // last mask state the transfer's channel reported
    bool stereo;                // mixer register 0Eh bit 1, or the mode byte of B0h-C6h
    bool filter;                // mixer register 0Eh bit 5 (read back only)
    bool auto_init;
    bool speaker;               // D1h / D3h; off mutes the output
    uint32_t output_mode;       // SbOutputMode
    uint32_t model;             // SbModel
    bool irq_pending8, irq_pending16;
    uint8_t write_status_state; // 0 while the reset bit is held, 1 when ready
    uint8_t command;            // command being collected, 0 = none
    uint8_t params_needed;
    uint32_t params_received;
    uint8_t params[3];
    uint8_t fifo[SB_FIFO_SIZE];
    uint32_t fifo_pos, fifo_used;
    uint8_t test_byte;          // commands E4h / E8h
    uint32_t status_reads;      // write-status reads since reset
    int16_t dac_queue[SB_DAC_QUEUE_SIZE];
    uint32_t dac_count;
    int16_t dac_last;
    // Mixer chip: levels 0-30 (a written nibble x 2), for read-back only.
    uint8_t mixer_index;
    uint8_t master[2], dac[2], fm[2], cd[2], line[2], mic;
    uint32_t e2_acc, e2_count;  // command E2h identification
    uint8_t irq, dma, hdma;     // SB_NONE when the mixer (80h/81h) names none
    uint32_t sbrate;            // rate of the "SBLASTER" channel
    uint32_t samples_per_us;    // 16.16
    MixChannel* channel;
    uint32_t base;

    // DMA playback.
    uint32_t dma_mode;          // SbDmaMode
    uint32_t block_length;      // units of a block (reload value of auto-init)
    uint32_t bytes_left;        // units still to read in this block (bytes or words)
    uint32_t dma_rate;          // samples per second of the transfer
    uint32_t dma_step;          // 16.16 transfer samples per output frame
    bool dma_signed;            // sample data are signed (the SB16 mode byte)
    DmaChannelState* dma_channel;
    uint8_t read_buffer[SB_READ_BYTES];
    bool leftover_pending;      // stereo: an odd last sample waits for its partner
    int16_t leftover;
    bool carry_pending;         // 16-bit data: an odd last byte waits for its partner
    uint8_t carry;
    bool adpcm_reference_pending;  // the next ADPCM byte is a reference sample
    int32_t adpcm_reference;       // 0-255
    int32_t adpcm_level;           // step level, 0 .. the format's highest
    int16_t output[SB_OUTPUT_FRAMES][2];
    uint32_t fill;              // frames in output
    int16_t convert[SB_CONVERT_SAMPLES + 1];
    uint32_t resample_pos;      // 16.16 position in the next conversion
    bool converting;            // inside a DMA read (mask events only record)
};

extern SbState SB_State;

// Init of section "sblaster".
void SB_Init(Section* section);

// Byte handlers of the DSP and mixer ports.
uint32_t SB_PortRead(uint32_t port, uint32_t width);
void SB_PortWrite(uint32_t port, uint32_t value, uint32_t width);

void SB_ResetDsp();
void SB_ResetPortWrite(uint8_t value);
void SB_CommandByte(uint8_t value);
void SB_ExecCommand();
void SB_FifoPush(uint8_t value);
uint8_t SB_FifoPop();
void SBMIX_Write(uint8_t value);
uint8_t SBMIX_Read();

// Speaker on or off: the "SBLASTER" channel is enabled while the speaker is
// on or output runs (muted with the speaker off).
void SB_SpeakerSwitch(bool on);
// Renders the output up to the current moment of the tick, then switches.
void SB_SetOutputMode(uint32_t mode);
// Event: raises the card's interrupt with the 8-bit pending flag.
void SB_RaiseIrq8Event(uint32_t value);
// The output frame index of the current moment of the tick.
uint32_t SB_NowIndex();

// DMA playback.
// Commands 14h-91h: mode 1-4 on the channel "dma"; length in bytes.
void SB_StartDmaClassic(uint32_t mode, bool autoinit, uint32_t length);
// Commands B0h-C6h: mode 4 (8-bit) or 5 (16-bit); length in samples;
// format is the mode byte (bit 4 signed, bit 5 stereo).
void SB_StartDma16(uint32_t mode, bool autoinit, uint32_t length, uint8_t format);
// The common start once the transfer's channel, length and rate are set
// (after the output so far has been rendered).
void SB_StartDma(uint32_t mode);
void SB_OnDmaMask(DmaChannelState* channel, uint32_t event);
void SB_ScheduleBlockEnd();
void SB_FinishBlockEvent(uint32_t value);
void SB_ConvertDmaBlock(uint32_t units);
void SB_RenderTo(uint32_t index);
// The mixer channel's fill handler (16-bit stereo).
void SB_Fill(uint8_t* buffer, uint32_t count);
// Stops a running transfer's events (reset, start, pause, mask).
void SB_CancelBlockEnd();
// The DMA channel numbered n, or null when n names none.
DmaChannelState* SB_DmaChannel(uint8_t n);
