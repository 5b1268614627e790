// The CD-ROM interfaces on their own: a simulated host drive behind SDL's CD
// calls (track bounds, tray changes, play from the reported track starts,
// the tray left closed, a reopen that fails) and the fixed disc of a
// directory.
#include "cdrom_fixture.h"

using namespace cdrom_test;

namespace {

// Drives the SDL interface directly, without the DOS kernel: each test starts with one handle open
// on a three-track disc, changes the disc or the host through the shared sim, and checks what the
// interface reports or what the drive received.
class HostDrive : public ::testing::Test {
protected:
    void SetUp() override {
        SimInstall({{"/dev/simcd0", ThreeTrackDisc()}});
        cdrom = std::make_unique<CDROM_Interface_SDL>();
        // The forced number 0 picks the drive, so the path need not name it.
        ASSERT_TRUE(cdrom->Open("/mnt/any", 0));
    }
    void TearDown() override {
        // Destroying the interface closes its handle through CDROM_Host, so this must come before
        // both the handle count and the return to the SDL calls.
        cdrom.reset();
        EXPECT_EQ(sim.handles, 0);
        CDROM_Host = CDROM_SdlHost;
    }

    std::unique_ptr<CDROM_Interface_SDL> cdrom;
};

bool Same(const CDROM_Msf& a, const CDROM_Msf& b) {
    return a.minute == b.minute && a.second == b.second && a.frame == b.frame;
}

}  // namespace

TEST_F(HostDrive, TracksCountFromOneUpToTheLast) {
    int first = 0, last = 0;
    CDROM_Msf lead_out{};
    ASSERT_TRUE(cdrom->AudioTracks(&first, &last, &lead_out));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 3);
    // Frame 36150 is 8 * 4500 + 2 * 75, so the lead-out is reported with the 150 lead-in frames
    // included.
    EXPECT_TRUE(Same(lead_out, {8, 2, 0}));
    // Track 4 is the lead-out: it has an entry in the drive's table but is refused like any other
    // number outside 1 to 3. Control is 40h for the data track and 0 for audio.
    struct {
        int track;
        bool ok;
        CDROM_Msf start;
        uint8_t control;
    } cases[] = {{0, false, {}, 0},           {1, true, {0, 2, 0}, 0x40}, {2, true, {2, 2, 0}, 0x00},
                 {3, true, {5, 2, 0}, 0x00},  {4, false, {}, 0},          {100, false, {}, 0},
                 {255, false, {}, 0},         {-1, false, {}, 0}};
    for (const auto& c : cases) {
        CDROM_Msf start{9, 9, 9};
        uint8_t control = 9;
        EXPECT_EQ(cdrom->AudioTrackInfo(c.track, &start, &control), c.ok) << c.track;
        if (c.ok) {
            EXPECT_TRUE(Same(start, c.start)) << c.track;
            EXPECT_EQ(control, c.control) << c.track;
        }
    }
    // A track played from the start the table reports starts at its first
    // frame: HSG sector = Red Book frames - 150.
    CDROM_Msf start{};
    uint8_t control;
    ASSERT_TRUE(cdrom->AudioTrackInfo(2, &start, &control));
    // Track 2 starts at 02:02:00, frame 9150, so sector 9000 is requested and the interface adds
    // the 150 back before the drive sees it.
    ASSERT_TRUE(cdrom->PlaySectors(CDROM_MsfToFrames(start) - CDROM_LEAD_IN, 75));
    EXPECT_EQ(sim.drives[0].last_start, 9150);
    uint8_t track = 0, index = 0;
    CDROM_Msf relative{}, absolute{};
    // The simulated position stands still while playing, so the Q channel reads exactly frame 0 of
    // track 2.
    ASSERT_TRUE(cdrom->AudioSubchannel(&control, &track, &index, &relative, &absolute));
    EXPECT_EQ(track, 2);
    EXPECT_EQ(index, 1);
    EXPECT_TRUE(Same(relative, {0, 0, 0}));
    EXPECT_TRUE(Same(absolute, start));
}

TEST_F(HostDrive, ATrayChangeIsReportedOnce) {
    bool present, changed, open;
    ASSERT_TRUE(cdrom->TrayStatus(&present, &changed, &open));
    EXPECT_TRUE(present);
    EXPECT_TRUE(changed);  // the first look at a disc
    EXPECT_FALSE(open);
    ASSERT_TRUE(cdrom->TrayStatus(&present, &changed, &open));
    EXPECT_FALSE(changed);
    // Moving the lead-out alone is enough to count as another disc; the number of tracks and their
    // starts stay the same.
    sim.drives[0].tracks.back().offset = 40000;
    ASSERT_TRUE(cdrom->TrayStatus(&present, &changed, &open));
    EXPECT_TRUE(changed);
    ASSERT_TRUE(cdrom->TrayStatus(&present, &changed, &open));
    EXPECT_FALSE(changed);
}

TEST_F(HostDrive, ClosingTheTrayDoesNotEject) {
    EXPECT_TRUE(cdrom->LoadUnload(false));
    EXPECT_EQ(sim.drives[0].ejects, 0);
    EXPECT_TRUE(cdrom->LoadUnload(true));
    EXPECT_EQ(sim.drives[0].ejects, 1);
    bool present, changed, open;
    ASSERT_TRUE(cdrom->TrayStatus(&present, &changed, &open));
    EXPECT_FALSE(present);
    EXPECT_TRUE(open);
    int first, last;
    CDROM_Msf lead_out;
    // The drive still answers with its tray open, but without a disc there is no track table to
    // report.
    EXPECT_FALSE(cdrom->AudioTracks(&first, &last, &lead_out));
}

TEST_F(HostDrive, AFailedReopenLeavesNoDeviceAndEveryOperationFails) {
    sim.fail_open = true;
    // Play closes the old handle before it opens a new one, so a failed open leaves a null device
    // and a handle count of zero.
    EXPECT_FALSE(cdrom->PlaySectors(0, 75));
    EXPECT_EQ(cdrom->cd, nullptr);
    EXPECT_EQ(sim.handles, 0);
    int first, last;
    bool a, b, c;
    CDROM_Msf m, n;
    uint8_t control, track, index, upc[7];
    EXPECT_FALSE(cdrom->AudioTracks(&first, &last, &m));
    EXPECT_FALSE(cdrom->AudioTrackInfo(1, &m, &control));
    EXPECT_FALSE(cdrom->AudioSubchannel(&control, &track, &index, &m, &n));
    EXPECT_FALSE(cdrom->AudioStatus(&a, &b));
    EXPECT_FALSE(cdrom->TrayStatus(&a, &b, &c));
    EXPECT_FALSE(cdrom->PauseResume(true));
    EXPECT_FALSE(cdrom->StopAudio());
    EXPECT_FALSE(cdrom->LoadUnload(true));
    EXPECT_FALSE(cdrom->ReadSectors(0, false, 16, 1));
    // The UPC request is the exception: it succeeds even with no device.
    EXPECT_TRUE(cdrom->ReadUpc(&control, upc));
    EXPECT_EQ(sim.drives[0].ejects, 0);
    // Once the drive opens again, play works again.
    sim.fail_open = false;
    // No new Open call is needed, because play reopens the drive itself. Sector 0 becomes frame
    // 150.
    EXPECT_TRUE(cdrom->PlaySectors(0, 75));
    EXPECT_EQ(sim.drives[0].last_start, 150);
}

// With -1 the path decides and must equal a drive name exactly, case included. Any other number
// decides by itself: 0 and 1 exist here, while 2 and -5 fall back to a directory.
TEST(CdromProbe, PathsAndForcedNumbers) {
    SimInstall({{"/dev/simcd0", ThreeTrackDisc()}, {"/CDROM/", ThreeTrackDisc()}});
    EXPECT_EQ(CDROM_ProbeMountType("/dev/simcd0", -1), CDROM_MOUNT_HOST_DRIVE);
    EXPECT_EQ(CDROM_ProbeMountType("/cdrom/", -1), CDROM_MOUNT_DIRECTORY);
    EXPECT_EQ(CDROM_ProbeMountType("/games/", 1), CDROM_MOUNT_HOST_DRIVE);
    EXPECT_EQ(CDROM_ProbeMountType("/games/", 2), CDROM_MOUNT_DIRECTORY);
    EXPECT_EQ(CDROM_ProbeMountType("/games/", -5), CDROM_MOUNT_DIRECTORY);
    CDROM_Interface_SDL by_name;
    EXPECT_TRUE(by_name.Open("/cdrom/", -1));  // upper-cased, it names drive 1
    EXPECT_EQ(by_name.drive, 1);
    CDROM_Interface_SDL lower;
    // Open upper-cases the path before comparing, so a drive whose own name has lower-case letters
    // cannot be found by name.
    EXPECT_FALSE(lower.Open("/dev/simcd0", -1));
    EXPECT_EQ(lower.cd, nullptr);
    EXPECT_STREQ(CDROM_HostDriveName(7), "");
    CDROM_Host = CDROM_SdlHost;
}

TEST(CdromFake, AFixedOneTrackDataDisc) {
    CDROM_Interface_Fake fake;
    int first, last;
    CDROM_Msf lead_out;
    ASSERT_TRUE(fake.AudioTracks(&first, &last, &lead_out));
    // 270000 frames are 60 minutes of 60 seconds of 75 frames.
    EXPECT_EQ(CDROM_MsfToFrames(lead_out), 270000u);
    CDROM_Msf start;
    uint8_t control;
    EXPECT_FALSE(fake.AudioTrackInfo(0, &start, &control));
    EXPECT_FALSE(fake.AudioTrackInfo(2, &start, &control));
    ASSERT_TRUE(fake.AudioTrackInfo(1, &start, &control));
    EXPECT_TRUE(Same(start, {0, 2, 0}));
    EXPECT_EQ(control, 0x60);
    EXPECT_TRUE(Same(CDROM_FramesToMsf(270000), {60, 0, 0}));
    // 4576 frames split into 4500 for the minute, 75 for the second and 1 left over; the
    // conversion itself adds no lead-in.
    EXPECT_TRUE(Same(CDROM_FramesToMsf(4500 + 75 + 1), {1, 1, 1}));
}
