// Test support: the mixer started in silent mode with a section of its own.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "config.h"
#include "mixer.h"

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
