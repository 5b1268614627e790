// Cost of FM and Game Blaster synthesis: host milliseconds to render one
// emulated second at the default "oplrate" (22050 Hz) with every channel of
// the chip playing. Target for the OPL3 with all 18 channels: under 30 ms.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "cms.h"
#include "config.h"
#include "mixer.h"
#include "opl.h"

namespace {

constexpr uint32_t kRate = 22050;
constexpr uint32_t kTick = kRate / 1000 + 1;  // the most frames one millisecond asks for
constexpr int kRepetitions = 9;

int16_t buffer[2 * kTick];

constexpr uint32_t kOp1[9] = {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};

// A voice on every channel of a bank: both operators audible, feedback,
// tremolo and vibrato on the carrier, each channel its own note.
template <class WriteFn>
void PlayBank(WriteFn write, uint32_t bank) {
    for (uint32_t ch = 0; ch < 9; ch++) {
        const uint32_t op1 = kOp1[ch], op2 = op1 + 3;
        write(bank | (0x20 + op1), 0x01);
        write(bank | (0x40 + op1), 0x18);
        write(bank | (0x60 + op1), 0xF2);
        write(bank | (0x80 + op1), 0x24);
        write(bank | (0x20 + op2), 0xE1);
        write(bank | (0x40 + op2), 0x00);
        write(bank | (0x60 + op2), 0xF2);
        write(bank | (0x80 + op2), 0x24);
        write(bank | (0xC0 + ch), 0x3C);
        const uint32_t fnum = 400 + 37 * ch + (bank ? 19 : 0);
        write(bank | (0xA0 + ch), fnum & 0xFF);
        write(bank | (0xB0 + ch), 0x20 | (4 << 2) | (fnum >> 8));
    }
    if (!bank) write(0xBD, 0xC0);
}

// Median and best host milliseconds of one emulated second of render(frames),
// called once per millisecond as the mixer does, over the repetitions.
template <class Render>
void Report(const char* name, Render render) {
    std::vector<double> ms;
    for (int r = 0; r < kRepetitions; r++) {
        const auto start = std::chrono::steady_clock::now();
        for (uint32_t t = 0; t < 1000; t++) render((t + 1) * kRate / 1000 - t * kRate / 1000);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    int32_t peak = 0;  // proof that the channels play
    for (int16_t v : buffer) peak = std::max(peak, v < 0 ? -int32_t{v} : int32_t{v});
    std::printf("  %-30s median %5.2f ms, best %5.2f ms per emulated second (peak %d)\n", name, ms[ms.size() / 2],
                ms[0], peak);
}

}  // namespace

int main() {
    Section_prop mixer("mixer");
    mixer.AddBool("nosound", true);
    mixer.AddInt("rate", kRate);
    mixer.AddInt("blocksize", 2048);
    mixer.AddString("wavedir", "waves");
    MIXER_Init(&mixer);

    std::printf("FM and Game Blaster synthesis at %u Hz:\n", kRate);

    OPL3_Init(1, 14400000, kRate);
    auto opl3 = [](uint32_t reg, uint32_t value) {
        OPL3_Write(0, (reg & 0x100) ? 2 : 0, reg & 0xFF);
        OPL3_Write(0, (reg & 0x100) ? 3 : 1, value);
    };
    opl3(0x105, 0x01);
    PlayBank(opl3, 0);
    PlayBank(opl3, 0x100);
    Report("OPL3, 18 channels (OPL3 mode)", [](uint32_t n) { OPL3_Update(0, buffer, n); });

    OPL2_Init(2, 3600000, kRate);
    for (uint32_t n = 0; n < 2; n++) {
        PlayBank([n](uint32_t reg, uint32_t value) {
            OPL2_Write(n, 0, reg);
            OPL2_Write(n, 1, value);
        }, 0);
    }
    Report("OPL2, 9 channels", [](uint32_t n) { OPL2_Update(0, buffer, n); });
    Report("dual OPL2, 2 x 9 channels", [](uint32_t n) {
        OPL2_Update(0, buffer, n);
        OPL2_Update(1, buffer + kTick, n);
    });

    CMS_Init(nullptr, 0x220, kRate);
    for (uint32_t chip = 0; chip < 2; chip++) {
        auto cms = [chip](uint32_t reg, uint32_t value) {
            CMS_PortWrite(0x221 + 2 * chip, reg, 1);
            CMS_PortWrite(0x220 + 2 * chip, value, 1);
        };
        cms(0x1C, 0x01);
        for (uint32_t ch = 0; ch < 6; ch++) {
            cms(ch, 0x9C);
            cms(0x08 + ch, 40 * ch + 20);
        }
        cms(0x10, 0x32);
        cms(0x11, 0x43);
        cms(0x12, 0x54);
        cms(0x14, 0x3F);
        cms(0x15, 0x21);
        cms(0x18, 0x8A);
    }
    Report("Game Blaster, 2 x 6 channels", [](uint32_t n) { CMS_Fill(reinterpret_cast<uint8_t*>(buffer), n); });
    return 0;
}
