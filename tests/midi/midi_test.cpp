// The MIDI output layer: messages assembled from the byte stream, the OSS
// handler's packets, and the choice of handler by "device" and "config".
#include <fcntl.h>
#include <poll.h>
#include <termios.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "midi_fixture.h"

namespace midi_test {
namespace {

// One stream and what must come out of it: `bytes` go in one at a time, `sent` is the recorder's
// log, one text per message, with "SX " in front of a system exclusive message.
struct StreamCase {
    const char* what;
    std::vector<uint8_t> bytes;
    std::vector<std::string> sent;
};

// The log is compared whole, so the order counts: a real-time byte is listed before the message it
// interrupts, as in 90 3C F8 40, which gives F8 and then 90 3C 40. In the system exclusive case
// the first F7 closes the message and the second goes out alone.
const StreamCase kStreams[] = {
    {"running status", {0x90, 0x3C, 0x40, 0x3E, 0x40}, {"90 3C 40", "90 3E 40"}},
    {"two-byte messages", {0xC0, 0x05, 0x07}, {"C0 05", "C0 07"}},
    {"system exclusive", {0xF0, 0x43, 0x10, 0xF7, 0xF7}, {"SX F0 43 10 F7", "F7"}},
    {"a status ends system exclusive", {0xF0, 0x7E, 0x90, 0x3C, 0x40}, {"SX F0 7E F7", "90 3C 40"}},
    {"clock inside a message", {0x90, 0x3C, 0xF8, 0x40}, {"F8", "90 3C 40"}},
    {"real-time inside system exclusive", {0xF0, 0x43, 0xFE, 0x10, 0xF7}, {"FE", "SX F0 43 10 F7"}},
    {"real-time keeps running status", {0x90, 0x3C, 0x40, 0xFE, 0x3E, 0x40}, {"90 3C 40", "FE", "90 3E 40"}},
    {"real-time is no running status", {0xFE, 0x3C, 0x40}, {"FE"}},
    {"data without a status", {0x3C, 0x40, 0x7F, 0x00, 0x01}, {}},
    {"system exclusive ends running status", {0x90, 0x3C, 0x40, 0xF0, 0x01, 0xF7, 0x3E, 0x40}, {"90 3C 40", "SX F0 01 F7"}},
    {"one-byte messages", {0xF4, 0xF5, 0xF6, 0xF9, 0xFD, 0xFF}, {"F4", "F5", "F6", "F9", "FD", "FF"}},
    {"system common ends running status", {0xF2, 0x10, 0x20, 0x30, 0x40, 0xF1, 0x05, 0x06, 0xF6, 0x07},
     {"F2 10 20", "F1 05", "F6"}},
    {"a status drops a partial message", {0x90, 0x3C, 0x80, 0x3C, 0x00}, {"80 3C 00"}},
    {"undefined real-time inside a message", {0xB0, 0xFD, 0x07, 0xF9, 0x64}, {"FD", "F9", "B0 07 64"}},
};

TEST(MidiStream, MessagesFromTheByteStream) {
    for (const StreamCase& c : kStreams) {
        Recorder r;
        // No case may inherit a running status. "real-time is no running status" follows a case
        // that ends with 90 in force, and its 3C 40 would otherwise play as a note.
        UseRecorder(r);
        Feed(c.bytes);
        EXPECT_EQ(r.log, c.sent) << c.what;
    }
}

TEST(MidiStream, LongSystemExclusiveKeepsItsFirst1022DataBytes) {
    Recorder r;
    UseRecorder(r);
    std::vector<uint8_t> bytes = {0xF0};
    // The mask keeps the values below 0x80; a byte with the top bit set would be a status and end
    // the message early.
    for (uint32_t i = 0; i < 1030; i++) bytes.push_back(static_cast<uint8_t>(i & 0x7F));
    bytes.push_back(0xF7);
    Feed(bytes);
    ASSERT_EQ(r.log.size(), 1u);
    std::vector<uint8_t> want = {0xF0};
    // The end is exclusive, so this copies bytes[1] to bytes[1022], 1022 data bytes. The last 8 of
    // the 1030 are dropped, yet F7 still closes the message: 1 + 1022 + 1 = 1024.
    want.insert(want.end(), bytes.begin() + 1, bytes.begin() + 1023);
    want.push_back(0xF7);
    EXPECT_EQ(r.log[0], "SX " + Hex(want));
    EXPECT_EQ(want.size(), 1024u);
}

TEST(MidiStream, RandomBytesStayInsideTheMessage) {
    Recorder r;
    UseRecorder(r);
    uint32_t seed = 12345;
    for (int i = 0; i < 200000; i++) {
        // The fixed seed makes a failure repeatable. Unsigned arithmetic wraps, and the byte comes
        // from bits 16 to 23 because the low bits of such a generator repeat after short periods.
        seed = seed * 1103515245 + 12345;
        MIDI_SendByte(static_cast<uint8_t>(seed >> 16));
        ASSERT_LE(MIDI_State.position, 2u);
        ASSERT_LE(MIDI_State.sysex_used, MIDI_SYSEX_SIZE - 1);
    }
    for (const std::string& m : r.log) EXPECT_EQ(m.find('!'), std::string::npos) << m;
}

TEST(MidiOss, OnePacketPerByteWithTheDeviceNumber) {
    SequencerFile file;
    MidiHandler_oss oss;
    ASSERT_TRUE(oss.Open((file.path + ",3").c_str()));
    EXPECT_EQ(oss.device, 3);
    EXPECT_FALSE(oss.Open(file.path.c_str()));  // already open
    // MIDI_Init does not run here, so the handler is put in by hand, on a fresh state without
    // running status.
    MIDI_State = MidiState{};
    MIDI_State.handler = &oss;
    MIDI_State.available = true;
    Feed({0x90, 0x3C, 0x40, 0x3E, 0x40, 0xC0, 0x05, 0xF9, 0xF4, 0xF0, 0x43, 0x10, 0xF7, 0xFE});
    oss.Close();
    EXPECT_FALSE(oss.isOpen);
    // 14 bytes went in and 15 come out, because the second note gets its 90 written out.
    EXPECT_EQ(Hex(file.Bytes(3)), "90 3C 40 90 3E 40 C0 05 F9 F4 F0 43 10 F7 FE");
}

TEST(MidiOss, KeepsWhatTheFileHeld) {
    SequencerFile file;
    {
        FILE* f = std::fopen(file.path.c_str(), "wb");
        const uint8_t packet[4] = {5, 0xFA, 0, 0};
        std::fwrite(packet, 1, 4, f);
        // Closing flushes the packet to the file before the handler opens it and adds its own.
        std::fclose(f);
    }
    MidiHandler_oss oss;
    ASSERT_TRUE(oss.Open(file.path.c_str()));
    oss.SendShortMessage(0xFC);
    oss.Close();
    // FA still comes first, so opening neither empties the file nor writes over its start.
    EXPECT_EQ(Hex(file.Bytes()), "FA FC");
}

// A character device that takes its bytes slowly (a terminal nobody reads
// for a while) still gets every packet, in order: only pipes drop.
TEST(MidiOss, ASlowDeviceGetsEveryByte) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string slave = ptsname(master);
    {
        // Raw, so that the terminal passes every byte as it is.
        const int s = open(slave.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(s, 0);
        termios t;
        ASSERT_EQ(tcgetattr(s, &t), 0);
        // Without raw mode, output processing could turn the 0A of message 10 into 0D 0A and shift
        // all that follows. The setting has to outlast this descriptor, since the handler opens
        // the terminal anew.
        cfmakeraw(&t);
        ASSERT_EQ(tcsetattr(s, TCSANOW, &t), 0);
        close(s);
    }
    MidiHandler_oss oss;
    ASSERT_TRUE(oss.Open(slave.c_str()));
    constexpr uint32_t kMessages = 20000;  // 240,000 bytes, far more than the terminal holds
    std::string received;
    // Reading needs its own thread: once the terminal is full the sender waits, and only a reader
    // can free it. The pause at the start lets it fill.
    std::thread reader([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        char buffer[4096];
        pollfd p = {master, POLLIN, 0};
        // Until everything came, or nothing more comes for a few seconds.
        while (received.size() < kMessages * 12 && poll(&p, 1, 3000) > 0) {
            const ssize_t n = read(master, buffer, sizeof(buffer));
            if (n <= 0) break;
            received.append(buffer, static_cast<size_t>(n));
        }
    });
    // The status is in the lowest byte, then the note, then the velocity: i = 5 gives 0x400590,
    // sent as 90 05 40. Each byte takes a four-byte packet, hence 12 bytes a message.
    for (uint32_t i = 0; i < kMessages; i++) oss.SendShortMessage(0x90 | (i & 0x7F) << 8 | 0x40 << 16);
    // `received` belongs to the reader until the join; the poll timeout keeps this from waiting
    // for ever.
    reader.join();
    oss.Close();
    close(master);
    ASSERT_EQ(received.size(), kMessages * 12u);
    // Offset 5 is the MIDI byte of a message's second packet, the note. Message 130 starts at 1560
    // and has 02 at 1565.
    for (uint32_t i = 0; i < kMessages; i++)
        ASSERT_EQ(static_cast<uint8_t>(received[i * 12 + 5]), i & 0x7F) << "message " << i;
}

TEST(MidiOss, LongConfigTextIsCutToAPath) {
    MidiHandler_oss oss;
    const std::string long_config(600, 'x');
    EXPECT_FALSE(oss.Open(long_config.c_str()));
    // The number is too large even for 64 bits; the missing path makes Open fail however it is
    // read.
    EXPECT_FALSE(oss.Open("/nonexistent/tarvik/sequencer,999999999999999999999"));
    EXPECT_FALSE(oss.isOpen);
}

struct ChoiceCase {
    std::string device, config;
    std::vector<std::string> log;  // lines expected in this order
    const char* handler;
};

TEST(MidiInit, DeviceAndConfigChooseTheHandler) {
    SequencerFile file;
    // The last case names no file, so its result depends on whether this host has a writable
    // default device.
    const bool sequencer = access(MIDI_OSS_DEFAULT_DEVICE, W_OK) == 0;
    const std::string bad = "/nonexistent/tarvik/sequencer";
    // An unknown name leads to a search for a default handler, which still gets the config. A
    // known name that fails to open ends at "none" instead.
    const ChoiceCase cases[] = {
        {"oss", file.path + ",1", {"MIDI:Opened device:oss"}, "oss"},
        {"OSS", file.path, {"MIDI:Opened device:oss"}, "oss"},
        {"alsa", file.path, {"MIDI:Can't find device:alsa, finding default handler.", "MIDI:Opened device:oss"}, "oss"},
        {"oss", bad, {"MIDI:Can't open device:oss with config:" + bad + ".", "MIDI:Opened device:none"}, "none"},
        {"none", file.path, {"MIDI:Opened device:none"}, "none"},
        {"default", file.path, {"MIDI:Opened device:oss"}, "oss"},
        {"default", "", {sequencer ? "MIDI:Opened device:oss" : "MIDI:Opened device:none"}, sequencer ? "oss" : "none"},
    };
    for (const ChoiceCase& c : cases) {
        auto section = MakeMidiSection({"device=" + c.device, "config=" + c.config});
        testing::internal::CaptureStdout();
        MIDI_Init(section.get());
        const std::string out = testing::internal::GetCapturedStdout();
        size_t at = 0;
        for (const std::string& line : c.log) {
            const size_t found = out.find(line + "\n", at);
            EXPECT_NE(found, std::string::npos) << c.device << " " << c.config << ": " << line << "\n" << out;
            // Searching on from behind the match enforces the order. After a miss `at` stays put,
            // so the later lines are still checked.
            if (found != std::string::npos) at = found + line.size();
        }
        EXPECT_TRUE(MIDI_HasOutput());
        ASSERT_NE(MIDI_State.handler, nullptr);
        EXPECT_STREQ(MIDI_State.handler->GetName(), c.handler) << c.device << " " << c.config;
        // An oss handler that is still open refuses another Open, which would spoil the next case.
        MIDI_State.handler->Close();
    }
}

TEST(MidiInit, DeviceNumberReachesEveryPacket) {
    SequencerFile file;
    auto section = MakeMidiSection({"device=oss", "config=" + file.path + ",1"});
    MIDI_Init(section.get());
    // A short message and a system exclusive one, so that both ways of sending are checked for the
    // number.
    Feed({0xB0, 0x07, 0x64, 0xF0, 0x41, 0xF7});
    MIDI_State.handler->Close();
    EXPECT_EQ(Hex(file.Bytes(1)), "B0 07 64 F0 41 F7");
}

}  // namespace
}  // namespace midi_test
