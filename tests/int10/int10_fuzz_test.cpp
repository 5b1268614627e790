// Random INT 10h calls with random registers and a scrambled BIOS data area,
// as a hostile or broken program might make them: with a fixed seed the run
// is the same every time; in the sanitizer build any access outside the
// host's buffers is reported, and the mode tables must still work afterwards.
#include <random>

#include "int10_test_util.h"

namespace {

TEST(Int10Fuzz, RandomCallsAndBiosDataAreaLeaveTheServicesWorking) {
    // Services worth calling, by AH (mode sets are rarer).
    static const uint8_t kServices[] = {0x01, 0x02, 0x03, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D,
                                        0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x1A, 0x1B, 0x1C, 0x4F};
    static const uint16_t kModes[] = {0x00, 0x01, 0x03, 0x04, 0x05, 0x06, 0x07, 0x0D, 0x0E, 0x0F, 0x10, 0x11,
                                      0x12, 0x13, 0x100, 0x101, 0x103, 0x150, 0x151, 0x152, 0x153};
    int10test::Boot();
    CPU_State = CpuState{};
    std::mt19937 rng(7);
    for (uint32_t call = 0; call < 6000; call++) {
        if (call % 300 == 0) {
            const uint16_t mode = kModes[rng() % (sizeof kModes / sizeof kModes[0])];
            if (mode > 0xFF) {
                set_ax(0x4F02);
                set_bx(mode);
            } else {
                set_ax(mode);
            }
            INT10_Handler();
        }
        if (call % 50 == 25) {
            // Scramble a byte of the video part of the BIOS data area. The
            // high byte of the character height stays: heights of 256 and
            // more only make glyph reads run past guest memory, which the
            // memory layer answers with a log line per byte.
            const uint32_t at = 0x449 + rng() % (0x4A0 - 0x449);
            if (at != 0x486) MEM_StoreByte(at, static_cast<uint8_t>(rng()));
        }
        const uint8_t ah = kServices[rng() % (sizeof kServices / sizeof kServices[0])];
        if (ah == 0x4F && rng() % 4 == 0) continue;  // VESA calls less often
        set_ax(static_cast<uint16_t>(ah << 8 | (rng() & 0xFF)));
        set_bx(static_cast<uint16_t>(rng()));
        // Repeat counts and string lengths stay moderate so the run is quick.
        set_cx(static_cast<uint16_t>(ah == 0x09 || ah == 0x0A || ah == 0x13 || ah == 0x11 ? rng() % 0x400 : rng()));
        set_dx(static_cast<uint16_t>(rng()));
        set_bp(static_cast<uint16_t>(rng()));
        set_di(static_cast<uint16_t>(rng()));
        CPU_SetSegReal(SEG_ES, static_cast<uint16_t>(0x2000 + rng() % 0x6000));
        INT10_Handler();
        if (call % 100 == 0) int10test::RunMs(20);
    }
    // A normal mode set and a character still work.
    set_ax(0x0003);
    INT10_Handler();
    EXPECT_EQ(MEM_LoadByte(0x449), 0x03);
    EXPECT_EQ(MEM_LoadWord(0x44A), 80);
    set_ax(0x0E41);
    set_bx(0x0007);
    INT10_Handler();
    EXPECT_EQ(MEM_LoadByte(0xB8000), 'A');
}

}  // namespace
