// COM1 driven by a guest program: divisor latch, idle status and an
// interrupt-driven loopback round trip on line 4.
#include <gtest/gtest.h>

#include <string>

#include "../cpu/harness.h"
#include "serial.h"

namespace {

TEST(SerialGuest, LoopbackThroughTheInterrupt) {
    HARNESS_Setup();
    SERIAL_Init(nullptr);
    ASSERT_TRUE(HARNESS_LoadCom("chipset_serial"));
    ASSERT_TRUE(HARNESS_RunUntilHalt(200000, 1000, true));
    const uint32_t results = HARNESS_Linear(HARNESS_SEGMENT, 0x200);
    EXPECT_EQ(MEM_LoadByte(results + 0), 6);     // bytes received
    EXPECT_EQ(MEM_LoadByte(results + 1), 0x0C);  // divisor latch low
    EXPECT_EQ(MEM_LoadByte(results + 2), 0x60);  // LSR when idle
    EXPECT_EQ(MEM_LoadByte(results + 3), 0x01);  // IIR when idle
    EXPECT_EQ(MEM_LoadByte(results + 4), 0x01);  // IIR after the last byte was taken
    std::string text;
    for (uint32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(MEM_LoadByte(results + 8 + i), 0x04) << i;  // received data available
        text.push_back(static_cast<char>(MEM_LoadByte(results + 24 + i)));
    }
    EXPECT_EQ(text, "Tarvik");
    EXPECT_EQ(SERIAL_GetPort(0)->baud, 9600u);
    EXPECT_EQ(SERIAL_TxPending(SERIAL_GetPort(0)), 0u);
}

}  // namespace

namespace {

// A program that waits for the transmitter before each byte gets every one of
// its 5000 bytes out, although nothing is attached to the port.
TEST(SerialGuest, PollingSenderIsNeverStuck) {
    HARNESS_Setup();
    SERIAL_Init(nullptr);
    ASSERT_TRUE(HARNESS_LoadCom("serial_send"));
    ASSERT_TRUE(HARNESS_RunUntilHalt(400000));
    EXPECT_EQ(MEM_LoadWord(HARNESS_Linear(HARNESS_SEGMENT, 0x200)), 5000);
}

}  // namespace
