// The MPU-401 driver programs end to end: the whole program with the "midi"
// section's keys in its configuration file, the programs run from the shell
// on a mounted host directory, their results in the files they write and the
// MIDI bytes in the sequencer file, or in a pipe.
#include <sys/stat.h>

#include "../e2e/e2e.h"
#include "midi_fixture.h"

namespace midi_test {
namespace {

class MpuE2e : public e2e::E2eTest {
protected:
    // Runs the program under the name NAME.COM with the "midi" lines in
    // the configuration; its check count, first failed check and results.
    // `watch` is asked while the program runs (it never stops the run).
    std::vector<uint16_t> RunDriver(const char* stem, const std::string& name, const std::string& midi_lines,
                                    const std::string& result_file, const std::function<void()>& watch = {}) {
        std::ofstream(config) << "[mixer]\nnosound=true\n[midi]\n" << midi_lines;
        Install(stem, name + ".COM");
        result = Run({name, "exit"}, true, {}, 60, [&] {
            if (watch) watch();
            return false;
        });
        EXPECT_EQ(result.status, 0) << result.log;
        EXPECT_FALSE(result.timed_out);
        const std::string bytes = Read(result_file);
        std::vector<uint16_t> words;
        for (size_t i = 0; i + 1 < bytes.size(); i += 2)
            words.push_back(static_cast<uint16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8)));
        EXPECT_EQ(words.size(), 66u) << result_file;
        if (words.size() < 66) words.resize(66);
        EXPECT_GT(words[0], 0) << "no checks ran";
        EXPECT_EQ(words[1], 0) << "first failed check";
        return std::vector<uint16_t>(words.begin() + 2, words.end());
    }
    SequencerFile file;
    e2e::RunResult result;
};

TEST_F(MpuE2e, UartDriverPlaysIntoTheSequencer) {
    const auto r = RunDriver("mpu_uart", "UART", "device=oss\nconfig=" + file.path + "\n", "MPUUART.BIN");
    EXPECT_EQ(r[1], 0xFE);
    EXPECT_EQ(r[5], 1);
    EXPECT_NE(result.log.find("MIDI:Opened device:oss"), std::string::npos) << result.log;
    EXPECT_EQ(Hex(file.Bytes()),
              "90 3C 40 90 3E 40 F8 80 3C 00 FE 80 3E 00 C0 05 F6 "
              "F8 F0 43 10 4C 00 00 7E 00 F7 FA F9 FC B0 07 64");
}

TEST_F(MpuE2e, IntelligentDriverThroughInt0Ah) {
    const auto r =
        RunDriver("mpu_intelligent", "INT", "intelligent=true\ndevice=oss\nconfig=" + file.path + ",1\n", "MPUINT.BIN");
    EXPECT_EQ(r[0], 1);
    EXPECT_EQ(r[3], 0x15);
    EXPECT_EQ(r[8], 5);
    EXPECT_EQ(r[9], 1);
    const std::string notes_off = Hex(AllNotesOff());
    EXPECT_EQ(Hex(file.Bytes(1)), notes_off + " 90 3C 40 90 3E 40 80 3C 00 80 3E 00 FC " + notes_off);
}

TEST_F(MpuE2e, MidiFilePlayerThroughInt0Ah) {
    const auto r = RunDriver("mpu_player_irq", "PLAYER", "intelligent=true\ndevice=oss\nconfig=" + file.path + "\n",
                             "MPUIRQ.BIN");
    EXPECT_EQ(r[1], kSongTrackRequests);
    EXPECT_EQ(r[2], kSongConductorRequests);
    EXPECT_EQ(r[3], 1);
    EXPECT_EQ(r[6], 0);  // in time
    std::string want;
    for (const std::string& m : SongAtTheOutput()) want += (want.empty() ? "" : " ") + m;
    EXPECT_EQ(Hex(file.Bytes()), want);
}

TEST_F(MpuE2e, SwitchedOffTheDriverFindsNothing) {
    const auto r = RunDriver("mpu_uart", "UART", "mpu401=false\ndevice=oss\nconfig=" + file.path + "\n", "MPUUART.BIN");
    EXPECT_EQ(r[0], 0xFF);
    EXPECT_EQ(r[5], 0);
    EXPECT_EQ(Hex(file.Bytes()), "");
}

TEST_F(MpuE2e, MissingDeviceFallsBackToSilence) {
    const std::string missing = top + "/no/sequencer";
    const auto r = RunDriver("mpu_uart", "UART", "device=oss\nconfig=" + missing + "\n", "MPUUART.BIN");
    EXPECT_EQ(r[5], 1);  // the MPU-401 is there, its bytes go nowhere
    EXPECT_NE(result.log.find("MIDI:Can't open device:oss with config:" + missing + "."), std::string::npos)
        << result.log;
    EXPECT_NE(result.log.find("MIDI:Opened device:none"), std::string::npos) << result.log;
}

// A pipe named as the device: without a reader the start-up goes on at
// once with the silent handler (opening it used to wait for a reader for
// ever, before the window opened); with a reader that never reads, the
// messages it has no room for are dropped and the program plays on; with a
// reader that goes away, the writes fail and the program plays on. Every
// bound here is the run's timeout, no time is measured.
class MpuPipe : public MpuE2e {
protected:
    void SetUp() override {
        MpuE2e::SetUp();
        fifo = top + "/sequencer.fifo";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    }
    void TearDown() override {
        if (reader >= 0) close(reader);
        MpuE2e::TearDown();
    }
    // The whole packets waiting in the pipe.
    std::string Drain() {
        std::string bytes;
        char buffer[4096];
        for (ssize_t n; (n = read(reader, buffer, sizeof(buffer))) > 0;) bytes.append(buffer, static_cast<size_t>(n));
        return bytes;
    }
    std::string fifo;
    int reader = -1;
};

TEST_F(MpuPipe, WithoutReaderTheStartGoesOnSilently) {
    const auto r = RunDriver("mpu_uart", "UART", "device=oss\nconfig=" + fifo + "\n", "MPUUART.BIN");
    EXPECT_EQ(r[5], 1);
    EXPECT_NE(result.log.find("MIDI:Can't open device:oss with config:" + fifo + "."), std::string::npos) << result.log;
    EXPECT_NE(result.log.find("MIDI:Opened device:none"), std::string::npos) << result.log;
}

TEST_F(MpuPipe, AReaderThatStopsReadingDoesNotStallThePlayer) {
    reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // not the program's
    ASSERT_GE(reader, 0);
    const auto r = RunDriver("mpu_flood", "FLOOD", "device=oss\nconfig=" + fifo + "\n", "MPUFLOOD.BIN");
    EXPECT_EQ(r[0], 1);
    EXPECT_EQ(r[1], 12000);
    EXPECT_NE(result.log.find("MIDI:Opened device:oss"), std::string::npos) << result.log;
    // What the pipe took are whole packets, from the first message on.
    const std::string bytes = Drain();
    ASSERT_GE(bytes.size(), 12u);
    EXPECT_EQ(bytes.size() % 12, 0u);
    EXPECT_LT(bytes.size(), 12000u * 12);
    for (size_t i = 0; i < bytes.size(); i += 4) ASSERT_EQ(bytes[i], MIDI_OSS_PUTC) << i;
    EXPECT_EQ(Hex({static_cast<uint8_t>(bytes[1]), static_cast<uint8_t>(bytes[5]), static_cast<uint8_t>(bytes[9])}),
              "90 00 40");
}

TEST_F(MpuPipe, AReaderThatGoesAwayDoesNotEndTheProgram) {
    reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // not the program's
    ASSERT_GE(reader, 0);
    bool heard = false;
    const auto r = RunDriver("mpu_flood", "FLOOD", "device=oss\nconfig=" + fifo + "\n", "MPUFLOOD.BIN", [&] {
        // Gone once the first batch has begun to arrive.
        char byte;
        if (reader >= 0 && read(reader, &byte, 1) == 1) {
            heard = true;
            close(reader);
            reader = -1;
        }
    });
    EXPECT_TRUE(heard);
    EXPECT_EQ(r[0], 1);
    EXPECT_EQ(r[1], 12000);
}

}  // namespace
}  // namespace midi_test
