// Test support: the mixer started in silent mode with a section of its own.
#pragma once
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "byteorder.h"
#include "config.h"
#include "mixer.h"

// A fresh directory below /tmp for wave files (empty string on failure),
// and its removal with the files in it.
inline std::string TEST_MakeWaveDir(const std::string& stem) {
    std::string pattern = "/tmp/" + stem + "_XXXXXX";
    return mkdtemp(pattern.data()) ? pattern : std::string();
}
inline void TEST_RemoveWaveDir(const std::string& dir) {
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d))
            if (e->d_name[0] != '.') unlink((dir + "/" + e->d_name).c_str());
        closedir(d);
    }
    rmdir(dir.c_str());
}

// The samples of a wave file the recorder wrote, after its header: left and
// right in turn, little-endian on every host. Empty when it cannot be read.
inline std::vector<int16_t> TEST_ReadWaveSamples(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples;
    for (size_t i = MIXER_WAVE_HEADER_BYTES; i + 2 <= bytes.size(); i += 2)
        samples.push_back(static_cast<int16_t>(LE_ReadWord(&bytes[i])));
    return samples;
}

inline std::unique_ptr<Section_prop> TEST_MakeMixerSection(const std::vector<const char*>& lines) {
    auto s = std::make_unique<Section_prop>("mixer");
    s->AddBool("nosound", false);
    s->AddInt("rate", 22050);
    s->AddInt("blocksize", 2048);
    s->AddString("wavedir", "waves");
    for (const char* line : lines) s->TakeLine(line);
    return s;
}

class MixerTest : public ::testing::Test {
protected:
    void StartMixer(std::vector<const char*> lines = {}) {
        lines.insert(lines.begin(), "nosound=true");
        section_ = TEST_MakeMixerSection(lines);
        MIXER_Init(section_.get());
    }
    void TearDown() override { section_.reset(); }  // runs MIXER_StopRecording
    // The frame at ring index i.
    static std::pair<int, int> Ring(uint32_t i) {
        return {MIXER_State.ring[i % MIXER_RING_FRAMES][0], MIXER_State.ring[i % MIXER_RING_FRAMES][1]};
    }
    std::unique_ptr<Section_prop> section_;
};
