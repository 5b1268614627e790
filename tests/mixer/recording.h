// Test support: the mixer in silent mode with the wave recorder running
// into a temporary directory; the recording is read back as frames and
// analysed on the host.
#pragma once
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "../cpu/harness.h"
#include "byteorder.h"
#include "mixer_fixture.h"

using Frame = std::array<int16_t, 2>;  // left, right

// The frames of a wave file written by the recorder (after its 44-byte
// header); empty when it cannot be read.
inline std::vector<Frame> TEST_ReadWaveFrames(const std::string& path) {
    std::vector<uint8_t> bytes;
    std::vector<Frame> frames;
    if (!HARNESS_ReadFile(path, bytes)) return frames;
    for (size_t i = MIXER_WAVE_HEADER_BYTES; i + 4 <= bytes.size(); i += 4) {
        frames.push_back({static_cast<int16_t>(LE_ReadWord(&bytes[i])), static_cast<int16_t>(LE_ReadWord(&bytes[i + 2]))});
    }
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
            char name[] = "/tmp/tarvik_recording_XXXXXX";
            ASSERT_NE(mkdtemp(name), nullptr);
            dir_ = name;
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
        if (dir_.empty()) return;
        unlink((dir_ + "/wave0000.wav").c_str());
        rmdir(dir_.c_str());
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
