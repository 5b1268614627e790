// MPU-401 driver programs on the emulated machine with the BIOS and its
// timer running: UART mode with the bytes arriving in the sequencer file as
// packets, intelligent mode served through INT 0Ah by way of INT 71h, a
// MIDI-file player feeding tracks and conductor, polled and by interrupt,
// checked note by note in emulated time, and hostile port traffic with
// interrupts; on every decoder core.
#include <iterator>

#include "../bios/bios_fixture.h"
#include "../cpu/cores.h"
#include "midi_fixture.h"

namespace midi_test {
namespace {

class MpuGuest : public bios_test::BiosMachine, public ::testing::WithParamInterface<HarnessCore> {
protected:
    void SetUp() override {
        HARNESS_Core = GetParam().core;
        BiosMachine::SetUp();
    }
    void StartMidi(const std::vector<std::string>& lines) {
        section = MakeMidiSection(lines);
        MIDI_Init(section.get());
        MPU401_Init(section.get());
    }
    void TearDown() override {
        if (MIDI_State.handler) MIDI_State.handler->Close();
        BiosMachine::TearDown();
        HARNESS_Core = CPU_NormalCore;
    }
    // Runs a player program of mpu_player.inc: the song's messages at the
    // MIDI output in order, after the notes-off of clearing the play
    // counters and the start, before the stop's; each at its song tick's
    // time or less than a tick later. Every request was served.
    void PlaySong(const char* program) {
        StartMidi({"intelligent=true", "device=none"});
        UseRecorder(recorder);
        ASSERT_TRUE(HARNESS_LoadCom(program));
        ASSERT_TRUE(RunProgram());
        ExpectPassed();
        EXPECT_EQ(Result(0), 0xFE);  // the reset's acknowledgement
        EXPECT_EQ(Result(1), kSongTrackRequests);
        EXPECT_EQ(Result(2), kSongConductorRequests);
        EXPECT_EQ(Result(3), 1);  // all ended
        EXPECT_EQ(Result(4), 0);  // no request after an end mark
        EXPECT_EQ(Result(5), 0xFE);
        EXPECT_EQ(Result(7), 4);  // tracks in the file
        const std::vector<std::string> want = SongAtTheOutput();
        auto lines = [](const std::vector<std::string>& v) {
            std::string text;
            for (const std::string& m : v) text += m + "\n";
            return text;
        };
        ASSERT_EQ(lines(recorder.log), lines(want));
        // The MPU's first tick, one tick after the start (FAh), is the
        // song's tick 0.
        const size_t first = 17;
        uint64_t due = recorder.times[first - 1] + SongTickUs(0);
        uint32_t tick = 0;
        for (size_t i = 0; i < std::size(kSong); i++) {
            for (; tick < kSong[i].tick; tick++) due += SongTickUs(tick);
            const int64_t late = static_cast<int64_t>(recorder.times[first + i]) - static_cast<int64_t>(due);
            EXPECT_GE(late, 0) << kSong[i].message << " due at tick " << kSong[i].tick;
            EXPECT_LT(late, SongTickUs(tick)) << kSong[i].message << " due at tick " << kSong[i].tick;
        }
    }
    std::unique_ptr<Section_prop> section;
    SequencerFile file;
    Recorder recorder;
};

TEST_P(MpuGuest, UartModeBytesReachTheSequencer) {
    StartMidi({"device=oss", "config=" + file.path});
    ASSERT_TRUE(HARNESS_LoadCom("mpu_uart"));
    ASSERT_TRUE(RunProgram());
    ExpectPassed();
    EXPECT_EQ(Result(0), 0xBF);
    EXPECT_EQ(Result(1), 0xFE);
    EXPECT_EQ(Result(2), 0xBF);
    EXPECT_EQ(Result(3), 0xFE);
    EXPECT_EQ(Result(5), 1);
    EXPECT_EQ(Hex(file.Bytes()),
              "90 3C 40 90 3E 40 F8 80 3C 00 FE 80 3E 00 C0 05 F6 "
              "F8 F0 43 10 4C 00 00 7E 00 F7 FA F9 FC B0 07 64");
}

TEST_P(MpuGuest, NoPortsWithTheMpuSwitchedOff) {
    StartMidi({"mpu401=false", "device=oss", "config=" + file.path});
    ASSERT_TRUE(HARNESS_LoadCom("mpu_uart"));
    ASSERT_TRUE(RunProgram());
    ExpectPassed();
    EXPECT_EQ(Result(0), 0xFF);
    EXPECT_EQ(Result(5), 0);
    EXPECT_EQ(Hex(file.Bytes()), "");
}

TEST_P(MpuGuest, IntelligentModeServedThroughInt0Ah) {
    StartMidi({"intelligent=true", "device=oss", "config=" + file.path + ",2"});
    ASSERT_TRUE(HARNESS_LoadCom("mpu_intelligent"));
    ASSERT_TRUE(RunProgram());
    ExpectPassed();
    EXPECT_EQ(Result(0), 1);  // the reset's acknowledgement came by interrupt
    EXPECT_EQ(Result(1), 0xFE);
    const uint16_t answers[] = {0xFE, 0x15, 0xFE, 0x01, 0xFE, 100};
    for (uint32_t i = 0; i < 6; i++) EXPECT_EQ(Result(2 + i), answers[i]) << i;
    EXPECT_EQ(Result(8), 5);  // track requests
    EXPECT_EQ(Result(9), 1);  // all ended
    // 26 ticks of 5 ms: two or three timer ticks of 55 ms.
    EXPECT_GE(Result(10), 2);
    EXPECT_LE(Result(10), 3);
    EXPECT_EQ(Result(11), 0xFE);
    const std::string notes_off = Hex(AllNotesOff());
    EXPECT_EQ(Hex(file.Bytes(2)), notes_off + " 90 3C 40 90 3E 40 80 3C 00 80 3E 00 FC " + notes_off);
    // Every interrupt was ended at both controllers.
    EXPECT_EQ(PIC_InServiceLine, PIC_NO_LINE);
    EXPECT_FALSE(PIC_Lines[9].in_service);
    EXPECT_FALSE(PIC_Lines[2].in_service);
}

TEST_P(MpuGuest, MidiFilePlayerPolled) { PlaySong("mpu_player_poll"); }

TEST_P(MpuGuest, MidiFilePlayerOnIrq2) {
    PlaySong("mpu_player_irq");
    EXPECT_GE(Result(8), 10);  // interrupts: the handler reads every byte waiting
    EXPECT_EQ(PIC_InServiceLine, PIC_NO_LINE);
}

TEST_P(MpuGuest, HostileTrafficWithInterrupts) {
    StartMidi({"intelligent=true", "device=oss", "config=/dev/null"});
    ASSERT_TRUE(HARNESS_LoadCom("mpu_hostile"));
    ASSERT_TRUE(RunProgram());
    ExpectPassed();
    EXPECT_EQ(Result(1), 6000);
    EXPECT_GT(Result(0), 0);
    EXPECT_EQ(PIC_InServiceLine, PIC_NO_LINE);
}

HARNESS_ON_EVERY_CORE(MpuGuest);

}  // namespace
}  // namespace midi_test
