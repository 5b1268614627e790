// MSCDEX and CD-ROM drives through MOUNT and guest programs: a host
// directory mounted as D:, simulated host drives with audio tracks, MOUNT's
// messages and its host drive list, media changes and the volume label, and
// random hostile requests.
#include <map>

#include "cdrom_fixture.h"

using namespace cdrom_test;

namespace {

void ExpectWords(const std::vector<uint16_t>& got, const std::vector<uint16_t>& want, const char* program) {
    ASSERT_EQ(got.size(), want.size()) << program;
    for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(got[i], want[i]) << program << " result " << i;
}

// Every file below a host directory with its contents.
std::map<std::string, std::string> Files(const std::string& dir) {
    std::map<std::string, std::string> out;
    for (auto& e : std::filesystem::recursive_directory_iterator(dir)) {
        std::ifstream in(e.path(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        out[e.path().string()] = e.is_directory() ? "<dir>" : s.str();
    }
    return out;
}

// The name a DOS search finds first, "" when it finds nothing.
std::string FirstFound(const char* pattern, uint16_t attributes) {
    if (!DOS_SearchFirst(pattern, attributes)) return "";
    char name[14];
    uint32_t size;
    uint16_t date, time;
    uint8_t found_attributes;
    DOS_DtaView(DOS_State.dta).GetFound(name, &size, &date, &time, &found_attributes);
    return name;
}

}  // namespace

TEST_F(CdromTest, DirectoryMountAsProgramsUseIt) {
    CdWrite("README.TXT", "CD-ROM data\r\n");
    std::filesystem::create_directory(cd + "SUB");
    EXPECT_EQ(Mount("d " + cd + " -t cdrom -label MYCD"),
              "MSCDEX: Mounted subdirectory: limited support.\nDrive D mounted as CDRom.\n");
    Install("cdrom_detect", "CDDET.COM");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(Exec("C:\\CDDET.COM").halted);
    std::string log = testing::internal::GetCapturedStdout();
    // The directory-entry lookup on a medium without an ISO volume answers
    // with the carry flag and a log line instead of stopping the emulator.
    EXPECT_NE(log.find("MSCDEX: GetDirEntry: Not an ISO 9960 CD."), std::string::npos) << log;
    const uint16_t no = 0xffff;
    ExpectWords(Words("CDDET.BIN"),
                {1, 3, 1, 0xadad, 0, 0x0217, 0xff03, 0, 1, 0x0104,                 // 0-9
                 0x0100, 1, 0x0100, 0x0214, 0, 2048, 2352, 0x1eb0, 0x0004, 1,      // 10-19
                 0x0100, 0x0101, 0, 60, 0x0100, 0x0200, 0, 0x60, 0x8000, 0,        // 20-29
                 0x8000, 0x0100, 0x5055, 0x0100, 0x0101,                           // 30-34
                 0x0100, 0x0100, 0, 0x0100,                                        // 35-38: audio
                 0x0002, 0x55, 0x0100, 1, 0x1234,                                  // 39-43: driver
                 no, 0x000f, 0, 0, 0, 0, no, 0, 0x0015, no, 0x4380, 0x1234,        // 44-55
                 0, 6, 1, 2, no, 0, 5, no, no, no, no, no, no, no, 5, no,          // 56-71: files
                 0x21, 0x1000, 0x594d, 0, 0x594d, 0x4443},                         // 72-77
                "CDDET.COM");
    // The host directory is as it was.
    auto files = Files(cd);
    EXPECT_EQ(files.size(), 2u);
    EXPECT_EQ(files[cd + "README.TXT"], "CD-ROM data\r\n");
    EXPECT_FALSE(std::filesystem::exists(cd + "NEW.TXT"));
}

TEST_F(CdromTest, MountMessagesDrivesAndGeometry) {
    CdWrite("X.TXT", "x");
    for (char letter : std::string("defgh"))
        EXPECT_EQ(Mount(std::string(1, letter) + " " + cd + " -t cdrom"),
                  std::string("MSCDEX: Mounted subdirectory: limited support.\nDrive ") +
                      static_cast<char>(letter - 32) + " mounted as CDRom.\n");
    EXPECT_EQ(Mount("i " + cd + " -t cdrom"),
              "MSCDEX: Failure: Too many CDRom-drives (max: 5). MSCDEX Installation failed.\nDrive I mounted as CDRom.\n");
    // Letters must follow each other. The drive is there all the same, but
    // MSCDEX does not know it.
    EXPECT_EQ(Mount("k " + cd + " -t cdrom"),
              "MSCDEX: Failure: Drive-letters of multiple CDRom-drives have to be continuous.\n"
              "Drive K mounted as CDRom.\n");
    ASSERT_NE(DOS_DriveTable[10], nullptr);
    EXPECT_EQ(static_cast<cdromDrive*>(DOS_DriveTable[10])->subunit, MSCDEX_NO_SUBUNIT);
    EXPECT_TRUE(DOS_SearchFirst("K:\\X.TXT", 0));
    Int2F(0x150b, 0, 10);
    EXPECT_EQ(reg_ax(), 0);
    Int2F(0x1500);
    EXPECT_EQ(reg_bx(), 5);
    EXPECT_EQ(reg_cx(), 3);
    EXPECT_EQ(Mount("l " + cd + " -t cd"), "Illegal type cd\n");
    EXPECT_EQ(DOS_DriveTable[11], nullptr);
    EXPECT_NE(Mount("").find("Drive D is mounted as CDRom.\n"), std::string::npos);
    // The cdrom geometry, with no free space whatever -size says.
    uint16_t bytes, total, free_clusters;
    uint8_t sectors;
    ASSERT_TRUE(DOS_DriveFreeSpace(4, &bytes, &sectors, &total, &free_clusters));
    EXPECT_EQ(bytes, 650);
    EXPECT_EQ(sectors, 127);
    EXPECT_EQ(total, 16513);
    EXPECT_EQ(free_clusters, 0);
    EXPECT_EQ(MEM_LoadByte(DOS_RealToLinear(DOS_State.media_id_table) + 3), 0xf8);
    EXPECT_TRUE(DOS_DriveTable[3]->IsRemote());
    // Programs may look for the driver by its device name.
    uint16_t handle;
    ASSERT_TRUE(DOS_FileOpen("MSCD001", DOS_OPEN_READ, &handle));
    // It takes no data: a read or write is refused with its own error, not
    // the one an earlier call left.
    uint8_t byte = 0;
    uint16_t count = 1;
    DOS_StoreError(DOSERR_FILE_NOT_FOUND);
    EXPECT_FALSE(DOS_HandleRead(handle, &byte, &count));
    EXPECT_EQ(DOS_State.last_error, DOSERR_ACCESS_DENIED);
    DOS_StoreError(DOSERR_FILE_NOT_FOUND);
    count = 1;
    EXPECT_FALSE(DOS_HandleWrite(handle, &byte, &count));
    EXPECT_EQ(DOS_State.last_error, DOSERR_ACCESS_DENIED);
}

TEST_F(CdromTest, MountListsTheHostDrives) {
    EXPECT_EQ(Mount("-cd"), "CDROMs found: 0\n");
    SimInstall({{"/dev/simcd0", ThreeTrackDisc()}, {"/dev/simcd1", ThreeTrackDisc()}});
    EXPECT_EQ(Mount("-cd"), "CDROMs found: 2\n 0. /dev/simcd0\n 1. /dev/simcd1\n");
}

TEST_F(CdromTest, MountPathsAndHostDriveNumbers) {
    for (const char* sub : {"/d", "/e", "/f", "/g"}) std::filesystem::create_directory(top + sub);
    std::string upper = top + "/E/";
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    SimInstall({{top + "/d/", ThreeTrackDisc()}, {upper, ThreeTrackDisc()}});
    // A path equal to a host drive's name is taken as that drive, whose name
    // is then compared with the upper-cased path: not valid.
    EXPECT_EQ(Mount("d " + top + "/d -t cdrom"), "MSCDEX: Failure: Path not valid.\nDrive D mounted as CDRom.\n");
    EXPECT_EQ(MSCDEX_DriveCount(), 0u);
    // A path that differs from a drive's name in case is a directory.
    EXPECT_EQ(Mount("e " + top + "/e -t cdrom"),
              "MSCDEX: Mounted subdirectory: limited support.\nDrive E mounted as CDRom.\n");
    // "-usecd" names a host drive; one that does not exist leaves a directory.
    EXPECT_EQ(Mount("f " + top + "/f -t cdrom -usecd 1 -ioctl"), "MSCDEX installed.\nDrive F mounted as CDRom.\n");
    EXPECT_EQ(Mount("g " + top + "/g -t cdrom -usecd 2 -aspi"),
              "MSCDEX: Mounted subdirectory: limited support.\nDrive G mounted as CDRom.\n");
    EXPECT_EQ(MSCDEX_DriveCount(), 3u);
    Int2F(0x1500);
    EXPECT_EQ(reg_cx(), 4);
}

TEST_F(CdromTest, AudioOnAHostDrive) {
    SimInstall({{"/dev/simcd0", ThreeTrackDisc()}});
    EXPECT_EQ(Mount("d " + cd + " -t cdrom -usecd 0"), "MSCDEX installed.\nDrive D mounted as CDRom.\n");
    Install("cdrom_audio", "CDAUD.COM");
    ASSERT_TRUE(Exec("C:\\CDAUD.COM").halted);
    const uint16_t refused[4] = {0x8000, 0, 0, 0};
    std::vector<uint16_t> want = {0x0100, 0x0301, 0x0200, 8};
    want.insert(want.end(), refused, refused + 4);                    // track 0
    for (uint16_t w : {0x0100, 0x0200, 0, 0x40}) want.push_back(w);   // track 1, data
    for (uint16_t w : {0x0100, 0x0200, 2, 0}) want.push_back(w);      // track 2
    for (uint16_t w : {0x0100, 0x0200, 5, 0}) want.push_back(w);      // track 3
    for (int t = 0; t < 3; t++) want.insert(want.end(), refused, refused + 4);  // 4, 100, 255
    for (uint16_t w : {0x0300, 0x0300, 0x0200, 1, 0x0202, 0,          // 32-37: play, Q channel
                       0x0100, 1, 0x0400, 2,                          // 38-41: paused at 02:04:00
                       0x0300, 0x0100, 0x0100, 0, 0x0200,             // 42-46: resume, stop, stop
                       0x0300, 0x0214, 0x0300, 0x0214,                // 47-50: close does not eject
                       0x0100, 0x0a15, 0x8000, 0})                    // 51-54: eject
        want.push_back(w);
    ExpectWords(Words("CDAUD.BIN"), want, "CDAUD.COM");
    const SimDrive& drive = sim.drives[0];
    // Red Book 02:02:00 and HSG 22500 are the first frames of tracks 2 and 3.
    EXPECT_EQ(drive.plays, 2);
    EXPECT_EQ(drive.last_start, 22650);
    EXPECT_EQ(drive.last_frames, 75);
    EXPECT_EQ(drive.resumes, 1);
    EXPECT_EQ(drive.pauses, 2);
    EXPECT_EQ(drive.ejects, 1);
}

TEST_F(CdromTest, MediaChangeIsReportedOnceAndTheLabelStays) {
    SimInstall({{"/dev/simcd0", ThreeTrackDisc()}});
    Mount("d " + cd + " -t cdrom -usecd 0 -label MYCD");
    EXPECT_EQ(FirstFound("D:\\*.*", DOS_ATTR_VOLUME), "MYCD");
    // A file that appears behind the cache's back is not seen...
    CdWrite("A.TXT", "a");
    EXPECT_EQ(FirstFound("D:\\A.TXT", 0), "");
    // ...until the disc is exchanged, which is noticed once.
    sim.drives[0].tracks.back().offset += 75;
    EXPECT_EQ(FirstFound("D:\\A.TXT", 0), "A.TXT");
    CdWrite("B.TXT", "b");
    EXPECT_EQ(FirstFound("D:\\B.TXT", 0), "");
    EXPECT_FALSE(MSCDEX_MediaChanged(0));
    // The label given at mount time stays: the host drive reads no sectors.
    EXPECT_EQ(FirstFound("D:\\*.*", DOS_ATTR_VOLUME), "MYCD");
    // A directory mount without a label has none.
    std::filesystem::create_directory(top + "/e");
    Mount("e " + top + "/e -t cdrom");
    EXPECT_EQ(FirstFound("E:\\*.*", DOS_ATTR_VOLUME), "NOLABEL");
}

TEST_F(CdromTest, VolumeNameOfTheFixedDiscIsEmpty) {
    Mount("d " + cd + " -t cdrom");
    // A program scribbles over MSCDEX's sector buffer (DOS table memory,
    // after the device header); the fixed disc reads no sectors, so the
    // next drive's name must not come from what was left there.
    Int2F(0x1501, 0x4000);
    uint16_t header = MEM_LoadWord(At(0x4003));
    const char text[] = "GARBAGE LABEL";
    for (uint32_t i = 0; i < 2048; i += sizeof(text) - 1)
        MEM_CopyFromHost((uint32_t{header} + 3) * 16 + i, text, sizeof(text) - 1);
    char name[32] = "x";
    EXPECT_TRUE(MSCDEX_VolumeName(0, name));
    EXPECT_STREQ(name, "");
    std::filesystem::create_directory(top + "/e");
    Mount("e " + top + "/e -t cdrom");
    EXPECT_EQ(FirstFound("E:\\*.*", DOS_ATTR_VOLUME), "NOLABEL");
}

TEST_F(CdromTest, HostileRequestsChangeNothingInTheHost) {
    CdWrite("README.TXT", "CD-ROM data\r\n");
    std::filesystem::create_directory(cd + "SUB");
    CdWrite("SUB/INNER.DAT", std::string(3000, 'x'));
    std::filesystem::create_directory(top + "/e");
    SimInstall({{"/dev/simcd0", ThreeTrackDisc()}});
    Mount("d " + cd + " -t cdrom");
    Mount("e " + top + "/e -t cdrom -usecd 0");
    ASSERT_EQ(MSCDEX_DriveCount(), 2u);
    Install("cdrom_hostile", "CDHOST.COM");
    auto before = Files(top);
    testing::internal::CaptureStdout();
    dos_test::ExecResult r = Exec("C:\\CDHOST.COM");
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(r.halted);
    EXPECT_FALSE(r.carry);
    ExpectWords(Words("CDHOST.BIN"), {4000}, "CDHOST.COM");
    auto after = Files(top);
    after.erase(mount + "CDHOST.BIN");
    EXPECT_EQ(after, before);
    // The requests reached the host drive, and MSCDEX still answers.
    EXPECT_GT(sim.drives[0].plays + sim.drives[0].ejects + sim.drives[0].stops, 0);
    Int2F(0x1500);
    EXPECT_EQ(reg_bx(), 2);
    EXPECT_EQ(reg_cx(), 3);
}
