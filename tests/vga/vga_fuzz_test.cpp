// Random register and video memory traffic, as a hostile or broken guest
// might produce: with a fixed seed the run is the same every time, and in the
// sanitizer build any read or write outside the adapter's buffers is reported.
#include <bit>
#include <random>

#include "memory.h"
#include "vga_test_util.h"

using namespace vgatest;

namespace {

TEST(VgaFuzz, RandomPortAndMemoryTrafficStaysInsideTheAdapter) {
    static const uint16_t kPorts[] = {0x3C0, 0x3C2, 0x3C4, 0x3C5, 0x3C6, 0x3C7, 0x3C8, 0x3C9,
                                      0x3CE, 0x3CF, 0x3D4, 0x3D5, 0x3B4, 0x3B5, 0x3DA};
    uint32_t drawn = 0, modes = 0;
    for (uint32_t seed = 1; seed <= 8; seed++) {
        Boot();
        SetMode(seed % 2 ? kMode13 : kMode12);
        std::mt19937 rng(seed);
        Out(0x3C4, 0x08);
        Out(0x3C5, 0x06);  // unlock the S3 extensions
        Out(0x3D4, 0x38);
        Out(0x3D5, 0x48);
        Out(0x3D4, 0x39);
        Out(0x3D5, 0xA5);
        for (uint32_t round = 0; round < 60; round++) {
            for (uint32_t i = 0; i < 200; i++) {
                const uint16_t port = kPorts[rng() % (sizeof kPorts / sizeof kPorts[0])];
                if (port == 0x3DA) {
                    In(port);
                } else if (rng() % 8 == 0) {
                    In(port);
                } else {
                    // Indexes are mostly small so that the registers that
                    // exist are hit often.
                    const bool index_port = (port & 1) == 0 && port != 0x3C0 && port != 0x3C2 && port != 0x3C6;
                    Out(port, static_cast<uint8_t>(index_port && rng() % 4 ? rng() % 0x70 : rng()));
                }
            }
            for (uint32_t i = 0; i < 64; i++) {
                const uint32_t address = 0xA0000 + rng() % 0x20000;
                if (rng() % 2) {
                    MEM_StoreByte(address, static_cast<uint8_t>(rng()));
                    MEM_StoreWord(address & ~1u, static_cast<uint16_t>(rng()));
                    MEM_StoreDword(address & ~3u, rng());
                } else {
                    MEM_LoadByte(address);
                    MEM_LoadDword(address & ~3u);
                }
            }
            RunMs(30);  // recalculations and frames with whatever is programmed
            if (VGA_State.draw.width) drawn++;
            modes |= 1u << VGA_State.mode;
        }
        // The adapter still answers: the DAC index cycles as always.
        Out(0x3C8, 0x10);
        Out(0x3C9, 0x01);
        Out(0x3C9, 0x02);
        Out(0x3C9, 0x03);
        Out(0x3C7, 0x10);
        EXPECT_EQ(In(0x3C9), 0x01) << "seed " << seed;
        EXPECT_EQ(In(0x3C9), 0x02) << "seed " << seed;
        EXPECT_EQ(In(0x3C9), 0x03) << "seed " << seed;
    }
    // The traffic reached real drawing in several layouts, not only refused timing.
    EXPECT_GT(drawn, 100u);
    EXPECT_GE(std::popcount(modes), 3);
}

}  // namespace
