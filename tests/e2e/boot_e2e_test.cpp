// BOOT.COM in the whole program: a floppy image made by the test boots from
// the shell, and the boot sector's results land in the host image file.
#include "e2e.h"

namespace e2e {
namespace {

constexpr size_t SECTOR = 512;

// Sector lba of a host file ("" when the file is shorter).
std::string HostSector(const std::string& path, size_t lba) {
    std::ifstream in(path, std::ios::binary);
    std::string sector(SECTOR, '\0');
    in.seekg(static_cast<std::streamoff>(lba * SECTOR));
    if (!in.read(&sector[0], SECTOR)) return "";
    return sector;
}

TEST_F(E2eTest, BootStartsTheBootSectorOfAFloppyImage) {
    std::string boot = ReadHost(std::string(TARVIK_GUEST_DIR) + "/boot_probe.com");
    ASSERT_EQ(boot.size(), SECTOR);
    std::string image(1474560, '\xf6');
    image.replace(0, SECTOR, boot);
    image.replace(SECTOR, 16, "SIGNATURE OF A:!");
    Write("DISK.IMG", image);
    const std::string path = drive + "DISK.IMG";
    // The boot sector never returns: the run ends once both passes wrote
    // their result sectors (cylinder 0, head 1, sectors 1 and 2).
    RunResult r = Run({"boot disk.img"}, true, {}, 60,
                      [&] { return HostSector(path, 19).compare(0, 8, "BOOTPROB") == 0; });
    ASSERT_TRUE(r.stopped) << r.log;
    EXPECT_EQ(r.log.find("Exit to error"), std::string::npos) << r.log;
    for (size_t pass = 0; pass < 2; pass++) {
        std::string result = HostSector(path, 18 + pass);
        ASSERT_EQ(result.compare(0, 8, "BOOTPROB"), 0) << pass;
        EXPECT_EQ(static_cast<uint8_t>(result[8]), pass);
        EXPECT_EQ(static_cast<uint8_t>(result[0x0a]), 0x00);  // DL: drive A:
        EXPECT_EQ(static_cast<uint8_t>(result[0x0e]), 0x00);  // IP 7C00h
        EXPECT_EQ(static_cast<uint8_t>(result[0x0f]), 0x7c);
        EXPECT_EQ(result.substr(0x22, 16), "SIGNATURE OF A:!");
        EXPECT_EQ(result.substr(0x32, 16), "SIGNATURE OF A:!");  // the one image is also B:
    }
    EXPECT_EQ(std::filesystem::file_size(path), image.size());
}

// A boot sector that retries a read the disk refuses 10,000 times leaves
// the error in the log once, and its count when the run ends (here by the
// window's close, SIGTERM, once the boot sector has written its result).
TEST_F(E2eTest, ARetriedFailingReadIsLoggedOnceWithItsCount) {
    std::string boot = ReadHost(std::string(TARVIK_GUEST_DIR) + "/boot_retry.com");
    ASSERT_EQ(boot.size(), SECTOR);
    std::string image(1474560, '\0');
    image.replace(0, SECTOR, boot);
    Write("DISK.IMG", image);
    const std::string path = drive + "DISK.IMG";
    bool sent = false;
    RunResult r = Run({"boot disk.img"}, true, {}, 120, [&] {
        if (!sent && running > 0 && HostSector(path, 18).compare(0, 8, "RETRYEND") == 0) {
            kill(running, SIGTERM);
            sent = true;
        }
        return false;
    });
    ASSERT_TRUE(sent) << r.log;
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 0) << r.log;
    const std::string result = HostSector(path, 18);
    EXPECT_EQ(static_cast<uint8_t>(result[8]) | static_cast<uint8_t>(result[9]) << 8, 10000);
    EXPECT_EQ(LogLines(r.log, "Error in disk read"), 1u) << r.log;
    EXPECT_EQ(LogLines(r.log, "Error in disk read (10000 times in all)"), 1u) << r.log;
}

// BOOT run again and again by a batch file (failing, as no hard-disk image
// can be attached) leaves each of its log lines once, with its count.
TEST_F(E2eTest, RepeatedBootsAreLoggedOnce) {
    Write("DISK.IMG", std::string(368640, '\0'));
    std::filesystem::permissions(drive + "DISK.IMG", std::filesystem::perms::owner_read);
    std::string batch = "@echo off\r\n";
    for (int i = 0; i < 10000; i++) batch += "boot disk.img -l c\r\n";
    Write("BOOTS.BAT", batch);
    RunResult r = Run({"call boots.bat", "exit"});
    ASSERT_EQ(r.status, 0) << r.log;
    for (const char* line : {"BOOT: disk.img is write-protected", "Loaded disk 0 from swaplist position 0 - \"disk.img\"",
                             "Loaded disk 1 from swaplist position 0 - \"disk.img\""}) {
        EXPECT_EQ(LogLines(r.log, line), 1u) << line << "\n" << r.log;
        EXPECT_EQ(LogLines(r.log, std::string(line) + " (10000 times in all)"), 1u) << line << "\n" << r.log;
    }
}

}  // namespace
}  // namespace e2e
