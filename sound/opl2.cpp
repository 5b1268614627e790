// OPL2 (YM3812): 9 two-operator channels with rhythm mode, two timers and
// the status register, rendered as signed 16-bit mono samples.
#include <new>

#include "opl_core.h"

using namespace opl;

// Turns register writes into channel and operator state and renders samples from it.
// OPL2_ChipWrite latches an address or passes data to OPL2_ChipWriteReg, which decodes it;
// OPL2_ChipUpdate sums the channels into output and then moves envelopes, phases and noise on by
// one sample. The connect pointers of the operators point into this same struct, so a chip must
// not be copied or moved. They are null until a C0h write sets them, which OPL2_ChipReset does, so
// a reset has to come before the first update. The OPL2_ functions at the end reach the chips by
// index through one table.
struct OPL2_Chip {
    Core core;
    Channel ch[9];
    int32_t output;   // the sample being summed
    uint8_t wavesel;  // register 01h bit 5
    uint8_t address;
};

namespace {

// Status bit 7 follows the flags that the mask lets through.
void StatusSet(OPL2_Chip* chip, uint8_t flag) {
    Core& c = chip->core;
    c.status |= flag;
    // The handler is called only when bit 7 changes. A masked flag is still stored, so it can
    // raise bit 7 later when the mask opens.
    if (!(c.status & 0x80) && (c.status & c.statusmask)) {
        c.status |= 0x80;
        if (c.irq_handler) c.irq_handler(c.irq_param, 1);
    }
}

void StatusReset(OPL2_Chip* chip, uint8_t flag) {
    Core& c = chip->core;
    c.status &= static_cast<uint8_t>(~flag);
    if ((c.status & 0x80) && !(c.status & c.statusmask)) {
        c.status &= 0x7F;
        if (c.irq_handler) c.irq_handler(c.irq_param, 0);
    }
}

// Operator 1's output reaches the output or the modulation of operator 2.
void SetConnection(OPL2_Chip* chip, Channel& ch) {
    // With CON set both operators are heard side by side; otherwise operator 1 only shifts the
    // phase of operator 2.
    ch.slot[0].connect = ch.slot[0].CON ? &chip->output : &chip->core.phase_modulation;
}

// Channel rule: operator 1 reaches its target one sample late; feedback
// averages its last two outputs.
void ChannelCalc(OPL2_Chip* chip, Channel& ch) {
    Core& c = chip->core;
    Slot& s1 = ch.slot[0];
    // Cleared for each channel, so operator 2 sees no modulation left by the channel before.
    c.phase_modulation = 0;
    uint32_t env = Volume(c, s1);
    const int32_t out = s1.op1_out[0] + s1.op1_out[1];
    s1.op1_out[0] = s1.op1_out[1];
    *s1.connect += s1.op1_out[0];
    // Stays 0 when the envelope is too quiet to compute, so the feedback dies out instead of
    // repeating an old value.
    s1.op1_out[1] = 0;
    if (env < Opl2Tables::kQuiet) s1.op1_out[1] = OpCalc(OPL2_Tab, s1.Cnt, env, FeedbackInput(s1, out), s1.wavetable);
    Slot& s2 = ch.slot[1];
    env = Volume(c, s2);
    if (env < Opl2Tables::kQuiet) chip->output += OpCalc(OPL2_Tab, s2.Cnt, env, Modulation(c.phase_modulation), s2.wavetable);
}

void WriteTimerControl(OPL2_Chip* chip, uint32_t v) {
    Core& c = chip->core;
    if (v & 0x80) {
        StatusReset(chip, 0x7F);
        return;
    }
    StartTimers(c, v);
    // Bits set in v clear their flags and close the mask for them. 41h clears flag 40h and leaves
    // a mask of 38h, so flag 20h still counts.
    StatusReset(chip, static_cast<uint8_t>(v & 0x78));
    c.statusmask = static_cast<uint8_t>(~v & 0x78);
    // Flag 0 sets and clears nothing; the two calls only bring bit 7 into line with the new mask,
    // the first upwards, the second downwards.
    StatusSet(chip, 0);
    StatusReset(chip, 0);
    CallTimerHandlers(c);
}

void OPL2_ChipWriteReg(OPL2_Chip* chip, uint32_t r, uint32_t v) {
    Core& c = chip->core;
    r &= 0xFF;
    v &= 0xFF;
    switch (r & 0xE0) {
        case 0x00:
            switch (r & 0x1F) {
                case 0x01:
                    if (c.type) chip->wavesel = static_cast<uint8_t>(v & 0x20);
                    break;
                case 0x02: SetTimerPeriod(c, 0, v); break;
                case 0x03: SetTimerPeriod(c, 1, v); break;
                case 0x04: WriteTimerControl(chip, v); break;
                case 0x08: c.mode = static_cast<uint8_t>(v); break;
                default: break;
            }
            break;
        case 0x20:
        case 0x40:
        case 0x60:
        case 0x80: {
            // Some offsets in the group have no operator and give a negative number. Otherwise n /
            // 2 is the channel and n & 1 the operator within it.
            const int32_t n = kSlotArray[r & 0x1F];
            if (n < 0) break;
            Channel& ch = chip->ch[n / 2];
            Slot& s = ch.slot[n & 1];
            switch (r & 0xE0) {
                case 0x20: SetMul(ch, s, v); break;
                case 0x40: SetKslTl(ch, s, v); break;
                case 0x60: SetArDr(s, v); break;
                default: SetSlRr(s, v); break;
            }
            break;
        }
        case 0xA0: {
            // Must come before the channel check, which would drop it: the low digit Dh is above
            // 8.
            if (r == 0xBD) {
                WriteRhythm(c, chip->ch, v);
                break;
            }
            if ((r & 0x0F) > 8) break;
            Channel& ch = chip->ch[r & 0x0F];
            uint32_t block_fnum;
            if (!(r & 0x10)) {
                block_fnum = (ch.block_fnum & 0x1F00) | v;
            } else {
                // The high five bits come from this write, the low eight stay. After A0h = 98h,
                // B0h = 31h gives 1198h, which is block 4 and F-number 198h, and bit 5 keys the
                // channel on.
                block_fnum = ((v & 0x1F) << 8) | (ch.block_fnum & 0xFF);
                KeyChannel(ch, v & 0x20, kKeyNormal);
            }
            if (SetBlockFnum(c, ch, block_fnum)) {
                RefreshFrequency(ch, ch.slot[0]);
                RefreshFrequency(ch, ch.slot[1]);
            }
            break;
        }
        case 0xC0: {
            if ((r & 0x0F) > 8) break;
            Channel& ch = chip->ch[r & 0x0F];
            SetFeedback(ch.slot[0], v);
            SetConnection(chip, ch);
            break;
        }
        case 0xE0: {
            const int32_t n = kSlotArray[r & 0x1F];
            // Without the enable bit of register 01h the write is lost, not kept for later.
            if (n < 0 || !chip->wavesel) break;
            chip->ch[n / 2].slot[n & 1].wavetable = (v & 3) * kSinLen;
            break;
        }
    }
}

void OPL2_ChipReset(OPL2_Chip* chip) {
    Core& c = chip->core;
    c.eg_timer = 0;
    c.eg_cnt = 0;
    c.noise_rng = 1;
    c.mode = 0;
    StatusReset(chip, 0x7F);
    // Register 04h = 0 stops masking both timers, and 01h = 0 switches waveform select off before
    // the loop below reaches E0h-F5h.
    for (uint32_t r = 0x01; r <= 0x04; r++) OPL2_ChipWriteReg(chip, r, 0);
    for (uint32_t r = 0xFF; r >= 0x20; r--) OPL2_ChipWriteReg(chip, r, 0);
    for (Channel& ch : chip->ch) {
        for (Slot& s : ch.slot) {
            // Has to be done by hand, since the E0h writes above are ignored while wavesel is 0.
            // The envelopes go straight to off, so no earlier note sounds on.
            s.wavetable = 0;
            s.state = EG_OFF;
            s.volume = kMaxAtt;
        }
    }
}

// Null when memory runs out.
OPL2_Chip* OPL2_ChipCreate(uint8_t type, uint32_t clock, uint32_t rate) {
    BuildOpl2Tables();
    OPL2_Chip* chip = new (std::nothrow) OPL2_Chip{};
    if (!chip) return nullptr;
    chip->core.type = type;
    InitRates(chip->core, clock, 72, rate);
    return chip;
}

uint32_t OPL2_ChipWrite(OPL2_Chip* chip, uint32_t port, uint32_t value) {
    Core& c = chip->core;
    if (!(port & 1)) {
        chip->address = static_cast<uint8_t>(value);
    } else {
        // Called before the register changes, so a handler that renders the samples due so far
        // does it with the old settings.
        if (c.update_handler) c.update_handler(c.update_param, 0);
        OPL2_ChipWriteReg(chip, chip->address, value);
    }
    return c.status >> 7;
}

uint8_t OPL2_ChipRead(OPL2_Chip* chip, uint32_t port) {
    Core& c = chip->core;
    if (port & 1) return 0xFF;
    PollTimers(c, [chip](uint8_t flag) { StatusSet(chip, flag); });
    // Flags behind the mask are stored but hidden from the reader.
    return c.status & (c.statusmask | 0x80);
}

uint32_t OPL2_ChipTimerOver(OPL2_Chip* chip, uint32_t timer) {
    Core& c = chip->core;
    if (timer) {
        StatusSet(chip, 0x20);
    } else {
        StatusSet(chip, 0x40);
        if (c.mode & 0x80) {  // CSM: every channel keyed on and at once off
            // The keying changes the sound just as a register write does, so the handler gets its
            // turn first.
            if (c.update_handler) c.update_handler(c.update_param, 0);
            for (Channel& ch : chip->ch) {
                KeyChannel(ch, true, kKeyCsm);
                KeyChannel(ch, false, kKeyCsm);
            }
        }
    }
    return c.status >> 7;
}

void OPL2_ChipUpdate(OPL2_Chip* chip, int16_t* buffer, uint32_t count) {
    Core& c = chip->core;
    Channel* ch = chip->ch;
    for (uint32_t i = 0; i < count; i++) {
        AdvanceLfo(c);
        chip->output = 0;
        for (uint32_t n = 0; n < 6; n++) ChannelCalc(chip, ch[n]);
        if (c.rhythm & 0x20) {
            // In rhythm mode channels 6 to 8 are computed together. The chip is mono, so all three
            // targets are the same sum.
            RhythmCalc(OPL2_Tab, c, ch, chip->output, chip->output, chip->output);
        } else {
            for (uint32_t n = 6; n < 9; n++) ChannelCalc(chip, ch[n]);
        }
        buffer[i] = Clamp16(chip->output);
        // Envelopes and phases move on only after the sample is taken, so each channel in it is
        // computed from the same moment.
        AdvanceEnvelopes(c, ch, 9);
        for (Channel& each : chip->ch) {
            AdvancePhase(c, each.slot[0], each.block_fnum);
            AdvancePhase(c, each.slot[1], each.block_fnum);
        }
        AdvanceNoise(c);
    }
}

ChipTable<OPL2_Chip> table;

}  // namespace

// ---- The emulator's chip table ----

int32_t OPL2_Init(uint32_t count, uint32_t clock, uint32_t rate) {
    return table.Init(count, [=] { return OPL2_ChipCreate(1, clock, rate); }, OPL2_ChipReset);
}

void OPL2_Shutdown() { table.Shutdown(); }

void OPL2_Reset(uint32_t n) { table.Run(n, OPL2_ChipReset); }

uint32_t OPL2_Write(uint32_t n, uint32_t port, uint32_t value) { return table.Call(n, 0u, OPL2_ChipWrite, port, value); }

// The unused status bits 1 and 2 read as set.
uint8_t OPL2_Read(uint32_t n, uint32_t port) {
    // An idle chip reads 06h. An odd port gives FFh, which the OR does not change.
    return table.Call(n, uint8_t{0xFF}, [](OPL2_Chip* chip, uint32_t p) { return OPL2_ChipRead(chip, p) | 0x06; }, port);
}

uint32_t OPL2_TimerOver(uint32_t n, uint32_t timer) { return table.Call(n, 0u, OPL2_ChipTimerOver, timer & 1); }

void OPL2_SetTimerHandler(uint32_t n, OplTimerHandler handler, uint32_t parameter) {
    SetTimerHandler(table.CoreAt(n), handler, parameter);
}
void OPL2_SetIRQHandler(uint32_t n, OplIrqHandler handler, uint32_t parameter) {
    SetIrqHandler(table.CoreAt(n), handler, parameter);
}
void OPL2_SetUpdateHandler(uint32_t n, OplUpdateHandler handler, uint32_t parameter) {
    SetUpdateHandler(table.CoreAt(n), handler, parameter);
}

void OPL2_Update(uint32_t n, int16_t* buffer, uint32_t count) { table.Run(n, OPL2_ChipUpdate, buffer, count); }

bool OPL2_Silent(uint32_t n) {
    return table.Call(n, true, [](const OPL2_Chip* chip) { return ChannelsSilent(chip->ch, 9); });
}
