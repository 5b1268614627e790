// What the OPL2 and OPL3 emulators share: the operator and channel records,
// the constant tables, the logarithmic sine and level tables of each chip
// variant, and the envelope, phase, LFO, noise, rhythm and timer steps.
//
// Fixed point: phase counters carry 16 fraction bits (the sine index is
// bits 16-25); attenuations are steps of 1/32 octave (0 loudest .. 511).
#pragma once
#include <array>
#include <cstdint>

#include "opl.h"

namespace opl {

enum EgState : uint8_t { EG_OFF = 0, EG_REL = 1, EG_SUS = 2, EG_DEC = 3, EG_ATT = 4 };

constexpr int32_t kMaxAtt = 511;
constexpr uint32_t kSinLen = 1024;
constexpr uint32_t kTlRowLen = 512;  // 256 steps of one octave, each with both signs
constexpr uint32_t kRateSteps = 8;

// Key-on sources.
constexpr uint32_t kKeyNormal = 1;
constexpr uint32_t kKeyRhythm = 2;
constexpr uint32_t kKeyCsm = 4;

struct Slot {
    uint32_t ar, dr, rr;  // 0, or 16 + 4-bit rate x 4
    uint8_t KSR;          // key-scale-rate shift: 0 or 2
    uint8_t ksl;          // key-scale-level shift: 31, 2, 1, 0
    uint8_t ksr;          // kcode >> KSR
    uint8_t mul;          // twice the frequency multiple
    uint32_t Cnt;         // phase counter
    uint32_t Incr;        // phase increment without vibrato
    uint8_t FB;           // feedback shift: 0, or feedback + 7
    int32_t* connect;     // where the output goes
    int32_t op1_out[2];   // the last two outputs (feedback)
    uint8_t CON;
    uint8_t eg_type;      // non-zero holds the sustain level
    uint8_t state;        // EgState
    uint32_t TL;
    int32_t TLL;          // TL + key-scale level
    int32_t volume;       // envelope attenuation
    uint32_t sl;
    uint8_t eg_sh_ar, eg_sel_ar, eg_sh_dr, eg_sel_dr, eg_sh_rr, eg_sel_rr;
    uint32_t key;         // key-on sources
    uint32_t AMmask;      // all ones with tremolo
    uint8_t vib;
    uint8_t waveform;     // 0-7 (OPL3)
    uint32_t wavetable;   // waveform x 1024
};

struct Channel {
    Slot slot[2];
    uint32_t block_fnum;  // block in bits 10-12, F-number in bits 0-9
    uint32_t fc;
    uint32_t ksl_base;
    uint8_t kcode;
    // OPL3 only.
    uint8_t extended;     // the first channel of a four-operator pair
    uint32_t pan[4];      // output masks A, B, C, D
};

// State every chip has, whichever the variant.
struct Core {
    uint32_t eg_cnt, eg_timer, eg_timer_add, eg_timer_overflow;
    uint8_t rhythm;
    uint32_t fn_tab[1024];
    uint8_t lfo_am_depth, lfo_pm_depth_range;
    uint32_t lfo_am_cnt, lfo_am_inc, lfo_pm_cnt, lfo_pm_inc;
    uint32_t lfo_am;  // tremolo of the current sample
    uint32_t lfo_pm;  // vibrato phase of the current sample
    uint32_t noise_rng, noise_p, noise_f;
    int32_t phase_modulation, phase_modulation2;  // accumulators of one channel
    uint32_t T[2];             // timer periods in timer-base units
    uint32_t read_counter[2];  // status reads until a started timer expires
    uint8_t st[2];             // start bits
    OplTimerHandler timer_handler;
    uint32_t timer_param;
    OplIrqHandler irq_handler;
    uint32_t irq_param;
    OplUpdateHandler update_handler;
    uint32_t update_param;
    uint8_t type;
    uint8_t status, statusmask;
    uint8_t mode;  // register 08h: bit 7 CSM (OPL2), bit 6 note select
    uint32_t clock, rate;
    double freqbase, timer_base;
};

// ---- Constant tables ----

constexpr uint8_t kMulTab[16] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 20, 24, 24, 30, 30};

constexpr std::array<uint32_t, 16> kSlTab = [] {
    std::array<uint32_t, 16> t{};
    for (uint32_t n = 0; n < 15; n++) t[n] = 16 * n;
    t[15] = 496;
    return t;
}();

// 8 blocks x 16 (F-number bits 6-9).
constexpr std::array<uint32_t, 128> kKslTab = [] {
    constexpr int32_t k[16] = {0, 96, 128, 148, 160, 172, 180, 188, 192, 200, 204, 208, 212, 216, 220, 224};
    std::array<uint32_t, 128> t{};
    for (int32_t block = 0; block < 8; block++) {
        for (int32_t c = 1; c < 16; c++) {
            const int32_t v = k[c] - 32 * (7 - block);
            t[block * 16 + c] = v > 0 ? static_cast<uint32_t>(v) : 0;
        }
    }
    return t;
}();

// 15 rows of 8 envelope increments.
constexpr uint8_t kEgInc[15 * kRateSteps] = {
    0, 1, 0, 1, 0, 1, 0, 1,  // 0
    0, 1, 0, 1, 1, 1, 0, 1,  // 1
    0, 1, 1, 1, 0, 1, 1, 1,  // 2
    0, 1, 1, 1, 1, 1, 1, 1,  // 3
    1, 1, 1, 1, 1, 1, 1, 1,  // 4
    1, 1, 1, 2, 1, 1, 1, 2,  // 5
    1, 2, 1, 2, 1, 2, 1, 2,  // 6
    1, 2, 2, 2, 1, 2, 2, 2,  // 7
    2, 2, 2, 2, 2, 2, 2, 2,  // 8
    2, 2, 2, 4, 2, 2, 2, 4,  // 9
    2, 4, 2, 4, 2, 4, 2, 4,  // 10
    2, 4, 4, 4, 2, 4, 4, 4,  // 11
    4, 4, 4, 4, 4, 4, 4, 4,  // 12
    8, 8, 8, 8, 8, 8, 8, 8,  // 13: attack rates that reach 0 at once
    0, 0, 0, 0, 0, 0, 0, 0,  // 14: rate 0
};

// Row offset into kEgInc per effective rate (rate + ksr, 0-95).
constexpr std::array<uint8_t, 96> kEgRateSelect = [] {
    std::array<uint8_t, 96> t{};
    for (uint32_t r = 0; r < 96; r++) {
        uint32_t row;
        if (r < 16) row = 14;
        else if (r < 68) row = (r - 16) % 4;
        else if (r < 72) row = 4 + (r - 68);
        else if (r < 76) row = 8 + (r - 72);
        else row = 12;
        t[r] = static_cast<uint8_t>(row * kRateSteps);
    }
    return t;
}();

// Envelope counter shift per effective rate.
constexpr std::array<uint8_t, 96> kEgRateShift = [] {
    std::array<uint8_t, 96> t{};
    for (uint32_t r = 16; r < 68; r++) t[r] = static_cast<uint8_t>(12 - (r - 16) / 4);
    return t;
}();

// Tremolo: 210 steps of the LFO.
constexpr uint32_t kLfoAmSteps = 210;
constexpr std::array<uint8_t, kLfoAmSteps> kLfoAmTable = [] {
    std::array<uint8_t, kLfoAmSteps> t{};
    uint32_t i = 7;
    for (uint8_t v = 1; v <= 25; v++)
        for (int k = 0; k < 4; k++) t[i++] = v;
    for (int k = 0; k < 3; k++) t[i++] = 26;
    for (uint8_t v = 25; v >= 1; v--)
        for (int k = 0; k < 4; k++) t[i++] = v;
    return t;
}();

// Vibrato: 8 rows (F-number bits 7-9) x 16 (LFO phase 0-7 shallow, 8-15 deep).
constexpr int8_t kLfoPmTable[8 * 16] = {
    0, 0, 0, 0, 0, 0, 0, 0,   0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0,   1, 0, 0, 0, -1, 0, 0, 0,
    1, 0, 0, 0, -1, 0, 0, 0,  2, 1, 0, -1, -2, -1, 0, 1,
    1, 0, 0, 0, -1, 0, 0, 0,  3, 1, 0, -1, -3, -1, 0, 1,
    2, 1, 0, -1, -2, -1, 0, 1, 4, 2, 0, -2, -4, -2, 0, 2,
    2, 1, 0, -1, -2, -1, 0, 1, 5, 2, 0, -2, -5, -2, 0, 2,
    3, 1, 0, -1, -3, -1, 0, 1, 6, 3, 0, -3, -6, -3, 0, 3,
    3, 1, 0, -1, -3, -1, 0, 1, 7, 3, 0, -3, -7, -3, 0, 3,
};

// Register offset (bits 0-4) -> operator of the bank (channel = operator / 2),
// -1 where there is none.
constexpr int8_t kSlotArray[32] = {0,  2,  4,  1,  3,  5,  -1, -1, 6,  8,  10, 7,  9,  11, -1, -1,
                                   12, 14, 16, 13, 15, 17, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

// ---- Level and sine tables of one chip variant ----

// ROWS rows of the level table (6 dB apart) and WAVES waveforms. An index
// into the level table is an attenuation step x 2 + sign; the sine table
// holds such indexes, and kLen (any index at or past the end) is silence.
template <uint32_t ROWS, uint32_t WAVES>
struct Tables {
    static constexpr uint32_t kLen = ROWS * kTlRowLen;
    static constexpr uint32_t kQuiet = kLen / 16;  // envelope attenuation that is silent
    static constexpr uint32_t kWaves = WAVES;
    int32_t tl[kLen];
    uint32_t sin[WAVES * kSinLen];
};

using Opl2Tables = Tables<12, 4>;
using Opl3Tables = Tables<13, 8>;
// Built once, before the first chip of each emulator renders.
extern Opl2Tables OPL2_Tab;
extern Opl3Tables OPL3_Tab;
void BuildOpl2Tables();
void BuildOpl3Tables();

// ---- Rates ----

// Per-chip rates from the chip clock, its divider (72 for the OPL2, 288 for
// the OPL3, both giving a 50 kHz internal clock) and the output rate.
void InitRates(Core& c, uint32_t clock, uint32_t divider, uint32_t rate);

// ---- Operator registers ----

// Envelope shifts and row offsets of the three rates at the current ksr.
inline void SetAttackRate(Slot& s) {
    if (s.ar + s.ksr < 16 + 62) {
        s.eg_sh_ar = kEgRateShift[s.ar + s.ksr];
        s.eg_sel_ar = kEgRateSelect[s.ar + s.ksr];
    } else {
        s.eg_sh_ar = 0;
        s.eg_sel_ar = 13 * kRateSteps;
    }
}
inline void SetDecayRate(Slot& s) {
    s.eg_sh_dr = kEgRateShift[s.dr + s.ksr];
    s.eg_sel_dr = kEgRateSelect[s.dr + s.ksr];
}
inline void SetReleaseRate(Slot& s) {
    s.eg_sh_rr = kEgRateShift[s.rr + s.ksr];
    s.eg_sel_rr = kEgRateSelect[s.rr + s.ksr];
}

// Phase increment and key-scale rate from the channel that sets the
// operator's frequency.
inline void RefreshSlot(const Channel& freq, Slot& s) {
    s.Incr = freq.fc * s.mul;
    const uint8_t ksr = static_cast<uint8_t>(freq.kcode >> s.KSR);
    if (s.ksr != ksr) {
        s.ksr = ksr;
        SetAttackRate(s);
        SetDecayRate(s);
        SetReleaseRate(s);
    }
}

// Register 20h+.
inline void SetMul(const Channel& freq, Slot& s, uint32_t v) {
    s.mul = kMulTab[v & 0x0F];
    s.KSR = (v & 0x10) ? 0 : 2;
    s.eg_type = static_cast<uint8_t>(v & 0x20);
    s.vib = static_cast<uint8_t>(v & 0x40);
    s.AMmask = (v & 0x80) ? ~0u : 0;
    RefreshSlot(freq, s);
}

// Register 40h+.
inline void SetKslTl(const Channel& freq, Slot& s, uint32_t v) {
    s.ksl = (v >> 6) ? static_cast<uint8_t>(3 - (v >> 6)) : 31;
    s.TL = (v & 0x3F) << 2;
    s.TLL = static_cast<int32_t>(s.TL + (freq.ksl_base >> s.ksl));
}

// Register 60h+.
inline void SetArDr(Slot& s, uint32_t v) {
    s.ar = (v >> 4) ? 16 + ((v >> 4) << 2) : 0;
    SetAttackRate(s);
    s.dr = (v & 0x0F) ? 16 + ((v & 0x0F) << 2) : 0;
    SetDecayRate(s);
}

// Register 80h+.
inline void SetSlRr(Slot& s, uint32_t v) {
    s.sl = kSlTab[v >> 4];
    s.rr = (v & 0x0F) ? 16 + ((v & 0x0F) << 2) : 0;
    SetReleaseRate(s);
}

// Register C0h+ bits 0-3.
inline void SetFeedback(Slot& s, uint32_t v) {
    const uint32_t fb = (v >> 1) & 7;
    s.FB = fb ? static_cast<uint8_t>(fb + 7) : 0;
    s.CON = static_cast<uint8_t>(v & 1);
}

inline void KeyOn(Slot& s, uint32_t source) {
    if (!s.key) {
        s.Cnt = 0;
        s.state = EG_ATT;
    }
    s.key |= source;
}

inline void KeyOff(Slot& s, uint32_t source) {
    if (!s.key) return;
    s.key &= ~source;
    if (!s.key && s.state > EG_REL) s.state = EG_REL;
}

inline void KeyChannel(Channel& ch, bool on, uint32_t source) {
    for (Slot& s : ch.slot) {
        if (on) KeyOn(s, source);
        else KeyOff(s, source);
    }
}

// Stores a new block and F-number with the values derived from it; false
// when it did not change. The operators are refreshed by the caller.
inline bool SetBlockFnum(const Core& c, Channel& ch, uint32_t block_fnum) {
    if (ch.block_fnum == block_fnum) return false;
    const uint32_t block = (block_fnum >> 10) & 7;
    ch.block_fnum = block_fnum;
    ch.ksl_base = kKslTab[block_fnum >> 6];
    ch.fc = c.fn_tab[block_fnum & 0x3FF] >> (7 - block);
    const uint32_t note = (c.mode & 0x40) ? (block_fnum >> 8) & 1 : (block_fnum >> 9) & 1;
    ch.kcode = static_cast<uint8_t>(block * 2 + note);
    return true;
}

// After a frequency change: level and rates of an operator follow freq.
inline void RefreshFrequency(const Channel& freq, Slot& s) {
    s.TLL = static_cast<int32_t>(s.TL + (freq.ksl_base >> s.ksl));
    RefreshSlot(freq, s);
}

// Register BDh: LFO depths, rhythm mode and the percussion keys of
// channels 6-8 (ch points at channel 0 of the bank).
inline void WriteRhythm(Core& c, Channel* ch, uint32_t v) {
    c.lfo_am_depth = static_cast<uint8_t>(v & 0x80);
    c.lfo_pm_depth_range = (v & 0x40) ? 8 : 0;
    c.rhythm = static_cast<uint8_t>(v & 0x3F);
    // Without rhythm mode every percussion key is released.
    const uint32_t keys = (v & 0x20) ? v : 0;
    auto key = [](Slot& s, bool on) {
        if (on) KeyOn(s, kKeyRhythm);
        else KeyOff(s, kKeyRhythm);
    };
    key(ch[6].slot[0], keys & 0x10);  // bass drum
    key(ch[6].slot[1], keys & 0x10);
    key(ch[7].slot[0], keys & 0x01);  // hi-hat
    key(ch[7].slot[1], keys & 0x08);  // snare
    key(ch[8].slot[0], keys & 0x04);  // tom
    key(ch[8].slot[1], keys & 0x02);  // cymbal
}

// ---- Timers ----

// Register 02h and 03h.
inline void SetTimerPeriod(Core& c, uint32_t timer, uint32_t v) { c.T[timer] = (256 - (v & 0xFF)) * (timer ? 16 : 4); }

// Register 04h with bit 7 clear, after the status update: every timer
// written with its start bit gets its read counter and a handler call.
inline void StartTimers(Core& c, uint32_t v) {
    c.st[1] = static_cast<uint8_t>((v >> 1) & 1);
    c.st[0] = static_cast<uint8_t>(v & 1);
}
inline void CallTimerHandlers(Core& c) {
    for (uint32_t t = 0; t < 2; t++) {
        if (!c.st[t]) continue;
        c.read_counter[t] = c.T[t] * 20;
        if (c.timer_handler) c.timer_handler(c.timer_param + t, c.T[t] * c.timer_base);
    }
}

// A status read counts down the started timers; one that runs out sets its
// flag (40h timer 1, 20h timer 2) through set and starts again.
template <class SetFlag>
inline void PollTimers(Core& c, SetFlag set) {
    for (uint32_t t = 0; t < 2; t++) {
        if (!c.st[t]) continue;
        if (c.read_counter[t]) {
            c.read_counter[t]--;
        } else {
            set(t ? 0x20 : 0x40);
            c.read_counter[t] = c.T[t] * 20;
        }
    }
}

// ---- Synthesis ----

inline void AdvanceLfo(Core& c) {
    c.lfo_am_cnt += c.lfo_am_inc;
    if (c.lfo_am_cnt >= (kLfoAmSteps << 24)) c.lfo_am_cnt -= kLfoAmSteps << 24;
    const uint32_t am = kLfoAmTable[c.lfo_am_cnt >> 24];
    c.lfo_am = c.lfo_am_depth ? am : am >> 2;
    c.lfo_pm_cnt += c.lfo_pm_inc;
    c.lfo_pm = ((c.lfo_pm_cnt >> 24) & 7) | c.lfo_pm_depth_range;
}

inline uint32_t Volume(const Core& c, const Slot& s) {
    return static_cast<uint32_t>(s.TLL) + static_cast<uint32_t>(s.volume) + (c.lfo_am & s.AMmask);
}

// One operator's output at phase (16 fraction bits) plus modulation pm (same
// scale), at envelope attenuation env.
template <class T>
inline int32_t OpCalc(const T& tab, uint32_t phase, uint32_t env, uint32_t pm, uint32_t wavetable) {
    const uint32_t p = (env << 4) + tab.sin[wavetable + ((((phase & 0xFFFF0000u) + pm) >> 16) & (kSinLen - 1))];
    return p >= T::kLen ? 0 : tab.tl[p];
}

// Feedback input of an operator 1: its last two outputs, shifted.
inline uint32_t FeedbackInput(const Slot& s, int32_t out) { return s.FB ? static_cast<uint32_t>(out) << s.FB : 0; }

inline uint32_t Modulation(int32_t accumulator) { return static_cast<uint32_t>(accumulator) << 16; }

// The envelope counter runs at the internal clock; every step moves every
// operator of channels ch[0 .. count-1].
inline void AdvanceEnvelopes(Core& c, Channel* ch, uint32_t count) {
    c.eg_timer += c.eg_timer_add;
    while (c.eg_timer >= c.eg_timer_overflow) {
        c.eg_timer -= c.eg_timer_overflow;
        c.eg_cnt++;
        const uint32_t cnt = c.eg_cnt;
        for (uint32_t i = 0; i < count; i++) {
            for (Slot& s : ch[i].slot) {
                switch (s.state) {
                    case EG_ATT:
                        if (!(cnt & ((1u << s.eg_sh_ar) - 1))) {
                            s.volume += (~s.volume * kEgInc[s.eg_sel_ar + ((cnt >> s.eg_sh_ar) & 7)]) >> 3;
                            if (s.volume <= 0) {
                                s.volume = 0;
                                s.state = EG_DEC;
                            }
                        }
                        break;
                    case EG_DEC:
                        if (!(cnt & ((1u << s.eg_sh_dr) - 1))) {
                            s.volume += kEgInc[s.eg_sel_dr + ((cnt >> s.eg_sh_dr) & 7)];
                            if (static_cast<uint32_t>(s.volume) >= s.sl) s.state = EG_SUS;
                        }
                        break;
                    case EG_SUS:
                        if (!s.eg_type && !(cnt & ((1u << s.eg_sh_rr) - 1))) {
                            s.volume += kEgInc[s.eg_sel_rr + ((cnt >> s.eg_sh_rr) & 7)];
                            if (s.volume >= kMaxAtt) s.volume = kMaxAtt;
                        }
                        break;
                    case EG_REL:
                        if (!(cnt & ((1u << s.eg_sh_rr) - 1))) {
                            s.volume += kEgInc[s.eg_sel_rr + ((cnt >> s.eg_sh_rr) & 7)];
                            if (s.volume >= kMaxAtt) {
                                s.volume = kMaxAtt;
                                s.state = EG_OFF;
                            }
                        }
                        break;
                    default: break;
                }
            }
        }
    }
}

// One operator's phase step; block_fnum is that of the channel that sets
// its frequency (for vibrato).
inline void AdvancePhase(const Core& c, Slot& s, uint32_t block_fnum) {
    if (s.vib) {
        const int32_t v = kLfoPmTable[((block_fnum >> 7) & 7) * 16 + c.lfo_pm];
        if (v) {
            const uint32_t b = block_fnum + static_cast<uint32_t>(v);
            s.Cnt += (c.fn_tab[b & 0x3FF] >> (7 - ((b >> 10) & 7))) * s.mul;
            return;
        }
    }
    s.Cnt += s.Incr;
}

inline void AdvanceNoise(Core& c) {
    c.noise_p += c.noise_f;
    uint32_t n = c.noise_p >> 16;
    c.noise_p &= 0xFFFF;
    while (n--) {
        if (c.noise_rng & 1) c.noise_rng ^= 0x800302;
        c.noise_rng >>= 1;
    }
}

// The five percussion voices of channels 6-8 (ch points at channel 0 of
// the bank): bass drum into bd, hi-hat and snare into hh_sd, tom and cymbal
// into tom_cy, each doubled.
template <class T>
inline void RhythmCalc(const T& tab, Core& c, Channel* ch, int32_t& bd, int32_t& hh_sd, int32_t& tom_cy) {
    const uint32_t noise = c.noise_rng & 1;

    // Bass drum: operator 1's delayed output modulates operator 2 only
    // with connection 0; with connection 1 it is dropped.
    Slot& bd1 = ch[6].slot[0];
    c.phase_modulation = 0;
    uint32_t env = Volume(c, bd1);
    const int32_t out = bd1.op1_out[0] + bd1.op1_out[1];
    bd1.op1_out[0] = bd1.op1_out[1];
    if (!bd1.CON) c.phase_modulation = bd1.op1_out[0];
    bd1.op1_out[1] = 0;
    if (env < T::kQuiet) bd1.op1_out[1] = OpCalc(tab, bd1.Cnt, env, FeedbackInput(bd1, out), bd1.wavetable);
    Slot& bd2 = ch[6].slot[1];
    env = Volume(c, bd2);
    if (env < T::kQuiet) bd += OpCalc(tab, bd2.Cnt, env, Modulation(c.phase_modulation), bd2.wavetable) * 2;

    Slot& hh = ch[7].slot[0];
    Slot& sd = ch[7].slot[1];
    Slot& tom = ch[8].slot[0];
    Slot& cy = ch[8].slot[1];
    const uint32_t a = hh.Cnt >> 16;
    const uint32_t b = cy.Cnt >> 16;
    const uint32_t r1 = (((a >> 2) ^ (a >> 7)) | (a >> 3)) & 1;
    const uint32_t r2 = ((b >> 3) ^ (b >> 5)) & 1;

    env = Volume(c, hh);
    if (env < T::kQuiet) {
        uint32_t phase = r1 ? 0x234 : 0xD0;
        if (r2) phase = 0x234;
        if (phase & 0x200) {
            if (noise) phase = 0x2D0;
        } else if (noise) {
            phase = 0x34;
        }
        hh_sd += OpCalc(tab, phase << 16, env, 0, hh.wavetable) * 2;
    }
    env = Volume(c, sd);
    if (env < T::kQuiet) {
        uint32_t phase = ((a >> 8) & 1) ? 0x200 : 0x100;
        if (noise) phase ^= 0x100;
        hh_sd += OpCalc(tab, phase << 16, env, 0, sd.wavetable) * 2;
    }
    env = Volume(c, tom);
    if (env < T::kQuiet) tom_cy += OpCalc(tab, tom.Cnt, env, 0, tom.wavetable) * 2;
    env = Volume(c, cy);
    if (env < T::kQuiet) {
        uint32_t phase = r1 ? 0x300 : 0x100;
        if (r2) phase = 0x300;
        tom_cy += OpCalc(tab, phase << 16, env, 0, cy.wavetable) * 2;
    }
}

// True when no operator of ch[0 .. count-1] sounds or can sound again
// without a register write: off, or fully attenuated outside the attack.
inline bool ChannelsSilent(const Channel* ch, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) {
        for (const Slot& s : ch[i].slot) {
            if (s.state != EG_OFF && (s.state == EG_ATT || s.volume < kMaxAtt)) return false;
        }
    }
    return true;
}

// ---- The chip table of one emulator ----

template <class Chip>
struct ChipTable {
    Chip* chips[OPL_MAX_CHIPS];
    uint32_t count;

    Chip* At(uint32_t n) const { return n < count ? chips[n] : nullptr; }
    Core* CoreAt(uint32_t n) const {
        Chip* chip = At(n);
        return chip ? &chip->core : nullptr;
    }
    // f(chip n, args...), or missing when there is no chip n.
    template <class R, class F, class... Args>
    R Call(uint32_t n, R missing, F f, Args... args) const {
        Chip* chip = At(n);
        return chip ? static_cast<R>(f(chip, args...)) : missing;
    }
    // f(chip n, args...) when there is a chip n.
    template <class F, class... Args>
    void Run(uint32_t n, F f, Args... args) const {
        if (Chip* chip = At(n)) f(chip, args...);
    }
    // create(i) makes a chip or returns null; every chip made is then reset.
    template <class Create, class Reset>
    int32_t Init(uint32_t n, Create create, Reset reset) {
        if (count || n > OPL_MAX_CHIPS) return -1;
        for (uint32_t i = 0; i < n; i++) {
            chips[i] = create();
            if (!chips[i]) {
                for (uint32_t j = 0; j < i; j++) delete chips[j];
                return -1;
            }
        }
        count = n;
        for (uint32_t i = 0; i < n; i++) reset(chips[i]);
        return 0;
    }
    void Shutdown() {
        for (uint32_t i = 0; i < count; i++) {
            delete chips[i];
            chips[i] = nullptr;
        }
        count = 0;
    }
};

inline void SetTimerHandler(Core* c, OplTimerHandler handler, uint32_t parameter) {
    if (!c) return;
    c->timer_handler = handler;
    c->timer_param = parameter;
}
inline void SetIrqHandler(Core* c, OplIrqHandler handler, uint32_t parameter) {
    if (!c) return;
    c->irq_handler = handler;
    c->irq_param = parameter;
}
inline void SetUpdateHandler(Core* c, OplUpdateHandler handler, uint32_t parameter) {
    if (!c) return;
    c->update_handler = handler;
    c->update_param = parameter;
}

inline int16_t Clamp16(int32_t v) { return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)); }

}  // namespace opl
