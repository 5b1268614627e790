// Test support for the Sound Blaster: the card on a bare machine (memory,
// both DMA controllers, the interrupt controllers, the mixer in silent mode
// with the wave recorder running), driven either by host port accesses on
// the emulated clock or by a guest program tick by tick; and the analysis
// of what the recorder heard.
#pragma once
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../cpu/harness.h"
#include "../frontend/emulated_time.h"
#include "../mixer/mixer_fixture.h"
#include "byteorder.h"
#include "dma.h"
#include "machine.h"
#include "sblaster.h"

constexpr uint32_t SB_TEST_BASE = 0x220;

struct Frame {
    int16_t left, right;
};
using Frames = std::vector<Frame>;

// The moments (microseconds since the card was set up) at which the guest
// wrote port 80h, as the interrupt handlers of the guest programs do.
inline std::vector<uint64_t> sb_test_stamps;
inline uint32_t sb_test_first_tick;

inline uint64_t SB_TestNowUs() {
    return static_cast<uint64_t>(PIC_TickCount - sb_test_first_tick) * 1000 + PIC_TickElapsedUs();
}
inline void SB_TestStamp(uint32_t, uint32_t, uint32_t) { sb_test_stamps.push_back(SB_TestNowUs()); }

class SbTest : public MixerTest {
protected:
    void SetUp() override {
        dir_ = TEST_MakeWaveDir("tarvik_sb");
        ASSERT_FALSE(dir_.empty());
    }
    void TearDown() override {
        MixerTest::TearDown();
        TEST_RemoveWaveDir(dir_);
    }

    // The card with the given "sblaster" lines, on a machine whose CPU runs
    // `cycles` per millisecond (for guest programs) or one cycle per
    // microsecond (host accesses with TEST_Advance).
    void StartCard(const std::vector<std::string>& lines = {}, uint32_t mixer_rate = 22050, bool guest = false) {
        if (guest) {
            HARNESS_Setup();
            CPU_CyclesPerTick = 2000;  // front_delay.inc
        } else {
            TEST_StartEmulatedTime();
            PAGING_Startup(nullptr);
            MEM_Setup(16);
        }
        MACHINE_Type = MACHINE_VGA;
        DMA_Init(nullptr);
        const std::string rate = "rate=" + std::to_string(mixer_rate), wavedir = "wavedir=" + dir_;
        PIC_DropMsHandler(MIXER_OnTickSilent);  // a card started again in the same test: one mixer tick
        StartMixer({rate.c_str(), wavedir.c_str()});
        rate_ = mixer_rate;
        sb_ = std::make_unique<Section_prop>("sblaster");
        sb_->AddString("type", "sb16");
        sb_->AddHex("base", SB_TEST_BASE);
        sb_->AddInt("irq", 7);
        sb_->AddInt("dma", 1);
        sb_->AddInt("hdma", 5);
        sb_->AddInt("sbrate", static_cast<int32_t>(mixer_rate));
        sb_->AddString("oplmode", "none");
        sb_->AddInt("oplrate", 22050);
        for (const std::string& l : lines) sb_->TakeLine(l.c_str());
        SB_Init(sb_.get());
        CPU_TickCyclesLeft = 0;
        CPU_SliceCycles = 0;
        PIC_StartTick();
        sb_test_first_tick = PIC_TickCount;
        sb_test_stamps.clear();
        IO_InstallWriter(0x80, SB_TestStamp, IO_MB);
        MIXER_ToggleRecording();
        recordings_++;
    }

    // Stops the recording and returns its frames.
    Frames Recording() {
        MIXER_ToggleRecording();
        char name[32];
        std::snprintf(name, sizeof(name), "/wave%04u.wav", recordings_ - 1);
        const std::vector<int16_t> s = TEST_ReadWaveSamples(dir_ + name);
        Frames frames;
        for (size_t i = 0; i + 2 <= s.size(); i += 2) frames.push_back({s[i], s[i + 1]});
        return frames;
    }

    // Runs the loaded guest program as the emulation loop does, tick after
    // tick, until it halts.
    void RunGuest(uint64_t max_slices = 20000000) {
        for (uint64_t slices = 0; CPU_CoreFunction != CPU_HaltCore; slices++) {
            if (slices > max_slices) {
                ADD_FAILURE() << "the program did not halt";
                break;
            }
            if (!PIC_ServiceQueue()) {
                PIC_StartTick();
                continue;
            }
            const int32_t result = CPU_CoreFunction();
            if (result != 0) {
                ADD_FAILURE() << "core returned " << result;
                break;
            }
        }
    }

    // Host accesses to the card.
    static void Dsp(std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) IO_WriteB(SB_TEST_BASE + 0x0C, b);
    }
    static uint8_t DspRead() { return IO_ReadB(SB_TEST_BASE + 0x0A); }
    static void Reset() {
        IO_WriteB(SB_TEST_BASE + 6, 1);
        IO_WriteB(SB_TEST_BASE + 6, 0);
    }
    static void MixerWrite(uint8_t reg, uint8_t value) {
        IO_WriteB(SB_TEST_BASE + 4, reg);
        IO_WriteB(SB_TEST_BASE + 5, value);
    }
    static uint8_t MixerRead(uint8_t reg) {
        IO_WriteB(SB_TEST_BASE + 4, reg);
        return IO_ReadB(SB_TEST_BASE + 5);
    }
    // Programs DMA channel ch (single-cycle or auto-init, memory to device)
    // for items at the linear address; unmasked unless told otherwise.
    static void ProgramDma(uint32_t ch, uint32_t linear, uint32_t items, bool autoinit, bool unmask = true) {
        static const uint16_t kPage[8] = {0x87, 0x83, 0x81, 0x82, 0x8F, 0x8B, 0x89, 0x8A};
        const bool wide = ch >= 4;
        const uint32_t n = ch & 3;
        auto port = [&](uint32_t reg) { return static_cast<uint16_t>(wide ? 0xC0 + reg * 2 : reg); };
        const uint32_t address = wide ? (linear >> 1) & 0xFFFF : linear & 0xFFFF;
        IO_WriteB(port(10), static_cast<uint8_t>(4 | n));
        IO_WriteB(port(11), static_cast<uint8_t>(0x48 | (autoinit ? 0x10 : 0) | n));
        IO_WriteB(port(12), 0);
        IO_WriteB(port(n * 2), static_cast<uint8_t>(address));
        IO_WriteB(port(n * 2), static_cast<uint8_t>(address >> 8));
        IO_WriteB(port(n * 2 + 1), static_cast<uint8_t>(items - 1));
        IO_WriteB(port(n * 2 + 1), static_cast<uint8_t>((items - 1) >> 8));
        IO_WriteB(kPage[ch], static_cast<uint8_t>(linear >> 16));
        if (unmask) IO_WriteB(port(10), static_cast<uint8_t>(n));
    }
    static void Poke(uint32_t linear, const std::vector<uint8_t>& bytes) { HARNESS_Poke(linear, bytes); }

    std::string dir_;
    std::unique_ptr<Section_prop> sb_;
    uint32_t rate_ = 22050;
    uint32_t recordings_ = 0;  // the card's n-th start records into wave(n-1)
};

// ---- Signals ----

// 8-bit unsigned sine samples of a tone at a sample rate.
inline std::vector<uint8_t> SB_Sine8(double hz, uint32_t rate, uint32_t count, double amplitude = 100) {
    std::vector<uint8_t> s(count);
    for (uint32_t i = 0; i < count; i++)
        s[i] = static_cast<uint8_t>(std::lround(128 + amplitude * std::sin(2 * M_PI * hz * i / rate)));
    return s;
}

// 16-bit signed little-endian stereo: a tone on each side.
inline std::vector<uint8_t> SB_Sine16Stereo(double left_hz, double right_hz, uint32_t rate, uint32_t frames,
                                           double left_amp, double right_amp) {
    std::vector<uint8_t> s(frames * 4);
    for (uint32_t i = 0; i < frames; i++) {
        const auto l = static_cast<int16_t>(std::lround(left_amp * std::sin(2 * M_PI * left_hz * i / rate)));
        const auto r = static_cast<int16_t>(std::lround(right_amp * std::sin(2 * M_PI * right_hz * i / rate)));
        LE_WriteWord(&s[4 * i], static_cast<uint16_t>(l));
        LE_WriteWord(&s[4 * i + 2], static_cast<uint16_t>(r));
    }
    return s;
}

// ---- Analysis ----

inline int16_t SB_Side(const Frame& f, int side) { return side == 0 ? f.left : f.right; }

// First and one past the last frame whose magnitude exceeds the threshold.
inline std::pair<size_t, size_t> SB_ActiveRange(const Frames& f, int side = 0, int threshold = 256) {
    size_t first = f.size(), last = 0;
    for (size_t i = 0; i < f.size(); i++) {
        if (std::abs(SB_Side(f[i], side)) > threshold) {
            first = std::min(first, i);
            last = i + 1;
        }
    }
    return first < last ? std::make_pair(first, last) : std::make_pair(size_t{0}, size_t{0});
}

// Frequency from the rising zero crossings between from and to.
inline double SB_Pitch(const Frames& f, size_t from, size_t to, uint32_t rate, int side = 0) {
    double first = -1, last = -1;
    size_t edges = 0;
    for (size_t i = from + 1; i < to && i < f.size(); i++) {
        const int a = SB_Side(f[i - 1], side), b = SB_Side(f[i], side);
        if (a < 0 && b >= 0) {
            const double at = static_cast<double>(i - 1) + static_cast<double>(-a) / (b - a);
            if (edges++ == 0) first = at;
            last = at;
        }
    }
    return edges > 1 ? (edges - 1) * static_cast<double>(rate) / (last - first) : 0;
}

inline int SB_Peak(const Frames& f, size_t from, size_t to, int side = 0) {
    int peak = 0;
    for (size_t i = from; i < to && i < f.size(); i++) peak = std::max(peak, std::abs(static_cast<int>(SB_Side(f[i], side))));
    return peak;
}

// The longest run of silent frames (both sides zero) between from and to.
inline size_t SB_LongestSilence(const Frames& f, size_t from, size_t to) {
    size_t best = 0, run = 0;
    for (size_t i = from; i < to && i < f.size(); i++) {
        run = (f[i].left == 0 && f[i].right == 0) ? run + 1 : 0;
        best = std::max(best, run);
    }
    return best;
}
