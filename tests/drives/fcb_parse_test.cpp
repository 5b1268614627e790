// The AH=29h file-name parser filling an FCB in guest memory.
#include "drive_fixture.h"

using namespace drive_test;

// Runs the parser over a table of texts, refilling the FCB before each case so that bytes left
// alone can be told from bytes written. The result code, drive byte, eleven name bytes and
// consumed length are then compared; a single extended FCB follows.
TEST_F(DriveTest, FcbNameParser) {
    Mount();
    constexpr uint16_t SEG = 0x4000;
    // Linear address of segment 4000h, offset 0: 0x4000 * 16 = 0x40000.
    constexpr uint32_t FCB = 0x40000;
    struct Case {
        const char* text;
        uint8_t flags;
        uint8_t drive_before;
        uint8_t result;
        uint8_t drive;
        const char* name;  // 8 + 3 bytes
        size_t consumed;
    } cases[] = {
        {":foo.bar", 0x01, 9, 0x00, 3, "FOO     BAR", 8},
        {"x:*.*", 0x00, 9, 0xff, 0, "???????????", 5},
        {"readme.txt", 0x02, 9, 0x00, 9, "README  TXT", 10},
        {"  c:a?c.d rest", 0x00, 0, 0x01, 3, "A?C     D  ", 9},
        {"verylongname.text", 0x00, 0, 0x00, 3, "VERYLONG   ", 8},
        {"", 0x00, 7, 0x00, 3, "           ", 0},
        {".", 0x00, 0, 0x00, 3, ".          ", 1},
        {"", 0x0e, 7, 0x00, 7, "OLDNAMEOLD", 0},
    };
    for (const Case& c : cases) {
        MEM_StoreByte(FCB, c.drive_before);
        MEM_CopyFromHost(FCB + 1, "OLDNAME OLD", 11);
        uint8_t used = 0;
        EXPECT_EQ(DOS_FcbParseName(SEG, 0, c.flags, c.text, &used), c.result) << c.text;
        EXPECT_EQ(MEM_LoadByte(FCB), c.drive) << c.text;
        char got[12] = {};
        MEM_CopyToHost(FCB + 1, got, 11);
        std::string expect = c.name;
        // The ten-character "OLDNAMEOLD" marks the case that must keep the old name; the other
        // names have eleven characters and are compared as they stand.
        if (expect.size() == 10) expect = "OLDNAME OLD";
        EXPECT_EQ(std::string(got, 11), expect) << c.text;
        EXPECT_EQ(used, c.consumed) << c.text;
    }
    // An extended FCB: the normal part starts 7 bytes in.
    MEM_StoreByte(FCB, 0xff);
    uint8_t used;
    DOS_FcbParseName(SEG, 0, 0, "a.b", &used);
    EXPECT_EQ(MEM_LoadByte(FCB), 0xff);
    EXPECT_EQ(MEM_LoadByte(FCB + 7), 3);
    EXPECT_EQ(MEM_LoadByte(FCB + 8), 'A');
    // The name starts at 8, so the extension is at 8 + 8 = 16.
    EXPECT_EQ(MEM_LoadByte(FCB + 16), 'B');
}
