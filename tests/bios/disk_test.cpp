// Disk images behind INT 13h: the geometry table, a guest program's reads
// and writes checked against the host image files, write-protected images,
// the swap list under ctrl-F4 and the CMOS drive bytes.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "bios_fixture.h"
#include "byteorder.h"
#include "disk_image.h"
#include "support.h"

using bios_test::BiosMachine;

namespace {

constexpr uint32_t SECTOR = 512;

// Every sector holds its LBA in word 0 and the LBA xor 5A5Ah in word 128.
std::string PatternImage(uint32_t bytes) {
    std::string image(bytes, '\xf6');
    for (uint32_t lba = 0; (lba + 1) * SECTOR <= bytes; lba++) {
        auto* p = reinterpret_cast<uint8_t*>(&image[lba * SECTOR]);
        LE_WriteWord(p, static_cast<uint16_t>(lba));
        LE_WriteWord(p + 256, static_cast<uint16_t>(lba ^ 0x5a5a));
    }
    return image;
}

class DiskTest : public BiosMachine {
protected:
    void SetUp() override {
        BiosMachine::SetUp();
        char pattern[] = "/tmp/tarvik_disk_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = std::string(pattern) + "/";
    }
    void TearDown() override {
        for (DiskImage*& slot : DiskImageSlots) slot = nullptr;
        for (uint32_t i = 0; i < DISK_SWAP_ENTRIES; i++) BIOS_SetSwapDisk(i, nullptr);
        std::error_code ec;
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
        for (auto& e : std::filesystem::directory_iterator(dir, ec))
            std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(dir, ec);
        BiosMachine::TearDown();
    }
    void WriteHost(const std::string& name, const std::string& bytes) {
        std::ofstream(dir + name, std::ios::binary) << bytes;
    }
    std::string ReadHost(const std::string& name) {
        std::ifstream in(dir + name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // An image of the host file, as BOOT.COM attaches one.
    DiskImage* Attach(const std::string& name, bool read_only = false) {
        FILE* f = std::fopen((dir + name).c_str(), read_only ? "rb" : "rb+");
        EXPECT_NE(f, nullptr) << name;
        struct stat st;
        fstat(fileno(f), &st);
        return new DiskImage(f, name.c_str(), static_cast<uint32_t>(st.st_size / 1024), false, read_only);
    }
    std::string dir;
};

TEST_F(DiskTest, GeometryComesFromTheImageSize) {
    struct Row {
        uint32_t kb;
        uint32_t sectors, heads, cylinders;
        uint8_t cmos;
    } rows[] = {{160, 8, 1, 40, 0},  {180, 9, 1, 40, 0},   {320, 8, 2, 40, 1},   {360, 9, 2, 40, 1},
                {720, 9, 2, 80, 3},  {1200, 15, 2, 80, 2}, {1440, 18, 2, 80, 4}, {2880, 36, 2, 80, 6}};
    for (const Row& r : rows) {
        DiskImage image(nullptr, "x", r.kb, false);
        uint32_t heads, cylinders, sectors, size;
        image.GetGeometry(&heads, &cylinders, &sectors, &size);
        EXPECT_TRUE(image.active) << r.kb;
        EXPECT_EQ(sectors, r.sectors) << r.kb;
        EXPECT_EQ(heads, r.heads) << r.kb;
        EXPECT_EQ(cylinders, r.cylinders) << r.kb;
        EXPECT_EQ(size, 512u);
        EXPECT_EQ(image.GetBiosType(), r.cmos) << r.kb;
    }
    // Sizes outside the table, and hard disks, stay inactive.
    for (uint32_t kb : {0u, 976u, 1439u, 1441u, 4096u}) {
        DiskImage image(nullptr, "x", kb, false);
        EXPECT_FALSE(image.active) << kb;
        EXPECT_EQ(image.GetBiosType(), 0) << kb;
    }
    DiskImage hard(nullptr, "x", 1440, true);
    EXPECT_FALSE(hard.active);
    EXPECT_EQ(hard.GetBiosType(), 0);
    // The name is kept up to 511 characters.
    std::string longname(600, 'n');
    DiskImage named(nullptr, longname.c_str(), 1440, false);
    EXPECT_EQ(std::string(named.name), longname.substr(0, 511));
}

TEST_F(DiskTest, GuestReadsAndWritesTheImagesWithinTheirBounds) {
    const std::string floppy = PatternImage(1474560), small = PatternImage(368640);
    WriteHost("A.IMG", floppy);
    WriteHost("B.IMG", small);
    chmod((dir + "B.IMG").c_str(), 0400);
    BIOS_SetSwapDisk(0, Attach("A.IMG"));
    BIOS_SetSwapDisk(1, Attach("B.IMG", true));
    BIOS_LoadSwapDisks();
    ASSERT_TRUE(HARNESS_LoadCom("bios_disk"));
    ASSERT_TRUE(RunProgram());
    ExpectPassed();
    // The host files: only the sector at LBA 72 and the last sector were
    // written; neither image grew; the write-protected one is as it was.
    std::string a = ReadHost("A.IMG");
    ASSERT_EQ(a.size(), floppy.size());
    std::string written(512, '\0');
    for (uint32_t i = 0; i < 512; i += 2) written.replace(i, 2, "WR");
    EXPECT_EQ(a.substr(72 * SECTOR, SECTOR), written);
    EXPECT_EQ(a.substr(2879 * SECTOR, SECTOR), written);
    std::string expect = floppy;
    expect.replace(72 * SECTOR, SECTOR, written);
    expect.replace(2879 * SECTOR, SECTOR, written);
    EXPECT_TRUE(a == expect) << "sectors other than the two written changed";
    EXPECT_TRUE(ReadHost("B.IMG") == small);
}

TEST_F(DiskTest, SectorOperationsRefuseWhatLiesOutsideTheImage) {
    // A file shorter than the geometry it was given: the missing sectors
    // are not found.
    WriteHost("SHORT.IMG", PatternImage(1474560 - 300));
    auto* image = new DiskImage(std::fopen((dir + "SHORT.IMG").c_str(), "rb+"), "SHORT.IMG", 1440, false);
    ASSERT_TRUE(image->active);
    uint8_t buffer[512], zero[512] = {};
    EXPECT_EQ(image->ReadSectorLBA(2878, buffer), DISK_OK);
    EXPECT_EQ(LE_ReadWord(buffer), 2878);
    EXPECT_EQ(image->ReadSectorLBA(2879, buffer), DISK_SECTOR_NOT_FOUND);
    EXPECT_EQ(image->WriteSectorLBA(2879, zero), DISK_SECTOR_NOT_FOUND);
    // Offsets far beyond 4 GB neither wrap nor grow the file.
    EXPECT_EQ(image->ReadSectorLBA(uint64_t{1} << 33, buffer), DISK_SECTOR_NOT_FOUND);
    EXPECT_EQ(image->WriteSectorLBA((uint64_t{1} << 32) / 512 + 1, zero), DISK_SECTOR_NOT_FOUND);
    EXPECT_EQ(image->WriteSectorCHS(0, 0, 0, zero), DISK_SECTOR_NOT_FOUND);
    EXPECT_EQ(image->WriteSectorCHS(2, 0, 1, zero), DISK_SECTOR_NOT_FOUND);
    EXPECT_EQ(image->WriteSectorCHS(0, 80, 1, zero), DISK_SECTOR_NOT_FOUND);
    delete image;
    EXPECT_TRUE(ReadHost("SHORT.IMG") == PatternImage(1474560 - 300));
}

TEST_F(DiskTest, CtrlF4StepsThroughTheSwapList) {
    std::string image = PatternImage(368640);
    for (const char* name : {"0.IMG", "1.IMG", "2.IMG"}) WriteHost(name, image);
    BIOS_SetSwapDisk(0, Attach("0.IMG"));
    BIOS_SetSwapDisk(1, Attach("1.IMG"));
    BIOS_SetSwapDisk(2, Attach("2.IMG"));
    DiskImage* e[3] = {DiskSwapList.entries[0], DiskSwapList.entries[1], DiskSwapList.entries[2]};
    BIOS_LoadSwapDisks();
    EXPECT_EQ(DiskImageSlots[0], e[0]);
    EXPECT_EQ(DiskImageSlots[1], e[1]);
    const DiskImage* expect[][2] = {{e[1], e[2]}, {e[2], e[0]}, {e[0], e[1]}, {e[1], e[2]}};
    testing::internal::CaptureStdout();
    for (const auto& pair : expect) {
        KEYBOARD_HostKeyEvent(KBD_f4, 0, KBD_MOD_CTRL, true);
        KEYBOARD_HostKeyEvent(KBD_f4, 0, KBD_MOD_CTRL, false);
        EXPECT_EQ(DiskImageSlots[0], pair[0]);
        EXPECT_EQ(DiskImageSlots[1], pair[1]);
    }
    // Every swap is logged, the fourth as well as the first.
    const std::string log = testing::internal::GetCapturedStdout();
    const std::string last = "Loaded disk 0 from swaplist position 1 - \"1.IMG\"\n"
                             "Loaded disk 1 from swaplist position 2 - \"2.IMG\"\n";
    EXPECT_EQ(log.find(last), 0u) << log;
    EXPECT_EQ(log.rfind(last), log.size() - last.size()) << log;
    // Replacing an image empties the slots that held it.
    BIOS_SetSwapDisk(1, nullptr);
    EXPECT_EQ(DiskImageSlots[0], nullptr);
    EXPECT_EQ(DiskImageSlots[1], e[2]);
    // One image alone goes into both drives.
    BIOS_SetSwapDisk(2, nullptr);
    DiskSwapList.position = 0;
    BIOS_LoadSwapDisks();
    EXPECT_EQ(DiskImageSlots[0], e[0]);
    EXPECT_EQ(DiskImageSlots[1], e[0]);
}

TEST_F(DiskTest, CmosReportsTheFloppyTypes) {
    auto cmos = [](uint8_t index) {
        IO_WriteB(0x70, index);
        return IO_ReadB(0x71);
    };
    EXPECT_EQ(cmos(0x10), 0x00);
    WriteHost("A.IMG", PatternImage(1474560));
    WriteHost("B.IMG", PatternImage(737280));
    BIOS_SetSwapDisk(0, Attach("A.IMG"));
    DiskSwapList.position = 0;
    BIOS_LoadSwapDisks();
    DiskImageSlots[1] = nullptr;
    EXPECT_EQ(cmos(0x10), 0x40);
    BIOS_SetSwapDisk(1, Attach("B.IMG"));
    BIOS_LoadSwapDisks();
    EXPECT_EQ(cmos(0x10), 0x43);
    // No hard-disk image: its bytes read 0.
    EXPECT_EQ(cmos(0x12), 0x00);
    for (uint8_t i = 0x19; i <= 0x2c; i++) EXPECT_EQ(cmos(i), 0) << int{i};
    EXPECT_EQ(MEM_LoadByte(0x475), 2);
    // A hard-disk image as drive 80h (nothing attaches one but the test).
    DiskImage hard(nullptr, "hd", 20000, true);
    DiskImageSlots[2] = &hard;
    EXPECT_EQ(cmos(0x12), 0xf0);
    EXPECT_EQ(cmos(0x19), 0x2f);
    EXPECT_EQ(cmos(0x1a), 0x00);
    EXPECT_EQ(cmos(0x1e), 0xff);
    EXPECT_EQ(cmos(0x20), 0xc0);
    EXPECT_EQ(cmos(0x24), 0x00);
    DiskImageSlots[2] = nullptr;
}

}  // namespace

// Programs probe drives and functions in loops: each refused drive and each
// unknown function is logged once, with its count at the end of the run.
TEST_F(DiskTest, RepeatedProbesAreLoggedOnce) {
    testing::internal::CaptureStdout();
    for (int i = 0; i < 300; i++) {
        set_ah(0x00);
        set_dl(0x01);  // B:, no image
        INT13_Handler();
        set_ah(0x02);
        set_dl(0x82);
        INT13_Handler();
        set_ah(0x41);  // the extensions check
        set_dl(0x80);
        INT13_Handler();
        EXPECT_EQ(reg_ah(), 0xFF);
    }
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(log,
              "Disk 1 not active\nDisk 4 non-existant\n"
              "INT13: Function 41 called on drive 80 (dos drive 2)\n");
    testing::internal::CaptureStdout();
    LOG_ReportRepeats();
    log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("Disk 1 not active (300 times in all)\n"), std::string::npos) << log;
    EXPECT_NE(log.find("INT13: Function 41 called on drive 80 (dos drive 2) (300 times in all)\n"), std::string::npos)
        << log;
}
