// Screenshots: file numbering, the capture of one frame per request, and
// failures that must leave no file behind and let the program go on.
#include <filesystem>
#include <fstream>

#include "keyboard.h"
#include "vga_test_util.h"

using namespace vgatest;

namespace {

// Checks snapshots at three levels: choosing the file number, writing an image handed over
// directly, and capturing a frame on request. The direct tests fill RENDER_State.shot through
// PrepareShot and pass the pixels to RENDER_WriteSnapshot. The others go through
// RENDER_RequestSnapshot or a hotkey, which switches the stage's operation until the capture is
// done or dropped. Tests that write files use a temporary directory and remove it at the end.
void Touch(const std::string& path) { std::ofstream(path) << "x"; }

// A small 8-bit image in the shot fields, as a capture leaves them.
std::vector<uint8_t> PrepareShot(const std::string& dir, uint32_t width, uint32_t height) {
    std::snprintf(RENDER_State.shot.dir, sizeof(RENDER_State.shot.dir), "%s", dir.c_str());
    RENDER_State.shot.bpp = 8;
    RENDER_State.shot.width = width;
    RENDER_State.shot.height = height;
    // One byte per pixel and no padding between rows, so the returned vector can be compared
    // directly with the decoded image.
    RENDER_State.shot.pitch = width;
    std::vector<uint8_t> image(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < image.size(); i++) image[i] = static_cast<uint8_t>(i * 13);
    return image;
}

}  // namespace

TEST(Screenshot, NextNumber) {
    // The next number is the highest one found plus one, and 0 for an empty directory. The prefix
    // must be lower case and at the very start, so SNAP0099 and xsnap0050 do not count. What
    // follows the digits is not checked: snap0003.png.bak counts as 3. A name without digits
    // counts as 0, which makes the next number 1.
    struct Case {
        std::vector<const char*> files;
        int32_t next;
    } cases[] = {
        {{}, 0},
        {{"snap0007.png", "snap12.png", "SNAP0099.png", "snapshot.txt"}, 13},
        {{"snap.png", "snapx.png"}, 1},
        {{"snap0003.png.bak", "xsnap0050.png"}, 4},
    };
    for (const Case& c : cases) {
        const std::string dir = MakeTempDir();
        for (const char* f : c.files) Touch(dir + "/" + f);
        EXPECT_EQ(RENDER_NextSnapshotNumber(dir.c_str()), c.next) << c.files.size();
        std::filesystem::remove_all(dir);
    }
    // A directory that can't be read gives -1, which keeps it apart from an empty one.
    EXPECT_EQ(RENDER_NextSnapshotNumber("/nonexistent/tarvik/snaps"), -1);
}

TEST(Screenshot, WritesThePaletteImage) {
    Boot();
    const std::string dir = MakeTempDir();
    Touch(dir + "/snap0041.png");
    const std::vector<uint8_t> image = PrepareShot(dir, 7, 5);
    for (int i = 0; i < 256; i++) RENDER_State.palette[i] = {static_cast<uint8_t>(i), 1, static_cast<uint8_t>(255 - i), 0};
    testing::internal::CaptureStdout();
    EXPECT_TRUE(RENDER_WriteSnapshot(image.data()));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Took snapshot in file " + dir + "/snap0042.png"),
              std::string::npos);
    PngImage png;
    ASSERT_TRUE(ReadPng(dir + "/snap0042.png", png));
    EXPECT_EQ(png.width, 7u);
    EXPECT_EQ(png.height, 5u);
    EXPECT_EQ(png.pixels, image);
    // The full palette is written, although the 35 pixels use far fewer entries.
    ASSERT_EQ(png.palette.size(), 256u);
    EXPECT_EQ(png.palette[200].red, 200);
    EXPECT_EQ(png.palette[200].green, 1);
    EXPECT_EQ(png.palette[200].blue, 55);
    std::filesystem::remove_all(dir);
}

TEST(Screenshot, FailuresLeaveNoFileAndGoOn) {
    Boot();
    // No such directory.
    std::vector<uint8_t> image = PrepareShot("/nonexistent/tarvik/snaps", 4, 4);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(RENDER_WriteSnapshot(image.data()));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Can't open snapshot directory /nonexistent/tarvik/snaps"),
              std::string::npos);

    // An error reported by libpng (an image wider than it accepts) while
    // the file is being written: the partial file is removed.
    const std::string dir = MakeTempDir();
    image = PrepareShot(dir, 4, 1);
    // Only the field is raised; the buffer still holds 4 bytes. The test depends on libpng
    // refusing the width before any row is read.
    RENDER_State.shot.width = 0x7FFFFFF0;
    testing::internal::CaptureStdout();
    // libpng prints its own messages to stderr. They are captured to keep the test output clear,
    // and the capture has to be ended again below.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(RENDER_WriteSnapshot(image.data()));
    testing::internal::GetCapturedStderr();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("snap0000.png"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(dir));

    // A directory that can be listed but not written to.
    image = PrepareShot("/proc/self", 4, 4);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(RENDER_WriteSnapshot(image.data()));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Can't open file /proc/self/snap0000.png for snapshot"),
              std::string::npos);

    // And the next snapshot works.
    image = PrepareShot(dir, 4, 4);
    // The number 0 is free again because the failed attempt removed its file. PrepareShot has also
    // put back a sensible width.
    EXPECT_TRUE(RENDER_WriteSnapshot(image.data()));
    EXPECT_TRUE(std::filesystem::exists(dir + "/snap0000.png"));
    std::filesystem::remove_all(dir);
}

TEST(Screenshot, OneFramePerRequestAndTheDisplayGoesOn) {
    const std::string dir = MakeTempDir();
    BootOptions o;
    o.snapdir = dir;
    o.frameskip = 3;
    Boot(o);
    SetMode(kMode13);
    RunMs(100);
    // The first request saves the current operation and replaces it. If the second saved again, it
    // would store the shot operation itself, and the stage could not return to normal2x after the
    // capture.
    RENDER_RequestSnapshot();
    RENDER_RequestSnapshot();  // a second request before the capture changes nothing
    EXPECT_EQ(RENDER_State.operation, static_cast<uint32_t>(RENDER_OP_SHOT));
    EXPECT_EQ(RENDER_State.savedOperation, static_cast<uint32_t>(RENDER_OP_NORMAL2X));
    RunMs(200);
    EXPECT_TRUE(std::filesystem::exists(dir + "/snap0000.png"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/snap0001.png"));
    EXPECT_EQ(RENDER_State.operation, static_cast<uint32_t>(RENDER_OP_NORMAL2X));
    EXPECT_EQ(RENDER_State.shot.buffer, nullptr);
    // Between frames the line handler is the empty one, so a line arriving then draws nothing.
    EXPECT_EQ(RENDER_CurrentLineHandler, RENDER_EmptyLineHandler);
    // Frames reach the host surface again.
    RENDER_State.skipCount = RENDER_State.frameskip;
    ASSERT_TRUE(RENDER_BeginFrame());
    EXPECT_EQ(RENDER_CurrentLineHandler, RENDER_State.lineHandler);
    RENDER_FinishFrame();
    std::filesystem::remove_all(dir);
}

TEST(Screenshot, HotkeysReachTheRenderStage) {
    Boot();
    RENDER_ConfigureOutput(320, 200, 8, 2, 2, 1.0);
    testing::internal::CaptureStdout();
    // Two presses of F8 raise the frame skip to 2 and F7 lowers it to 1, so the log must mention 2
    // while the state and the window title end at 1.
    KEYBOARD_HostKeyEvent(KBD_f8, 0, KBD_MOD_CTRL, true);
    KEYBOARD_HostKeyEvent(KBD_f8, 0, KBD_MOD_CTRL, true);
    KEYBOARD_HostKeyEvent(KBD_f7, 0, KBD_MOD_CTRL, true);
    EXPECT_EQ(RENDER_State.frameskip, 1u);
    EXPECT_EQ(HOST_State.title_frameskip, 1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Frame Skip at 2"), std::string::npos);
    KEYBOARD_HostKeyEvent(KBD_f5, 0, KBD_MOD_CTRL, true);
    EXPECT_EQ(RENDER_State.operation, static_cast<uint32_t>(RENDER_OP_SHOT));
    // A resize before the capture drops the request.
    RENDER_ConfigureOutput(640, 400, 8, 1, 1, 1.0);
    // No time has run since the request, so no frame was captured: the new geometry alone has put
    // the saved operation back.
    EXPECT_EQ(RENDER_State.operation, static_cast<uint32_t>(RENDER_OP_NORMAL2X));
}
