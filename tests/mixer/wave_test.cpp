// Wave recording: header fields, file numbering, short and long recordings,
// completion at shutdown and honest lengths after write errors.
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "byteorder.h"
#include "keyboard.h"
#include "mixer_fixture.h"

namespace {

// Drives the mixer by hand through recordings into a temporary directory, then reads the wave
// files back as raw bytes and compares header, length and samples with what was mixed. SetUp must
// fill dir_line_ before Start hands the mixer a pointer into it. WaveFill, the channel callback,
// numbers the frames from a global counter, so a lost or repeated frame shows in the file. Tests
// that check samples reset the counter first, because it carries over between tests.
class WaveTest : public MixerTest {
protected:
    void SetUp() override {
        dir_ = TEST_MakeWaveDir("tarvik_wave");
        ASSERT_FALSE(dir_.empty());
        dir_line_ = "wavedir=" + dir_;
    }
    // The mixer goes down before its directory is removed. Numbering calls this after each case
    // and the framework calls it once more at the end, so it has to bear a second run with dir_
    // unchanged.
    void TearDown() override {
        MixerTest::TearDown();
        TEST_RemoveWaveDir(dir_);
    }
    void Start(std::vector<const char*> lines = {}) {
        lines.push_back(dir_line_.c_str());
        StartMixer(lines);
    }
    void Touch(const char* name) { std::ofstream(dir_ + "/" + name) << "x"; }
    std::vector<uint8_t> Read(const char* name) {
        std::ifstream f(dir_ + "/" + name, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    bool Exists(const char* name) { return access((dir_ + "/" + name).c_str(), F_OK) == 0; }
    std::string dir_, dir_line_;
};

int16_t wave_level;
uint32_t wave_sample;
// Stereo frames: left counts up, right is the level.
void WaveFill(uint8_t* buffer, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) {
        const int16_t left = static_cast<int16_t>(wave_sample++), right = wave_level;
        std::memcpy(buffer + 4 * i, &left, 2);
        std::memcpy(buffer + 4 * i + 2, &right, 2);
    }
}

// length counts bytes of samples, not frames: 100 stereo frames of 16 bits give 400, a RIFF size
// of 436 and a file of 444 bytes. The ASSERT leaves only this function, so callers go on even when
// the file is too short.
void CheckHeader(const std::vector<uint8_t>& f, uint32_t length, uint32_t rate) {
    ASSERT_GE(f.size(), 44u);
    EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "RIFF");
    EXPECT_EQ(LE_ReadDword(&f[4]), length + 36);
    EXPECT_EQ(std::string(f.begin() + 8, f.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(LE_ReadDword(&f[16]), 16u);
    EXPECT_EQ(LE_ReadWord(&f[20]), 1u);
    EXPECT_EQ(LE_ReadWord(&f[22]), 2u);
    EXPECT_EQ(LE_ReadDword(&f[24]), rate);
    EXPECT_EQ(LE_ReadDword(&f[28]), rate * 4);
    EXPECT_EQ(LE_ReadWord(&f[32]), 4u);
    EXPECT_EQ(LE_ReadWord(&f[34]), 16u);
    EXPECT_EQ(std::string(f.begin() + 36, f.begin() + 40), "data");
    EXPECT_EQ(LE_ReadDword(&f[40]), length);
    EXPECT_EQ(f.size(), 44u + length);
}

TEST_F(WaveTest, RecordingHoldsTheMixedFrames) {
    Start({"rate=11025"});
    MixChannel* ch = MIXER_CreateChannel(WaveFill, 11025, "WAVE");
    MIXER_EnableChannel(ch, true);
    wave_level = -1234;
    wave_sample = 0;
    MIXER_MixFrames(5);  // before the recording: not in the file
    MIXER_ToggleRecording();
    for (int tick = 0; tick < 1000; tick++) MIXER_OnTickSilent();
    MIXER_ToggleRecording();
    MIXER_MixFrames(5);  // after it: not in the file either
    const std::vector<uint8_t> f = Read("wave0000.wav");
    const uint32_t frames = 11024;  // 11.025 frames per tick, truncated
    CheckHeader(f, frames * 4, 11025);
    // HasFailure ends the loop at the first mismatch and also keeps it from indexing a file that
    // CheckHeader found too short. Samples start at 5 because the mix before the recording used up
    // 0 to 4.
    for (uint32_t i = 0; i < frames && !HasFailure(); i++) {
        EXPECT_EQ(static_cast<int16_t>(LE_ReadWord(&f[44 + 4 * i])), static_cast<int16_t>(5 + i));
        EXPECT_EQ(static_cast<int16_t>(LE_ReadWord(&f[46 + 4 * i])), -1234);
    }
}

// The next number is one above the highest present, so gaps stay unfilled: 3 and 7 give 8. Upper
// case names and other prefixes do not count, a name without digits such as wavex.wav counts as 0,
// text after the number is ignored, and a huge number is capped at 999999999.
TEST_F(WaveTest, Numbering) {
    const struct {
        std::vector<const char*> present;
        const char* next;
    } cases[] = {
        {{}, "wave0000.wav"},
        {{"wave0003.wav", "wave0007.wav", "readme.txt"}, "wave0008.wav"},
        {{"WAVE0009.WAV", "wave.wav", "wave0001.wav"}, "wave0002.wav"},
        {{"wavex.wav"}, "wave0001.wav"},
        {{"wave0012.wav.bak", "wave-4.wav", "xwave0050.wav"}, "wave0013.wav"},
        {{"wave99999999999999999999.wav"}, "wave1000000000.wav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.next);
        // The framework has already set up the first case; later ones need a new empty directory.
        if (&c != &cases[0]) SetUp();
        for (const char* name : c.present) Touch(name);
        Start();
        MIXER_ToggleRecording();
        MIXER_ToggleRecording();
        EXPECT_TRUE(Exists(c.next));
        TearDown();
    }
}

// Ctrl-F6 starts a recording and stops it again; it stays a stopped
// recording of nothing.
TEST_F(WaveTest, CtrlF6StoppedAtOnce) {
    Start();
    KEYBOARD_HostKeyEvent(KBD_f6, 0, KBD_MOD_CTRL, true);
    KEYBOARD_HostKeyEvent(KBD_f6, 0, KBD_MOD_CTRL, false);
    // Still open after the key release, so only the press toggles.
    EXPECT_NE(MIXER_State.wave_file, nullptr);
    KEYBOARD_HostKeyEvent(KBD_f6, 0, KBD_MOD_CTRL, true);
    EXPECT_EQ(MIXER_State.wave_file, nullptr);
    CheckHeader(Read("wave0000.wav"), 0, 22050);
}

TEST_F(WaveTest, TwoRecordingsInARow) {
    Start();
    MixChannel* ch = MIXER_CreateChannel(WaveFill, 22050, "WAVE");
    MIXER_EnableChannel(ch, true);
    wave_sample = 0;
    MIXER_ToggleRecording();
    MIXER_MixFrames(100);
    MIXER_ToggleRecording();
    MIXER_ToggleRecording();
    MIXER_MixFrames(30);
    MIXER_ToggleRecording();
    const std::vector<uint8_t> second = Read("wave0001.wav");
    CheckHeader(Read("wave0000.wav"), 400, 22050);
    CheckHeader(second, 120, 22050);
    // The counter runs on across both recordings, so the second must begin with frame 100, right
    // after the 0 to 99 of the first.
    EXPECT_EQ(LE_ReadWord(&second[44]), 100u);
}

// Blocks larger than the wave buffer are recorded whole.
TEST_F(WaveTest, LargeBlocks) {
    Start();
    MixChannel* ch = MIXER_CreateChannel(WaveFill, 22050, "WAVE");
    MIXER_EnableChannel(ch, true);
    wave_sample = 0;
    MIXER_ToggleRecording();
    MIXER_MixFrames(3800);  // just below the flush threshold
    MIXER_MixFrames(16384);
    MIXER_MixFrames(5000);
    MIXER_ToggleRecording();
    const std::vector<uint8_t> f = Read("wave0000.wav");
    const uint32_t frames = 3800 + 16384 + 5000;
    CheckHeader(f, frames * 4, 22050);
    for (uint32_t i = 0; i < frames && !HasFailure(); i++) {
        EXPECT_EQ(LE_ReadWord(&f[44 + 4 * i]), static_cast<uint16_t>(i));
    }
}

TEST_F(WaveTest, OpenRecordingIsCompletedAtShutdown) {
    Start();
    MixChannel* ch = MIXER_CreateChannel(WaveFill, 22050, "WAVE");
    MIXER_EnableChannel(ch, true);
    MIXER_ToggleRecording();
    MIXER_MixFrames(77);
    section_.reset();  // the section's destroy function
    EXPECT_EQ(MIXER_State.wave_file, nullptr);
    CheckHeader(Read("wave0000.wav"), 77 * 4, 22050);
}

TEST_F(WaveTest, MissingDirectoryRecordsNothing) {
    // Changed before Start, which takes the pointer to this string.
    dir_line_ = "wavedir=" + dir_ + "/absent";
    Start();
    MIXER_ToggleRecording();
    EXPECT_EQ(MIXER_State.wave_file, nullptr);
    MIXER_MixFrames(10);
    // With no file open this is another attempt to start, not a stop, and it must fail the same
    // way.
    MIXER_ToggleRecording();
    EXPECT_EQ(MIXER_State.wave_file, nullptr);
}

// The file may not grow beyond 20000 bytes of samples: the header then
// states what was really written.
TEST_F(WaveTest, WriteErrorsGiveTheTrueLength) {
    // By default this signal ends the process; ignored, it lets the write beyond the limit fail
    // with an error instead.
    signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered, so it can be raised again below.
    const rlimit limit{44 + 20000, RLIM_INFINITY};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    Start();
    MixChannel* ch = MIXER_CreateChannel(WaveFill, 22050, "WAVE");
    MIXER_EnableChannel(ch, true);
    wave_sample = 0;
    MIXER_ToggleRecording();
    testing::internal::CaptureStdout();
    // 160000 bytes in all, eight times what fits, so writing fails while mixing goes on.
    for (int i = 0; i < 10; i++) MIXER_MixFrames(4000);
    MIXER_ToggleRecording();
    const std::string log = testing::internal::GetCapturedStdout();
    const rlimit none{RLIM_INFINITY, RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &none);
    const std::vector<uint8_t> f = Read("wave0000.wav");
    CheckHeader(f, 20000, 22050);
    EXPECT_EQ(LE_ReadWord(&f[44 + 4 * 4999]), 4999u);
    const std::string line = "MIXER:Error writing the wave file";
    const size_t first = log.find(line);
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(line, first + 1), std::string::npos) << "logged more than once: " << log;
}

}  // namespace
