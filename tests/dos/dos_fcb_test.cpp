// FCB file services through a guest program on two mounted host
// directories, checked through its results and the host files; and the
// host-side edge cases: sharing, record positions and the record size.
#include <sys/stat.h>

#include "dos_fixture.h"

using namespace dos_test;

namespace {

constexpr int ANY = -1;

class FcbTest : public DosTest {
protected:
    void SetUp() override {
        DosTest::SetUp();
        second = top + "/d/";
        std::filesystem::create_directory(second);
        DOS_DriveTable[3] = new localDrive(second.c_str(), 512, 127, 16513, 1700, 0xf8);
    }
    void TearDown() override {
        for (auto& e : std::filesystem::directory_iterator(mount)) chmod(e.path().c_str(), 0700);
        DosTest::TearDown();
    }
    std::string second;
};

// 200 bytes: byte i is i + 1.
std::string Sequence() {
    std::string s;
    for (int i = 0; i < 200; i++) s.push_back(static_cast<char>(i + 1));
    return s;
}

TEST_F(FcbTest, GuestProgramUsesEveryFcbService) {
    HostWrite("SEQ.DAT", Sequence());
    HostWrite("RO.DAT", "ro!!");
    chmod((mount + "RO.DAT").c_str(), 0400);
    HostWrite("SAME.DAT", "CCCC");
    std::ofstream(second + "SAME.DAT") << "DDDD";
    for (const char* name : {"A1.TXT", "A2.TXT", "A.TXT", "AXY.TXT", "B1.TXT", "B22.TXT", "KEEP.DOC"})
        HostWrite(name, name);
    std::filesystem::create_directory(mount + "SUBDIR");
    Install("dos_fcb", "FCB.COM");
    // Entries the extended search will see: everything there now and NEW.DAT.
    int entries = 1;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(mount)) entries++;

    ExecResult r = Exec("C:\\FCB.COM");
    ASSERT_TRUE(r.halted);
    EXPECT_FALSE(r.carry);
    EXPECT_EQ(r.ax, 0);
    const int expect[] = {
        0,    128,    200,    0x5303, 0,      0x807f, 3,      0xc8c7, 0,      0,       // 0-9
        1,    0,      2,      3,      2,      2,      3,      128,    1,      0,       // 10-19
        0xff, 0,      0,      0,      0,      ANY,    3,      0,      60,     5,       // 20-29
        0,    2,      8,      80,     1,      1,      2,      0,      0,      12,      // 30-39
        0xff, 0,      1,      3,      0,      0,      0,      3,      0x4444, 3,       // 40-49
        0x4343, 0,    0,      ANY,    0,      0,      0,      0,      0,      0xff,    // 50-59
        0xff, 0xff,   0xff,   0,      0,      0,      0x5303, 200,    0x20,   0xff,    // 60-69
        0,    entries, 1,     0,      0x00ff, 0x1003, 0xff,   0,      0xff,   0,       // 70-79
        0,    0xff,                                                                    // 80-81
    };
    std::vector<uint16_t> w = Words("FCB.BIN");
    ASSERT_EQ(w.size(), 2 * std::size(expect));
    for (size_t i = 0; i < std::size(expect); i++) {
        if (expect[i] != ANY) {
            EXPECT_EQ(w[2 * i], expect[i]) << "step " << i;
        }
    }
    EXPECT_NE(w[2 * 53] & 0xff, w[2 * 53] >> 8) << "two FCBs share one handle";

    // The host files.
    std::string written = std::string(10, 'a') + std::string(10, 'b') + std::string(10, 'c') + std::string(20, '\0') +
                          std::string(10, 'f') + std::string(10, 'g') + std::string(10, 'h');
    EXPECT_EQ(HostRead("NEW.DAT"), written);
    EXPECT_EQ(HostRead("SEQ.DAT"), Sequence());
    EXPECT_EQ(HostRead("RO.DAT"), "ro!!");
    for (const char* gone : {"A1.TXT", "A2.TXT", "A.TXT", "B1.TXT", "B22.TXT", "KEEP.DOC"})
        EXPECT_FALSE(HostExists(gone)) << gone;
    EXPECT_EQ(HostRead("AXY.TXT"), "AXY.TXT");
    EXPECT_EQ(HostRead("C1.BAK"), "B1.TXT");
    EXPECT_EQ(HostRead("C22.BAK"), "B22.TXT");
    EXPECT_EQ(HostRead("KEEP.TXT"), "KEEP.DOC");
    // Every handle the program's FCBs held is closed.
    ExpectOnlyDevicesOpen();
}

// FCB services as old programs string them together, through one guest
// program; each case checks its own steps.
class FcbSweepTest : public FcbTest {
protected:
    void SetUp() override {
        FcbTest::SetUp();
        for (const char* name : {"S1.BAK", "S2.BAK", "S3.BAK", "KEEP.TXT", "R1.OLD", "R2.OLD", "MAIN.C", "IO.C",
                                 "UTIL.C", "MAIN.OBJ"})
            HostWrite(name, name);
        HostWrite("CUT.DAT", std::string(300, 'c'));
        Install("dos_fcb_sweep", "SWEEP.COM");
        ExecResult r = Exec("C:\\SWEEP.COM");
        ASSERT_TRUE(r.halted);
        ASSERT_EQ(r.ax, 0);
        results = Words("SWEEP.BIN");
        ASSERT_EQ(results.size(), 2u * 20);
    }
    // AL (or the word) of step i, and its carry flag.
    uint16_t Step(size_t i) const { return results[2 * i]; }
    uint16_t Carry(size_t i) const { return results[2 * i + 1]; }
    std::vector<uint16_t> results;
};

// A delete or rename of each file a search hands out leaves the search
// going: every match goes, the rest stays.
TEST_F(FcbSweepTest, DeletesAndRenamesInsideASearchLoop) {
    EXPECT_EQ(Step(0), 0);
    EXPECT_EQ(Step(1), 3) << "files deleted";
    EXPECT_EQ(Step(2), 0);
    EXPECT_EQ(Step(3), 2) << "files renamed";
    for (const char* gone : {"S1.BAK", "S2.BAK", "S3.BAK", "R1.OLD", "R2.OLD"}) EXPECT_FALSE(HostExists(gone)) << gone;
    EXPECT_EQ(HostRead("KEEP.TXT"), "KEEP.TXT");
    EXPECT_EQ(HostRead("R1.NEW"), "R1.OLD");
    EXPECT_EQ(HostRead("R2.NEW"), "R2.OLD");
    ExpectOnlyDevicesOpen();
}

// A close after an open that failed (the FCB's handle byte still 0) leaves
// the program's standard input open.
TEST_F(FcbSweepTest, ClosingAnFcbWhoseOpenFailedKeepsStandardInput) {
    EXPECT_EQ(Step(4), 0xff);
    EXPECT_EQ(Step(6), 0x80) << "handle 0 is not the console";
    EXPECT_EQ(Carry(6), 0) << "handle 0 closed";
}

// AH=28h with CX = 0 cuts or extends the file to end at the random record
// (record size 1): 300 bytes become 100, then 700 with zeros, then 250.
TEST_F(FcbSweepTest, ABlockWriteOfNoRecordsSetsTheFileSize) {
    for (size_t i : {7u, 8u, 11u, 13u, 15u}) EXPECT_EQ(Step(i), 0) << "step " << i;
    EXPECT_EQ(Step(9), 0) << "records written";
    EXPECT_EQ(Step(10), 100) << "FCB size";
    EXPECT_EQ(Step(12), 700) << "FCB size";
    EXPECT_EQ(Step(16), 250) << "AH=23h size";
    EXPECT_EQ(HostRead("CUT.DAT"), std::string(100, 'c') + std::string(150, '\0'));
}

// A search through one FCB inside a search through another: each goes on
// from where its own FCB left it.
TEST_F(FcbSweepTest, SearchesThroughTwoFcbsAtOnce) {
    EXPECT_EQ(Step(17), 0);
    EXPECT_EQ(Step(18), 3) << "sources the outer search found";
    EXPECT_EQ(Step(19), 3) << "object files the inner searches found";
}

// Host-side FCB at 3000:0000 in the first process.
class FcbHostTest : public FcbTest {
protected:
    static constexpr uint16_t SEG = 0x3000;
    static constexpr uint32_t LINEAR = 0x30000;
    void Name(const char* name11, uint8_t drive = 0) {
        for (uint32_t i = 0; i < 37; i++) MEM_StoreByte(LINEAR + i, 0);
        MEM_StoreByte(LINEAR, drive);
        MEM_CopyFromHost(LINEAR + 1, name11, 11);
    }
};

TEST_F(FcbHostTest, AFileAnotherProgramHoldsDoesNotOpen) {
    HostWrite("HELD.DAT", "held");
    uint16_t handle;
    ASSERT_TRUE(DOS_FileOpen("C:\\HELD.DAT", DOS_OPEN_READ, &handle));
    // Another process: a PSP of its own without that handle.
    uint16_t own = DOS_State.current_psp;
    DOS_PspView other(0x2800);
    other.Create(0x10);
    DOS_State.current_psp = 0x2800;
    Name("HELD    DAT");
    EXPECT_FALSE(DOS_FcbOpen(SEG, 0));
    DOS_State.current_psp = own;
    EXPECT_TRUE(DOS_FcbOpen(SEG, 0));
    uint8_t fcb_handle = MEM_LoadByte(LINEAR + 0x1b);
    EXPECT_NE(fcb_handle, handle);
    // Each holds a reference: closing the FCB leaves the program's handle.
    EXPECT_TRUE(DOS_FcbClose(SEG, 0));
    uint8_t data[4];
    uint16_t n = 4;
    uint32_t at = 0;
    ASSERT_TRUE(DOS_HandleSeek(handle, &at, 0));
    ASSERT_TRUE(DOS_HandleRead(handle, data, &n));
    EXPECT_EQ(n, 4);
    EXPECT_TRUE(DOS_HandleClose(handle));
}

TEST_F(FcbHostTest, RecordsPastWhatAFileCanHoldAreRefused) {
    // Record positions are computed in 64 bits: random record 2^24 + 1 of
    // 128 bytes lies at 2 GB + 128, where no host file of a DOS drive
    // reaches; record 10001h of 65535 bytes would end past 4 GB. Neither is
    // written anywhere else (such as at the end of the file).
    HostWrite("BIG.DAT", "start");
    Name("BIG     DAT");
    ASSERT_TRUE(DOS_FcbOpen(SEG, 0));
    DOS_State.dta = DOS_MakeFar(0x3100, 0);
    for (uint32_t i = 0; i < 128; i++) MEM_StoreByte(0x31000 + i, static_cast<uint8_t>('x'));
    struct Case {
        uint16_t record_size;
        uint32_t random;
    } cases[] = {{128, (1u << 24) + 1}, {0xffff, 0x10001}, {1, 0xffffffff}};
    for (const Case& c : cases) {
        MEM_StoreWord(LINEAR + 0x0e, c.record_size);
        MEM_StoreDword(LINEAR + 0x21, c.random);
        uint16_t count = 1;
        EXPECT_EQ(DOS_FcbWriteRandom(SEG, 0, &count, true), FCB_NO_DATA) << c.random;
        EXPECT_EQ(count, 0);
        count = 1;
        EXPECT_EQ(DOS_FcbReadRandom(SEG, 0, &count, true), FCB_NO_DATA) << c.random;
    }
    // Sequential records within reach go where block and record say.
    MEM_StoreWord(LINEAR + 0x0e, 2);
    MEM_StoreWord(LINEAR + 0x0c, 1);   // block 1
    MEM_StoreByte(LINEAR + 0x20, 127); // record 127: bytes 510-511
    EXPECT_EQ(DOS_FcbWriteRecord(SEG, 0, 0), FCB_SUCCESS);
    EXPECT_EQ(MEM_LoadWord(LINEAR + 0x0c), 2);
    EXPECT_EQ(MEM_LoadByte(LINEAR + 0x20), 0);
    EXPECT_EQ(MEM_LoadDword(LINEAR + 0x10), 512u);
    DOS_FcbClose(SEG, 0);
    std::string bytes = HostRead("BIG.DAT");
    ASSERT_EQ(bytes.size(), 512u);
    EXPECT_EQ(bytes.substr(0, 5), "start");
    EXPECT_EQ(bytes.substr(510), "xx");
}

TEST_F(FcbHostTest, WriteTimesFollowTheClockAsAH2ChReadsIt) {
    HostWrite("TIME.DAT", "");
    Name("TIME    DAT");
    ASSERT_TRUE(DOS_FcbOpen(SEG, 0));
    DOS_State.dta = DOS_MakeFar(0x3100, 0);
    // Tick counts of the last seconds of the day never give hour 24, and the
    // count running on past midnight starts the next day's hours.
    struct Case {
        uint32_t ticks;
        uint16_t time;
    } cases[] = {{0, 0}, {18, 0}, {65544, 1 << 11}, {1572480, 23 << 11 | 59 << 5 | 14}, {1573040, 23 << 11 | 59 << 5 | 29},
                   {1573040 + 65544, 1 << 11}};
    for (const Case& c : cases) {
        MEM_StoreDword(0x46c, c.ticks);
        MEM_StoreByte(LINEAR + 0x20, 0);
        ASSERT_EQ(DOS_FcbWriteRecord(SEG, 0, 0), FCB_SUCCESS);
        EXPECT_EQ(MEM_LoadWord(LINEAR + 0x16), c.time) << c.ticks;
        EXPECT_EQ(MEM_LoadWord(LINEAR + 0x14), DOS_PackDate(DOS_State.year, DOS_State.month, DOS_State.day));
    }
    DOS_FcbClose(SEG, 0);
}

TEST_F(FcbHostTest, FilesOfDriveZOpenForReading) {
    Name("MOUNT   COM", 26);
    ASSERT_TRUE(DOS_FcbOpen(SEG, 0));
    EXPECT_EQ(MEM_LoadDword(LINEAR + 0x10), 23u);
    DOS_State.dta = DOS_MakeFar(0x3100, 0);
    EXPECT_EQ(DOS_FcbReadRecord(SEG, 0, 0), FCB_PARTIAL);
    EXPECT_EQ(MEM_LoadByte(0x31000), 0xbc);  // the image starts with MOV SP
    EXPECT_EQ(DOS_FcbWriteRecord(SEG, 0, 0), FCB_NO_DATA);
    EXPECT_TRUE(DOS_FcbClose(SEG, 0));
    EXPECT_FALSE(DOS_FcbDelete(SEG, 0));
}

TEST_F(FcbHostTest, FcbNamesAreCheckedByteForByte) {
    HostWrite("GOOD.DAT", "good");
    struct Case {
        const char* name11;
        uint8_t drive;
        bool opens;
    } cases[] = {
        {"GOOD    DAT", 0, true},  {"good    dat", 3, true},  {"GOOD    DA?", 0, false}, {"GO*D    DAT", 0, false},
        {"..\\GOOD DAT", 0, false}, {"GO.D    DAT", 0, false}, {"GO\0D    DAT", 0, false}, {"        DAT", 0, false},
        {"GOOD    DAT", 27, false}, {"GOOD    DAT", 5, false}, {"CON     TXT", 0, true},
    };
    for (const Case& c : cases) {
        Name(c.name11, c.drive);
        EXPECT_EQ(DOS_FcbOpen(SEG, 0), c.opens) << c.name11 << " drive " << int{c.drive};
        if (c.opens) DOS_FcbClose(SEG, 0);
    }
}

}  // namespace
