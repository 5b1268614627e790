// MPU-401 driver programs on the emulated machine with the BIOS and its
// timer running: UART mode with the bytes arriving in the sequencer file as
// packets, intelligent mode served through INT 0Ah by way of INT 71h, and
// hostile port traffic with interrupts; on every decoder core.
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
    std::unique_ptr<Section_prop> section;
    SequencerFile file;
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
