// DMA channels programmed by a guest program, then served by a device on
// the host side.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../cpu/harness.h"
#include "dma.h"
#include "machine.h"

namespace {

TEST(DmaGuest, DeviceServesWhatTheGuestProgrammed) {
    HARNESS_Setup();
    MACHINE_Type = MACHINE_VGA;
    DMA_Init(nullptr);
    ASSERT_TRUE(HARNESS_LoadCom("chipset_dma"));
    ASSERT_TRUE(HARNESS_RunUntilHalt());
    const uint32_t results = HARNESS_Linear(HARNESS_SEGMENT, 0x200);
    const std::string message = "DMA to the device";
    const uint32_t address = MEM_LoadByte(results) | (MEM_LoadByte(results + 1) << 8);
    EXPECT_EQ(MEM_LoadByte(results + 2) | (MEM_LoadByte(results + 3) << 8), message.size() - 1);
    EXPECT_EQ(MEM_LoadByte(results + 4), 0x01);
    EXPECT_EQ(MEM_LoadByte(results + 5), 0x00);  // no terminal count, no device yet
    EXPECT_EQ(DMA_Channels[1].masked, 0);
    EXPECT_EQ(DMA_Channels[5].masked, 0);
    EXPECT_EQ(DMA_Channels[5].auto_initialize, 1);

    char got[64] = {};
    EXPECT_EQ(DmaChannelState_ToDevice(&DMA_Channels[1], 64, got), message.size());
    EXPECT_EQ(std::string(got), message);
    EXPECT_EQ(DMA_Channels[1].current_address, address + message.size());
    EXPECT_EQ(DMA_Channels[1].masked, 1);

    // Six words into the four-word auto-initialized buffer: the last two
    // wrap to its start.
    const uint8_t samples[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    EXPECT_EQ(DmaChannelState_FromDevice(&DMA_Channels[5], 6, samples), 6u);
    const uint32_t words = HARNESS_Linear(HARNESS_SEGMENT, 0x210);
    const uint8_t expected[8] = {9, 10, 11, 12, 5, 6, 7, 8};
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(MEM_LoadByte(words + i), expected[i]) << i;
    EXPECT_EQ(MEM_LoadByte(words - 1), 0xFF);  // neighbours untouched
    EXPECT_EQ(MEM_LoadByte(words + 8), 0x00);
    IO_WriteB(0x0C, 0);
    EXPECT_EQ(IO_ReadB(0xD0), 0x02);  // channel 5 reached terminal count
}

}  // namespace
