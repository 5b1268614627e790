// A guest program drives the adapter: vga_modex.com programs unchained
// 320x240 through the ports, draws plane by plane, copies a row through the
// latches and waits for the vertical retrace; the screenshot of what it drew
// is compared pixel for pixel with the pattern it must give.
#include <filesystem>

#include "vga_guest_util.h"

using namespace vgatest;

TEST(VgaGuest, ModeXProgramDrawsItsPattern) {
    HARNESS_Setup();
    CPU_CyclesPerTick = 50000;
    PIC_StartTick();
    const std::string dir = MakeTempDir();
    BootOptions o;
    o.snapdir = dir;
    BootDevices(o);
    ASSERT_TRUE(HARNESS_LoadCom("vga_modex"));
    ASSERT_TRUE(RunGuestUntilHalt(2000));
    EXPECT_EQ(VGA_State.mode, VGAMODE_VGA256);
    EXPECT_FALSE(VGA_State.chain4);
    EXPECT_EQ(VGA_State.draw.width, 320u);
    EXPECT_EQ(VGA_State.draw.height, 240u);

    RENDER_RequestSnapshot();
    RunMs(40);
    PngImage image;
    ASSERT_TRUE(ReadPng(dir + "/snap0000.png", image));
    ASSERT_EQ(image.width, 320u);
    ASSERT_EQ(image.height, 240u);
    uint32_t wrong = 0;
    for (uint32_t y = 0; y < 240; y++) {
        for (uint32_t x = 0; x < 320; x++) {
            const uint8_t want = static_cast<uint8_t>(x ^ (y == 239 ? 0 : y));
            if (image.pixels[y * 320 + x] != want && wrong++ < 5)
                ADD_FAILURE() << x << "," << y << ": " << int(image.pixels[y * 320 + x]) << " not " << int(want);
        }
    }
    EXPECT_EQ(wrong, 0u);
    for (uint32_t i = 0; i < 256; i++) {
        EXPECT_EQ(image.palette[i].red, (i >> 2) * 4) << i;
        EXPECT_EQ(image.palette[i].green, (i & 63) * 4) << i;
        EXPECT_EQ(image.palette[i].blue, ((255 - i) >> 2) * 4) << i;
    }
    std::filesystem::remove_all(dir);
}
