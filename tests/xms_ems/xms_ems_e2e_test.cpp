// XMS and EMS end to end: the driver test programs run from the shell of the
// real program on a mounted host directory and report through the files
// they write; MEM reports what is free; the "dos" keys switch both off.
#include "../e2e/e2e.h"

namespace e2e {
namespace {

// Default machine: 16 MB, of which the page chains start at 1 MB + 64 KB.
constexpr uint16_t kFreeKb = (16 * 256 - 0x110) * 4;
constexpr uint16_t kFreeEmsPages = kFreeKb / 16;

std::vector<uint16_t> Words(const std::string& bytes) {
    std::vector<uint16_t> out;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        out.push_back(static_cast<uint16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8)));
    return out;
}

// Compares the result words of a test program with the expected ones; the
// numbers are those of the comments in the program.
void ExpectResults(const std::vector<uint16_t>& got, const std::vector<uint16_t>& want, const char* program) {
    ASSERT_EQ(got.size(), want.size()) << program;
    for (size_t i = 0; i < want.size(); i++)
        EXPECT_EQ(got[i], want[i]) << program << " result " << i;
}

const std::vector<uint16_t> kXmsResults = {
    0x4380, 0x03eb, 0x0300, 0x0301, 0, kFreeKb, kFreeKb, 0, 0,          // 0-8: detection, version, free
    1, 0, 1, 4, 1, 0x0030, 1, 1, 2, 0x0011,                             // 9-18: 1 KB block, locks
    1, 0, 1, 0, 1,                                                      // 19-23: data in and out
    1, 0, 1, 0, 0, 0xaa, 1, 0, 1, 0, 0, 0xa2, 0, 0xa2,                  // 24-37: unlock, free
    0, 0, 1, 0, 1, 0, 0, 1, 0, 0, 1,                                    // 38-48: A20
    kFreeKb, 0, kFreeKb, 0, 0xffff, 0x00ff, 0, 0xa0, 1, 0, 0x2000,      // 49-59: 32-bit functions
    1, 0, 1, 0, 8, 0, 0xab,                                             // 60-66: reallocation
    1, 0, 1, 0x0100, 1, 1,                                              // 67-72: overlapping moves
    0, 0xa5, 0, 0xa6, 0, 0xa6, 0, 0xa7, 0, 0xa7, 0, 0xa7, 0, 0xa3,      // 73-86: hostile moves
    0, 0xa4, 0, 0xa7, 0, 0xa7, 0, 0xa7, 1, 0, 1, 1,                     // 87-98
    49, 0xa1, 1, 0,                                                     // 99-102: handle exhaustion
    1, 0, 0, 0xa2,                                                      // 103-106: free while locked
    0, 0x90, 0, 0xb1, 0, 0, 0x80, 0, 0x80, 0,                           // 107-116
};

const std::vector<uint16_t> kEmsResults = {
    0, 0x8093, 0xff, 0xffff, 1,                                         // 0-4: detection
    0, 0, 0xe000, 0x0040, 0, kFreeEmsPages, 1024, 0,                    // 5-12: status, counts
    0x89, 0, 1, 4, 0, 4, 1,                                             // 13-19: allocation
    0, 0, 0x1113, 0x3113, 0x1112, 0x8a, 0x8b, 0x83, 0xa5, 0, 0xbeef,    // 20-30: mapping
    0, 0x8d, 0x1112, 0, 0x1110, 0x83,                                   // 31-36: save, restore
    0x0010, 0, 0, 0x1110, 0x84,                                         // 37-41: map images
    0, 14, 0, 2, 0, 0x1110, 0x1111, 0x8b, 0x8b, 0x1112,                 // 42-51: partial maps
    0, 0x1113, 0x1110, 0, 0x1112, 0x1111, 0x8b, 0x8b, 0x83, 0x1113,     // 52-61: AH=50h
    0, 0, 1, 0, 1, 0xa0, 100, 0, 1, 1, 1, 4, 0x83,                      // 62-74: names
    0, 1, 0, 1, 0x4140, 0, 1, 0, 1, 0x97, 0x97,                         // 75-85: moves, exchanges
    0x8a, 0x8a, 0x8a, 0x8a, 0xa2, 0x83, 0, 0x84,                        // 86-93: hostile regions
    0, 0x1110, 0x1111,                                                  // 94-96: random images
    0, 8, 0, 0x1113, 0, 0x8a,                                           // 97-102: reallocation
    0, 0x83, kFreeEmsPages, 0,                                          // 103-106: deallocation
    99, 0x85, 0xffff, kFreeEmsPages, 0x88, 0x84,                        // 107-112: exhaustion
    0, 4, 0xec00, 3, 0x84, 0xffff, 1, 0,                                // 113-120
};

TEST_F(E2eTest, XmsAndEmsAsProgramsUseThem) {
    Install("xms_driver", "XMS.COM");
    Install("ems_driver", "EMS.COM");
    InstallScreen();
    std::vector<std::string> rows = RunToScreen({"@echo off", "cls", "xms", "ems", "mem"});
    ExpectResults(Words(Read("XMS.BIN")), kXmsResults, "XMS.COM");
    ExpectResults(Words(Read("EMS.BIN")), kEmsResults, "EMS.COM");
    // Both programs gave back what they took.
    ASSERT_GE(rows.size(), 4u);
    EXPECT_EQ(rows[2], "     15296 Kb free extended memory");
    EXPECT_EQ(rows[3], "     15296 Kb free expanded memory");
}

TEST_F(E2eTest, XmsAndEmsSwitchedOff) {
    std::ofstream(config) << "[mixer]\nnosound=true\n[dos]\nxms=false\nems=false\n";
    Install("memx_off", "OFF.COM");
    InstallScreen();
    std::vector<std::string> rows = RunToScreen({"@echo off", "cls", "off", "mem"});
    ExpectResults(Words(Read("OFF.BIN")), {0x4300, 0xffff, 0, 0xffff, 1, 15360}, "OFF.COM");
    ASSERT_GE(rows.size(), 2u);
    EXPECT_NE(rows[1].find("Kb free conventional memory"), std::string::npos);
    for (size_t i = 2; i < rows.size(); i++) EXPECT_EQ(rows[i], "") << i;
}

}  // namespace
}  // namespace e2e
