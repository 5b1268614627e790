// MIDI and MPU-401 tests: a handler that records what reaches it, the
// "midi" section with its keys, and sequencer files read back as packets.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "../cpu/harness.h"
#include "config.h"
#include "midi.h"
#include "mpu401.h"

namespace midi_test {

// Hex text of bytes: {0x90, 0x3C} -> "90 3C".
inline std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string out;
    char b[4];
    for (uint8_t v : bytes) {
        std::snprintf(b, sizeof(b), out.empty() ? "%02X" : " %02X", v);
        out += b;
    }
    return out;
}

// Records short messages as the bytes the message holds for its status
// ("90 3C 40"; one byte for statuses of no length) and system-exclusive
// messages as "SX " and their bytes.
class Recorder : public MidiHandler {
public:
    void SendShortMessage(uint32_t message) override {
        uint32_t n = MIDI_MessageLength(static_cast<uint8_t>(message));
        std::vector<uint8_t> bytes;
        for (uint32_t i = 0; i < (n ? n : 1); i++) bytes.push_back(static_cast<uint8_t>(message >> (8 * i)));
        // Nothing above the message's own bytes may be set.
        log.push_back(Hex(bytes) + ((n < 4 && (message >> (8 * (n ? n : 1))) != 0) ? " !" : ""));
    }
    void SendSysEx(const uint8_t* data, uint32_t length) override {
        log.push_back("SX " + Hex(std::vector<uint8_t>(data, data + length)));
    }
    const char* GetName() override { return "recorder"; }
    std::vector<std::string> log;
};

// The recorder as the handler in use, with the stream state fresh.
inline void UseRecorder(Recorder& recorder) {
    MIDI_State = MidiState{};
    MIDI_State.handler = &recorder;
    MIDI_State.available = true;
}

inline void Feed(const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) MIDI_SendByte(b);
}

inline std::unique_ptr<Section_prop> MakeMidiSection(const std::vector<std::string>& lines) {
    auto s = std::make_unique<Section_prop>("midi");
    s->AddBool("mpu401", true);
    s->AddBool("intelligent", false);
    s->AddString("device", "default");
    s->AddString("config", "");
    for (const std::string& line : lines) s->TakeLine(line.c_str());
    return s;
}

// An empty temporary file standing in for the sequencer device.
class SequencerFile {
public:
    SequencerFile() {
        char name[] = "/tmp/tarvik_sequencer_XXXXXX";
        const int fd = mkstemp(name);
        EXPECT_GE(fd, 0);
        if (fd >= 0) close(fd);
        path = name;
    }
    ~SequencerFile() { unlink(path.c_str()); }
    // The MIDI bytes of the packets written so far; every packet must be
    // {5, byte, device, 0}.
    std::vector<uint8_t> Bytes(uint8_t device = 0) const {
        std::vector<uint8_t> raw, bytes;
        EXPECT_TRUE(HARNESS_ReadFile(path, raw));
        EXPECT_EQ(raw.size() % 4, 0u);
        for (size_t i = 0; i + 4 <= raw.size(); i += 4) {
            EXPECT_EQ(raw[i], MIDI_OSS_PUTC) << "packet " << i / 4;
            EXPECT_EQ(raw[i + 2], device) << "packet " << i / 4;
            EXPECT_EQ(raw[i + 3], 0) << "packet " << i / 4;
            bytes.push_back(raw[i + 1]);
        }
        return bytes;
    }
    std::string path;
};

// The notes-off bytes the MPU-401 sends on all 16 channels.
inline std::vector<uint8_t> AllNotesOff() {
    std::vector<uint8_t> bytes;
    for (uint8_t s = 0xB0; s <= 0xBF; s++) bytes.insert(bytes.end(), {s, 0x7B, 0x00});
    return bytes;
}

}  // namespace midi_test
