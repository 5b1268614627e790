// OPL3 (YMF262): two banks of 9 channels, eight waveforms, four output
// masks per channel, six channel pairs that join into four-operator
// channels, and the OPL2-compatible mode that hides the new features;
// rendered as signed 16-bit stereo frames.
#include <new>

#include "opl_core.h"

using namespace opl;

// Decodes register writes into 18 channels and renders stereo frames from them. OPL3_ChipWrite
// latches a nine-bit address and hands data to OPL3_ChipWriteReg; SetConnections then points each
// operator at a modulation accumulator or a chanout entry, and OPL3_ChipUpdate runs the operators,
// mixes chanout through the pan masks and moves envelopes, phases and noise on. A four-operator
// pair is channel n with channel n + 3, and PairFirst and PairSecond answer for it throughout the
// code. The connect pointers lead into this struct, so a chip must stay where it was created, and
// a reset must set them before the first update.
struct OPL3_Chip {
    Core core;
    Channel ch[18];
    int32_t chanout[18];
    uint8_t opl3_mode;  // register 105h bit 0
    uint16_t address;   // 000h-1FFh
};

namespace {

// Status flags count only where the mask lets them through.
void StatusSet(OPL3_Chip* chip, uint8_t flag) {
    Core& c = chip->core;
    // A masked flag is dropped, not stored, so opening the mask later does not bring it back. That
    // is why OPL3_ChipRead can return the status without hiding anything.
    c.status |= flag & c.statusmask;
    if (!(c.status & 0x80) && (c.status & 0x7F)) {
        c.status |= 0x80;
        if (c.irq_handler) c.irq_handler(c.irq_param, 1);
    }
}

void StatusReset(OPL3_Chip* chip, uint8_t flag) {
    Core& c = chip->core;
    c.status &= static_cast<uint8_t>(~flag);
    if ((c.status & 0x80) && !(c.status & 0x7F)) {
        c.status &= 0x7F;
        if (c.irq_handler) c.irq_handler(c.irq_param, 0);
    }
}

// Channel n is the first of a four-operator pair (0, 1, 2, 9, 10, 11 with
// its extended flag, in OPL3 mode).
bool PairFirst(const OPL3_Chip* chip, uint32_t n) { return chip->opl3_mode && n % 9 < 3 && chip->ch[n].extended; }
// Channel n is the second of a pair (3, 4, 5, 12, 13, 14).
bool PairSecond(const OPL3_Chip* chip, uint32_t n) {
    return chip->opl3_mode && n % 9 >= 3 && n % 9 < 6 && chip->ch[n - 3].extended;
}

// The channel whose block and F-number set an operator's frequency: the
// first channel of a pair for op3 and op4.
const Channel& FrequencyChannel(const OPL3_Chip* chip, uint32_t n) {
    // For channel 12 with channel 9 extended this is channel 9; for an unpaired channel it is the
    // channel itself.
    return PairSecond(chip, n) ? chip->ch[n - 3] : chip->ch[n];
}

// Where each operator's output goes, after a C0h+ write to channel n.
void SetConnections(OPL3_Chip* chip, uint32_t n) {
    int32_t* pm = &chip->core.phase_modulation;
    int32_t* pm2 = &chip->core.phase_modulation2;
    uint32_t first = n;
    // A write to either half rewires the whole pair, since the pattern depends on the CON bits of
    // both. An unpaired channel sets only its own two operators.
    if (PairSecond(chip, n)) first = n - 3;
    if (!PairFirst(chip, first)) {
        Channel& ch = chip->ch[n];
        ch.slot[0].connect = ch.slot[0].CON ? &chip->chanout[n] : pm;
        ch.slot[1].connect = &chip->chanout[n];
        return;
    }
    Slot* op = chip->ch[first].slot;      // op1, op2
    Slot* op34 = chip->ch[first + 3].slot;  // op3, op4
    int32_t* out1 = &chip->chanout[first];
    int32_t* out2 = &chip->chanout[first + 3];
    // CON of the first channel counts 2, that of the second 1: set in channel 0 and clear in
    // channel 3 gives 2 + 0 = 2.
    switch (op[0].CON * 2 + op34[0].CON) {
        case 0:  // op1 -> op2 -> op3 -> op4 -> out
            op[0].connect = pm;
            // The second accumulator carries op2 over to op3, because PairSecondCalc clears the
            // first one before op3 runs.
            op[1].connect = pm2;
            op34[0].connect = pm;
            break;
        case 1:  // op1 -> op2 -> out, op3 -> op4 -> out
            op[0].connect = pm;
            op[1].connect = out1;
            op34[0].connect = pm;
            break;
        case 2:  // op1 -> out, op2 -> op3 -> op4 -> out
            op[0].connect = out1;
            op[1].connect = pm2;
            op34[0].connect = pm;
            break;
        default:  // op1 -> out, op2 -> op3 -> out, op4 -> out
            op[0].connect = out1;
            op[1].connect = pm2;
            op34[0].connect = out2;
            break;
    }
    // op4 is heard in all four patterns, through the second channel's entry and so through that
    // channel's pan masks.
    op34[1].connect = out2;
}

// Channel rule, also for op1 and op2 of a pair: operator 1's output reaches
// its target in the same sample.
void ChannelCalc(Core& c, Channel& ch) {
    c.phase_modulation = 0;
    // op2 of a pair may add to this accumulator, and PairSecondCalc reads it next. Without the
    // clearing op3 would be modulated by an earlier channel.
    c.phase_modulation2 = 0;
    Slot& s1 = ch.slot[0];
    uint32_t env = Volume(c, s1);
    const int32_t out = s1.op1_out[0] + s1.op1_out[1];
    s1.op1_out[0] = s1.op1_out[1];
    // Zero unless the envelope is loud enough to compute, so a quiet operator adds nothing below
    // and its feedback fades.
    s1.op1_out[1] = 0;
    if (env < Opl3Tables::kQuiet) s1.op1_out[1] = OpCalc(OPL3_Tab, s1.Cnt, env, FeedbackInput(s1, out), s1.wavetable);
    *s1.connect += s1.op1_out[1];
    Slot& s2 = ch.slot[1];
    env = Volume(c, s2);
    if (env < Opl3Tables::kQuiet) *s2.connect += OpCalc(OPL3_Tab, s2.Cnt, env, Modulation(c.phase_modulation), s2.wavetable);
}

// op3 and op4 of a pair: op3 takes the second accumulator, op4 the first,
// which holds only op3's share (op1's output must not reach op4).
void PairSecondCalc(Core& c, Channel& ch) {
    // Must run directly after ChannelCalc for the first channel of the same pair, as it uses what
    // that call left in phase_modulation2. op3 has no feedback here.
    c.phase_modulation = 0;
    Slot& s3 = ch.slot[0];
    uint32_t env = Volume(c, s3);
    if (env < Opl3Tables::kQuiet) *s3.connect += OpCalc(OPL3_Tab, s3.Cnt, env, Modulation(c.phase_modulation2), s3.wavetable);
    Slot& s4 = ch.slot[1];
    env = Volume(c, s4);
    if (env < Opl3Tables::kQuiet) *s4.connect += OpCalc(OPL3_Tab, s4.Cnt, env, Modulation(c.phase_modulation), s4.wavetable);
}

void WriteTimerControl(OPL3_Chip* chip, uint32_t v) {
    Core& c = chip->core;
    if (v & 0x80) {
        StatusReset(chip, 0x60);
        return;
    }
    StartTimers(c, v);
    // The bits set in v lose their flags and are masked from now on: 21h clears flag 20h and
    // leaves a mask of 40h.
    StatusReset(chip, static_cast<uint8_t>(v & 0x60));
    c.statusmask = static_cast<uint8_t>(~v & 0x60);
    // With flag 0 the pair of calls only sets or drops bit 7 to match the flags that are left, and
    // tells the handler if it changed.
    StatusSet(chip, 0);
    StatusReset(chip, 0);
    CallTimerHandlers(c);
}

void WriteExtended(OPL3_Chip* chip, uint32_t v) {
    constexpr uint32_t firsts[6] = {0, 1, 2, 9, 10, 11};
    // Bit 0 stands for channels 0 and 3, bit 3 for channels 9 and 12.
    for (uint32_t i = 0; i < 6; i++) {
        // The pairing takes effect at the channels' next C0h+ writes.
        chip->ch[firsts[i]].extended = static_cast<uint8_t>((v >> i) & 1);
    }
}

void WriteFrequency(OPL3_Chip* chip, uint32_t r, uint32_t v, uint32_t n) {
    Channel& ch = chip->ch[n];
    // Both are false outside OPL3 mode, and the channel then behaves as a plain two-operator one.
    const bool first = PairFirst(chip, n), second = PairSecond(chip, n);
    uint32_t block_fnum;
    if (!(r & 0x10)) {
        block_fnum = (ch.block_fnum & 0x1F00) | v;
    } else {
        block_fnum = ((v & 0x1F) << 8) | (ch.block_fnum & 0xFF);
        // The first channel of a pair keys all four operators, the second none.
        if (!second) KeyChannel(ch, v & 0x20, kKeyNormal);
        // op3 and op4 are stored in channel n + 3, so that channel has to be keyed along with this
        // one.
        if (first) KeyChannel(chip->ch[n + 3], v & 0x20, kKeyNormal);
    }
    // The second channel of a pair stores its own number, but its operators are not refreshed and
    // keep running at the first channel's frequency.
    if (!SetBlockFnum(chip->core, ch, block_fnum) || second) return;
    for (Slot& s : ch.slot) RefreshFrequency(ch, s);
    if (first) {
        // The first argument is the pair's first channel, not the one that holds the operators, so
        // op3 and op4 follow its pitch.
        for (Slot& s : chip->ch[n + 3].slot) RefreshFrequency(ch, s);
    }
}

void OPL3_ChipWriteReg(OPL3_Chip* chip, uint32_t r, uint32_t v) {
    Core& c = chip->core;
    v &= 0xFF;
    r &= 0x1FF;
    uint32_t bank = 0;
    if (r & 0x100) {
        // These addresses must return here. Further down only the low byte counts, so 104h would
        // be taken for timer control and 1BDh for the rhythm register.
        switch (r) {
            case 0x101: return;
            case 0x104: WriteExtended(chip, v); return;
            case 0x105: chip->opl3_mode = static_cast<uint8_t>(v & 1); return;
            case 0x1BD: return;
            default: break;
        }
        bank = 1;
    }
    r &= 0xFF;
    switch (r & 0xE0) {
        case 0x00:
            switch (r & 0x1F) {
                case 0x02: SetTimerPeriod(c, 0, v); break;
                case 0x03: SetTimerPeriod(c, 1, v); break;
                case 0x04: WriteTimerControl(chip, v); break;
                case 0x08: c.mode = static_cast<uint8_t>(v); break;  // note select
                default: break;
            }
            break;
        case 0x20:
        case 0x40:
        case 0x60:
        case 0x80: {
            const int32_t op = kSlotArray[r & 0x1F];
            if (op < 0) break;
            // The second bank adds 9: an operator of channel 3 addressed through the upper bank
            // belongs to channel 12.
            const uint32_t n = static_cast<uint32_t>(op / 2) + bank * 9;
            Slot& s = chip->ch[n].slot[op & 1];
            switch (r & 0xE0) {
                // The multiplier and level depend on the pitch, so a pair's op3 and op4 take it
                // from the first channel.
                case 0x20: SetMul(FrequencyChannel(chip, n), s, v); break;
                case 0x40: SetKslTl(FrequencyChannel(chip, n), s, v); break;
                case 0x60: SetArDr(s, v); break;
                default: SetSlRr(s, v); break;
            }
            break;
        }
        case 0xA0:
            // Has to be tested before the range check, which lets only low digits 0 to 8 through.
            if (r == 0xBD) {
                WriteRhythm(c, chip->ch, v);
                break;
            }
            if ((r & 0x0F) > 8) break;
            WriteFrequency(chip, r, v, (r & 0x0F) + bank * 9);
            break;
        case 0xC0: {
            if ((r & 0x0F) > 8) break;
            const uint32_t n = (r & 0x0F) + bank * 9;
            Channel& ch = chip->ch[n];
            SetFeedback(ch.slot[0], v);
            // Bits 4 to 7 become full or empty masks. In OPL3 mode 31h opens pan[0] and pan[1]
            // only, which is left and right; outside it all four are open whatever v holds.
            for (uint32_t i = 0; i < 4; i++) ch.pan[i] = (!chip->opl3_mode || (v & (0x10u << i))) ? ~0u : 0;
            // Comes after SetFeedback, because the routing is chosen by the CON bit of the value
            // just written.
            SetConnections(chip, n);
            break;
        }
        case 0xE0: {
            const int32_t op = kSlotArray[r & 0x1F];
            if (op < 0) break;
            Slot& s = chip->ch[static_cast<uint32_t>(op / 2) + bank * 9].slot[op & 1];
            s.waveform = static_cast<uint8_t>(v & 7);
            // Outside OPL3 mode only the first four waveforms can be chosen, so 5 selects table 1,
            // while the field above keeps all three bits.
            s.wavetable = (chip->opl3_mode ? v & 7 : v & 3) * kSinLen;
            break;
        }
    }
}

void OPL3_ChipReset(OPL3_Chip* chip) {
    Core& c = chip->core;
    c.eg_timer = 0;
    c.eg_cnt = 0;
    c.noise_rng = 1;
    c.mode = 0;
    StatusReset(chip, 0x60);
    for (uint32_t r = 0x01; r <= 0x04; r++) OPL3_ChipWriteReg(chip, r, 0);
    // Counts down, so the test ends the loop at 1Fh. The C0h group in here is what gives the
    // operators their connect pointers.
    for (uint32_t r = 0xFF; r >= 0x20; r--) OPL3_ChipWriteReg(chip, r, 0);
    for (uint32_t r = 0x1FF; r >= 0x120; r--) OPL3_ChipWriteReg(chip, r, 0);
    for (Channel& ch : chip->ch) {
        for (Slot& s : ch.slot) {
            // Done after the register writes, so that no note from before the reset can sound on.
            s.state = EG_OFF;
            s.volume = kMaxAtt;
        }
    }
}

// Null when memory runs out.
OPL3_Chip* OPL3_ChipCreate(uint32_t clock, uint32_t rate) {
    BuildOpl3Tables();
    // The value-initialised chip starts with null connect pointers and is not ready to render
    // before its reset.
    OPL3_Chip* chip = new (std::nothrow) OPL3_Chip{};
    if (!chip) return nullptr;
    InitRates(chip->core, clock, 288, rate);
    return chip;
}

uint32_t OPL3_ChipWrite(OPL3_Chip* chip, uint32_t port, uint32_t value) {
    Core& c = chip->core;
    value &= 0xFF;
    switch (port & 3) {
        case 0: chip->address = static_cast<uint16_t>(value); break;
        case 2:
            if (chip->opl3_mode) chip->address = static_cast<uint16_t>(value | 0x100);
            else chip->address = static_cast<uint16_t>(value == 0x05 ? 0x105 : value);
            break;
        default:
            // Ports 1 and 3 both write to the latched address. The handler runs first, so samples
            // due before the write can be rendered with the old registers.
            if (c.update_handler) c.update_handler(c.update_param, 0);
            OPL3_ChipWriteReg(chip, chip->address, value);
            break;
    }
    return c.status >> 7;
}

uint8_t OPL3_ChipRead(OPL3_Chip* chip, uint32_t port) {
    if (port & 3) return 0;
    // A timer that has run out sets its flag during the poll, so the status returned below already
    // shows it.
    PollTimers(chip->core, [chip](uint8_t flag) { StatusSet(chip, flag); });
    return chip->core.status;
}

uint32_t OPL3_ChipTimerOver(OPL3_Chip* chip, uint32_t timer) {
    // Timer 0 reports 40h and timer 1 reports 20h. StatusSet ignores the one that is masked.
    StatusSet(chip, timer ? 0x20 : 0x40);
    return chip->core.status >> 7;
}

void OPL3_ChipUpdate(OPL3_Chip* chip, int16_t* buffer, uint32_t count) {
    Core& c = chip->core;
    Channel* ch = chip->ch;
    int32_t* out = chip->chanout;
    // The block and F-number that set each channel's vibrato: a pair's
    // first channel also for op3 and op4.
    uint32_t vib_fnum[18];
    // Worked out once per call, as the loop below writes no registers and the pairing cannot
    // change within it.
    for (uint32_t n = 0; n < 18; n++) vib_fnum[n] = FrequencyChannel(chip, n).block_fnum;
    bool pair[6];
    // i = 4 gives 1 + 1 * 9 = 10, the second pair of the upper bank.
    for (uint32_t i = 0; i < 6; i++) pair[i] = PairFirst(chip, (i % 3) + (i / 3) * 9);

    for (uint32_t i = 0; i < count; i++) {
        AdvanceLfo(c);
        for (uint32_t n = 0; n < 18; n++) out[n] = 0;
        for (uint32_t bank = 0; bank < 2; bank++) {
            const uint32_t b = bank * 9;
            // Each channel is followed at once by the one three places on, because the second half
            // of a pair reads the accumulator the first has just filled.
            for (uint32_t k = 0; k < 3; k++) {
                ChannelCalc(c, ch[b + k]);
                if (pair[bank * 3 + k]) PairSecondCalc(c, ch[b + k + 3]);
                else ChannelCalc(c, ch[b + k + 3]);
            }
            // Rhythm mode exists in the lower bank only; channels 15 to 17 are computed as normal
            // ones. Each rhythm channel keeps its own entry in out, so its pan masks still apply.
            if (bank == 0 && (c.rhythm & 0x20)) {
                RhythmCalc(OPL3_Tab, c, ch, out[6], out[7], out[8]);
            } else {
                for (uint32_t k = 6; k < 9; k++) ChannelCalc(c, ch[b + k]);
            }
        }
        int32_t left = 0, right = 0;
        for (uint32_t n = 0; n < 18; n++) {
            // Masked as unsigned bits and turned back: an open mask keeps a negative sample whole,
            // a closed one gives 0.
            const uint32_t v = static_cast<uint32_t>(out[n]);
            const uint32_t* pan = ch[n].pan;
            // Masks 0 and 2 lead to the left, 1 and 3 to the right, and a channel with both masks
            // of a side open counts twice there.
            left += static_cast<int32_t>(v & pan[0]) + static_cast<int32_t>(v & pan[2]);
            right += static_cast<int32_t>(v & pan[1]) + static_cast<int32_t>(v & pan[3]);
        }
        // Frames are interleaved with the left sample first, so the buffer needs room for 2 *
        // count values. Clamping comes after the whole sum, so loud channels can still cancel each
        // other out.
        buffer[2 * i] = Clamp16(left);
        buffer[2 * i + 1] = Clamp16(right);
        AdvanceEnvelopes(c, ch, 18);
        for (uint32_t n = 0; n < 18; n++) {
            // Both operators take the vibrato from vib_fnum, not from their own channel, or the
            // halves of a pair would drift apart.
            AdvancePhase(c, ch[n].slot[0], vib_fnum[n]);
            AdvancePhase(c, ch[n].slot[1], vib_fnum[n]);
        }
        AdvanceNoise(c);
    }
}

ChipTable<OPL3_Chip> table;

}  // namespace

int32_t OPL3_Init(uint32_t count, uint32_t clock, uint32_t rate) {
    // The clock and rate are captured by value, so the function that creates a chip does not
    // depend on this call's arguments.
    return table.Init(count, [=] { return OPL3_ChipCreate(clock, rate); }, OPL3_ChipReset);
}

void OPL3_Shutdown() { table.Shutdown(); }

void OPL3_Reset(uint32_t n) { table.Run(n, OPL3_ChipReset); }

uint32_t OPL3_Write(uint32_t n, uint32_t port, uint32_t value) { return table.Call(n, 0u, OPL3_ChipWrite, port, value); }

uint8_t OPL3_Read(uint32_t n, uint32_t port) { return table.Call(n, uint8_t{0xFF}, OPL3_ChipRead, port); }

// Only the lowest bit picks the timer, so 2 means timer 0 again.
uint32_t OPL3_TimerOver(uint32_t n, uint32_t timer) { return table.Call(n, 0u, OPL3_ChipTimerOver, timer & 1); }

void OPL3_SetTimerHandler(uint32_t n, OplTimerHandler handler, uint32_t parameter) {
    SetTimerHandler(table.CoreAt(n), handler, parameter);
}
void OPL3_SetIRQHandler(uint32_t n, OplIrqHandler handler, uint32_t parameter) {
    SetIrqHandler(table.CoreAt(n), handler, parameter);
}
void OPL3_SetUpdateHandler(uint32_t n, OplUpdateHandler handler, uint32_t parameter) {
    SetUpdateHandler(table.CoreAt(n), handler, parameter);
}

void OPL3_Update(uint32_t n, int16_t* buffer, uint32_t count) { table.Run(n, OPL3_ChipUpdate, buffer, count); }

bool OPL3_Silent(uint32_t n) {
    // Looks at both banks, 18 channels in all, without changing the chip.
    return table.Call(n, true, [](const OPL3_Chip* chip) { return ChannelsSilent(chip->ch, 18); });
}
