// Regression guard: short register sequences for the OPL2, the OPL3 and
// the Game Blaster that touch most of their features, rendered and compared
// sample for sample with small golden files (16-bit little-endian PCM in
// tests/fm/golden). TARVIK_UPDATE_GOLDEN=1 writes the files instead.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fm_fixture.h"
#include "opl.h"

namespace fm_test {
namespace {

constexpr uint32_t kGoldenRate = 22050;

// Bit 8 of reg selects the OPL3's second bank or the second Game Blaster chip, and the write
// lambdas split it off.
struct Write {
    uint16_t reg;
    uint8_t value;
};

// A run with the variable set, even to 0, returns before the comparison and so checks nothing
// against the old files.
void CompareWithGolden(const char* name, const std::vector<int16_t>& samples) {
    const std::string path = std::string(TARVIK_SOURCE_DIR) + "/tests/fm/golden/" + name;
    if (std::getenv("TARVIK_UPDATE_GOLDEN")) {
        std::vector<uint8_t> bytes(samples.size() * 2);
        // Bytes are stored low first whatever the host: -2 becomes FFFEh and then FE FF.
        for (size_t i = 0; i < samples.size(); i++) LE_WriteWord(&bytes[2 * i], static_cast<uint16_t>(samples[i]));
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr) << path;
        EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        std::fclose(f);
        return;
    }
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(HARNESS_ReadFile(path, bytes)) << path;
    // The loop below indexes bytes by the sample count, so a file of another size has to end the
    // function here, or a short one would be read past its end.
    ASSERT_EQ(bytes.size(), samples.size() * 2);
    size_t differ = 0, first = samples.size();
    for (size_t i = 0; i < samples.size(); i++) {
        if (static_cast<int16_t>(LE_ReadWord(&bytes[2 * i])) != samples[i]) {
            // Only the first mismatch still sees a count of 0, so first keeps its position while
            // differ goes on counting.
            if (!differ++) first = i;
        }
    }
    EXPECT_EQ(differ, 0u) << "first difference at sample " << first;
}

// Applies each step's writes through write(register, value), then renders
// frames frames of width samples each through render(buffer, frames).
template <class WriteFn, class RenderFn>
std::vector<int16_t> Play(const std::vector<std::vector<Write>>& steps, WriteFn write, RenderFn render,
                          uint32_t frames, uint32_t width) {
    // The chip keeps its state from step to step, so a later step builds on the notes and
    // registers of the earlier ones.
    std::vector<int16_t> out;
    for (const auto& step : steps) {
        for (const Write& w : step) write(w.reg, w.value);
        const size_t at = out.size();
        // The buffer pointer is taken after the resize, which may move the storage. With 400
        // stereo frames the three steps land at samples 0, 800 and 1600.
        out.resize(at + frames * width);
        render(out.data() + at, frames);
    }
    // Keeps a silent render from passing by matching a silent golden file. The dereference needs
    // at least one sample, so neither steps nor frames may be empty or zero.
    EXPECT_GT(*std::max_element(out.begin(), out.end()), 1000);
    return out;
}

// Two melodic channels with feedback, waveforms, tremolo and vibrato, then
// the five percussion voices, then a release.
TEST(FmGoldenTest, Opl2Sequence) {
    OPL2_Shutdown();
    ASSERT_EQ(OPL2_Init(1, 3600000, kGoldenRate), 0);
    // B0h holds key-on in bit 5 with the block and the high F-number bits below it, as in Key: 31h
    // starts block 4, F-number 198h, and 11h in the last step releases it at the same pitch.
    const std::vector<std::vector<Write>> steps = {
        {{0x01, 0x20}, {0x20, 0xE2}, {0x40, 0x1A}, {0x60, 0xF4}, {0x80, 0x56}, {0xE0, 0x01}, {0x23, 0x21},
         {0x43, 0x00}, {0x63, 0xF3}, {0x83, 0x14}, {0xE3, 0x02}, {0xC0, 0x0E}, {0xA0, 0x98}, {0xB0, 0x31},
         {0x21, 0x01}, {0x41, 0x10}, {0x61, 0xD2}, {0x81, 0x34}, {0x24, 0x41}, {0x44, 0x05}, {0x64, 0xC2},
         {0x84, 0x45}, {0xE4, 0x03}, {0xC1, 0x01}, {0xA1, 0x57}, {0xB1, 0x2E}, {0xBD, 0xC0}},
        {{0x30, 0x01}, {0x50, 0x00}, {0x70, 0xF8}, {0x90, 0x37}, {0x33, 0x01}, {0x53, 0x00}, {0x73, 0xF6},
         {0x93, 0x36}, {0x31, 0x01}, {0x51, 0x03}, {0x71, 0xF7}, {0x91, 0x27}, {0x34, 0x02}, {0x54, 0x02},
         {0x74, 0xF8}, {0x94, 0x18}, {0x32, 0x05}, {0x52, 0x00}, {0x72, 0xF6}, {0x92, 0x26}, {0x35, 0x01},
         {0x55, 0x00}, {0x75, 0xF5}, {0x95, 0x25}, {0xC6, 0x04}, {0xA6, 0x57}, {0xB6, 0x09}, {0xA7, 0x03},
         {0xB7, 0x0A}, {0xA8, 0x57}, {0xB8, 0x09}, {0xBD, 0xFF}},
        {{0xB0, 0x11}, {0xB1, 0x0E}, {0xBD, 0x20}},
    };
    auto write = [](uint32_t reg, uint8_t value) {
        OPL2_Write(0, 0, reg);
        OPL2_Write(0, 1, value);
    };
    auto render = [](int16_t* buffer, uint32_t frames) { OPL2_Update(0, buffer, frames); };
    CompareWithGolden("opl2.raw", Play(steps, write, render, 600, 1));
}

// OPL3 mode: a four-operator pair (connection 2) with waveforms 4-7 and
// pans, a second-bank channel with the square wave, then rhythm with pans.
TEST(FmGoldenTest, Opl3Sequence) {
    OPL3_Shutdown();
    ASSERT_EQ(OPL3_Init(1, 14400000, kGoldenRate), 0);
    // 105h comes first because the four-operator pair, waveforms 4-7 and the pans need OPL3 mode.
    // The low bits of C0h (3Bh: 1) and C3h (30h: 0) form connection 2.
    const std::vector<std::vector<Write>> steps = {
        {{0x105, 0x01}, {0x104, 0x01}, {0x20, 0x21}, {0x40, 0x10}, {0x60, 0xF2}, {0x80, 0x24}, {0xE0, 0x04},
         {0x23, 0x01}, {0x43, 0x08}, {0x63, 0xF3}, {0x83, 0x25}, {0xE3, 0x05}, {0x28, 0x02}, {0x48, 0x0C},
         {0x68, 0xF4}, {0x88, 0x26}, {0xE8, 0x07}, {0x2B, 0x61}, {0x4B, 0x00}, {0x6B, 0xF2}, {0x8B, 0x13},
         {0xEB, 0x04}, {0xC0, 0x3B}, {0xC3, 0x30}, {0xA0, 0x44}, {0xB0, 0x32}, {0xBD, 0xC0}},
        {{0x120, 0x01}, {0x140, 0x3F}, {0x160, 0x00}, {0x123, 0x22}, {0x143, 0x04}, {0x163, 0xF2},
         {0x183, 0x15}, {0x1E3, 0x06}, {0x1C0, 0x20}, {0x1A0, 0x81}, {0x1B0, 0x2D}},
        {{0x30, 0x01}, {0x50, 0x00}, {0x70, 0xF8}, {0x90, 0x37}, {0x33, 0x01}, {0x53, 0x00}, {0x73, 0xF6},
         {0x93, 0x36}, {0x31, 0x01}, {0x51, 0x03}, {0x71, 0xF7}, {0x91, 0x27}, {0x34, 0x02}, {0x54, 0x02},
         {0x74, 0xF8}, {0x94, 0x18}, {0x32, 0x05}, {0x52, 0x00}, {0x72, 0xF6}, {0x92, 0x26}, {0x35, 0x01},
         {0x55, 0x00}, {0x75, 0xF5}, {0x95, 0x25}, {0xC6, 0x14}, {0xC7, 0x20}, {0xC8, 0x30}, {0xA6, 0x57},
         {0xB6, 0x09}, {0xA7, 0x03}, {0xB7, 0x0A}, {0xA8, 0x57}, {0xB8, 0x09}, {0xBD, 0xFF}},
    };
    auto write = [](uint32_t reg, uint8_t value) {
        OPL3_Write(0, (reg & 0x100) ? 2 : 0, reg & 0xFF);
        OPL3_Write(0, (reg & 0x100) ? 3 : 1, value);
    };
    auto render = [](int16_t* buffer, uint32_t frames) { OPL3_Update(0, buffer, frames); };
    CompareWithGolden("opl3.raw", Play(steps, write, render, 400, 2));
}

// Both chips: tones with noise, an envelope clocked by channel 1, the
// other clocked by register writes, and a sync restart.
class CmsGoldenTest : public FmTest {};

TEST_F(CmsGoldenTest, CmsSequence) {
    CMS_Init(nullptr, kBase, kGoldenRate);
    // The repeated AAh to 19h is not redundant: that envelope moves on with register writes.
    // Likewise 1Ch needs 03h and then 01h, to set the sync and release it.
    const std::vector<std::vector<Write>> steps = {
        {{0x1C, 0x01}, {0x00, 0x9F}, {0x01, 0x5A}, {0x02, 0x33}, {0x08, 0x80}, {0x09, 0x20}, {0x0A, 0xF0},
         {0x10, 0x34}, {0x11, 0x02}, {0x14, 0x07}, {0x15, 0x04}, {0x16, 0x21}, {0x18, 0x88}},
        {{0x100 | 0x1C, 0x01}, {0x100 | 0x03, 0xFF}, {0x100 | 0x04, 0x77}, {0x100 | 0x0B, 0x40},
         {0x100 | 0x0C, 0xC0}, {0x100 | 0x11, 0x53}, {0x100 | 0x12, 0x04}, {0x100 | 0x14, 0x18},
         {0x100 | 0x15, 0x10}, {0x100 | 0x16, 0x30}, {0x100 | 0x19, 0xAA}, {0x100 | 0x19, 0xAA}},
        {{0x1C, 0x03}, {0x1C, 0x01}, {0x18, 0x8B}},
    };
    // Select is the odd port and data the even one, the reverse of the OPL ports. 119h goes to
    // chip 1: 19h to 223h, then the value to 222h.
    auto write = [](uint32_t reg, uint8_t value) {
        const uint32_t chip = reg >> 8;  // 1xxh: chip 1
        IO_WriteB(kBase + 2 * chip + 1, static_cast<uint8_t>(reg));
        IO_WriteB(kBase + 2 * chip, value);
    };
    auto render = [](int16_t* buffer, uint32_t frames) {
        // Four bytes a frame are two 16-bit samples, so Play must be given a width of 2, or the
        // copy would overrun its buffer.
        std::vector<uint8_t> bytes(4 * frames);
        CMS_Fill(bytes.data(), frames);
        std::memcpy(buffer, bytes.data(), bytes.size());
    };
    CompareWithGolden("cms.raw", Play(steps, write, render, 400, 2));
}

}  // namespace
}  // namespace fm_test
