// The MPU-401 through its ports with emulated time: answers and the queue,
// UART mode, the intelligent mode's tracks, conductor and clock, the play
// commands, and hostile traffic.
#include <numeric>

#include "../frontend/emulated_time.h"
#include "midi_fixture.h"

namespace midi_test {
namespace {

// Drives the MPU-401 through its command and data ports and checks the answers read back, the
// messages that reach the Recorder and, in places, the fields of MPU401_State. Start builds the
// machine with fresh MIDI state and comes before the port helpers. Us moves the emulated time,
// which lets a test look 10 us before and after a tick. The queue holds acknowledgements (FE) as
// well as track requests, so tests drain it before they compare a later answer.
class MpuTest : public ::testing::Test {
protected:
    void Start(bool intelligent, bool mpu401 = true) {
        HARNESS_Setup(1);
        TEST_StartEmulatedTime();
        // The output has to be in place before MPU401_Init, because without one the ports do not
        // answer.
        UseRecorder(recorder);
        section = MakeMidiSection({std::string("intelligent=") + (intelligent ? "true" : "false"),
                                   std::string("mpu401=") + (mpu401 ? "true" : "false")});
        MPU401_Init(section.get());
    }
    static void Cmd(uint8_t c) { IO_WriteB(MPU401_COMMAND_PORT, c); }
    static void Data(std::vector<uint8_t> bytes) {
        for (uint8_t b : bytes) IO_WriteB(MPU401_DATA_PORT, b);
    }
    static uint8_t Read() { return IO_ReadB(MPU401_DATA_PORT); }
    // 3F means that an answer waits, BF that the queue is empty.
    static uint8_t Status() { return IO_ReadB(MPU401_COMMAND_PORT); }
    // Everything the queue holds.
    static std::vector<uint8_t> Drain() {
        // The limit of 100 bytes ends the loop even if the status never went back to BF.
        std::vector<uint8_t> out;
        while (Status() == 0x3F && out.size() < 100) out.push_back(Read());
        return out;
    }
    // All bytes sent so far, in one hex text.
    std::string Sent() const {
        std::string all;
        for (const std::string& m : recorder.log) all += (all.empty() ? "" : " ") + m;
        return all;
    }
    static bool Line2Requested() { return PIC_Lines[2].requested; }
    static void Us(uint32_t us) { TEST_Advance(us); }
    // Intelligent mode with track 0 active, playing from now on; the
    // acknowledgements are read and the notes-off of B8h forgotten.
    void Play(uint8_t tracks = 0x01) {
        // ECh takes the next data byte as the mask of active tracks: 01 is track 0, 03 is tracks 0
        // and 1, and 00 leaves none.
        Cmd(0xEC);
        Data({tracks});
        Cmd(0xB8);
        Cmd(0x08);
        Drain();
        recorder.log.clear();
    }

    Recorder recorder;
    std::unique_ptr<Section_prop> section;
};

TEST_F(MpuTest, UartModeAcknowledgesAndPassesBytes) {
    Start(false);
    EXPECT_EQ(Status(), 0xBF);
    Cmd(0x3F);
    EXPECT_EQ(Status(), 0x3F);
    EXPECT_EQ(Read(), 0xFE);
    EXPECT_EQ(Status(), 0xBF);
    EXPECT_EQ(Read(), 0xFE);  // nothing queued
    // In UART mode data bytes go straight to the MIDI stream, which writes out running status: 3E
    // 40 arrives as 90 3E 40.
    Data({0x90, 0x3C, 0x40, 0x3E, 0x40, 0xF8});
    EXPECT_EQ(Sent(), "90 3C 40 90 3E 40 F8");
}

struct AnswerCase {
    std::vector<uint8_t> commands;
    std::vector<uint8_t> answers;
};

// ACh queues its acknowledgement first and the value after it, FE 15. A0h does the reverse: the
// counter 00 comes before its FE, and the last FE of that case belongs to EDh.
TEST_F(MpuTest, CommandsAnswerInTheQueue) {
    const AnswerCase cases[] = {
        {{0xAC}, {0xFE, 0x15}},
        {{0xAD}, {0xFE, 0x01}},
        {{0xAF}, {0xFE, 100}},
        {{0xAB}, {0xFE, 0x00}},
        {{0x3F}, {0xFE}},
        {{0x30, 0x88, 0xB1, 0x00}, {0xFE, 0xFE, 0xFE, 0xFE}},
        {{0xFF, 0xAC}, {0xFE, 0xFE, 0x15}},
        {{0xA0, 0xED}, {0x00, 0xFE, 0xFE}},  // play counter of track 0, then the mask
    };
    for (bool intelligent : {false, true}) {
        for (const AnswerCase& c : cases) {
            // A new start for each case, since 3Fh would otherwise leave the following cases in
            // UART mode.
            Start(intelligent);
            for (uint8_t command : c.commands) Cmd(command);
            EXPECT_EQ(Hex(Drain()), Hex(c.answers)) << Hex(c.commands) << " intelligent " << intelligent;
        }
    }
}

TEST_F(MpuTest, IntelligentDataSetsTempoAndCounterMask) {
    Start(true);
    Cmd(0xE0);
    Data({120});
    Cmd(0xED);
    Data({0x00});  // no play counter may report
    Cmd(0xAF);
    Cmd(0xA0);
    // In order: FE for E0h, FE for EDh, FE and 120 for AFh, FE for A0h. The mask 00 suppresses the
    // counter that A0h would put before its FE, and the data bytes queue nothing.
    EXPECT_EQ(Hex(Drain()), Hex({0xFE, 0xFE, 0xFE, 120, 0xFE}));
}

TEST_F(MpuTest, QueueKeepsTheFirst32Answers) {
    Start(false);
    for (int i = 0; i < 17; i++) Cmd(0xAC);  // 34 answers
    std::vector<uint8_t> want;
    for (int i = 0; i < 16; i++) {
        want.push_back(0xFE);
        want.push_back(0x15);
    }
    EXPECT_EQ(Hex(Drain()), Hex(want));
}

TEST_F(MpuTest, ResetRaisesLine2OnlyInIntelligentMode) {
    for (bool intelligent : {false, true}) {
        Start(intelligent);
        EXPECT_EQ(MPU401_State.intelligent_active, intelligent);
        Cmd(0xFF);
        EXPECT_EQ(Line2Requested(), intelligent);
        EXPECT_EQ(Hex(Drain()), "FE");
        Cmd(0x3F);
        EXPECT_FALSE(MPU401_State.intelligent_active);
        // 3Fh leaves intelligent mode whatever the setting, and the reset goes back to the mode
        // the section chose.
        Cmd(0xFF);
        EXPECT_EQ(MPU401_State.intelligent_active, intelligent);
    }
}

TEST_F(MpuTest, TrackMessagePlaysWhenItsCountRunsOut) {
    Start(true);
    Play();
    Us(4990);  // tempo 100 at timebase 120: a tick every 5000 us
    EXPECT_EQ(Status(), 0xBF);
    Us(20);
    EXPECT_TRUE(Line2Requested());
    EXPECT_EQ(Hex(Drain()), "F0");  // track 0 wants data
    // The first byte is a count of ticks, 10h = 16; the other three are the message to play when
    // it runs out.
    Data({0x10, 0x90, 0x3C, 0x40});
    Us(3000);                       // the request was answered at 5010 us: the
    // 5010 + 3000 + 76980 = 84990 us, which is 10 us before the tick.
    Us(16 * 5000 - 3020);           // 16th tick after it comes at 85000 us
    EXPECT_EQ(Sent(), "");
    EXPECT_EQ(Status(), 0xBF);
    Us(20);
    EXPECT_EQ(Sent(), "90 3C 40");
    EXPECT_EQ(Hex(Drain()), "F0");
}

TEST_F(MpuTest, TickFollowsTempoAndTimebase) {
    struct Case {
        uint8_t timebase_command, tempo;
        uint32_t period;
    };
    // The period is 60000000 / (tempo x timebase). C5h sets timebase 120, C8h 192 and C2h 48, so
    // the second case is 60000000 / (250 x 192) = 1250 us.
    for (const Case& c : {Case{0xC5, 100, 5000}, Case{0xC8, 250, 1250}, Case{0xC2, 16, 78125}}) {
        Start(true);
        Cmd(c.timebase_command);
        Cmd(0xE0);
        Data({c.tempo});
        Play();
        Us(c.period - 10);
        EXPECT_EQ(Status(), 0xBF) << c.period;
        Us(20);
        EXPECT_EQ(Hex(Drain()), "F0") << c.period;
    }
}

TEST_F(MpuTest, TempoZeroHoldsTheClock) {
    Start(true);
    Cmd(0xE0);
    Data({0x00});
    Play();
    // A tempo of 0 gives no period, so no tick may be scheduled at all.
    EXPECT_EQ(PIC_PendingEvents(), 0u);
    Us(100000);
    EXPECT_EQ(Status(), 0xBF);
    Cmd(0xE0);  // a tempo again: the clock runs
    Data({100});
    // Takes the acknowledgement of E0h, so that the request stands alone below.
    Drain();
    Us(5010);
    EXPECT_EQ(Hex(Drain()), "F0");
}

TEST_F(MpuTest, StopSendsNotesOffOnAllChannels) {
    Start(true);
    Play();
    Cmd(0x05);  // stop, with a MIDI stop byte first
    EXPECT_EQ(Sent(), "FC " + Hex(AllNotesOff()));
    EXPECT_EQ(Hex(Drain()), "FE");
    // Stopping also takes away the pending tick.
    EXPECT_EQ(PIC_PendingEvents(), 0u);
    recorder.log.clear();
    Cmd(0x02);  // a MIDI start byte, nothing else
    Cmd(0x03);  // continue
    EXPECT_EQ(Sent(), "FA FB");
}

TEST_F(MpuTest, TrackDataStaysInsideItsMessage) {
    Start(true);
    Play();
    Us(5010);
    ASSERT_EQ(Hex(Drain()), "F0");
    // No status yet: running status has nothing to run on.
    Data({0x05, 0x3C, 0x40});
    // Only 3C 40 is dropped. The count 05 stays, so the message that follows brings no count of
    // its own.
    EXPECT_EQ(MPU401_State.tracks[0].value_length, 0);
    // A whole message, then more bytes than the message holds.
    Data({0x90, 0x3C, 0x40});
    // These are 41h to 68h, all data bytes, so none of them can begin a new message.
    for (int i = 0; i < 40; i++) Data({static_cast<uint8_t>(0x41 + i)});
    EXPECT_EQ(MPU401_State.tracks[0].value_length, 3);
    // The count runs from the tick at 5000 us and ends at 30000 us; the time is then 30010 us.
    Us(5 * 5000);
    EXPECT_EQ(Sent(), "90 3C 40");
    EXPECT_EQ(Hex(Drain()), "F0");
    // Running status on the message just played.
    Data({0x02, 0x3E, 0x40});
    Us(2 * 5000);
    EXPECT_EQ(Sent(), "90 3C 40 90 3E 40");
}

TEST_F(MpuTest, EndOfTrackReportsAllEnded) {
    Start(true);
    Play(0x03);
    Us(5010);
    EXPECT_EQ(Hex(Drain()), "F0");  // track 0, then track 1
    // FC in place of a message ends the track, here after one tick. Track 1's request appears only
    // once track 0 has been given its data.
    Data({0x01, 0xFC});
    EXPECT_EQ(Hex(Drain()), "F1");
    Data({0x02, 0xFC});
    Us(5000);
    EXPECT_EQ(Sent(), "FC");
    Us(5000);
    EXPECT_EQ(Sent(), "FC FC");
    EXPECT_EQ(MPU401_State.active_tracks, 0);
    // No F0 or F1 comes with it: a track that has ended is not asked for more.
    EXPECT_EQ(Hex(Drain()), "FC");  // all tracks have ended
}

TEST_F(MpuTest, DirectMessagesOnATrack) {
    Start(true);
    // D0h sends the message that follows on track 0 at once, without play or clock. Each command
    // covers one message, while the track's running status lasts from one D0h to the next.
    Cmd(0xD0);
    Data({0x90, 0x3C, 0x40});
    Cmd(0xD0);
    Data({0x3E, 0x40});  // running status
    Cmd(0xDF);
    Data({0xF0, 0x41, 0x10, 0xF7});
    Cmd(0xDF);
    Data({0xF2, 0x01, 0x02});
    EXPECT_EQ(Sent(), "90 3C 40 90 3E 40 SX F0 41 10 F7 F2 01 02");
    recorder.log.clear();
    Cmd(0xFF);
    Cmd(0xD1);
    Data({0x3C, 0x40});  // no status on track 1 after the reset
    EXPECT_EQ(Sent(), "");
    // Data that sends nothing still ends the command's wait.
    EXPECT_FALSE(MPU401_State.want_send_data);
}

TEST_F(MpuTest, ConductorCommandChangesTheTempo) {
    Start(true);
    Cmd(0x8F);  // conductor on
    // With no track active, the conductor's F9 is the only request that can appear.
    Play(0x00);
    Us(5010);
    EXPECT_EQ(Hex(Drain()), "F9");
    Data({0x0A, 0xE0, 120});  // in 10 ticks: tempo 120
    Us(10 * 5000);
    EXPECT_EQ(Hex(Drain()), "F9");
    Cmd(0xAF);
    EXPECT_EQ(Hex(Drain()), Hex({0xFE, 120}));
    Data({0xF8});  // nothing more for the conductor
    // 60000000 / (120 x 120) = 4166 us a tick from now on.
    Us(4166 * 240 - 5000);
    EXPECT_EQ(Status(), 0xBF);
    Us(5000);
    EXPECT_EQ(Hex(Drain()), "F9");
}

TEST_F(MpuTest, ConductorCommandOnATrackTickKeepsTheTrackRequest) {
    Start(true);
    Cmd(0x8F);
    Play(0x01);
    Us(5010);
    EXPECT_EQ(Hex(Drain()), "F0");
    Data({0x0A, 0x90, 0x3C, 0x40});
    EXPECT_EQ(Hex(Drain()), "F9");
    Data({0x0A, 0xE0, 120});
    // Both count out on the same tick: the note plays, the tempo changes,
    // and the track asks first, the conductor after it, with no
    // acknowledgement of the conductor's command between.
    Us(10 * 5000);
    EXPECT_EQ(Sent(), "90 3C 40");
    EXPECT_EQ(Hex(Drain()), "F0");
    Data({0x0A, 0x80, 0x3C, 0x00});
    EXPECT_EQ(Hex(Drain()), "F9");
    Data({0xF8});
    Cmd(0xAF);
    EXPECT_EQ(Hex(Drain()), Hex({0xFE, 120}));
    Us(10 * 4166 + 10);
    EXPECT_EQ(Sent(), "90 3C 40 80 3C 00");
}

TEST_F(MpuTest, ConductorEndMarkEndsItsRequests) {
    for (uint8_t timing : {0x00, 0x03}) {
        Start(true);
        Cmd(0x8F);
        Play(0x01);
        Us(5010);
        EXPECT_EQ(Hex(Drain()), "F0");
        Data({0x05, 0x90, 0x3C, 0x40});
        EXPECT_EQ(Hex(Drain()), "F9");
        Data({timing, 0xFC});  // the conductor has nothing more
        // The track goes on; the conductor asks no more.
        Us(5 * 5000);
        EXPECT_EQ(Sent(), "90 3C 40") << int{timing};
        EXPECT_EQ(Hex(Drain()), "F0") << int{timing};
        Data({0xF8});
        Us(240 * 5000);
        EXPECT_EQ(Hex(Drain()), "F0") << int{timing};
        Data({0x00, 0xFC});
        EXPECT_EQ(Hex(Drain()), "FC") << int{timing};  // all ended
        Us(240 * 5000);
        EXPECT_EQ(Status(), 0xBF) << int{timing};
        // Clearing the play counters starts the track and the conductor again.
        Cmd(0xB8);
        Drain();
        Us(5000);
        EXPECT_EQ(Hex(Drain()), "F0") << int{timing};
        Data({0xF8});
        EXPECT_EQ(Hex(Drain()), "F9") << int{timing};
    }
}

TEST_F(MpuTest, RunningStatusOutlastsMarksAndDirectMessages) {
    Start(true);
    Play();
    Us(5010);
    ASSERT_EQ(Hex(Drain()), "F0");
    Data({0x00, 0x90, 0x3C, 0x40});
    EXPECT_EQ(Hex(Drain()), "F0");
    Data({0x02, 0xF8});  // no operation in 2 ticks
    Us(2 * 5000);
    EXPECT_EQ(Hex(Drain()), "F0");
    Data({0x01, 0x3C, 0x00});  // running status after the mark
    Us(5000);
    EXPECT_EQ(Hex(Drain()), "F0");
    Data({0x01, 0xF9});  // measure end
    Us(5000);
    EXPECT_EQ(Hex(Drain()), "F0");
    Data({0x04, 0x3E, 0x40});
    // A message sent at once on the track leaves the waiting one whole.
    Cmd(0xD0);
    Data({0xC0, 0x05});
    Drain();
    Us(4 * 5000);
    EXPECT_EQ(Sent(), "90 3C 40 90 3C 00 C0 05 90 3E 40");
    EXPECT_EQ(Hex(Drain()), "F0");
}

TEST_F(MpuTest, ClockToHost) {
    Start(true);
    Cmd(0x95);
    Cmd(0xE7);
    Data({0x08});  // every second tick
    // No track is active, so no request mixes with the FD bytes, which are due at 10000 and 20000
    // us.
    Play(0x00);
    Us(5010);
    EXPECT_EQ(Status(), 0xBF);
    Us(5000);
    EXPECT_EQ(Hex(Drain()), "FD");
    Us(10000);
    EXPECT_EQ(Hex(Drain()), "FD");
}

TEST_F(MpuTest, Int71hIsSetInEveryCase) {
    struct Case {
        bool mpu401, output;
    };
    for (const Case& c : {Case{true, true}, Case{false, true}, Case{true, false}}) {
        HARNESS_Setup(1);
        TEST_StartEmulatedTime();
        UseRecorder(recorder);
        // This has to change between UseRecorder and MPU401_Init, so Start cannot be used here.
        MIDI_State.available = c.output;
        section = MakeMidiSection({std::string("mpu401=") + (c.mpu401 ? "true" : "false")});
        MPU401_Init(section.get());
        EXPECT_EQ(MEM_LoadWord(0x71 * 4 + 2), CALLBACK_SEGMENT);
        // The vector holds the offset at 1C4h and the segment at 1C6h. The offset is the
        // callback's number times the stub size, so dividing gives the number back.
        const uint16_t offset = MEM_LoadWord(0x71 * 4);
        EXPECT_EQ(offset % CALLBACK_STUB_SIZE, 0u);
        EXPECT_TRUE(CALLBACK_IsRegistered(offset / CALLBACK_STUB_SIZE));
        EXPECT_EQ(Status(), (c.mpu401 && c.output) ? 0xBF : 0xFF);
    }
}

TEST_F(MpuTest, HostileTrafficStaysInsideTheDevice) {
    static constexpr uint8_t kCommon[] = {0xFF, 0x3F, 0x08, 0x04, 0xB8, 0xB9, 0xEC, 0xE0,
                                          0xD0, 0xDF, 0x8F, 0x95, 0xA0, 0xC8, 0xE7, 0xAF};
    for (uint32_t seed : {1u, 2u, 3u, 4u}) {
        // Seeds 1 to 3 run in intelligent mode, seed 4 in UART mode.
        Start(seed != 4);
        uint32_t x = seed;
        auto next = [&x] {
            x = x * 1103515245 + 12345;
            return x >> 16;
        };
        for (int i = 0; i < 60000; i++) {
            const uint32_t r = next(), v = next() & 0xFF;
            // Of ten values, four write data, one sends any command, one a command from kCommon,
            // two read, and two let 0 to 2550 us pass.
            switch (r % 10) {
                case 0: case 1: case 2: case 3: Data({static_cast<uint8_t>(v)}); break;
                case 4: Cmd(static_cast<uint8_t>(v)); break;
                // A random byte seldom hits the commands that start play or expect data, so these
                // are drawn more often; the mask fits the 16 entries.
                case 5: Cmd(kCommon[v & 15]); break;
                case 6: case 7: Read(); break;
                default: Us(v * 10); break;
            }
            const Mpu401State& m = MPU401_State;
            ASSERT_LE(m.queue_used, MPU401_QUEUE_SIZE);
            ASSERT_LE(m.conductor_count, 2u);
            ASSERT_LE(m.current_track, 7);
            for (const Mpu401Track& t : m.tracks) ASSERT_LE(t.value_length, 3) << i;
            // The clock's tick is the one event allowed: starting play again or changing the tempo
            // must not leave a second one behind.
            ASSERT_LE(PIC_PendingEvents(), 1u);
        }
    }
}

}  // namespace
}  // namespace midi_test
