// Device names with an extension or a directory in front reach the device,
// as programs expect of DOS (a listing sent to NUL.LST); no host file of
// such a name appears.
#include "dos_fixture.h"

using namespace dos_test;

namespace {

TEST_F(DosTest, DeviceNamesWithExtensionAndDirectory) {
    std::filesystem::create_directory(mount + "SUB");
    DOS_DriveTable[2]->FlushCache();
    Install("dos_devnames", "DEVS.COM");
    ExecResult r = Exec("C:\\DEVS.COM");
    ASSERT_TRUE(r.halted);
    EXPECT_EQ(r.ax, 0);
    std::vector<uint16_t> w = Words("DEVS.BIN");
    ASSERT_EQ(w.size(), 2 * 33u);
    auto ax = [&](size_t i) { return w[2 * i]; };
    auto carry = [&](size_t i) { return w[2 * i + 1]; };
    for (size_t i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 17, 18, 19, 20})
        EXPECT_EQ(carry(i), 0) << "step " << i;
    for (size_t i : {1, 7, 10, 18}) EXPECT_EQ(ax(i), 5) << "write of step " << i;
    EXPECT_EQ(ax(4), 0);   // NUL.TXT reads end of file
    EXPECT_EQ(ax(13), 0);
    EXPECT_EQ(carry(15), 1);
    EXPECT_EQ(ax(15), DOSERR_PATH_NOT_FOUND);
    EXPECT_EQ(carry(16), 1);
    // Find first: the device, in a directory that exists; then no more.
    EXPECT_EQ(ax(21), 0x40);
    EXPECT_EQ(ax(22), 0x554e);
    EXPECT_EQ(ax(23), 0x004c);
    EXPECT_EQ(ax(24), 0);
    EXPECT_EQ(carry(25), 1);
    EXPECT_EQ(ax(25), DOSERR_NO_MORE_FILES);
    EXPECT_EQ(carry(26), 1);
    EXPECT_EQ(ax(26), DOSERR_PATH_NOT_FOUND);
    for (size_t i = 27; i < 33; i++) EXPECT_EQ(ax(i) & 0xff, 0) << "FCB step " << i;
    // What went to CON.TXT is on the screen.
    std::string screen;
    for (uint32_t c = 0; c < 5; c++) screen.push_back(static_cast<char>(Cell(0, c) & 0xff));
    EXPECT_EQ(screen, "CON!!");
    for (const char* name : {"NUL.LST", "NUL.TXT", "CON.TXT", "NUL.DAT", "SUB/NUL.LST", "SUB/NUL.X", "NOSUCH"})
        EXPECT_FALSE(HostExists(name)) << name;
    ExpectOnlyDevicesOpen();
}

}  // namespace
