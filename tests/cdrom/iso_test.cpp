// MSCDEX's functions that read the disc, over an interface that serves an
// ISO 9660 image made here: the directory-entry lookup (nested directories,
// sizes that are no multiple of a sector, malformed records, the copy flag),
// the volume descriptor and its file names, sector reads, and the answers
// when the medium has no ISO volume or no buffer can be had.
#include "byteorder.h"
#include "cdrom_fixture.h"
#include "dos_tables.h"
#include "support.h"

using namespace cdrom_test;

namespace {

constexpr uint32_t SECTOR = 2048;

// An image of whole sectors; reads past its end fail.
class IsoDisc : public CDROM_Interface_Fake {
public:
    explicit IsoDisc(std::vector<uint8_t> sectors) : image(std::move(sectors)) {}
    bool ReadSectors(uint32_t buffer, bool raw, uint32_t start, uint32_t count) override {
        if (raw || (uint64_t{start} + count) * SECTOR > image.size()) return false;
        MEM_CopyFromHost(buffer, image.data() + uint64_t{start} * SECTOR, uint64_t{count} * SECTOR);
        return true;
    }
    std::vector<uint8_t> image;
};

// A directory record (both-endian fields written in both orders).
std::vector<uint8_t> Record(const std::string& name, uint32_t extent, uint32_t size, bool directory) {
    std::vector<uint8_t> r(33 + name.size() + (name.size() % 2 == 0 ? 1 : 0), 0);
    r[0] = static_cast<uint8_t>(r.size());
    LE_WriteDword(&r[2], extent);
    for (int i = 0; i < 4; i++) r[6 + i] = static_cast<uint8_t>(extent >> (24 - 8 * i));
    LE_WriteDword(&r[10], size);
    for (int i = 0; i < 4; i++) r[14 + i] = static_cast<uint8_t>(size >> (24 - 8 * i));
    r[25] = directory ? 2 : 0;
    r[32] = static_cast<uint8_t>(name.size());
    std::memcpy(&r[33], name.data(), name.size());
    return r;
}

struct Image {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(40 * SECTOR, 0);
    // Appends records to a sector from an offset on.
    void Put(uint32_t sector, uint32_t offset, const std::vector<std::vector<uint8_t>>& records) {
        for (const auto& r : records) {
            std::memcpy(&bytes[sector * SECTOR + offset], r.data(), r.size());
            offset += static_cast<uint32_t>(r.size());
        }
    }
    uint8_t* At(uint32_t sector, uint32_t offset) { return &bytes[sector * SECTOR + offset]; }
};

// Root (sector 20) with README.TXT, SUB (21-22, 2148 bytes: a second sector
// in part), BAD (24: a name longer than its record), CROSS (25: a record
// that would cross into the next sector) and HUGE (size FFFFFFFFh, up to
// the end of the image); the volume "TEST VOLUME".
std::vector<uint8_t> TestImage() {
    Image img;
    uint8_t* pvd = img.At(16, 0);
    pvd[0] = 1;
    std::memcpy(pvd + 1, "CD001", 5);
    pvd[6] = 1;
    std::memset(pvd + 40, ' ', 32);
    std::memcpy(pvd + 40, "TEST VOLUME", 11);
    auto root = Record(std::string(1, '\0'), 20, SECTOR, true);
    std::memcpy(pvd + 156, root.data(), root.size());
    std::memset(pvd + 702, ' ', 3 * 37);
    std::memcpy(pvd + 702, "COPYRIGH.TXT", 12);
    std::memcpy(pvd + 739, "ABSTRACT.TXT", 12);
    std::memcpy(pvd + 776, "BIBLIO.TXT", 10);
    img.Put(20, 0,
            {Record(std::string(1, '\0'), 20, SECTOR, true), Record(std::string(1, '\1'), 20, SECTOR, true),
             Record("BAD", 24, SECTOR, true), Record("CROSS", 25, SECTOR, true),
             Record("HUGE", 26, 0xffffffff, true), Record("README.TXT;1", 30, 100, false),
             Record("SUB", 21, SECTOR + 100, true)});
    img.Put(21, 0, {Record(std::string(1, '\0'), 21, SECTOR + 100, true), Record("INNER.DAT;1", 31, 10, false)});
    img.Put(22, 0, {Record("LATE.DAT;1", 32, 10, false)});
    img.Put(23, 0, {Record("BEYOND.DAT;1", 33, 10, false)});
    auto bad = Record("X;1", 34, 10, false);
    bad[32] = 200;
    img.Put(24, 0, {bad, Record("X;1", 34, 10, false)});
    // 8 records of 36 bytes and 43 of 40 reach offset 2008, where Y;1's
    // name still fits the sector but its record of 60 bytes does not.
    std::vector<std::vector<uint8_t>> filler(8, Record("Q;1", 36, 10, false));
    filler.insert(filler.end(), 43, Record("QQQQQ;1", 36, 10, false));
    auto crossing = Record("Y;1", 35, 10, false);
    crossing[0] = 60;
    filler.push_back(crossing);
    uint32_t offset = 0;
    for (auto& r : filler) {
        std::memcpy(img.At(25, offset), r.data(), std::min<size_t>(r.size(), SECTOR - offset));
        offset += r[0];
        if (offset >= SECTOR) break;
    }
    std::memset(img.At(30, 0), 0xa5, SECTOR);
    return img.bytes;
}

class IsoTest : public CdromTest {
protected:
    void SetUp() override {
        CdromTest::SetUp();
        uint8_t subunit;
        ASSERT_EQ(MSCDEX_AttachInterface('D', new IsoDisc(TestImage()), &subunit), MSCDEX_ATTACH_OK);
        ASSERT_EQ(subunit, 0);
    }
    // 150Fh for drive CX with the name (in the usual form, length byte
    // first); the record lands at NAME + 100h, which starts filled with EEh.
    bool Lookup(const std::string& name, uint16_t cx = 3) {
        MEM_CopyFromHost(At(NAME), name.c_str(), name.size() + 1);
        for (uint32_t i = 0; i < 256; i++) MEM_StoreByte(At(NAME + 0x100) + i, 0xee);
        return Int2F(0x150f, NAME, cx, first_psp, NAME + 0x100);
    }
    uint32_t FoundExtent() { return MEM_LoadDword(At(NAME + 0x102)); }
    static constexpr uint16_t NAME = 0x4000;
};

}  // namespace

TEST_F(IsoTest, DirectoryEntriesAreFoundThroughNestedDirectories) {
    struct {
        const char* name;
        bool carry;
        uint16_t ax;
        uint32_t extent;
    } cases[] = {
        {"\\README.TXT;1", false, 1, 30},     {"\\readme.txt;1", false, 1, 30},
        {"\\SUB\\INNER.DAT;1", false, 1, 31}, {"\\SUB", false, 1, 21},
        {"\\SUB\\LATE.DAT;1", false, 1, 32},  // in the part of SUB's second sector
        {"\\SUB\\BEYOND.DAT;1", true, 2, 0},  // past SUB's size
        {"\\MISSING.TXT;1", true, 2, 0},      {"\\README.TXT;1\\X", true, 2, 0},
        {"\\BAD\\X;1", true, 2, 0},           {"\\CROSS\\Y;1", true, 2, 0},
        {"\\CROSS\\QQQQQ;1", false, 1, 36},
        {"\\HUGE\\X;1", true, 2, 0},          {"\\\\README.TXT;1", true, 2, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Lookup(c.name), c.carry) << c.name;
        EXPECT_EQ(reg_ax(), c.ax) << c.name;
        if (!c.carry) {
            EXPECT_EQ(FoundExtent(), c.extent) << c.name;
        }
    }
    // The whole record and nothing more is copied.
    ASSERT_FALSE(Lookup("\\README.TXT;1"));
    EXPECT_EQ(MEM_LoadByte(At(NAME + 0x100)), 46);
    EXPECT_EQ(MEM_LoadByte(At(NAME + 0x100 + 33)), 'R');
    EXPECT_EQ(MEM_LoadByte(At(NAME + 0x100 + 46)), 0xee);
    // Only CD-ROM drives.
    EXPECT_TRUE(Lookup("\\README.TXT;1", 2));
    EXPECT_EQ(reg_ax(), 0x0f);
}

TEST_F(IsoTest, TheCopyFlagIsRefusedWithALogLine) {
    testing::internal::CaptureStdout();
    EXPECT_TRUE(Lookup("\\README.TXT;1", 0x0103));
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(reg_ax(), 1);
    EXPECT_EQ(MEM_LoadByte(At(NAME + 0x100)), 0xee);
    EXPECT_EQ(log, "MSCDEX: GetDirEntry: Unsupported copyflag\n");
    // The emulation goes on.
    EXPECT_FALSE(Lookup("\\README.TXT;1"));
    // A program asking again and again is counted, not logged each time.
    testing::internal::CaptureStdout();
    for (int i = 1; i < 300; i++) EXPECT_TRUE(Lookup("\\README.TXT;1", 0x0103));
    LOG_ReportRepeats();
    log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(log, "MSCDEX: GetDirEntry: Unsupported copyflag (300 times in all)\n");
}

TEST_F(IsoTest, VolumeDescriptorFileNamesAndSectors) {
    char name[32];
    ASSERT_TRUE(MSCDEX_VolumeName(0, name));
    EXPECT_STREQ(name, "TEST VOLUME");
    const char* expect[3] = {"COPYRIGH.TXT", "ABSTRACT.TXT", "BIBLIO.TXT"};
    for (uint16_t f = 0; f < 3; f++) {
        EXPECT_FALSE(Int2F(0x1502 + f, 0x5000, 3));
        char text[39] = {};
        MEM_CopyToHost(At(0x5000), text, 38);
        EXPECT_EQ(std::string(text, 12).substr(0, std::strlen(expect[f])), expect[f]);
        EXPECT_EQ(text[37], 0);
    }
    EXPECT_TRUE(Int2F(0x1502, 0x5000, 4));
    EXPECT_EQ(reg_ax(), 0x0f);
    EXPECT_FALSE(Int2F(0x1505, 0x5000, 3));
    EXPECT_EQ(MEM_LoadDword(At(0x5001)), LE_ReadDword(reinterpret_cast<const uint8_t*>("CD00")));
    EXPECT_TRUE(Int2F(0x1505, 0x5000, 5));
    EXPECT_EQ(reg_ax(), 0x15);
    // 1508h: sector SI:DI, DX sectors.
    CPU_SetSegReal(SEG_ES, first_psp);
    set_dx(1);
    set_ax(0x1508);
    set_bx(0x5000);
    set_cx(3);
    set_si(0);
    set_di(30);
    CALLBACK_RunInterrupt(0x2f);
    EXPECT_FALSE(CPU_State.flags & FLAG_CF);
    EXPECT_EQ(MEM_LoadByte(At(0x5000)), 0xa5);
    EXPECT_EQ(MEM_LoadByte(At(0x5000 + SECTOR - 1)), 0xa5);
    set_dx(100);
    set_ax(0x1508);
    CALLBACK_RunInterrupt(0x2f);
    EXPECT_TRUE(CPU_State.flags & FLAG_CF);  // past the end of the disc
    EXPECT_EQ(reg_ax(), 0x0f);
}

TEST_F(IsoTest, NoBufferAnswersWithCarryAndALogLine) {
    // Every paragraph of DOS table memory taken before the lookup buffer.
    while (DOS_TableTryAlloc(1)) {
    }
    testing::internal::CaptureStdout();
    EXPECT_TRUE(Lookup("\\README.TXT;1"));
    EXPECT_EQ(reg_ax(), 8);
    char name[32];
    EXPECT_FALSE(MSCDEX_VolumeName(0, name));
    EXPECT_TRUE(Int2F(0x1502, 0x5000, 3));
    for (int i = 1; i < 300; i++) EXPECT_TRUE(Lookup("\\README.TXT;1"));
    std::string log = testing::internal::GetCapturedStdout();
    // Each request tries again; the line is there once.
    EXPECT_EQ(log, "MSCDEX: cannot allocate default buffer.\n");
    testing::internal::CaptureStdout();
    LOG_ReportRepeats();
    log = testing::internal::GetCapturedStdout();
    // The 300 lookups, the volume name and 1502h.
    EXPECT_EQ(log, "MSCDEX: cannot allocate default buffer. (302 times in all)\n");
    // Requests that need no buffer still work.
    EXPECT_FALSE(Int2F(0x1505, 0x5000, 3));
}
