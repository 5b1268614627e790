// The MPU-401 driver programs end to end: the whole program with the "midi"
// section's keys in its configuration file, the programs run from the shell
// on a mounted host directory, their results in the files they write and the
// MIDI bytes in the sequencer file.
#include "../e2e/e2e.h"
#include "midi_fixture.h"

namespace midi_test {
namespace {

class MpuE2e : public e2e::E2eTest {
protected:
    // Runs the program under the name NAME.COM with the "midi" lines in
    // the configuration; its check count, first failed check and results.
    std::vector<uint16_t> RunDriver(const char* stem, const std::string& name, const std::string& midi_lines,
                                    const std::string& result_file) {
        std::ofstream(config) << "[mixer]\nnosound=true\n[midi]\n" << midi_lines;
        Install(stem, name + ".COM");
        result = Run({name, "exit"});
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

}  // namespace
}  // namespace midi_test
