/*
 * Drives the port tables through their read and write calls, with small handlers that leave a
 * trace or return a value derived from the port number. The tables are global and indexed first by
 * access width (0 byte, 1 word, 2 dword) and then by port, so the tests start with IO_Init to drop
 * earlier handlers. The cases follow an access from a wide width down to narrower handlers, and
 * ranges up to the end of the port space.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io.h"

namespace {

std::vector<std::string> trace;

// Records width, port and value as text, so one comparison checks the order of split writes as
// well as their contents.
void ByteWriter(uint32_t port, uint32_t value, uint32_t width) {
    char buf[64];
    std::snprintf(buf, sizeof(buf), "w%u %X=%X", width, port, value);
    trace.push_back(buf);
}
uint32_t ByteReader(uint32_t port, uint32_t) { return port & 0xFF; }
uint32_t WordReader(uint32_t port, uint32_t) { return 0xAB00 | (port & 0xFF); }

}  // namespace

TEST(IoRegistry, UnclaimedPortsFloatAndInstallTheirFastHandlers) {
    IO_Init(nullptr);
    EXPECT_EQ(IO_ReadB(0x300), 0xFFu);
    // The first access goes through the default handler, which puts the floating one in its place
    // for later reads of that port and width.
    EXPECT_EQ(IO_ReadHandlers[0][0x300], IO_FloatingRead);
    EXPECT_EQ(IO_ReadW(0x310), 0xFFFFu);
    EXPECT_EQ(IO_ReadD(0x320), 0xFFFFFFFFu);
    EXPECT_EQ(IO_ReadW(0xFFFF), 0xFFFFu);  // splits into FFFFh and 10000h
    EXPECT_EQ(IO_ReadD(0xFFFF), 0xFFFFFFFFu);
    IO_WriteB(0x330, 1);
    EXPECT_EQ(IO_WriteHandlers[0][0x330], IO_IgnoredWrite);
    // Touches ports FFFEh to 10001h, so the tables need entries past FFFFh; the write only has to
    // complete.
    IO_WriteD(0xFFFE, 0x12345678);
}

TEST(IoRegistry, WidthSplitsTable) {
    IO_Init(nullptr);
    trace.clear();
    IO_InstallWriter(0x220, ByteWriter, IO_MB, 4);
    IO_InstallReader(0x220, ByteReader, IO_MB, 4);
    IO_WriteW(0x220, 0xBEEF);
    IO_WriteD(0x220, 0x11223344);
    EXPECT_EQ(trace, (std::vector<std::string>{"w1 220=EF", "w1 221=BE", "w1 220=44", "w1 221=33", "w1 222=22",
                                               "w1 223=11"}));
    // The low byte comes from the lower port: 21h from 221h and 22h from 222h give 2221h.
    EXPECT_EQ(IO_ReadW(0x221), 0x2221u);
    EXPECT_EQ(IO_ReadD(0x220), 0x23222120u);
    EXPECT_EQ(IO_ReadD(0x222), 0xFFFF2322u);  // upper half unclaimed
    // A word handler still serves the low half of a dword access.
    IO_InstallReader(0x400, WordReader, IO_MW);
    EXPECT_EQ(IO_ReadD(0x400), 0xFFFFAB00u);
    // Splitting only goes downwards: a byte read does not borrow from the word handler on the same
    // port.
    EXPECT_EQ(IO_ReadB(0x400), 0xFFu);
}

TEST(IoRegistry, RemoveRestoresDefaults) {
    IO_Init(nullptr);
    trace.clear();
    IO_InstallWriter(0x60, ByteWriter, IO_MA);
    IO_WriteB(0x60, 5);
    IO_RemoveWriter(0x60, IO_MA);
    IO_WriteB(0x60, 6);
    EXPECT_EQ(trace.size(), 1u);
    EXPECT_EQ(IO_WriteHandlers[0][0x60], IO_IgnoredWrite);
    // Only byte writes were made after the removal, so the word entry still holds the default
    // while the byte entry has moved on to ignoring.
    EXPECT_EQ(IO_WriteHandlers[1][0x60], IO_DefaultWriter);
}

TEST(IoRegistry, RangesFromConfigurationAreClippedOrRefused) {
    IO_Init(nullptr);
    testing::internal::CaptureStdout();
    IO_InstallReader(0xFFFE, ByteReader, IO_MA, 100);     // clipped at FFFFh
    IO_InstallReader(0x10000, ByteReader, IO_MB, 4);      // refused
    // Start plus count would wrap to 10h in 32 bits; port 0 is checked below to show that the
    // range did not come round.
    IO_InstallWriter(0xFFFFFFF0u, ByteWriter, IO_MB, 32); // refused, no wrap-around
    IO_RemoveReader(0x12345678u, IO_MA, 2);
    IO_InstallReader(0x10, ByteReader, IO_MB, 0xFFFFFFFFu);  // clipped at FFFFh
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(IO_ReadHandlers[0][0xFFFF], ByteReader);
    EXPECT_EQ(IO_ReadHandlers[2][0xFFFE], ByteReader);
    EXPECT_EQ(IO_ReadHandlers[0][0x10000], IO_DefaultReader);
    // A clipped range must also stay out of the extra entries above FFFFh, which split accesses
    // use.
    EXPECT_EQ(IO_ReadHandlers[0][0x10002], IO_DefaultReader);
    EXPECT_EQ(IO_WriteHandlers[0][0], IO_DefaultWriter);
    EXPECT_EQ(IO_ReadHandlers[0][0x0F], IO_DefaultReader);
}
