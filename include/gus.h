// Gravis Ultrasound: the GF1 wavetable chip with 1 MB of sample memory and
// up to 32 voices, its indirect register file, interrupt sources, two timers
// and DMA between guest memory and card memory. The active voices are
// rendered as 16-bit stereo on the mixer channel "GUS".
#pragma once
#include <cstdint>

class Section;
struct MixChannel;
struct DmaChannelState;

constexpr uint32_t GUS_MEMORY_SIZE = 1u << 20;
constexpr uint32_t GUS_ADDRESS_MASK = GUS_MEMORY_SIZE - 1;  // sample positions
constexpr uint32_t GUS_VOICE_COUNT = 32;
constexpr uint32_t GUS_IRQ_STACK_SIZE = 1024;
// Voice addresses are sample positions x 512: 20 bits and a 9-bit fraction.
constexpr uint32_t GUS_POSITION_MASK = (GUS_MEMORY_SIZE << 9) - 1;

// Voice control bits (register 00h).
constexpr uint8_t GUS_WAVE_STOPPED = 0x01, GUS_WAVE_STOP = 0x02, GUS_WAVE_16BIT = 0x04,
                  GUS_WAVE_LOOP = 0x08, GUS_WAVE_BIDIRECTIONAL = 0x10, GUS_WAVE_IRQ = 0x20,
                  GUS_WAVE_DECREASING = 0x40;
// Volume control bits (register 0Dh).
constexpr uint8_t GUS_RAMP_ROLLOVER = 0x04, GUS_RAMP_LOOP = 0x08, GUS_RAMP_BIDIRECTIONAL = 0x10,
                  GUS_RAMP_IRQ = 0x20, GUS_RAMP_DECREASING = 0x40;

struct GUS_Voice {
    uint8_t control;           // register 00h
    uint16_t frequency;        // register 01h
    uint32_t increment;        // sample positions x 512 per output sample
    uint32_t start, end, address;  // sample positions x 512
    uint8_t ramp_rate;
    int16_t ramp_start, ramp_end;  // volume-table values
    uint16_t ramp_start_reg, ramp_end_reg;  // 12-bit volumes
    int32_t volume;            // 0-4095
    uint8_t pan;               // 0-15
    uint8_t volume_control;    // register 0Dh
    uint8_t number;
    uint32_t wave_running, enabled, ramp_running, wave_decreasing, ramp_decreasing;
    uint32_t irq_pushed;       // pushed an interrupt source in this fill
    int32_t left, right;       // pan multipliers, 0-256
    int32_t ramp_counter;
};

struct GUS_IrqSource {
    uint8_t voice;
    uint32_t wave, ramp;
};

struct GUS_Timer {
    uint8_t value;
    bool running;
    int32_t counter, reload;   // microseconds x 1024
    bool fired;
};

struct GusState {
    uint8_t selected_register;
    uint16_t register_data;
    uint32_t dram_address;     // registers 43h/44h; 20 bits reach memory
    uint16_t voice_select;     // at most 32 (no voice)
    GUS_Voice* voice;          // the selected voice, or null
    uint8_t dma_control;
    uint16_t dma_address;      // 16-byte units
    uint8_t timer_control;
    uint32_t gus_rate;         // the card's rate for the active voices
    uint32_t time_unit;        // microseconds per output sample x 1024
    uint32_t ramp_unit;        // active x 1.6 microseconds x 1024
    uint8_t timer_command;
    GUS_Timer timers[2];
    uint16_t active;           // voices rendered minus one, 13-31
    uint8_t mix_control;
    uint32_t rate;             // output rate ("rate")
    uint16_t base;             // "base" - 200h
    uint16_t dma1, dma2, irq1, irq2;
    char ultradir[514];
    bool irq_enable;
    bool dma_terminal_count;
    GUS_IrqSource irq_stack[GUS_IRQ_STACK_SIZE];
    int16_t irq_top;           // -1 when empty
    uint32_t wave_pending, ramp_pending;
    int32_t gain;              // output level control, only ever lowered
    MixChannel* channel;       // "GUS"
    GUS_Voice voices[GUS_VOICE_COUNT];
    int16_t short_volume[256];
    int16_t long_volume[4096];
    uint8_t memory[GUS_MEMORY_SIZE];
};

extern GusState GUS_State;

// Init function of section "gus".
void GUS_Init(Section* section);
// Handlers of the card's ports (base+0, +6, +8 to +0Bh, +102h to +105h, +107h).
uint32_t GUS_PortRead(uint32_t port, uint32_t width);
void GUS_PortWrite(uint32_t port, uint32_t value, uint32_t width);
// The selected register of the indirect register file.
uint16_t GUS_GlobalRead();
void GUS_GlobalWrite();
// Register 4Ch.
void GUS_WriteResetRegister(uint8_t value);
void GUS_PushIrqSource(uint8_t voice, uint32_t wave, uint32_t ramp);
void GUS_PopIrqSource();
// Callback of the dma1 channel; moves the block at the unmask event.
void GUS_DmaTransfer(DmaChannelState* channel, uint32_t event);
// The mixer channel's fill handler (16-bit stereo).
void GUS_Fill(uint8_t* buffer, uint32_t count);
void GUS_BuildVolumeTables();
