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
#include "pic.h"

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
// messages as "SX " and their bytes, each with the emulated time it came at
// in microseconds.
class Recorder : public MidiHandler {
public:
    void SendShortMessage(uint32_t message) override {
        times.push_back(Now());
        uint32_t n = MIDI_MessageLength(static_cast<uint8_t>(message));
        std::vector<uint8_t> bytes;
        for (uint32_t i = 0; i < (n ? n : 1); i++) bytes.push_back(static_cast<uint8_t>(message >> (8 * i)));
        // Nothing above the message's own bytes may be set.
        log.push_back(Hex(bytes) + ((n < 4 && (message >> (8 * (n ? n : 1))) != 0) ? " !" : ""));
    }
    void SendSysEx(const uint8_t* data, uint32_t length) override {
        times.push_back(Now());
        log.push_back("SX " + Hex(std::vector<uint8_t>(data, data + length)));
    }
    const char* GetName() override { return "recorder"; }
    static uint64_t Now() { return uint64_t{PIC_TickCount} * 1000 + PIC_TickElapsedUs(); }
    std::vector<std::string> log;
    std::vector<uint64_t> times;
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
    for (uint8_t s = 0xB0; s <= 0xBF; s++) {
        bytes.push_back(s);
        bytes.push_back(0x7B);
        bytes.push_back(0x00);
    }
    return bytes;
}

// The song of mpu_player.inc at the MIDI output: each message and the song
// tick it is due at. Track 1 (channel 1) starts after a meta event (a
// no-operation mark), runs its status over a timing overflow and ends last;
// track 2 (channel 2) ends at 384 while the others go on; track 3 (channel
// 10) runs its status over an overflow and over a marker's no-operation
// mark. The conductor changes the tempo at 192, on the tick of two notes, and
// at 480 after an overflow, then ends. The FCh are the end marks of tracks 2,
// 1 and 3.
struct SongMessage {
    uint32_t tick;
    const char* message;
};
inline constexpr SongMessage kSong[] = {
    {0, "C0 05"},      {0, "90 3C 40"},   {0, "C1 10"},      {0, "99 24 64"},   {24, "99 24 00"},
    {48, "91 30 60"},  {96, "90 3C 00"},  {96, "90 3E 40"},  {192, "80 3E 40"}, {192, "81 30 00"},
    {192, "90 40 50"}, {240, "91 32 60"}, {288, "99 26 64"}, {312, "99 26 00"}, {336, "91 32 00"},
    {384, "FC"},       {480, "99 24 64"}, {492, "90 40 00"}, {492, "99 24 00"}, {492, "FC"},
    {492, "FC"},
};
// The requests the player answers: one a message, mark or overflow.
inline constexpr uint16_t kSongTrackRequests = 25;
inline constexpr uint16_t kSongConductorRequests = 5;

// Microseconds a tick of the song lasts after tick s: 96 ticks a quarter
// note at 200 beats a minute, 160 from tick 192, 240 from tick 480.
inline uint32_t SongTickUs(uint32_t s) {
    const uint32_t bpm = s < 192 ? 200 : s < 480 ? 160 : 240;
    return 60000000 / (bpm * 96);
}

// Everything the player sends out: the notes-off of clearing the play
// counters, MIDI start, the song, then MIDI stop and the notes-off of stop.
inline std::vector<std::string> SongAtTheOutput() {
    std::vector<std::string> all;
    for (uint8_t s = 0xB0; s <= 0xBF; s++) all.push_back(Hex({s, 0x7B, 0x00}));
    all.push_back("FA");
    for (const SongMessage& m : kSong) all.push_back(m.message);
    all.push_back("FC");
    for (uint8_t s = 0xB0; s <= 0xBF; s++) all.push_back(Hex({s, 0x7B, 0x00}));
    return all;
}

}  // namespace midi_test
