// Memory blocks, resident programs, handle tables, environments and program
// loading limits through guest programs.
#include "dos_fixture.h"
#include "mainloop.h"

using namespace dos_test;

TEST_F(DosTest, MemoryBlocksAndACorruptedChain) {
    Install("dos_memory", "MEMORY.COM");
    ExecResult r = Exec("C:\\MEMORY.COM");
    ASSERT_TRUE(r.halted);
    EXPECT_FALSE(r.carry);
    std::vector<uint16_t> w = Words("MEMORY.BIN");
    ASSERT_EQ(w.size(), 30u);
    struct {
        size_t step;
        uint16_t ax;
        uint16_t carry;
    } expect[] = {{3, 0x101, 0}, {4, 0, 0}, {5, 0, 0}, {7, 0, 0}, {8, 7, 1}, {9, 9, 1},
                  {10, 7, 1},    {11, 9, 1}, {12, 7, 1}, {13, 0, 0}, {14, 7, 1}};
    for (const auto& e : expect) {
        if (e.ax || e.carry) {
            EXPECT_EQ(w[2 * e.step], e.ax) << e.step;
        }
        EXPECT_EQ(w[2 * e.step + 1], e.carry) << e.step;
    }
}

TEST_F(DosTest, ResidentProgramKeepsItsCodeAndMemory) {
    Install("dos_tsr", "TSR.COM");
    ExecResult r = Exec("C:\\TSR.COM");
    ASSERT_TRUE(r.halted);
    EXPECT_FALSE(r.carry);
    EXPECT_EQ(r.ax, 0x0305);  // AH=4Dh: resident, code 5
    uint16_t seg, largest = 0xffff;
    DOS_MemAllocate(&seg, &largest);
    uint16_t before = largest;
    // A second resident copy takes another 20h paragraphs and its environment.
    r = Exec("C:\\TSR.COM");
    EXPECT_EQ(r.ax, 0x0305);
    largest = 0xffff;
    DOS_MemAllocate(&seg, &largest);
    EXPECT_LT(largest, before);
}

TEST_F(DosTest, EnlargedHandleTablesAreGivenBack) {
    Install("dos_handles", "HANDLES.COM");
    for (int i = 0; i < 100; i++) {
        ExecResult r = Exec("C:\\HANDLES.COM");
        ASSERT_TRUE(r.halted) << i;
        ASSERT_FALSE(r.carry) << i;
        ASSERT_EQ(r.ax, 0) << "run " << i;
    }
    // Every open-file slot is free again.
    ExpectOnlyDevicesOpen();
}

TEST_F(DosTest, ExeLoadingStaysInsideBlockAndFile) {
    Install("dos_exe", "CHILD.EXE");
    std::string image = HostRead("CHILD.EXE");
    // Loaded high: minimum and maximum extra 0 put the image at the top of its block.
    std::string high = image;
    high[0x0a] = high[0x0b] = high[0x0c] = high[0x0d] = 0;
    HostWrite("HIGH.EXE", high);
    ExecResult r = Exec("C:\\HIGH.EXE");
    ASSERT_TRUE(r.halted);
    EXPECT_FALSE(r.carry);
    EXPECT_EQ(r.ax, 7);
    std::vector<uint16_t> e = Words("EXE.BIN");
    ASSERT_EQ(e.size(), 5u);
    EXPECT_EQ(e[0], 5);
    EXPECT_EQ(e[1], 0);
    EXPECT_GT(e[3], 0x1000);  // far above the PSP, inside the block
    // A header claiming 32 MB needs more memory than there is.
    std::string huge = image;
    huge[4] = huge[5] = '\xff';
    HostWrite("HUGE.EXE", huge);
    r = Exec("C:\\HUGE.EXE");
    ASSERT_TRUE(r.halted);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.ax, 8);
    // A COM file is loaded up to FEFFh bytes, whatever its length.
    std::string com(0x11000, '\0');
    const char code[] = "\xa0\xf0\xfe\xb4\x4c\xcd\x21";  // mov al,[FEF0h]; mov ah,4Ch; int 21h
    com.replace(0, 7, code, 7);
    com[0xfdf0] = 0x55;
    com[0xff00] = 0x66;
    HostWrite("BIG.COM", com);
    r = Exec("C:\\BIG.COM");
    ASSERT_TRUE(r.halted);
    EXPECT_FALSE(r.carry);
    EXPECT_EQ(r.ax, 0x55);
}

TEST_F(DosTest, EnvironmentLimits) {
    HostWrite("X.COM", std::string("\xb8\x00\x4c\xcd\x21", 5));
    struct Case {
        uint32_t zero_at;
        bool ok;
    } cases[] = {{32684, true}, {32685, false}};
    for (const Case& c : cases) {
        uint16_t env, size = 0x900;
        ASSERT_TRUE(DOS_MemAllocate(&env, &size));
        uint32_t base = uint32_t{env} << 4;
        for (uint32_t i = 0; i < 0x9000; i++) MEM_StoreByte(base + i, 'A');
        MEM_StoreByte(base + c.zero_at, 0);
        MEM_StoreByte(base + c.zero_at + 1, 0);
        uint16_t segment = env;
        EXPECT_EQ(DOS_EnvironmentBuild("C:\\X.COM", &segment), c.ok) << c.zero_at;
        if (c.ok) {
            uint32_t copy = uint32_t{segment} << 4;
            EXPECT_EQ(MEM_LoadWord(copy + c.zero_at + 2), 1);
            char name[16];
            MEM_StringToHost(copy + c.zero_at + 4, name, 15);
            EXPECT_STREQ(name, "C:\\X.COM");
            // The block holds what was written into it.
            uint16_t mcb_size = MEM_LoadWord(((uint32_t{segment} - 1) << 4) + 3);
            EXPECT_GE(mcb_size * 16u, c.zero_at + 2 + 2 + 9);
            DOS_MemFree(segment);
        } else {
            EXPECT_EQ(DOS_State.last_error, 10);
        }
        DOS_MemFree(env);
    }
}

TEST_F(DosTest, PspLayoutDtaTimeTruenameAndForcedDuplicate) {
    Install("dos_psp", "PSP.COM");
    MEM_StoreDword(0x46c, 1573040);  // 23:59:59.99
    ExecResult r = Exec("C:\\PSP.COM", " hello");
    ASSERT_TRUE(r.halted);
    EXPECT_FALSE(r.carry);
    std::string d = HostRead("PSP.BIN");
    ASSERT_EQ(d.size(), 356u);
    auto byte = [&](size_t o) { return static_cast<uint8_t>(d[o]); };
    auto word = [&](size_t o) { return static_cast<uint16_t>(byte(o) | (byte(o + 1) << 8)); };
    EXPECT_EQ(word(0x00), 0x20cd);
    const uint8_t jump[5] = {0xea, 0xff, 0xff, 0xad, 0xde};
    for (int i = 0; i < 5; i++) EXPECT_EQ(byte(0x05 + i), jump[i]);
    EXPECT_EQ(word(0x16), first_psp);
    uint16_t psp = word(0x34 + 2);                 // the table pointer's segment is the PSP
    EXPECT_EQ(word(0x34), 0x18);
    EXPECT_EQ(word(0x02), psp + MEM_LoadWord(((uint32_t{psp} - 1) << 4) + 3));
    for (int h = 0; h < 5; h++) EXPECT_EQ(byte(0x18 + h), 0) << h;   // the console
    for (int h = 5; h < 20; h++) EXPECT_EQ(byte(0x18 + h), 0xff) << h;
    EXPECT_NE(word(0x2c), 0);
    EXPECT_EQ(word(0x32), 20);
    EXPECT_EQ(word(0x3c), 0x80);
    EXPECT_EQ(word(0x3e), psp);
    EXPECT_EQ(byte(0x50), 0xcd);
    EXPECT_EQ(byte(0x51), 0x21);
    EXPECT_EQ(byte(0x52), 0xcb);
    EXPECT_EQ(byte(0x80), 6);
    EXPECT_EQ(d.substr(0x81, 7), " hello\r");
    EXPECT_EQ(word(256), 0x80);                    // DTA = PSP:0080h
    EXPECT_EQ(word(258), psp);
    EXPECT_EQ(word(260), (23 << 8) | 59);          // CH = hours, CL = minutes
    EXPECT_EQ(word(262), (59 << 8) | 99);          // DH = seconds, DL = hundredths
    EXPECT_EQ(d.substr(264, 3), "C:\\");
    EXPECT_EQ(word(264 + 84), 0);                  // 79 characters: accepted
    EXPECT_EQ(word(352), 3);                       // 80 characters: error 3
    EXPECT_EQ(word(354), 0xffff);
    EXPECT_EQ(HostRead("OUT.TXT"), "redirected");
}

TEST_F(DosTest, PathsThatClimbStayInsideTheMount) {
    std::ofstream(top + "/OUTSIDE.TXT") << "outside";
    std::filesystem::create_directory(mount + "SUB");
    HostWrite("FILE", "1");
    HostWrite("FILE.DAT", "2");
    HostWrite("OTHER.DAT", "3");
    Install("dos_paths", "PATHS.COM");
    ExecResult r = Exec("C:\\PATHS.COM");
    ASSERT_TRUE(r.halted);
    std::vector<uint16_t> w = Words("PATHS.BIN");
    ASSERT_EQ(w.size(), 2u * (6 + 1 + 3));
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(w[2 * i], 2) << "climb " << i;
        EXPECT_EQ(w[2 * i + 1], 1) << "climb " << i;
    }
    EXPECT_EQ(w[13], 0);
    EXPECT_EQ(HostRead("MADE.TXT"), "inside");
    EXPECT_FALSE(HostExists("../MADE.TXT"));
    EXPECT_EQ(HostRead("../OUTSIDE.TXT"), "outside");
    EXPECT_EQ(w[14], 0);
    EXPECT_EQ(w[16], 0xffff);
    EXPECT_EQ(w[18], 18);
    EXPECT_EQ(w[19], 1);
}

TEST_F(DosTest, RandomRequestsAreAnsweredWithoutHarm) {
    std::ofstream(top + "/OUTSIDE.TXT") << "outside";
    Install("dos_hostile", "HOSTILE.COM");
    ExecResult r = Exec("C:\\HOSTILE.COM");
    ASSERT_TRUE(r.halted);
    EXPECT_EQ(HostRead("SURVIVED.TXT"), std::string("ok\x40\x1f", 4));  // 8000 requests made
    EXPECT_EQ(HostRead("../OUTSIDE.TXT"), "outside");
    // Nothing was made next to the mount.
    size_t beside = 0;
    for (const auto& e : std::filesystem::directory_iterator(top)) beside += e.path().filename() != "c" ? 1 : 0;
    EXPECT_EQ(beside, 1u);
}

TEST_F(DosTest, ExecModesChildPspsAndOtherEnds) {
    Install("dos_exe", "CHILD.EXE");
    Install("dos_child", "CHILD.COM");
    Install("dos_exec", "EXEC.COM");
    HostWrite("INT20.COM", std::string("\xcd\x20", 2));
    HostWrite("AH00.COM", std::string("\xb4\x00\xcd\x21", 4));
    HostWrite("INT27.COM", std::string("\xba\x00\x01\xb0\x09\xcd\x27", 7));  // mov dx,100h; mov al,9; int 27h
    ExecResult r = Exec("C:\\EXEC.COM");
    ASSERT_TRUE(r.halted);
    EXPECT_FALSE(r.carry);
    std::vector<uint16_t> w = Words("EXEC.BIN");
    ASSERT_EQ(w.size(), 40u);
    for (size_t i = 0; i < 20; i++) EXPECT_EQ(w[2 * i + 1], 0) << "carry of step " << i;
    EXPECT_EQ(w[2 * 3], 5);
    EXPECT_NE(w[2 * 5], 0);
    EXPECT_EQ(w[2 * 6], 0x100);
    EXPECT_EQ(w[2 * 7], 0xfffe);
    EXPECT_EQ(w[2 * 8], 0);
    EXPECT_EQ(w[2 * 11], 0);
    EXPECT_EQ(w[2 * 12], 0);
    EXPECT_EQ(w[2 * 13], 0x1234);
    EXPECT_EQ(w[2 * 15], 0x0000);
    EXPECT_EQ(w[2 * 17], 0x0000);
    EXPECT_EQ(w[2 * 19], 0x0009);
}

// An INT 10h hook printing through INT 29h nests a host run per character:
// 3000 levels that return work, a hook that never stops ends with a fatal
// message before the host stack runs out.
namespace {
uint32_t fake_now = 0;
uint32_t FakeTicks() { return fake_now; }
void FakeDelay(uint32_t ms) { fake_now += ms; }
}  // namespace

TEST_F(DosTest, NestedRunsAreBoundedWithAMessage) {
    // Nested runs spend the tick's cycles: a clock that moves on at each
    // sleep starts the next tick at once.
    MAIN_SetHostTime(FakeTicks, FakeDelay);
    Install("dos_nest_levels", "LEVELS.COM");
    ExecResult r = Exec("C:\\LEVELS.COM");
    ASSERT_TRUE(r.halted);
    EXPECT_FALSE(r.carry);
    EXPECT_EQ(r.ax, 0);
    EXPECT_EQ(MAIN_RunDepth, 0u);

    Install("dos_nest", "NEST.COM");
    std::string message;
    try {
        Exec("C:\\NEST.COM");
    } catch (const char* m) {
        message = m;
    }
    EXPECT_NE(message.find("host runs deep"), std::string::npos) << message;
    EXPECT_EQ(MAIN_RunDepth, 0u);
    MAIN_RestoreHostTime();
}
