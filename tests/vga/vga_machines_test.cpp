// The register side of the Hercules, CGA and Tandy adapters: the geometry
// and frame rate each BIOS mode and the Hercules graphics registers give,
// the status bits along a frame, the 6845's register widths, and hostile
// register values that must neither flood the event queue nor reach past
// the adapters' memory.
#include <filesystem>

#include "support.h"
#include "vga_guest_util.h"

using namespace vgatest;

namespace {

void BootMachine(MachineType machine) { BootGuestMachine(machine, "/nonexistent", 1000); }

// The Hercules 720x348 graphics set-up as programs write it.
void HerculesGraphics() {
    Out(0x3BF, 0x03);
    Out(0x3B8, 0x02);
    const uint8_t regs[12] = {0x35, 0x2D, 0x2E, 0x07, 0x5B, 0x02, 0x57, 0x57, 0x02, 0x03, 0x00, 0x00};
    for (uint8_t i = 0; i < 12; i++) OutIndexed(0x3B4, i, regs[i]);
    Out(0x3B8, 0x0A);
}

}  // namespace

TEST(VgaMachines, GeometryAndFrameRateOfEveryMode) {
    struct Case {
        MachineType machine;
        int mode;  // -1: Hercules graphics through the ports
        VGA_Mode draw;
        uint32_t width, height, dblw, dblh, fps;
    } cases[] = {
        {MACHINE_HERCULES, 7, VGAMODE_HERC_TEXT, 640, 350, 1, 1, 49},
        {MACHINE_HERCULES, -1, VGAMODE_HERC_GFX, 720, 348, 1, 1, 44},
        {MACHINE_CGA, 0, VGAMODE_CGA_TEXT, 320, 200, 2, 2, 59},
        {MACHINE_CGA, 3, VGAMODE_CGA_TEXT, 640, 200, 1, 2, 59},
        {MACHINE_CGA, 4, VGAMODE_CGA4, 320, 200, 2, 2, 59},
        {MACHINE_CGA, 6, VGAMODE_CGA2, 640, 200, 1, 2, 59},
        {MACHINE_TANDY, 1, VGAMODE_CGA_TEXT, 320, 200, 2, 2, 59},
        {MACHINE_TANDY, 5, VGAMODE_CGA4, 320, 200, 2, 2, 59},
        {MACHINE_TANDY, 6, VGAMODE_TANDY2, 640, 200, 1, 2, 59},
        {MACHINE_TANDY, 8, VGAMODE_TANDY16, 160, 200, 2, 2, 59},
        {MACHINE_TANDY, 9, VGAMODE_TANDY16, 320, 200, 2, 2, 59},
        {MACHINE_TANDY, 0x0A, VGAMODE_TANDY4, 640, 200, 1, 2, 59},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "machine " << c.machine << " mode " << c.mode);
        BootMachine(c.machine);
        if (c.mode < 0)
            HerculesGraphics();
        else
            ASSERT_TRUE(INT10_EnterMode(static_cast<uint16_t>(c.mode)));
        RunMs(60);
        const VGA_DrawState& d = VGA_State.draw;
        EXPECT_EQ(VGA_State.mode, c.draw);
        EXPECT_EQ(d.width, c.width);
        EXPECT_EQ(d.height, c.height);
        EXPECT_EQ(RENDER_State.src.dblw, c.dblw);
        EXPECT_EQ(RENDER_State.src.dblh, c.dblh);
        EXPECT_EQ(d.framePeriod, 1000000u / c.fps);
        // The retrace starts after the shown lines and inside the frame
        // (the 6845's totals count one more than their registers).
        const VGA_Crtc6845& r = VGA_State.crtc6845;
        const uint32_t lines = (r.verticalTotal + 1u) * d.charHeight + r.verticalTotalAdjust;
        EXPECT_LT(d.retraceOffset, d.framePeriod);
        EXPECT_GE(d.retraceOffset, static_cast<uint64_t>(d.framePeriod) * d.height / lines);
    }
}

TEST(VgaMachines, StatusBitsAlongTheFrame) {
    // CGA 80x25: 114 characters (80 shown) a line, 262 lines (200 shown).
    BootMachine(MACHINE_CGA);
    RunMs(60);
    ASSERT_EQ(VGA_State.mode, VGAMODE_CGA_TEXT);
    const double line = static_cast<double>(VGA_State.draw.framePeriod) / 262;
    struct Case {
        double at;  // lines since the frame began
        uint8_t status;
    } cases[] = {{0.05, 0x00}, {0.6, 0x00}, {0.75, 0x01}, {0.99, 0x01}, {1.1, 0x00},
                 {199.5, 0x00}, {200.2, 0x01}, {223.0, 0x01}};
    PIC_CancelEvents(VGADRAW_FrameEvent);
    PIC_CancelEvents(VGADRAW_LatchStartEvent);
    VGA_State.inRetrace = false;
    for (const Case& c : cases) {
        VGA_FrameStartUs = PIT_EmulatedMicros() - static_cast<uint64_t>(c.at * line);
        EXPECT_EQ(In(0x3DA), c.status) << c.at;
    }
    VGADRAW_LatchStartEvent(0);
    EXPECT_EQ(In(0x3DA), 0x09);
    VGADRAW_FrameEvent(0);
    EXPECT_EQ(In(0x3DA) & 0x08, 0);

    // Hercules: bit 7 in the retrace.
    BootMachine(MACHINE_HERCULES);
    RunMs(60);
    VGADRAW_LatchStartEvent(0);
    EXPECT_EQ(In(0x3BA), 0x81);
    VGADRAW_FrameEvent(0);
    EXPECT_EQ(In(0x3BA) & 0x80, 0);
}

TEST(VgaMachines, RegisterWidthsOf6845) {
    BootMachine(MACHINE_CGA);
    RunMs(60);
    // Max scan line keeps 5 bits: characters of at most 32 lines, which the
    // text drawer holds.
    OutIndexed(0x3D4, 0x09, 0xFF);
    OutIndexed(0x3D4, 0x04, 0xFF);  // 7 bits: 128 rows
    OutIndexed(0x3D4, 0x06, 0x01);
    RunMs(60);
    EXPECT_EQ(VGA_State.draw.charHeight, 32);
    EXPECT_EQ(VGA_State.draw.linesPerRow, 32u);
    EXPECT_EQ(VGA_State.draw.height, 32u);
    EXPECT_EQ(VGA_State.crtc6845.verticalTotal, 0x7F);
    // The start address keeps 14 bits, the cursor too.
    OutIndexed(0x3D4, 0x0C, 0xFF);
    OutIndexed(0x3D4, 0x0D, 0xFF);
    EXPECT_EQ(VGA_State.displayStart, 0x3FFFu);
    OutIndexed(0x3D4, 0x0E, 0xC1);
    EXPECT_EQ(InIndexed(0x3D4, 0x0E), 0x01);
    // Cursor start bits 5-6 = 01b hide the cursor, the others show it.
    OutIndexed(0x3D4, 0x0A, 0x26);
    EXPECT_FALSE(VGA_State.cursorEnabled);
    OutIndexed(0x3D4, 0x0A, 0x66);
    EXPECT_TRUE(VGA_State.cursorEnabled);
    EXPECT_EQ(VGA_State.cursorStart, 6);
}

TEST(VgaMachines, HerculesConfigurationSwitchGuardsGraphicsAndPage) {
    BootMachine(MACHINE_HERCULES);
    RunMs(60);
    // The BIOS leaves the switch at 0: no graphics, no second page.
    Out(0x3B8, 0x8A);
    EXPECT_EQ(VGA_State.herculesControl, 0x08);
    EXPECT_EQ(VGA_State.mode, VGAMODE_HERC_TEXT);
    MEM_StoreByte(0xB8000, 0x5A);
    EXPECT_EQ(VGA_State.memory[VGA_HERCULES_PAGE], 0x00);
    Out(0x3BF, 0x03);
    MEM_StoreByte(0xB8000, 0x5A);
    EXPECT_EQ(VGA_State.memory[VGA_HERCULES_PAGE], 0x5A);
    MEM_StoreByte(0xB0000, 0xA5);
    EXPECT_EQ(VGA_State.memory[0], 0xA5);
    Out(0x3B8, 0x8A);
    EXPECT_EQ(VGA_State.mode, VGAMODE_HERC_GFX);
    VGADRAW_FrameEvent(0);
    EXPECT_EQ(VGA_State.draw.memoryBase, VGA_HERCULES_PAGE);
}

TEST(VgaMachines, CgaWindowShowsItsSixteenKilobytesTwice) {
    BootMachine(MACHINE_CGA);
    MEM_StoreByte(0xB8000 + 0x10, 0x77);
    EXPECT_EQ(MEM_LoadByte(0xBC000 + 0x10), 0x77);
    EXPECT_EQ(VGA_State.memory[0x10], 0x77);
}

TEST(VgaMachines, HostileRegisterValues) {
    // Every value of every adapter register, the 6845 in between, with the
    // frames drawn: the event queue stays small and no drawer reads past
    // the adapter's memory (the sanitizer build checks the reads).
    const struct {
        MachineType machine;
        std::vector<uint32_t> ports;
    } machines[] = {
        {MACHINE_HERCULES, {0x3B8, 0x3BF, 0x3B9, 0x3BB}},
        {MACHINE_CGA, {0x3D8, 0x3D9, 0x3DB, 0x3DC}},
        {MACHINE_TANDY, {0x3D8, 0x3D9, 0x3DF}},
    };
    for (const auto& m : machines) {
        SCOPED_TRACE(m.machine);
        BootMachine(m.machine);
        const uint32_t crtc = m.machine == MACHINE_HERCULES ? 0x3B4 : 0x3D4;
        uint32_t seed = 12345;
        auto random = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
        for (uint32_t round = 0; round < 24; round++) {
            for (uint32_t i = 0; i < 40; i++) OutIndexed(crtc, static_cast<uint8_t>(random() & 0x1F), static_cast<uint8_t>(random()));
            for (uint32_t port : m.ports) Out(port, static_cast<uint8_t>(random()));
            if (m.machine == MACHINE_TANDY)
                for (uint32_t i = 0; i < 8; i++) {
                    Out(0x3DA, static_cast<uint8_t>(random()));
                    Out(0x3DE, static_cast<uint8_t>(random()));
                }
            RunMs(60);
            EXPECT_LT(PIC_PendingEvents(), 8u) << round;
            if (VGA_State.draw.framePeriod) {
                EXPECT_LT(VGA_State.draw.retraceOffset, VGA_State.draw.framePeriod);
            }
        }
        // And the drawers with any address and line in row.
        RENDER_LineBuffer = RENDER_State.lineCache[0];
        VGA_State.draw.blocks = 0xFFFFFFFFu;
        VGADRAW_FrameEvent(0);
        uint32_t sum = 0;
        for (VGA_LineDrawer drawer : {VGADRAW_Line1bpp, VGADRAW_Line2bpp, VGADRAW_LineTandy4, VGADRAW_LineTandy16,
                                      VGADRAW_TextLine})
            for (uint32_t address : {0u, 0x1FFFu, 0x3FFFu, 0xFFFFu, 0xFFFFFFFFu})
                for (uint32_t line : {0u, 3u, 31u, 255u, 0xFFFFFFFFu}) {
                    const uint8_t* p = drawer(address, 0, line);
                    for (uint32_t i = 0; i < VGA_MAX_LINE_WIDTH; i++) sum += p[i];
                }
        EXPECT_GE(sum, 0u);
    }
}

TEST(VgaMachines, TandyBiosPixelsTextAndScroll) {
    // The BIOS's pixel services in the Tandy's own layouts, seen on the
    // screen; text and a scroll in the 640x200 4-colour mode.
    const std::string dir = MakeTempDir();
    BootGuestMachine(MACHINE_TANDY, dir, 1000);
    const struct {
        uint16_t mode;
        uint32_t width, colours;
    } cases[] = {{0x08, 160, 16}, {0x09, 320, 16}, {0x0A, 640, 4}};
    auto colour = [](uint32_t x, uint32_t y, uint32_t colours) {
        return static_cast<uint8_t>((x / 3 + y * 5 + (x * y) / 7) % colours);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_TRUE(INT10_EnterMode(c.mode));
        for (uint16_t y = 0; y < 200; y++)
            for (uint16_t x = 0; x < c.width; x++) INT10_PutPixel(x, y, 0, colour(x, y, c.colours));
        INT10_PutPixel(1, 1, 0, 0x80 | 3);  // XOR
        uint8_t got = 0xFF;
        INT10_GetPixel(1, 1, 0, &got);
        EXPECT_EQ(got, colour(1, 1, c.colours) ^ 3);
        INT10_PutPixel(1, 1, 0, 0x80 | 3);
        INT10_GetPixel(static_cast<uint16_t>(c.width - 1), 199, 0, &got);
        EXPECT_EQ(got, colour(c.width - 1, 199, c.colours));
        ExpectPixels(ShotOfNextFrame(dir, 0x10), c.width, 200, [&](uint32_t x, uint32_t y) { return colour(x, y, c.colours); });
    }
    // 80 columns of text in mode 0Ah; a scroll up by one row moves it up.
    EXPECT_EQ(MEM_LoadWord(0x44A), 80);
    INT10_ScrollArea(0, 0, 24, 79, 0, 0, 0);
    INT10_WriteCharAt(79, 1, 0, 0xDB, 2, true);
    INT10_ScrollArea(0, 0, 24, 79, -1, 1, 0);
    ExpectPixels(ShotOfNextFrame(dir, 0x10), 640, 200, [](uint32_t x, uint32_t y) -> uint8_t {
        if (y >= 192) return 1;                          // the new row, in colour 1
        return (y < 8 && x >= 632) ? 2 : 0;              // the full block, one row up
    });
    std::filesystem::remove_all(dir);
}

TEST(VgaMachines, AlternatingRefusedGeometryIsLoggedOnce) {
    // 127 rows of 32 lines cannot be drawn; 25 rows can. A program switching
    // between the two again and again gets one log line for the refusal,
    // and its count at the end of the run.
    BootMachine(MACHINE_CGA);
    RunMs(60);
    testing::internal::CaptureStdout();
    OutIndexed(0x3D4, 0x09, 0x1F);
    for (uint32_t i = 0; i < 40; i++) {
        OutIndexed(0x3D4, 0x06, 0x7F);
        RunMs(60);
        EXPECT_FALSE(RENDER_BeginFrame()) << i;
        OutIndexed(0x3D4, 0x06, 0x19);
        RunMs(60);
        EXPECT_EQ(RENDER_State.src.height, 800u) << i;
    }
    LOG_ReportRepeats();
    const std::string log = testing::internal::GetCapturedStdout();
    const size_t first = log.find("RENDER:Refused output of 640x4064\n");
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find("RENDER:Refused output of 640x4064\n", first + 1), std::string::npos) << log;
    EXPECT_NE(log.find("RENDER:Refused output of 640x4064 (40 times in all)\n"), std::string::npos) << log;
}
