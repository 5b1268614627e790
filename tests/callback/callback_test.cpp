// Callbacks: numbers, stub bytes, vectors, the handler table's checks and the
// write protection of the callback area.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../memory/fatal_of.h"
#include "callback.h"
#include "memory.h"
#include "paging.h"

namespace {

// Checks the callback table from the host side, with no guest code executed: tests set up or call
// numbers directly and compare the stub bytes left in emulated memory. Every test boots first,
// which brings up paging, then memory, then callbacks, and puts the allocator back to 4, the
// number several expected byte lists depend on.
void Boot() {
    PAGING_Startup(nullptr);
    MEM_Setup(2);
    CALLBACK_Init(nullptr);
}

std::vector<uint8_t> Bytes(uint32_t address, uint32_t count) {
    std::vector<uint8_t> out(count);
    MEM_CopyToHost(address, out.data(), count);
    return out;
}

// The 5 differs from the stop handler's 1 and the default handler's 0, so a result of 5 shows that
// this handler ran.
uint32_t Five() { return 5; }

TEST(Callback, ReservedNumbersAndVectors) {
    Boot();
    EXPECT_EQ(CALLBACK_StopNumber, 1u);
    EXPECT_EQ(CALLBACK_IdleNumber, 2u);
    EXPECT_EQ(CALLBACK_DefaultIntNumber, 3u);
    // Slots are 16 bytes from C8000h, so number 1 sits at C8010h; the number follows FE 38 low
    // byte first.
    EXPECT_EQ(Bytes(0xc8010, 4), (std::vector<uint8_t>{0xfe, 0x38, 0x01, 0x00}));
    // Twelve NOPs plus the four-byte callback fill the 16-byte slot exactly.
    const std::vector<uint8_t> idle = {0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90,
                                       0x90, 0x90, 0x90, 0x90, 0xfe, 0x38, 0x02, 0x00};
    EXPECT_EQ(Bytes(0xc8020, 16), idle);
    EXPECT_EQ(Bytes(0xc8030, 5), (std::vector<uint8_t>{0xfe, 0x38, 0x03, 0x00, 0xcf}));
    // A vector holds the offset in its low word and the segment in its high word: C800:0030 is
    // linear C8030h, the default stub.
    for (uint32_t v : {0x00u, 0x10u, 0x3fu, 0x5cu, 0x67u}) EXPECT_EQ(MEM_LoadDword(v * 4), 0xc8000030u) << v;
    // Vector 40h is left at zero, although 3Fh and 5Ch point to the default stub.
    EXPECT_EQ(MEM_LoadDword(0x40 * 4), 0u);
    // INT-n stubs: CDh n FEh 38h 01h 00h at CC000h + 6n.
    for (uint32_t n : {0u, 0x10u, 0x21u, 0xffu})
        EXPECT_EQ(Bytes(0xcc000 + 6 * n, 6), (std::vector<uint8_t>{0xcd, static_cast<uint8_t>(n), 0xfe, 0x38, 1, 0}));
}

TEST(Callback, StubTypes) {
    Boot();
    struct Case {
        uint32_t type;
        std::vector<uint8_t> bytes;
    } cases[] = {{CB_RETF, {0xfe, 0x38, 0x04, 0x00, 0xcb}},
                 {CB_IRET, {0xfe, 0x38, 0x05, 0x00, 0xcf}},
                 {CB_IRET_STI, {0xfb, 0xfe, 0x38, 0x06, 0x00, 0xcf}}};
    // Order matters: the three allocations return 4, 5 and 6, the numbers written into the
    // expected bytes.
    for (const Case& c : cases) {
        const uint32_t number = CALLBACK_AllocateHandler();
        EXPECT_FALSE(CALLBACK_IsRegistered(number));  // allocated, not set up
        EXPECT_TRUE(CALLBACK_Setup(number, Five, c.type, "Test service"));
        EXPECT_TRUE(CALLBACK_IsRegistered(number));
        EXPECT_EQ(Bytes(0xc8000 + 16 * number, static_cast<uint32_t>(c.bytes.size())), c.bytes) << c.type;
        EXPECT_EQ(CALLBACK_Run(number), 5u);
        EXPECT_STREQ(CALLBACK_GetDescription(number), "Test service");
    }
    // Numbers up to 1023 fill C8000h-CBFFFh.
    EXPECT_TRUE(CALLBACK_Setup(1023, Five, CB_RETF, nullptr));
    // 1023 is 3FFh, stored as FF 03, and its slot is C8000h + 3FF0h = CBFF0h.
    EXPECT_EQ(Bytes(0xcbff0, 5), (std::vector<uint8_t>{0xfe, 0x38, 0xff, 0x03, 0xcb}));
    EXPECT_EQ(CALLBACK_GetDescription(1023), nullptr);
    // 1024 and up: refused, nothing written.
    const std::vector<uint8_t> int_stub = Bytes(0xcc000, 16);
    // Slot 1024 would start at CC000h, on top of the INT 0 stub, hence the comparison of those
    // bytes before and after.
    EXPECT_FALSE(CALLBACK_Setup(1024, Five, CB_RETF, "x"));
    EXPECT_FALSE(CALLBACK_Setup(0xffffffff, Five, CB_RETF, "x"));
    EXPECT_EQ(Bytes(0xcc000, 16), int_stub);
    EXPECT_EQ(CALLBACK_GetDescription(1024), nullptr);
    // Number 10 is valid, so the type alone causes the fatal error.
    EXPECT_NE(FatalOf([] { CALLBACK_Setup(10, Five, 3, nullptr); }).find("CALLBACK:Setup:Illegal type 3"),
              std::string::npos);
}

TEST(Callback, UnregisteredNumbersAreRefused) {
    Boot();
    // Covers 0, the first number not yet allocated, the last slot, and values past the table's
    // end.
    const uint32_t numbers[] = {0, 4, 500, 1023, 1024, 0xffff, 0xffffffff};
    for (uint32_t n : numbers) {
        EXPECT_FALSE(CALLBACK_IsRegistered(n)) << n;
        EXPECT_NE(FatalOf([n] { CALLBACK_Run(n); }).find("Illegal CallBack Called"), std::string::npos) << n;
    }
    EXPECT_TRUE(CALLBACK_IsRegistered(CALLBACK_StopNumber));
    EXPECT_EQ(CALLBACK_Run(CALLBACK_StopNumber), 1u);
    EXPECT_EQ(CALLBACK_Run(CALLBACK_DefaultIntNumber), 0u);
}

TEST(Callback, AllocationRunsOut) {
    Boot();
    // Numbers 1 to 3 are reserved, so allocation starts at 4; once CALLBACK_MAX - 1 is handed out,
    // the next request is fatal.
    for (uint32_t expect = 4; expect < CALLBACK_MAX; expect++) ASSERT_EQ(CALLBACK_AllocateHandler(), expect);
    EXPECT_NE(FatalOf([] { CALLBACK_AllocateHandler(); }).find("CALLBACK:Can't allocate handler."),
              std::string::npos);
}

TEST(Callback, StubAreaIsRom) {
    Boot();
    const std::vector<uint8_t> before = Bytes(0xc8030, 4);
    testing::internal::CaptureStdout();
    MEM_StoreDword(0xc8030, 0x90909090);
    // CCFFFh lies beyond the last INT stub, which ends at CC5FFh, yet is still write-protected.
    MEM_StoreByte(0xccfff, 0x12);
    MEM_StoreByte(0xcd000, 0x34);  // first page after the area is RAM
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(log, "Write 90909090 to rom at c8030\nWrite 12 to rom at ccfff\n");
    EXPECT_EQ(Bytes(0xc8030, 4), before);
    EXPECT_EQ(MEM_LoadByte(0xccfff), 0);
    EXPECT_EQ(MEM_LoadByte(0xcd000), 0x34);
    // Set-up after the guest has touched the area still lands.
    EXPECT_TRUE(CALLBACK_Setup(3, Five, CB_RETF, nullptr));
    // The last byte changes from CF (IRET) to CB (RETF), which proves the stub was rewritten.
    EXPECT_EQ(Bytes(0xc8030, 5), (std::vector<uint8_t>{0xfe, 0x38, 0x03, 0x00, 0xcb}));
}

}  // namespace
