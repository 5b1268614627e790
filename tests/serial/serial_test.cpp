// Serial ports: register file, divisor latch, interrupt identification on
// lines 4 and 3, loopback, the rings and the host side.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "../frontend/emulated_time.h"
#include "serial.h"
#include "support.h"

namespace {

class SerialTest : public ::testing::Test {
protected:
    void SetUp() override {
        TEST_StartEmulatedTime();
        SERIAL_Init(nullptr);
    }
    static bool Requested(uint32_t line) { return PIC_Lines[line].requested; }
};

TEST_F(SerialTest, IdleRegisters) {
    struct Case {
        uint16_t port;
        uint8_t value;
    } cases[] = {{0x3F8, 0x00}, {0x3F9, 0x00}, {0x3FA, 0x01}, {0x3FC, 0x00}, {0x3FD, 0x60},
                 {0x3FE, 0x00}, {0x3FF, 0x00}, {0x2FA, 0x01}, {0x2FD, 0x60}};
    for (const Case& c : cases) EXPECT_EQ(IO_ReadB(c.port), c.value) << std::hex << c.port;
    EXPECT_FALSE(Requested(4));
    EXPECT_FALSE(Requested(3));
    EXPECT_EQ(SERIAL_GetPort(0)->baud, 115200u);
    EXPECT_EQ(SERIAL_GetPort(1)->base, 0x2F0u);
    EXPECT_EQ(SERIAL_GetPort(2), nullptr);
    EXPECT_STREQ(PIC_Lines[4].name, "SERIAL");
    EXPECT_STREQ(PIC_Lines[3].name, "SERIAL");
    // Neighbouring ports stay unclaimed.
    EXPECT_EQ(IO_ReadB(0x3F7), 0xFF);
    EXPECT_EQ(IO_ReadB(0x300), 0xFF);
}

TEST_F(SerialTest, RegistersReadBack) {
    IO_WriteB(0x3FF, 0xA5);
    EXPECT_EQ(IO_ReadB(0x3FF), 0xA5);
    IO_WriteB(0x2FF, 0x5A);
    EXPECT_EQ(IO_ReadB(0x2FF), 0x5A);
    EXPECT_EQ(IO_ReadB(0x3FF), 0xA5);
    IO_WriteB(0x3FC, 0xFF);  // only bits 0-4 exist
    EXPECT_EQ(IO_ReadB(0x3FC), 0x1F);
    IO_WriteB(0x3FC, 0x0B);
    EXPECT_EQ(IO_ReadB(0x3FC), 0x0B);
    IO_WriteB(0x3F9, 0x0F);
    EXPECT_EQ(IO_ReadB(0x3F9), 0x0F);
    testing::internal::CaptureStdout();
    IO_WriteB(0x3FB, 0x1B);
    EXPECT_EQ(IO_ReadB(0x3FB), 0x1B);
    IO_WriteB(0x3FD, 0x00);  // read-only: logged, ignored
    IO_WriteB(0x3FE, 0xFF);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("Modem: Write to 0x3fd"), std::string::npos);
    EXPECT_EQ(IO_ReadB(0x3FD), 0x60);
    EXPECT_EQ(IO_ReadB(0x3FE), 0x00);
}

// A program writing the read-only status registers: each port logged once,
// whatever the byte (a zero or an escape shown as '.'), and counted.
TEST_F(SerialTest, StatusWritesAreLoggedOnceWithTheirCount) {
    testing::internal::CaptureStdout();
    for (int i = 0; i < 10; i++) IO_WriteB(0x3FD, 0x00);
    IO_WriteB(0x3FE, 0x1B);
    IO_WriteB(0x2FE, 'A');
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(log,
              "Modem: Write to 0x3fd, with 0x0 '.'\n\n"
              "Modem: Write to 0x3fe, with 0x1b '.'\n\n"
              "Modem: Write to 0x2fe, with 0x41 'A'\n\n");
    testing::internal::CaptureStdout();
    LOG_ReportRepeats();
    log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(log, "Modem: Write to 0x3fd, with 0x0 '.' (10 times in all)\n");
}

TEST_F(SerialTest, DivisorLatch) {
    struct Case {
        uint8_t dll, dlm;
        uint32_t baud;
    } cases[] = {{0x0C, 0x00, 9600}, {0x01, 0x00, 115200}, {0x80, 0x01, 300},
                 {0x00, 0x00, 450},  // DLL 0 gives divisor 100h; the zero divisor then keeps it
                 {0x03, 0x00, 38400}};
    for (const Case& c : cases) {
        IO_WriteB(0x3FB, 0x80);
        IO_WriteB(0x3F8, c.dll);
        IO_WriteB(0x3F9, c.dlm);
        EXPECT_EQ(SERIAL_GetPort(0)->baud, c.baud) << int(c.dll) << " " << int(c.dlm);
        EXPECT_EQ(IO_ReadB(0x3F8), c.dll);
        EXPECT_EQ(IO_ReadB(0x3F9), c.dlm);
        IO_WriteB(0x3FB, 0x03);
        // The latch does not touch IER or the data path.
        EXPECT_EQ(IO_ReadB(0x3F9), 0x00);
        EXPECT_EQ(IO_ReadB(0x3F8), 0x00);
        EXPECT_EQ(SERIAL_TxPending(SERIAL_GetPort(0)), 0u);
    }
}

TEST_F(SerialTest, Loopback) {
    IO_WriteB(0x3FC, 0x10);
    IO_WriteB(0x3F8, 0x55);
    IO_WriteB(0x3F8, 0xAA);
    EXPECT_EQ(IO_ReadB(0x3FD), 0x61);
    EXPECT_EQ(IO_ReadB(0x3F8), 0x55);
    EXPECT_EQ(IO_ReadB(0x3F8), 0xAA);
    EXPECT_EQ(IO_ReadB(0x3FD), 0x60);
    EXPECT_EQ(IO_ReadB(0x3F8), 0x00);
    EXPECT_EQ(SERIAL_TxPending(SERIAL_GetPort(0)), 0u);
    // COM2 is a separate UART: not in loopback, its bytes go to the transmit
    // ring of the device attached to it.
    SERIAL_AttachDevice(SERIAL_GetPort(1), true);
    IO_WriteB(0x2F8, 0x77);
    EXPECT_EQ(IO_ReadB(0x2FD), 0x60);
    EXPECT_EQ(SERIAL_TxPending(SERIAL_GetPort(1)), 1u);
    EXPECT_EQ(SERIAL_TxGetByte(SERIAL_GetPort(1)), 0x77);
    EXPECT_EQ(SERIAL_TxGetByte(SERIAL_GetPort(1)), 0x00);
}

TEST_F(SerialTest, TransmitInterrupts) {
    struct Case {
        uint16_t base;
        uint32_t line;
    } cases[] = {{0x3F8, 4}, {0x2F8, 3}};
    for (const Case& c : cases) {
        IO_WriteB(c.base + 1, 0x02);
        for (int i = 0; i < 3; ++i) {
            IO_WriteB(c.base, static_cast<uint8_t>(i));
            EXPECT_TRUE(Requested(c.line)) << c.line << " " << i;
            EXPECT_EQ(IO_ReadB(c.base + 2), 0x02) << c.line;
            EXPECT_FALSE(Requested(c.line)) << c.line;
            EXPECT_EQ(IO_ReadB(c.base + 2), 0x01) << c.line;
        }
    }
    // A byte written with the interrupt disabled is remembered until enabled.
    IO_WriteB(0x3F9, 0x00);
    IO_WriteB(0x3F8, 0x42);
    EXPECT_FALSE(Requested(4));
    IO_WriteB(0x3F9, 0x02);
    EXPECT_TRUE(Requested(4));
}

TEST_F(SerialTest, ReceiveInterrupts) {
    IO_WriteB(0x3F9, 0x01);
    IO_WriteB(0x3FC, 0x10);
    IO_WriteB(0x3F8, 0x31);
    IO_WriteB(0x3F8, 0x32);
    EXPECT_TRUE(Requested(4));
    EXPECT_EQ(IO_ReadB(0x3FA), 0x04);
    EXPECT_EQ(IO_ReadB(0x3F8), 0x31);
    EXPECT_TRUE(Requested(4));  // one more waits
    EXPECT_EQ(IO_ReadB(0x3FA), 0x04);
    EXPECT_EQ(IO_ReadB(0x3F8), 0x32);
    EXPECT_FALSE(Requested(4));
    EXPECT_EQ(IO_ReadB(0x3FA), 0x01);

    // Emptying the receive ring through FCR takes its request away too.
    IO_WriteB(0x3F8, 0x33);
    EXPECT_TRUE(Requested(4));
    IO_WriteB(0x3FA, 0x02);
    EXPECT_FALSE(Requested(4));
    EXPECT_EQ(IO_ReadB(0x3FA), 0x01);
    EXPECT_EQ(IO_ReadB(0x3FD), 0x60);
    IO_WriteB(0x3F9, 0x00);
    IO_WriteB(0x3F9, 0x01);
    EXPECT_FALSE(Requested(4));
}

TEST_F(SerialTest, ModemStatus) {
    CSerial* com1 = SERIAL_GetPort(0);
    IO_WriteB(0x3F9, 0x08);
    SERIAL_SetModemStatus(com1, 0x09);  // CTS and DCD
    EXPECT_TRUE(Requested(4));
    EXPECT_EQ(SERIAL_GetModemStatus(com1), 0x99);
    EXPECT_EQ(IO_ReadB(0x3FA), 0x00);
    EXPECT_EQ(IO_ReadB(0x3FE), 0x99);
    EXPECT_FALSE(Requested(4));
    EXPECT_EQ(IO_ReadB(0x3FE), 0x90);
    SERIAL_SetModemStatus(com1, 0x09);  // no change, no request
    EXPECT_FALSE(Requested(4));
    SERIAL_SetModemStatus(com1, 0x01);
    EXPECT_EQ(IO_ReadB(0x3FE), 0x18);

    std::vector<int> seen;
    static std::vector<int>* sink;
    sink = &seen;
    SERIAL_SetModemControlCallback(com1, [](uint8_t mcr) { sink->push_back(mcr); });
    IO_WriteB(0x3FC, 0x1B);
    IO_WriteB(0x3FC, 0x00);
    EXPECT_EQ(seen, (std::vector<int>{0x0B, 0x00}));
}

TEST_F(SerialTest, RingsHoldAtMost1024Bytes) {
    CSerial* com1 = SERIAL_GetPort(0);
    SERIAL_AttachDevice(com1, true);
    IO_WriteB(0x3F9, 0x02);
    for (int i = 0; i < 1100; ++i) {
        IO_WriteB(0x3F8, static_cast<uint8_t>(i));
        IO_ReadB(0x3FA);  // acknowledges
        // From 1008 bytes on no further transmit request is raised.
        if (i == 1006) {
            EXPECT_EQ(IO_ReadB(0x3FA), 0x01);
        }
        if (i >= 1007) {
            EXPECT_FALSE(Requested(4)) << i;
        }
    }
    EXPECT_EQ(SERIAL_TxPending(com1), 1024u);
    EXPECT_EQ(SERIAL_TxFree(com1), 0u);
    EXPECT_EQ(IO_ReadB(0x3FD), 0x40);
    for (int i = 0; i < 1024; ++i) ASSERT_EQ(SERIAL_TxGetByte(com1), static_cast<uint8_t>(i)) << i;
    EXPECT_EQ(IO_ReadB(0x3FD), 0x60);

    std::vector<uint8_t> block(1000, 0x44);
    EXPECT_TRUE(SERIAL_RxPutBlock(com1, block.data(), 1000));
    EXPECT_FALSE(SERIAL_RxPutBlock(com1, block.data(), 25));
    EXPECT_EQ(SERIAL_RxPending(com1), 1000u);
    EXPECT_TRUE(SERIAL_RxPutBlock(com1, block.data(), 24));
    SERIAL_RxPutByte(com1, 0x99);  // full: dropped
    EXPECT_EQ(SERIAL_RxFree(com1), 0u);
    for (int i = 0; i < 1024; ++i) ASSERT_EQ(IO_ReadB(0x3F8), 0x44) << i;
    EXPECT_EQ(IO_ReadB(0x3F8), 0x00);
    // FCR bit 2 empties the transmit ring.
    IO_WriteB(0x3F8, 1);
    IO_WriteB(0x3FA, 0x04);
    EXPECT_EQ(SERIAL_TxPending(com1), 0u);
}

// With no device attached every transmitted byte leaves at once: the
// transmitter is empty after each one, however many are sent, and the
// transmit request still follows each byte.
TEST_F(SerialTest, WithoutADeviceTransmittedBytesLeaveAtOnce) {
    CSerial* com1 = SERIAL_GetPort(0);
    IO_WriteB(0x3F9, 0x02);
    for (int i = 0; i < 3000; ++i) {
        IO_WriteB(0x3F8, static_cast<uint8_t>(i));
        ASSERT_EQ(IO_ReadB(0x3FD), 0x60) << i;
        ASSERT_TRUE(Requested(4)) << i;
        ASSERT_EQ(IO_ReadB(0x3FA), 0x02) << i;
    }
    EXPECT_EQ(SERIAL_TxPending(com1), 0u);
    EXPECT_EQ(SERIAL_TxFree(com1), SERIAL_BUFFER_SIZE);
    // Attached, the bytes wait for the device; detached again, they vanish.
    SERIAL_AttachDevice(com1, true);
    IO_WriteB(0x3F8, 0x41);
    EXPECT_EQ(SERIAL_TxPending(com1), 1u);
    SERIAL_AttachDevice(com1, false);
    IO_WriteB(0x3F8, 0x42);
    EXPECT_EQ(SERIAL_TxPending(com1), 1u);
    EXPECT_EQ(SERIAL_TxGetByte(com1), 0x41);
}

// Seeded random traffic over both register files: the rings stay bounded and
// the interrupt line matches the identification register.
TEST_F(SerialTest, HostileTraffic) {
    std::mt19937 rng(99);
    testing::internal::CaptureStdout();
    for (int i = 0; i < 20000; ++i) {
        const uint16_t port = static_cast<uint16_t>((rng() & 1 ? 0x3F8 : 0x2F8) + rng() % 8);
        if (rng() % 3) IO_WriteB(port, static_cast<uint8_t>(rng()));
        else IO_ReadB(port);
        for (uint32_t n = 0; n < 2; ++n) {
            const CSerial* s = SERIAL_GetPort(n);
            ASSERT_LE(s->rx_count, SERIAL_BUFFER_SIZE);
            ASSERT_LE(s->tx_count, SERIAL_BUFFER_SIZE);
            ASSERT_LE(s->current_id, SERIAL_SRC_NONE);
            if (s->current_id != SERIAL_SRC_NONE) {
                ASSERT_TRUE(Requested(s->irq));
            }
        }
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(SERIAL_PortRead(0x300, 1), 0u);
    SERIAL_PortWrite(0x300, 1, 1);
}

}  // namespace
