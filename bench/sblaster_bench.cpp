// Cost of Sound Blaster playback: an SB16 playing 16-bit stereo at 44.1 kHz
// from an auto-init DMA buffer, mixed every emulated millisecond in silent
// mode, as a share of one host core per emulated second. Target: under 1 %.
// The mixer's own cost with the card silent is printed beside it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "config.h"
#include "dma.h"
#include "io.h"
#include "machine.h"
#include "memory.h"
#include "mixer.h"
#include "paging.h"
#include "pic.h"
#include "sblaster.h"

namespace {

constexpr uint32_t kBase = 0x220;

void Dsp(uint8_t b) { IO_WriteB(kBase + 0x0C, b); }

uint64_t blocks;  // block ends the card reported

// Seconds of host time per emulated second, with the card playing or not.
double Run(int32_t rate, bool play, uint32_t seconds) {
    IO_Init(nullptr);
    PIC_Init(nullptr);
    PAGING_Startup(nullptr);
    MEM_Setup(16);
    MACHINE_Type = MACHINE_VGA;
    DMA_Init(nullptr);
    Section_prop mixer("mixer");
    mixer.AddBool("nosound", true);
    mixer.AddInt("rate", rate);
    mixer.AddInt("blocksize", 2048);
    mixer.AddString("wavedir", "waves");
    PIC_DropMsHandler(MIXER_OnTickSilent);
    MIXER_Init(&mixer);
    Section_prop sb("sblaster");
    sb.AddString("type", "sb16");
    sb.AddHex("base", kBase);
    sb.AddInt("irq", 7);
    sb.AddInt("dma", 1);
    sb.AddInt("hdma", 5);
    sb.AddInt("sbrate", rate);
    sb.AddString("oplmode", "none");
    sb.AddInt("oplrate", 22050);
    SB_Init(&sb);
    // A 128 KB buffer of tones on channel 5, auto-initialized; the DSP plays
    // it in blocks of 8192 samples.
    for (uint32_t i = 0; i < 0x20000; i += 2) MEM_StoreWord(0x20000 + i, static_cast<uint16_t>(i * 977));
    IO_WriteB(0xD4, 5);
    IO_WriteB(0xD6, 0x59);
    IO_WriteB(0xD8, 0);
    IO_WriteB(0xC4, 0x00);
    IO_WriteB(0xC4, 0x00);
    IO_WriteB(0xC6, 0xFF);
    IO_WriteB(0xC6, 0xFF);
    IO_WriteB(0x8B, 0x02);
    IO_WriteB(0xD4, 1);
    if (play) {
        for (uint8_t b : {0x41, 0xAC, 0x44, 0xB6, 0x30, 0xFF, 0x1F}) Dsp(b);
    }
    const auto start = std::chrono::steady_clock::now();
    blocks = 0;
    for (uint32_t ms = 0; ms < seconds * 1000; ms++) {
        MIXER_OnTickSilent();
        if (PIC_Lines[7].requested) blocks++;
        PIC_LowerIrq(7);
    }
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(end - start).count() / seconds;
}

}  // namespace

int main(int argc, char** argv) {
    // The emulated seconds per run may be given (fewer under callgrind).
    const uint32_t seconds = argc > 1 ? static_cast<uint32_t>(std::max(1, std::atoi(argv[1]))) : 200;
    std::printf("SB16 playing 16-bit stereo 44100 Hz by auto-init DMA, %u emulated seconds per run\n", seconds);
    for (int32_t rate : {22050, 44100, 48000}) {
        const double playing = Run(rate, true, seconds);
        const uint64_t played = blocks;
        const double silent = Run(rate, false, seconds);
        std::printf("  card and mixer at %5d Hz: %.3f %% of one core (mixer alone %.3f %%), %.1f blocks a second\n",
                    rate, playing * 100, silent * 100, static_cast<double>(played) / seconds);
    }
    return 0;
}
