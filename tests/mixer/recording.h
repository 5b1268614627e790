// Test support: the mixer in silent mode with the wave recorder running
// into a temporary directory; the recording is read back as frames and
// analysed on the host.
#pragma once
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../cpu/harness.h"
#include "byteorder.h"
#include "mixer_fixture.h"

using Frame = std::array<int16_t, 2>;  // left, right

// The frames of a wave file written by the recorder (after its 44-byte
// header); empty when it cannot be read.
inline std::vector<Frame> TEST_ReadWaveFrames(const std::string& path) {
    const std::vector<int16_t> s = TEST_ReadWaveSamples(path);
    std::vector<Frame> frames;
    for (size_t i = 0; i + 2 <= s.size(); i += 2) frames.push_back({s[i], s[i + 1]});
    return frames;
}

// One side of the frames.
inline std::vector<int16_t> TEST_Side(const std::vector<Frame>& frames, size_t side) {
    std::vector<int16_t> s;
    s.reserve(frames.size());
    for (const Frame& f : frames) s.push_back(f[side]);
    return s;
}

class RecordingTest : public MixerTest {
protected:
    // The mixer at rate (silent mode), recording from now on. Called again,
    // it starts a fresh mixer (without channels) and a fresh recording.
    void StartRecording(uint32_t rate, std::vector<const char*> lines = {}) {
        if (MIXER_State.wave_file) MIXER_ToggleRecording();
        if (dir_.empty()) {
            dir_ = TEST_MakeWaveDir("tarvik_recording");
            ASSERT_FALSE(dir_.empty());
        }
        unlink((dir_ + "/wave0000.wav").c_str());
        PIC_DropMsHandler(MIXER_OnTickSilent);  // one mix per tick after a restart
        const std::string rate_line = "rate=" + std::to_string(rate);
        const std::string dir_line = "wavedir=" + dir_;
        lines.push_back(rate_line.c_str());
        lines.push_back(dir_line.c_str());
        StartMixer(lines);
        MIXER_ToggleRecording();
    }
    // Stops the recording and returns its frames.
    std::vector<Frame> StopRecording() {
        MIXER_ToggleRecording();
        return TEST_ReadWaveFrames(dir_ + "/wave0000.wav");
    }
    void TearDown() override {
        MixerTest::TearDown();
        if (!dir_.empty()) TEST_RemoveWaveDir(dir_);
    }
    std::string dir_;
};

// Runs the loaded guest program as the emulation loop does, tick after tick
// with the event queue serviced, until it halts (true) or max_slices slices
// have run.
inline bool TEST_RunGuestTimed(uint64_t max_slices = 10000000) {
    for (uint64_t slices = 0; CPU_CoreFunction != CPU_HaltCore; slices++) {
        if (slices > max_slices) return false;
        if (!PIC_ServiceQueue()) {
            PIC_StartTick();
            continue;
        }
        const int32_t result = CPU_CoreFunction();
        if (result > 0 && CALLBACK_Run(static_cast<uint32_t>(result)) != 0) return false;
        if (result < 0) return false;
    }
    return true;
}

struct TEST_Recording {
    std::vector<int16_t> left, right;
    size_t size() const { return left.size(); }
};

// The mixer and a recording for a test whose fixture is another machine
// (a member, where RecordingTest would be the fixture).
class TEST_WaveCapture {
public:
    // Starts the mixer (silent mode; rate 22050 unless a line says otherwise)
    // and a recording; a capture started before is dropped.
    void Start(std::vector<const char*> lines = {}) {
        Drop();
        dir_ = TEST_MakeWaveDir("tarvik_wave");
        ASSERT_FALSE(dir_.empty());
        dir_line_ = "wavedir=" + dir_;
        lines.insert(lines.begin(), {"nosound=true", "rate=22050"});
        lines.push_back(dir_line_.c_str());
        section_ = TEST_MakeMixerSection(lines);
        PIC_DropMsHandler(MIXER_OnTickSilent);  // one mix per tick, also after a restart
        MIXER_Init(section_.get());
        MIXER_ToggleRecording();
    }
    // Stops the recording and returns its frames.
    TEST_Recording Stop() {
        MIXER_ToggleRecording();
        const std::vector<Frame> frames = TEST_ReadWaveFrames(dir_ + "/wave0000.wav");
        return TEST_Recording{TEST_Side(frames, 0), TEST_Side(frames, 1)};
    }
    ~TEST_WaveCapture() { Drop(); }

private:
    void Drop() {
        section_.reset();  // runs MIXER_StopRecording
        if (dir_.empty()) return;
        TEST_RemoveWaveDir(dir_);
        dir_.clear();
    }
    std::unique_ptr<Section_prop> section_;
    std::string dir_, dir_line_;
};

// The frequency in Hz of the wave between from and to: its upward crossings
// of the middle level, placed between samples by linear interpolation.
inline double TEST_Frequency(const std::vector<int16_t>& s, size_t from, size_t to, double rate) {
    to = std::min(to, s.size());
    if (from + 2 > to) return 0;
    const auto [low, high] = std::minmax_element(s.begin() + from, s.begin() + to);
    const double mid = (static_cast<double>(*low) + *high) / 2;
    double first = -1, last = -1;
    size_t crossings = 0;
    for (size_t i = from + 1; i < to; i++) {
        if (s[i - 1] < mid && s[i] >= mid) {
            const double t = static_cast<double>(i - 1) + (mid - s[i - 1]) / (static_cast<double>(s[i]) - s[i - 1]);
            if (crossings++ == 0) first = t;
            last = t;
        }
    }
    return crossings > 1 ? static_cast<double>(crossings - 1) * rate / (last - first) : 0;
}

// The largest magnitude between from and to.
inline int TEST_Peak(const std::vector<int16_t>& s, size_t from, size_t to) {
    int peak = 0;
    for (size_t i = from; i < std::min(to, s.size()); i++) peak = std::max(peak, std::abs(static_cast<int>(s[i])));
    return peak;
}
