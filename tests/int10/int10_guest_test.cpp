// Guest programs calling INT 10h: every table mode set with its BIOS data and
// register read-backs, the text services, hostile arguments, and the screen
// the text program leaves behind.
#include "../cpu/harness.h"
#include "int10_test_util.h"

namespace {

// Boots the harness machine with the adapter, the render stage (for
// screenshots) and the video BIOS, then runs build/guest/<stem>.com.
void RunProgram(const char* stem, const std::string& snapdir) {
    HARNESS_Setup(4);
    MACHINE_Type = MACHINE_VGA;
    SDL_Init(SDL_INIT_VIDEO);
    HOST_Init(int10test::MakeSdlSection());
    RENDER_Init(int10test::MakeRenderSection(snapdir.c_str()));
    VGA_Init(nullptr);
    INT10_Init(nullptr);
    ASSERT_TRUE(HARNESS_LoadCom(stem));
    ASSERT_TRUE(HARNESS_RunUntilHalt());
    EXPECT_EQ(CPU_State.regs[REG_EDX], 0x600Du) << "the program did not reach its end";
    EXPECT_EQ(CPU_State.regs[REG_EAX], 0u) << "first failed check";
    EXPECT_GT(CPU_State.regs[REG_EBX], 10u) << "checks made";
}

TEST(Int10Guest, EveryTableModeSet) {
    const std::string dir = int10test::MakeSnapDir();
    RunProgram("vbios_modes", dir);
    rmdir(dir.c_str());
}

TEST(Int10Guest, TextServicesAndHostileArguments) {
    const std::string dir = int10test::MakeSnapDir();
    RunProgram("vbios_text", dir);
    // The program ends in mode 3 with "Tarvik" in colour 1Eh on row 0.
    const int10test::PngImage image = int10test::Shot(dir);
    ASSERT_EQ(image.width, 640u);
    ASSERT_EQ(image.height, 400u);
    const char text[] = "Tarvik";
    for (uint32_t i = 0; text[i]; i++)
        for (uint32_t y = 0; y < 16; y++)
            for (uint32_t x = 0; x < 8; x++) {
                const uint8_t bits = INT10_Font16[static_cast<uint8_t>(text[i]) * 16 + y];
                ASSERT_EQ(image.At(i * 8 + x, y), (bits & (0x80 >> x)) ? 0x0E : 0x01)
                    << "character " << i << " line " << y << " pixel " << x;
            }
    rmdir(dir.c_str());
}

}  // namespace
