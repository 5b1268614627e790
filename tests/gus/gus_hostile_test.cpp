// Random register traffic at the Gravis Ultrasound and its DMA channel, with
// the card rendering in between: whatever a guest writes, the card stays
// inside its memory and its own state (the sanitizer builds watch).
#include <random>

#include "gus_fixture.h"

namespace {

using gus_test::GusMachine;
using namespace gus_driver;

TEST_F(GusMachine, RandomRegisterTrafficDoesNoHarm) {
    for (const char* dma : {"dma1=3", "dma1=6"}) {
        SCOPED_TRACE(dma);
        capture_.Start();
        StartGus({dma});
        const uint32_t channel = GUS_State.dma1;
        std::mt19937 rng(channel);
        auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
        static const uint32_t kPorts[] = {0x000, 0x006, 0x008, 0x009, 0x00A, 0x00B,
                                          0x102, 0x103, 0x104, 0x105, 0x107};
        for (uint32_t op = 0; op < 60000; op++) {
            const uint32_t port = kBase + kPorts[pick(std::size(kPorts))];
            switch (pick(8)) {
                case 0: IO_ReadB(port); break;
                case 1: IO_ReadW(port); break;
                case 2: IO_WriteW(port, static_cast<uint16_t>(rng())); break;
                case 3: {
                    // A register the card knows, with any value.
                    static const uint8_t kRegs[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09,
                                                    0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x41, 0x42, 0x43, 0x44, 0x45,
                                                    0x46, 0x47, 0x49, 0x4C, 0x80, 0x82, 0x89, 0x8A, 0x8D, 0x8F};
                    IO_WriteB(kBase + 0x102, static_cast<uint8_t>(pick(40)));
                    IO_WriteB(kBase + 0x103, kRegs[pick(std::size(kRegs))]);
                    IO_WriteW(kBase + 0x104, static_cast<uint16_t>(rng()));
                    IO_ReadW(kBase + 0x104);
                    break;
                }
                case 4: {
                    // The DMA channel programmed with any address and count.
                    const uint32_t c = channel & 3;
                    const uint32_t mask_port = channel < 4 ? 0x0A : 0xD4;
                    const uint32_t address_port = channel < 4 ? c * 2 : 0xC0 + c * 4;
                    const uint32_t count_port = channel < 4 ? c * 2 + 1 : 0xC2 + c * 4;
                    IO_WriteB(mask_port, static_cast<uint8_t>(4 | c));
                    for (uint32_t p : {address_port, address_port, count_port, count_port}) {
                        IO_WriteB(p, static_cast<uint8_t>(rng()));
                    }
                    IO_WriteB(channel < 4 ? 0x82 : 0x89, static_cast<uint8_t>(rng()));
                    IO_WriteB(mask_port, static_cast<uint8_t>(c | (pick(4) == 0 ? 4 : 0)));
                    break;
                }
                case 5:
                    if (pick(16) == 0) Ticks(1 + pick(3));
                    break;
                default: IO_WriteB(port, static_cast<uint8_t>(rng())); break;
            }
        }
        // Whatever happened, the card still answers and renders.
        Reset(0x1F);
        EXPECT_EQ(GUS_State.active, 31);
        Ticks(10);
        EXPECT_LE(GUS_State.irq_top, static_cast<int16_t>(GUS_IRQ_STACK_SIZE - 1));
        for (const GUS_Voice& v : GUS_State.voices) {
            EXPECT_LE(v.address, GUS_POSITION_MASK);
            EXPECT_LE(v.pan, 15);
        }
    }
}

}  // namespace
