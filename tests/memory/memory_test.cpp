// Guest memory: page handlers, little-endian access, A20 and port 92h, ROM,
// illegal and frame-buffer pages, block copies and page chains.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config.h"
#include "fatal_of.h"
#include "io.h"
#include "memory.h"
#include "paging.h"
#include "support.h"

namespace {

void Boot(int32_t memsize) {
    PAGING_Startup(nullptr);
    MEM_Setup(memsize);
}

TEST(Memory, SizeIsLimited) {
    struct Case {
        int32_t memsize;
        uint32_t pages;
        bool logged;
    } cases[] = {{0, 256, false}, {1, 256, false}, {16, 4096, false}, {64, 16384, false},
                 {65, 16384, true}, {-1, 16384, true}};
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        Boot(c.memsize);
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(MEM_PageCount(), c.pages) << c.memsize;
        EXPECT_EQ(log.find("Maximum memory size is 64 MB") != std::string::npos, c.logged) << c.memsize;
    }
}

TEST(Memory, InitReadsTheSectionAndClaimsPort92) {
    PAGING_Startup(nullptr);
    IO_Init(nullptr);
    {
        Section_prop section("tarvik");
        section.AddInt("memsize", 16);
        section.TakeLine("memsize=3");
        MEM_Init(&section);
        EXPECT_EQ(MEM_PageCount(), 3u * 256);
        EXPECT_EQ(section.destroy_list.size(), 1u);
        IO_WriteB(0x92, 0x02);
        EXPECT_TRUE(MEM_GetA20());
        MEM_StoreByte(0x2fffff, 0x66);
        EXPECT_EQ(MEM_LoadByte(0x2fffff), 0x66);
    }  // the section's destroy function releases the host memory
    EXPECT_EQ(PAGING_State.link_count, 0u);
    EXPECT_EQ(MEM_PhysLoadDword(0x2ffffc), 0u);
}

TEST(Memory, LittleEndianAcrossPages) {
    Boot(2);
    MEM_StoreDword(0x2000, 0x11223344);
    EXPECT_EQ(MEM_PhysLoadDword(0x2000), 0x11223344u);
    const uint8_t bytes[] = {0x44, 0x33, 0x22, 0x11};
    for (int i = 0; i < 4; i++) EXPECT_EQ(MEM_LoadByte(0x2000 + i), bytes[i]);

    // Word at 0FFFh: low byte from page 0, high byte from page 1.
    MEM_StoreByte(0x0fff, 0xaa);
    MEM_StoreByte(0x1000, 0xbb);
    EXPECT_EQ(MEM_LoadWord(0x0fff), 0xbbaa);
    // Dwords and words at every offset around a page boundary.
    for (uint32_t a = 0x4ffa; a < 0x5002; a++) {
        MEM_StoreDword(a, 0xdeadbeef ^ a);
        EXPECT_EQ(MEM_LoadDword(a), 0xdeadbeef ^ a) << std::hex << a;
        MEM_StoreWord(a, static_cast<uint16_t>(a * 3));
        EXPECT_EQ(MEM_LoadWord(a), static_cast<uint16_t>(a * 3)) << std::hex << a;
    }
    MEM_StoreDword(0x5ffd, 0x04030201);
    EXPECT_EQ(MEM_LoadByte(0x5ffd), 1);
    EXPECT_EQ(MEM_LoadByte(0x6000), 4);
}

TEST(Memory, UntouchedRamReadsZeros) {
    Boot(4);
    EXPECT_EQ(MEM_PhysLoadDword(0x300000), 0u);
    EXPECT_EQ(MEM_LoadDword(0x2ff000), 0u);
    EXPECT_EQ(MEM_LoadByte(0x123456), 0u);
    EXPECT_NE(FatalOf([] { MEM_PhysLoadDword(0x400000); }).find("Reading from illegal page"), std::string::npos);
    EXPECT_NE(FatalOf([] { MEM_PhysStoreDwordPresent(0x400000, 1); }).find("Writing  from illegal page"),
              std::string::npos);
    // Physical stores beyond memory are ignored.
    MEM_PhysStoreByte(0x400000, 1);
    MEM_PhysStoreDword(0xfffffffe, 1);
}

TEST(Memory, A20GateAndPort92) {
    Boot(2);
    IO_Init(nullptr);
    IO_InstallReader(0x92, MEM_ReadPort92, IO_MB);
    IO_InstallWriter(0x92, MEM_WritePort92, IO_MB);
    EXPECT_FALSE(MEM_GetA20());
    MEM_StoreByte(0x100000, 0x5a);
    EXPECT_EQ(MEM_LoadByte(0x000000), 0x5a);  // wrapped
    MEM_StoreByte(0x10fff0, 0x77);
    EXPECT_EQ(MEM_LoadByte(0x00fff0), 0x77);

    IO_WriteB(0x92, 0x02);
    EXPECT_TRUE(MEM_GetA20());
    EXPECT_EQ(IO_ReadB(0x92), 0x02);
    MEM_StoreByte(0x100000, 0xa5);
    EXPECT_EQ(MEM_LoadByte(0x000000), 0x5a);
    EXPECT_EQ(MEM_LoadByte(0x100000), 0xa5);

    IO_WriteB(0x92, 0xf0);  // bit 1 clear: A20 off; the other bits are kept
    EXPECT_FALSE(MEM_GetA20());
    EXPECT_EQ(IO_ReadB(0x92), 0xf0);
    EXPECT_EQ(MEM_LoadByte(0x100000), 0x5a);
    EXPECT_NE(FatalOf([] { IO_WriteB(0x92, 0x01); }).find("CPU reset via port 0x92"), std::string::npos);

    // Toggling the gate many times must not run out of cache links.
    for (int i = 0; i < 40000; i++) {
        MEM_SetA20(i & 1);
        MEM_LoadByte(0x100000 + (i & 0xffff));
    }
    EXPECT_LE(PAGING_State.link_count, PAGING_LINKS);
}

TEST(Memory, RomIsWriteProtected) {
    Boot(1);
    MEM_PhysStoreByte(0xf0000, 0x12);
    MEM_PhysStoreDword(0xc0000, 0x55aa55aa);
    const uint32_t rom[] = {0xc0000, 0xc7fff, 0xf0000, 0xfffff};
    for (uint32_t a : rom) {
        const uint8_t before = MEM_LoadByte(a);
        testing::internal::CaptureStdout();
        MEM_StoreByte(a, static_cast<uint8_t>(before + 1));
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(MEM_LoadByte(a), before) << std::hex << a;
        EXPECT_NE(log.find("to rom at"), std::string::npos);
    }
    // Each 4 KB page of ROM is logged once; repeats are counted and reported
    // at the end of the run.
    testing::internal::CaptureStdout();
    MEM_StoreWord(0xc1000, 0x3456);
    MEM_StoreDword(0xc1004, 0x789a);
    for (int i = 0; i < 1000; ++i) MEM_StoreByte(0xc1100, 1);
    MEM_StoreDword(0xc2004, 0x789a);
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(log, "Write 3456 to rom at c1000\nWrite 789a to rom at c2004\n");
    testing::internal::CaptureStdout();
    LOG_ReportRepeats();
    log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("Write 3456 to rom at c1000 (1002 times in all)\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("c2004"), std::string::npos) << log;
    EXPECT_EQ(MEM_LoadByte(0xf0000), 0x12);
    EXPECT_EQ(MEM_LoadDword(0xc0000), 0x55aa55aau);
    MEM_PhysStoreByte(0xf0000, 0x99);
    EXPECT_EQ(MEM_LoadByte(0xf0000), 0x99);
    // RAM around the ROM is writeable.
    MEM_StoreByte(0xbffff, 1);
    MEM_StoreByte(0xc8000, 2);
    MEM_StoreByte(0xeffff, 3);
    EXPECT_EQ(MEM_LoadByte(0xbffff), 1);
    EXPECT_EQ(MEM_LoadByte(0xc8000), 2);
    EXPECT_EQ(MEM_LoadByte(0xeffff), 3);
}

TEST(Memory, IllegalPages) {
    Boot(1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(MEM_LoadByte(0x200000), 0);
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(log, "Illegal read from 200000\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(MEM_LoadWord(0x300010), 0);  // the base word read combines two byte reads
    MEM_StoreDword(0x300020, 0xffffffff);
    log = testing::internal::GetCapturedStdout();
    // One line per page and kind; the other bytes of the accesses are counted.
    EXPECT_EQ(log, "Illegal read from 300010\nIllegal write to 300020\n");
    EXPECT_EQ(PAGING_State.read[0x300], nullptr);
    EXPECT_EQ(PAGING_State.write[0x300], nullptr);
}

TEST(Memory, FrameBufferWindow) {
    Boot(1);
    std::vector<uint8_t> vram(4 * 4096, 0);
    MEM_SetFrameBufferWindow(0xc0000, 4, vram.data());
    MEM_StoreDword(0xc0000000, 0x01020304);
    MEM_StoreByte(0xc0003fff, 0xee);
    EXPECT_EQ(vram[0], 4);
    EXPECT_EQ(vram[3], 1);
    EXPECT_EQ(vram[0x3fff], 0xee);
    vram[0x2000] = 0x42;
    EXPECT_EQ(MEM_LoadByte(0xc0002000), 0x42);
    testing::internal::CaptureStdout();
    EXPECT_EQ(MEM_LoadByte(0xc0004000), 0);  // past the window
    // Moving the window unbinds the old pages.
    MEM_SetFrameBufferWindow(0xd0000, 4, vram.data());
    EXPECT_EQ(MEM_LoadByte(0xc0002000), 0);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(log, "Illegal read from c0004000\nIllegal read from c0002000\n");
    EXPECT_EQ(MEM_LoadByte(0xd0002000), 0x42);
    // A window without host memory is harmless.
    MEM_SetFrameBufferWindow(0xe0000, 2, nullptr);
    MEM_StoreByte(0xe0000000, 1);
    EXPECT_EQ(MEM_LoadByte(0xe0000000), 0);
}

// A handler without direct host access: every access reaches it.
struct CountingHandler : PageHandler {
    CountingHandler() : PageHandler(PFLAG_NOCODE | PFLAG_INIT) {}
    uint8_t ReadByte(uint32_t address) override {
        reads++;
        return static_cast<uint8_t>(address);
    }
    void WriteByte(uint32_t, uint8_t value) override {
        writes++;
        last = value;
    }
    int reads = 0, writes = 0;
    uint8_t last = 0;
};

TEST(Memory, HandlerPagesSeeEveryAccess) {
    Boot(1);
    MEM_StoreByte(0xa0000, 1);  // bound as RAM first
    static CountingHandler video;
    MEM_SetPageHandlers(0xa0, 0x20, &video);
    EXPECT_EQ(MEM_LoadByte(0xa0005), 5);
    EXPECT_EQ(MEM_LoadWord(0xa0010), 0x1110);
    EXPECT_EQ(MEM_LoadWord(0xa0021), 0x2221);
    MEM_StoreDword(0xbfffc, 0x11223344);
    EXPECT_EQ(video.reads, 5);
    EXPECT_EQ(video.writes, 4);
    EXPECT_EQ(video.last, 0x11);
    EXPECT_EQ(PAGING_State.read[0xa0], nullptr);
    EXPECT_EQ(PAGING_State.write[0xbf], nullptr);
    // Counts beyond installed memory are cut.
    MEM_SetPageHandlers(0xf0, 0xffffffff, &video);
    EXPECT_EQ(MEM_HandlerForPage(0xff), &video);
    EXPECT_EQ(MEM_HandlerForPage(0x100), &MEM_IllegalHandler);
}

TEST(Memory, BlockAndStringCopies) {
    Boot(2);
    std::vector<uint8_t> data(10000);
    for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<uint8_t>(i * 7 + 1);
    MEM_CopyFromHost(0x12345, data.data(), data.size());
    std::vector<uint8_t> back(data.size());
    MEM_CopyToHost(0x12345, back.data(), back.size());
    EXPECT_EQ(back, data);
    EXPECT_EQ(MEM_LoadByte(0x12345 + 5000), data[5000]);

    // Into and out of ROM and illegal memory.
    MEM_PhysStoreByte(0xfffff, 0x33);
    testing::internal::CaptureStdout();
    MEM_CopyFromHost(0xffffe, data.data(), 2);
    uint8_t two[2];
    MEM_CopyToHost(0x1ffffe + 0x100001, two, 2);  // beyond 2 MB
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(MEM_LoadByte(0xfffff), 0x33);
    EXPECT_EQ(two[0], 0);

    // Overlap with the destination above the source repeats the pattern.
    MEM_StoreByte(0x20000, 'a');
    MEM_StoreByte(0x20001, 'b');
    MEM_CopyInGuest(0x20002, 0x20000, 6);
    char text[16];
    MEM_StringToHost(0x20000, text, 8);
    EXPECT_STREQ(text, "abababab");

    MEM_CopyFromHost(0x30000, "ABCDEF", 7);
    std::memset(text, 'x', sizeof(text));
    MEM_StringToHost(0x30000, text, 4);
    EXPECT_EQ(std::string(text, 5), std::string("ABCD\0", 5));
    MEM_StringToHost(0x30000, text, 12);
    EXPECT_STREQ(text, "ABCDEF");
    EXPECT_EQ(MEM_GuestStrLen(0x30000), 6u);
    std::vector<uint8_t> no_zero(2000, 'z');
    MEM_CopyFromHost(0x40000, no_zero.data(), no_zero.size());
    EXPECT_EQ(MEM_GuestStrLen(0x40000), 0u);
    MEM_StoreByte(0x40000 + 1023, 0);
    EXPECT_EQ(MEM_GuestStrLen(0x40000), 1023u);
}

// ---- Page chains ----

// Allocates single pages from 110h on so that the free runs of the test lie
// where it wants them.
void Reserve(uint32_t first, uint32_t last) {
    for (uint32_t p = first; p <= last; p++) {
        int32_t h = MEM_ChainAlloc(1, true);
        ASSERT_EQ(h, static_cast<int32_t>(p));
    }
}

TEST(MemoryChains, NoPagesWithOneMegabyte) {
    Boot(1);
    EXPECT_EQ(MEM_ChainAlloc(1, false), 0);
    EXPECT_EQ(MEM_ChainAlloc(1, true), 0);
    EXPECT_EQ(MEM_FreePageCount(), 0u);
    EXPECT_EQ(MEM_ChainAlloc(0, true), 0);
}

TEST(MemoryChains, SequentialPicksExactThenSmallest) {
    Boot(2);  // pages 110h-1FFh free: 240 pages
    EXPECT_EQ(MEM_FreePageCount(), 240u);
    EXPECT_EQ(MEM_LargestFreeRun(), 240u);
    // Build free runs of 5 (110h-114h), 3 (116h-118h), 4 (11Ah-11Dh).
    Reserve(0x110, 0x11e);
    for (int32_t p : {0x110, 0x111, 0x112, 0x113, 0x114, 0x116, 0x117, 0x118, 0x11a, 0x11b, 0x11c, 0x11d})
        MEM_ChainFree(p);
    EXPECT_EQ(MEM_ChainAlloc(4, true), 0x11a);  // exact fit, though later
    EXPECT_EQ(MEM_ChainAlloc(2, true), 0x116);  // smallest larger run
    EXPECT_EQ(MEM_ChainLength(0x116), 2u);
    EXPECT_EQ(MEM_ChainNth(0x116, 1), 0x117);
    EXPECT_EQ(MEM_ChainNext(0x117), -1);
    EXPECT_EQ(MEM_ChainAlloc(200, true), 0x11f);  // the open run at the end
    EXPECT_EQ(MEM_ChainAlloc(100, true), 0);
}

TEST(MemoryChains, NonSequentialFillsSmallestRuns) {
    Boot(2);
    // Free runs of 1 (110h), 5 (112h-116h) and 2 (118h-119h), nothing else.
    Reserve(0x110, 0x1ff);
    for (int32_t p : {0x110, 0x112, 0x113, 0x114, 0x115, 0x116, 0x118, 0x119}) MEM_ChainFree(p);
    const int32_t h = MEM_ChainAlloc(3, false);
    EXPECT_EQ(h, 0x110);
    EXPECT_EQ(MEM_ChainNth(h, 1), 0x118);
    EXPECT_EQ(MEM_ChainNth(h, 2), 0x119);
    EXPECT_EQ(MEM_ChainNext(0x119), -1);
    EXPECT_EQ(MEM_ChainLength(h), 3u);
    EXPECT_EQ(MEM_ChainAlloc(6, false), 0);  // 5 free
    EXPECT_EQ(MEM_ChainAlloc(5, false), 0x112);
    EXPECT_EQ(MEM_FreePageCount(), 0u);
}

TEST(MemoryChains, ResizeInPlaceOrMoved) {
    Boot(2);
    int32_t h = MEM_ChainAlloc(2, true);
    ASSERT_EQ(h, 0x110);
    EXPECT_TRUE(MEM_ChainResize(h, 4, true));  // pages behind it are free
    EXPECT_EQ(h, 0x110);
    EXPECT_EQ(MEM_ChainLength(h), 4u);
    const int32_t blocker = MEM_ChainAlloc(1, true);
    EXPECT_EQ(blocker, 0x114);
    for (uint32_t i = 0; i < 4; i++) MEM_PhysStoreDword((0x110 + i) * 4096 + 8, 0xc0de0000 + i);
    EXPECT_TRUE(MEM_ChainResize(h, 6, true));  // must move
    EXPECT_EQ(h, 0x115);
    EXPECT_EQ(MEM_ChainLength(h), 6u);
    for (uint32_t i = 0; i < 4; i++) EXPECT_EQ(MEM_PhysLoadDword((0x115 + i) * 4096 + 8), 0xc0de0000 + i);
    EXPECT_EQ(MEM_ChainNext(0x110), 0);  // the old chain is free
    EXPECT_TRUE(MEM_ChainResize(h, 1, true));
    EXPECT_EQ(MEM_ChainLength(h), 1u);
    EXPECT_EQ(MEM_ChainNext(0x116), 0);
    int32_t tail = h;
    EXPECT_TRUE(MEM_ChainResize(tail, 3, false));  // non-sequential grow
    EXPECT_EQ(MEM_ChainLength(tail), 3u);
    EXPECT_FALSE(MEM_ChainResize(tail, 1000, true));
    EXPECT_FALSE(MEM_ChainResize(tail, 1000, false));
    EXPECT_EQ(MEM_ChainLength(tail), 3u);  // unchanged on failure
    EXPECT_TRUE(MEM_ChainResize(tail, 0, true));
    EXPECT_EQ(tail, -1);
    EXPECT_FALSE(MEM_ChainResize(tail, 1000, true));  // no chain, and none to be had
    EXPECT_EQ(tail, -1);
}

TEST(MemoryChains, HostileHandlesAreNoChain) {
    Boot(2);
    const int32_t live = MEM_ChainAlloc(3, true);
    const int32_t hostile[] = {0, -1, -2, -0x7fffffff - 1, 1, 0x10f, 0x200, 0x7fffffff, 0x150};
    for (int32_t h : hostile) {
        MEM_ChainFree(h);
        EXPECT_EQ(MEM_ChainLength(h), 0u) << h;
        EXPECT_EQ(MEM_ChainNth(h, 5), 0) << h;
        MEM_ChainNext(h);
        int32_t handle = h;
        EXPECT_TRUE(MEM_ChainResize(handle, 0, true)) << h;
        handle = h;
        EXPECT_TRUE(MEM_ChainResize(handle, 1, true)) << h;  // no chain: a new one
        EXPECT_GE(handle, 0x110) << h;
        MEM_ChainFree(handle);
    }
    EXPECT_EQ(MEM_ChainLength(live), 3u);
    EXPECT_EQ(MEM_ChainNth(live, 3), 0);  // past the end
    EXPECT_EQ(MEM_ChainNth(live, 0xffffffff), 0);
}

}  // namespace
