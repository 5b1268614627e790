// Sound Blaster: the DSP as drivers see it (reset, command and data ports,
// the read FIFO, the status ports, the command set, the direct DAC, the
// identification answers), the mixer chip, the interrupt flags, and the
// card's set-up from section "sblaster". Sample playback through DMA is in
// sblaster_dma.cpp.
#include "sblaster.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "adlib.h"
#include "cms.h"
#include "config.h"
#include "dma.h"
#include "io.h"
#include "mixer.h"
#include "pic.h"
#include "shell.h"

// Emulates the register side of a Sound Blaster: port accesses go through SB_PortRead and
// SB_PortWrite and act on the one global SB_State. Bytes written to the command port collect in
// SB_CommandByte until the command has its parameters, then SB_ExecCommand runs it, and answers
// wait in a small ring buffer for the data port to read. Commands that change what is playing
// first render the sound up to the present moment, so that samples already due keep the old
// settings. Interrupts set a pending flag beside the raised line, and reading a status port clears
// the flag. SB_Init has to run first, since it fills in the base port, the channels and the mixer
// channel that the rest relies on.
SbState SB_State;

namespace {

// SB_Init clears the whole state with memset, which is sound only while the struct stays trivially
// copyable; a member such as std::string must not be added.
static_assert(std::is_trivially_copyable_v<SbState>);

// The slowest rate the DSP's clock divider reaches (time constant 0).
constexpr uint32_t kMinDspRate = 1000000 / 256;

// Parameter bytes each command takes; every other command takes none.
struct ParamCounts {
    // Commands not set in the constructor stay at 0, so SB_CommandByte executes them as soon as
    // the command byte itself arrives.
    uint8_t count[256] = {};
    constexpr ParamCounts() {
        for (uint8_t c : {0x05, 0x14, 0x16, 0x17, 0x24, 0x41, 0x42, 0x48, 0x74, 0x75, 0x76, 0x77, 0x80}) count[c] = 2;
        for (uint8_t c : {0x10, 0x40, 0xE0, 0xE2, 0xE4}) count[c] = 1;
        // The whole range takes three bytes, including the values SB_ExecCommand ignores, so that
        // their parameters are not mistaken for new commands.
        for (uint32_t c = 0xB0; c <= 0xCF; c++) count[c] = 3;
    }
};
constexpr ParamCounts kParams;

// Command E2h: per row, the weight of each parameter bit and an addend.
constexpr int32_t kE2Weights[4][9] = {
    {1, -2, -4, 8, -16, 32, 64, -128, -106},
    {-1, 2, -4, 8, 16, -32, 64, -128, 165},
    {-1, 2, 4, -8, 16, -32, -64, 128, -151},
    {1, -2, 4, -8, -16, 32, -64, 128, 90},
};

constexpr char kCopyright[] = "COPYRIGHT (C) CREATIVE TECHNOLOGY LTD, 1992.";
// 44 characters plus the terminating zero; command E3h sends the zero too, because its loop runs
// over the whole array.
static_assert(sizeof(kCopyright) == 45);

// Resetting the two indexes is enough: the old bytes stay in the array but are unreachable until
// overwritten.
void FifoClear() {
    SB_State.fifo_pos = 0;
    SB_State.fifo_used = 0;
}

// Parameters p0 and p1 as a transfer length (count + 1).
uint32_t Length01() { return SB_State.params[0] + 256u * SB_State.params[1] + 1; }

// Command E2h: the identification byte goes to memory once the channel is
// unmasked.
void OnE2Dma(DmaChannelState* channel, uint32_t event) {
    if (event != DMA_EVENT_UNMASKED) return;
    // Removed before the transfer, so the answer is written once per E2h command and a later
    // unmask does not repeat it.
    channel->callback = nullptr;
    // The accumulator is wider than a byte and only its low 8 bits are sent. The byte is there
    // twice so that one unit is covered on a 16-bit channel as well.
    const uint8_t bytes[2] = {static_cast<uint8_t>(SB_State.e2_acc), static_cast<uint8_t>(SB_State.e2_acc)};
    DmaChannelState_FromDevice(channel, 1, bytes);
}

// Command 24h: recording answers silence, as fast as the channel takes it.
void OnAdcDma(DmaChannelState* channel, uint32_t event) {
    SbState& sb = SB_State;
    if (event != DMA_EVENT_UNMASKED) return;
    uint8_t silence[512];
    // 80h is the midpoint of unsigned 8-bit samples, hence silence.
    std::memset(silence, 0x80, sizeof(silence));
    // The length is in channel units: 512 on a byte channel, 256 when shift is 1 and each unit is
    // two bytes, so the read never runs past the buffer.
    const uint32_t chunk = sizeof(silence) >> (channel->shift & 1);
    while (sb.bytes_left > 0 && !channel->masked) {
        const uint32_t got = DmaChannelState_FromDevice(channel, std::min(sb.bytes_left, chunk), silence);
        // Without this, a channel that accepts nothing while unmasked would keep the loop spinning
        // forever.
        if (got == 0) break;
        // Clamped because bytes_left is unsigned and would wrap if more were reported than was
        // left.
        sb.bytes_left -= std::min(got, sb.bytes_left);
    }
    if (sb.bytes_left > 0) return;  // the rest follows the next unmask
    channel->callback = nullptr;
    PIC_RaiseIrq(sb.irq);
    sb.irq_pending8 = true;
}

// Packs two levels into one register, first one in the high nibble. Levels are kept doubled, so
// {24, 16} gives 12 and 8, that is C8h.
uint8_t LevelPair(const uint8_t level[2]) { return static_cast<uint8_t>(((level[0] / 2) << 4) | (level[1] / 2)); }

// The inverse of LevelPair: each nibble 0-15 becomes an even level 0-30, so a register reads back
// as written.
void SetLevelPair(uint8_t level[2], uint8_t value) {
    level[0] = static_cast<uint8_t>((value >> 4) * 2);
    level[1] = static_cast<uint8_t>((value & 0x0F) * 2);
}

// The base ports the card is set to: 210h-280h in steps of 10h. Any other
// would put its ports on the system's (1Ch: the mixer on the interrupt
// controller).
bool BaseValid(uint32_t base) { return base >= 0x210 && base <= 0x280 && (base & 0x0F) == 0; }

// The name is compared without regard to case, and an unknown one gives the SB16; a machine
// without the card needs "none" spelled out.
uint32_t ModelOf(const char* type) {
    static const struct {
        const char* name;
        uint32_t model;
    } kTypes[] = {{"sb1", SB_MODEL_SB1},       {"sb2", SB_MODEL_SB2},   {"sbpro1", SB_MODEL_SBPRO1},
                  {"sbpro2", SB_MODEL_SBPRO2}, {"sb16", SB_MODEL_SB16}, {"none", SB_MODEL_NONE}};
    for (const auto& t : kTypes)
        if (strcasecmp(type, t.name) == 0) return t.model;
    return SB_MODEL_SB16;
}

// An explicit mode name wins over the model. Any other text falls through to the switch, which
// picks the FM part that goes with the model.
uint32_t FmModeOf(const char* oplmode, uint32_t model) {
    static const struct {
        const char* name;
        uint32_t mode;
    } kModes[] = {{"none", ADLIB_MODE_NONE},
                  {"cms", ADLIB_MODE_CMS},
                  {"opl2", ADLIB_MODE_OPL2},
                  {"dualopl2", ADLIB_MODE_DUALOPL2},
                  {"opl3", ADLIB_MODE_OPL3}};
    for (const auto& m : kModes)
        if (strcasecmp(oplmode, m.name) == 0) return m.mode;
    switch (model) {
        case SB_MODEL_SB1: return ADLIB_MODE_CMS;
        case SB_MODEL_SBPRO1: return ADLIB_MODE_DUALOPL2;
        case SB_MODEL_SB2: return ADLIB_MODE_OPL2;
        case SB_MODEL_SBPRO2:
        case SB_MODEL_SB16: return ADLIB_MODE_OPL3;
        default: return ADLIB_MODE_NONE;
    }
}

}  // namespace

// Null stands for a number that is no valid card channel, which the mixer's register 81h can
// select at run time by leaving its bits clear.
DmaChannelState* SB_DmaChannel(uint8_t n) { return DMA_CardChannelValid(n) ? &DMA_Channels[n] : nullptr; }

// Position within the current tick, in output samples. samples_per_us is 16.16 fixed point: at
// 22050 Hz it is 1445, so 500 us give 722500 >> 16 = 11 samples.
uint32_t SB_NowIndex() {
    return static_cast<uint32_t>((static_cast<uint64_t>(SB_State.samples_per_us) * PIC_TickElapsedUs()) >> 16);
}

void SB_SpeakerSwitch(bool on) {
    SbState& sb = SB_State;
    // What played up to now keeps the speaker state it played with.
    if (on != sb.speaker && sb.output_mode != SB_OUTPUT_NONE) SB_RenderTo(SB_NowIndex());
    sb.speaker = on;
    // Output that is running goes on with the speaker off, only muted: a
    // transfer keeps moving its data and raising its interrupts.
    MIXER_EnableChannel(sb.channel, on || sb.output_mode != SB_OUTPUT_NONE);
}

// Changes what the output produces. Asking for any mode, even NONE, switches the speaker on first,
// so a caller that wants it off must do that afterwards.
void SB_SetOutputMode(uint32_t mode) {
    SbState& sb = SB_State;
    if (!sb.speaker) SB_SpeakerSwitch(true);
    if (mode == sb.output_mode) return;
    const uint32_t before = sb.output_mode;
    // Samples due before this moment belong to the old mode and must be rendered before the mode
    // changes. The render may itself reach the end of a transfer and change output_mode, which is
    // why the old value was saved.
    SB_RenderTo(SB_NowIndex());
    // A render that ended the transfer wins over holding it.
    if (sb.output_mode != before && (mode == SB_OUTPUT_PAUSED || mode == SB_OUTPUT_MASKED)) return;
    sb.output_mode = mode;
}

// Timer callback for the end of a silent block (command 80h). Its address also identifies the
// event when it is cancelled.
void SB_RaiseIrq8Event(uint32_t) {
    PIC_RaiseIrq(SB_State.irq);
    SB_State.irq_pending8 = true;
}

// Appends behind the newest byte, wrapping around the ring. When the buffer is full the new byte
// is dropped and the older ones are kept.
void SB_FifoPush(uint8_t value) {
    SbState& sb = SB_State;
    if (sb.fifo_used >= SB_FIFO_SIZE) return;
    sb.fifo[(sb.fifo_pos + sb.fifo_used) % SB_FIFO_SIZE] = value;
    sb.fifo_used++;
}

// Takes the oldest byte. An empty buffer gives 0, which a reader can tell from data only through
// the status ports.
uint8_t SB_FifoPop() {
    SbState& sb = SB_State;
    if (sb.fifo_used == 0) return 0;
    const uint8_t value = sb.fifo[sb.fifo_pos];
    sb.fifo_pos = (sb.fifo_pos + 1) % SB_FIFO_SIZE;
    sb.fifo_used--;
    return value;
}

void SB_ResetDsp() {
    SbState& sb = SB_State;
    // Both kinds of pending interrupt go first, otherwise one belonging to the old transfer could
    // still fire after the reset.
    SB_CancelBlockEnd();
    PIC_CancelEvents(SB_RaiseIrq8Event);
    SB_SetOutputMode(SB_OUTPUT_NONE);  // what played up to now stays
    PIC_LowerIrq(sb.irq);
    sb.irq_pending16 = sb.irq_pending8 = false;
    sb.dsp_rate = 22050;
    sb.e2_acc = 0xAA;
    sb.e2_count = 0;
    sb.status_reads = 0;
    sb.bytes_left = sb.block_length = 0;
    sb.stereo = false;
    sb.auto_init = false;
    sb.dac_count = 0;
    sb.dac_last = 0;
    // Zero marks the parser as idle, so a command that was still waiting for parameters is
    // forgotten and the next byte starts a new one.
    sb.command = 0;
    sb.params_needed = 0;
    sb.params_received = 0;
    sb.leftover_pending = sb.carry_pending = false;
    sb.adpcm_reference_pending = false;
    sb.adpcm_reference = 0x80;
    sb.adpcm_level = 0;
    // Has to come last: SB_SetOutputMode above switches the speaker on if it was off.
    SB_SpeakerSwitch(false);
}

// Bit 0 set resets the DSP and makes the write status read busy (FFh). Writing it clear ends that
// state and leaves AAh as the answer drivers wait for.
void SB_ResetPortWrite(uint8_t value) {
    SbState& sb = SB_State;
    if (value & 1) {
        SB_ResetDsp();
        sb.write_status_state = 0;
    } else {
        FifoClear();
        SB_FifoPush(0xAA);
        sb.write_status_state = 1;
    }
}

void SB_CommandByte(uint8_t value) {
    SbState& sb = SB_State;
    // Zero doubles as "no command pending". A command byte of 0 therefore takes no parameters,
    // does nothing, and leaves the parser idle.
    if (sb.command == 0) {
        sb.command = value;
        sb.params_received = 0;
        sb.params_needed = kParams.count[value];
    } else {
        sb.params[sb.params_received++] = value;
    }
    // Also true right after the command byte when no parameters are needed. For example 48h, FFh,
    // 00h runs on the third byte and sets a block length of 255 + 1 = 256.
    if (sb.params_received >= sb.params_needed) {
        SB_ExecCommand();
        sb.command = 0;
        sb.params_needed = 0;
        sb.params_received = 0;
    }
}

void SB_ExecCommand() {
    SbState& sb = SB_State;
    const uint8_t* p = sb.params;
    const uint8_t command = sb.command;
    switch (command) {
        case 0x04:
            FifoClear();
            SB_FifoPush(0xFF);
            break;
        case 0x10:
            SB_SetOutputMode(SB_OUTPUT_DAC);
            // The unsigned sample becomes signed 16-bit: 80h gives 0, FFh gives 32512, 00h gives
            // -32768. Samples beyond the queue's size are dropped.
            if (sb.dac_count < SB_DAC_QUEUE_SIZE)
                sb.dac_queue[sb.dac_count++] = static_cast<int16_t>(static_cast<int8_t>(p[0] ^ 0x80) * 256);
            break;
        case 0x14: SB_StartDmaClassic(SB_DMA_PCM8, false, Length01()); break;
        case 0x91: SB_StartDmaClassic(SB_DMA_PCM8, false, sb.block_length); break;  // high speed, length of 48h
        case 0x1C:
        case 0x90: SB_StartDmaClassic(SB_DMA_PCM8, true, sb.block_length); break;
        case 0x16:
        case 0x17:
        case 0x74:
        case 0x75:
        case 0x76:
        case 0x77: {
            // Odd commands start with a reference byte.
            if (command & 1) sb.adpcm_reference_pending = true;
            // 16h and 17h select ADPCM2, 74h and 75h ADPCM4, 76h and 77h ADPCM3.
            const uint32_t mode = command < 0x20 ? SB_DMA_ADPCM2 : command < 0x76 ? SB_DMA_ADPCM4 : SB_DMA_ADPCM3;
            SB_StartDmaClassic(mode, false, Length01());
            break;
        }
        case 0x24:
            // Only arms the recording; OnAdcDma moves the data when the channel is unmasked and
            // raises the interrupt once bytes_left reaches 0.
            sb.bytes_left = sb.block_length = Length01();
            DmaChannelState_InstallCallback(SB_DmaChannel(sb.dma), OnAdcDma);
            break;
        case 0x40:
            // Time constant to rate: D3h (211) gives 1000000 / 45 = 22222 Hz. The divisor is 1 to
            // 256, never 0; FFh would give 1000000, so the result is capped to fit 16 bits.
            sb.dsp_rate = static_cast<uint16_t>(std::min<uint32_t>(1000000 / (256 - p[0]), 0xFFFF));
            break;
        // High byte first, unlike the lengths. The lower limit, 3906 Hz, also keeps a rate of 0
        // from reaching the division in command 80h.
        case 0x41: sb.dsp_rate = static_cast<uint16_t>(std::max<uint32_t>(p[0] * 256u + p[1], kMinDspRate)); break;
        case 0x48: sb.block_length = Length01(); break;
        case 0x80: {
            // One silent block is timed at a time: a new command restarts it.
            PIC_CancelEvents(SB_RaiseIrq8Event);
            // Computed in 64 bits, as 65536 x 1000000 exceeds 32. A length of 256 at 22050 Hz
            // lasts 11609 us.
            const uint64_t us = static_cast<uint64_t>(Length01()) * 1000000 / sb.dsp_rate;
            PIC_ScheduleEvent(SB_RaiseIrq8Event, static_cast<uint32_t>(std::min<uint64_t>(us, UINT32_MAX)), 0);
            break;
        }
        case 0xB0: case 0xB2: case 0xB4: case 0xB6:
        case 0xC0: case 0xC2: case 0xC4: case 0xC6:
            // Bit 4 tells the Bxh group (16-bit) from the Cxh group (8-bit), and bit 2 asks for
            // auto-init. The first parameter is the mode byte, the other two the length minus one:
            // FFh, 0Fh means 4096.
            SB_StartDma16(command & 0x10 ? SB_DMA_PCM16 : SB_DMA_PCM8, (command & 0x04) != 0, p[1] + 256u * p[2] + 1,
                          p[0]);
            break;
        case 0xD0:
        case 0xD5:
            // The block's end must not be signalled while paused. With no bytes left there is
            // nothing to hold, so the output stops instead.
            SB_CancelBlockEnd();
            SB_SetOutputMode(sb.bytes_left ? SB_OUTPUT_PAUSED : SB_OUTPUT_NONE);
            break;
        case 0xD1: SB_SpeakerSwitch(true); break;
        case 0xD3: SB_SpeakerSwitch(false); break;
        case 0xD4:
        case 0xD6:
            SB_SetOutputMode(SB_OUTPUT_MASKED);
            DmaChannelState_InstallCallback(sb.dma_channel, SB_OnDmaMask);
            break;
        case 0xD9:  // exit 16-bit auto-init: the running block is the last
            if (sb.dma_mode == SB_DMA_PCM16 || sb.dma_mode == SB_DMA_PCM16_ON8) sb.auto_init = false;
            break;
        case 0xDA: sb.auto_init = false; break;
        case 0xE0:
            FifoClear();
            SB_FifoPush(static_cast<uint8_t>(~p[0]));
            break;
        case 0xE1: {
            static const struct {
                uint32_t model;
                uint8_t major, minor;
            } kVersions[] = {{SB_MODEL_SB1, 1, 1},
                             {SB_MODEL_SBPRO1, 3, 0},
                             {SB_MODEL_SB2, 2, 1},
                             {SB_MODEL_SBPRO2, 3, 2},
                             {SB_MODEL_SB16, 4, 5}};
            FifoClear();
            for (const auto& v : kVersions) {
                if (v.model != sb.model) continue;
                SB_FifoPush(v.major);
                SB_FifoPush(v.minor);
            }
            break;
        }
        case 0xE2: {
            // The row advances with each E2h command and the accumulator carries over, so an
            // answer depends on all commands since the reset. The first one after a reset with
            // parameter 01h gives 170 + 1 - 106 = 65, that is 41h.
            const int32_t* row = kE2Weights[sb.e2_count & 3];
            int32_t acc = static_cast<int32_t>(sb.e2_acc);
            for (uint32_t bit = 0; bit < 8; bit++)
                if ((p[0] >> bit) & 1) acc += row[bit];
            sb.e2_acc = static_cast<uint32_t>(acc + row[8]);
            sb.e2_count++;
            DmaChannelState_InstallCallback(SB_DmaChannel(sb.dma), OnE2Dma);
            break;
        }
        case 0xE3:
            FifoClear();
            for (char c : kCopyright) SB_FifoPush(static_cast<uint8_t>(c));
            break;
        case 0xE4: sb.test_byte = p[0]; break;
        case 0xE8:
            FifoClear();
            SB_FifoPush(sb.test_byte);
            break;
        case 0xF2:
            PIC_RaiseIrq(sb.irq);
            sb.irq_pending8 = true;
            break;
        default: break;  // taken with its parameters, nothing done
    }
}

// Writes the register last selected through the index port. An index without a case is ignored.
void SBMIX_Write(uint8_t value) {
    SbState& sb = SB_State;
    switch (sb.mixer_index) {
        case 0x02:
        case 0x22: SetLevelPair(sb.master, value); break;
        case 0x04: SetLevelPair(sb.dac, value); break;
        case 0x06: sb.fm[0] = sb.fm[1] = static_cast<uint8_t>((value & 0x0F) * 2); break;
        case 0x0A: sb.mic = static_cast<uint8_t>((value & 0x0F) * 2); break;
        case 0x0E:
            sb.stereo = (value & 0x02) != 0;
            sb.filter = (value & 0x20) != 0;
            break;
        case 0x26: SetLevelPair(sb.fm, value); break;
        case 0x28: SetLevelPair(sb.cd, value); break;
        case 0x2E: SetLevelPair(sb.line, value); break;
        case 0x80:
            // The lowest set bit wins, so 0Ah selects IRQ 5, and a value with none of the four
            // bits set leaves the card without a line.
            sb.irq = value & 1 ? 2 : value & 2 ? 5 : value & 4 ? 7 : value & 8 ? 10 : SB_NONE;
            break;
        case 0x81:
            // Two independent choices in one byte, the lowest set bit of each group winning: 22h
            // selects channel 1 for 8-bit and channel 5 for 16-bit transfers.
            sb.dma = value & 0x01 ? 0 : value & 0x02 ? 1 : value & 0x08 ? 3 : SB_NONE;
            sb.hdma = value & 0x20 ? 5 : value & 0x40 ? 6 : value & 0x80 ? 7 : SB_NONE;
            break;
        default: break;
    }
}

// Rebuilds register values from the state instead of returning the byte written, so settings from
// the configuration read back here too.
uint8_t SBMIX_Read() {
    const SbState& sb = SB_State;
    switch (sb.mixer_index) {
        case 0x00: return 0;
        case 0x02:
        case 0x22: return LevelPair(sb.master);
        case 0x04: return LevelPair(sb.dac);
        case 0x06: return 0x0A;
        case 0x0A: return static_cast<uint8_t>(sb.mic / 2);
        case 0x0E: return static_cast<uint8_t>(0x11 | (sb.stereo ? 0x02 : 0) | (sb.filter ? 0x20 : 0));
        case 0x26: return LevelPair(sb.fm);
        case 0x28: return LevelPair(sb.cd);
        case 0x2E: return LevelPair(sb.line);
        case 0x80:
            switch (sb.irq) {
                case 2: return 0x01;
                case 5: return 0x02;
                case 7: return 0x04;
                case 10: return 0x08;
                default: return 0;
            }
        case 0x81: {
            uint8_t value = sb.dma == 0 ? 0x01 : sb.dma == 1 ? 0x02 : sb.dma == 3 ? 0x08 : 0;
            if (sb.hdma == 5) value |= 0x20;
            else if (sb.hdma == 6) value |= 0x40;
            else if (sb.hdma == 7) value |= 0x80;
            return value;
        }
        // Lets an interrupt handler see which kind is pending; reading it clears neither flag,
        // that is left to ports 0Eh and 0Fh.
        case 0x82: return static_cast<uint8_t>((sb.irq_pending8 ? 1 : 0) | (sb.irq_pending16 ? 2 : 0));
        default: return 0x0A;
    }
}

uint32_t SB_PortRead(uint32_t port, uint32_t) {
    SbState& sb = SB_State;
    switch (port - sb.base) {
        case 0x04: return sb.mixer_index;
        case 0x05: return SBMIX_Read();
        case 0x0A: return SB_FifoPop();
        case 0x0C:
            if (sb.write_status_state == 0) return 0xFF;
            // The busy bit changes every eight reads: after a reset, reads 1 to 7 give 7Fh and
            // reads 8 to 15 give FFh. Loops that wait for either state therefore end.
            return ++sb.status_reads & 8 ? 0xFF : 0x7F;
        case 0x0E:  // read status; acknowledges the 8-bit interrupt
            // Clears only the flag shown in mixer register 82h. The result still says whether
            // answer bytes are waiting.
            sb.irq_pending8 = false;
            return sb.fifo_used ? 0xFF : 0x7F;
        case 0x0F:  // acknowledges the 16-bit interrupt
            sb.irq_pending16 = false;
            return sb.fifo_used ? 0xFF : 0x7F;
        default: return 0xFF;
    }
}

void SB_PortWrite(uint32_t port, uint32_t value, uint32_t) {
    SbState& sb = SB_State;
    const uint8_t byte = static_cast<uint8_t>(value);
    switch (port - sb.base) {
        case 0x04: sb.mixer_index = byte; break;
        case 0x05: SBMIX_Write(byte); break;
        case 0x06: SB_ResetPortWrite(byte); break;
        case 0x0C: SB_CommandByte(byte); break;
        default: break;
    }
}

void SB_Init(Section* section) {
    Section_prop* sec = static_cast<Section_prop*>(section);
    SbState& sb = SB_State;
    std::memset(&sb, 0, sizeof(sb));
    sb.base = sec->GetValid("SBLASTER", "base", BaseValid);
    sb.irq = static_cast<uint8_t>(sec->GetValid("SBLASTER", "irq", PIC_CardLineValid));
    sb.dma = static_cast<uint8_t>(sec->GetValid("SBLASTER", "dma", DMA_CardChannelValid));
    sb.hdma = static_cast<uint8_t>(sec->GetValid("SBLASTER", "hdma", DMA_CardChannelValid));
    sb.sbrate = MIXER_SaneRate(sec->GetInt("sbrate"));
    // 16.16 fixed point for SB_NowIndex, 2890 at 44100 Hz. The 64-bit cast keeps the shift from
    // overflowing at rates of 65536 and above.
    sb.samples_per_us = static_cast<uint32_t>((static_cast<uint64_t>(sb.sbrate) << 16) / 1000000);
    sb.model = ModelOf(sec->GetString("type"));

    // The FM part is there with any model, even none, when asked for.
    const uint32_t fm = FmModeOf(sec->GetString("oplmode"), sb.model);
    const uint32_t oplrate = static_cast<uint32_t>(sec->GetInt("oplrate"));
    if (fm == ADLIB_MODE_CMS) CMS_Init(section, sb.base, oplrate);
    else if (fm != ADLIB_MODE_NONE) ADLIB_Init(section, sb.base, fm, oplrate);
    // With no DSP there is no mixer channel, port, interrupt line or BLASTER variable; the FM part
    // set up above stays.
    if (sb.model == SB_MODEL_NONE) return;

    // Must exist before SB_ResetDsp below, which switches the speaker and so uses the channel.
    sb.channel = MIXER_CreateChannel(SB_Fill, 22050, "SBLASTER");
    // SB_ResetDsp leaves this field alone, so the DSP takes commands at once even if no program
    // has written the reset port.
    sb.write_status_state = 1;
    MIXER_SetChannelRate(sb.channel, sb.sbrate);
    MIXER_SetChannelFormat(sb.channel, MIXER_S16_STEREO);
    for (uint32_t offset = 4; offset <= 0x0E; offset++) {
        if (offset == 8 || offset == 9) continue;  // the FM chip's
        IO_InstallReader(sb.base + offset, SB_PortRead, IO_MB);
        IO_InstallWriter(sb.base + offset, SB_PortWrite, IO_MB);
    }
    // Port 0Fh, the 16-bit acknowledge, is installed for the SB16 alone.
    if (sb.model == SB_MODEL_SB16) IO_InstallReader(sb.base + 0x0F, SB_PortRead, IO_MB);
    PIC_ClaimIrq(sb.irq, nullptr, "SB");
    SB_ResetDsp();
    SHELL_AppendAutoexec("SET BLASTER=A%3X I%d D%d T%d", sb.base, sb.irq, sb.dma, sb.model);
}
