// A machine with a Gravis Ultrasound for the card's tests: the BIOS test
// machine (timer, BIOS, emulated time) with the DMA controllers, the mixer
// recording in silent mode and the card set up from a "gus" section; the
// port helpers of gus_driver.h reach the GF1 as a driver does.
#pragma once
#include <memory>
#include <vector>

#include "../bios/bios_fixture.h"
#include "../mixer/recording.h"
#include "dma.h"
#include "gus.h"
#include "gus_driver.h"

namespace gus_test {


class GusMachine : public bios_test::BiosMachine {
protected:
    void SetUp() override {
        BiosMachine::SetUp();
        DMA_Init(nullptr);
        capture_.Start();
    }
    void StartGus(const std::vector<const char*>& lines = {}) {
        section_ = GUS_TestSection(lines);
        GUS_Init(section_.get());
    }
    // Loads a guest program with its parameters in R(0), R(1), ...
    static void Load(const char* stem, const std::vector<uint16_t>& params = {}) {
        ASSERT_TRUE(HARNESS_LoadCom(stem));
        for (size_t i = 0; i < params.size(); i++) {
            MEM_StoreWord(HARNESS_Linear(HARNESS_SEGMENT, 0x108 + 2 * static_cast<uint32_t>(i)), params[i]);
        }
    }
    static void Ticks(uint32_t n) {
        for (uint32_t i = 0; i < n; i++) PIC_StartTick();
    }

    TEST_WaveCapture capture_;
    std::unique_ptr<Section_prop> section_;
};

}  // namespace gus_test
