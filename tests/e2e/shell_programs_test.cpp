// The built-in programs on drive Z:: CONFIG, MOUNT, MEM, LOADFIX, RESCAN
// and INTRO.
#include "e2e.h"

namespace e2e {
namespace {

class ProgramTest : public E2eTest {
protected:
    void SetUp() override {
        E2eTest::SetUp();
        InstallScreen();
    }
    std::vector<std::string> Screen(const std::vector<std::string>& lines) {
        return QuietScreen(lines, {"c:", "cd \\"});
    }
    // The number of a "%10d Kb free conventional memory" line, -1 otherwise.
    static int MemKb(const std::string& row) {
        // The count is right-aligned in ten columns. In a row with seven blanks and 602, digits is
        // 7 and the three characters from there are converted. With ten blanks the search only
        // stops at the K of the suffix, beyond column 10, and the result is -1.
        const std::string suffix = " Kb free conventional memory";
        if (row.size() != 10 + suffix.size() || row.compare(10, std::string::npos, suffix) != 0) return -1;
        size_t digits = row.find_first_not_of(' ');
        return digits < 10 ? std::stoi(row.substr(digits, 10 - digits)) : -1;
    }
};

TEST_F(ProgramTest, ConfigWritesConfigurationAndLanguage) {
    std::vector<std::string> rows = Screen({"config", "config -writeconf out.conf -writelang both.lang",
                                            "config -writelang out.lang", "config -writeconf " + top + "/no/such/x"});
    std::string conf = ReadHost(top + "/out.conf");
    EXPECT_NE(conf.find("[sdl]"), std::string::npos);
    EXPECT_NE(conf.find("[autoexec]"), std::string::npos);
    EXPECT_NE(conf.find("nosound=true"), std::string::npos) << conf;
    // With both options on one command line only the configuration is written; the language file
    // needs a run of its own.
    EXPECT_FALSE(std::filesystem::exists(top + "/both.lang"));
    std::string lang = ReadHost(top + "/out.lang");
    EXPECT_NE(lang.find(":PROGRAM_CONFIG_USAGE\n"), std::string::npos);
    EXPECT_NE(lang.find(":SHELL_CMD_HELP\nsupported commands are:\n"), std::string::npos);
    ASSERT_GE(rows.size(), 6u);
    EXPECT_EQ(rows[0], "Config tool:");
    EXPECT_EQ(rows[1], "Use -writeconf filename to write the current config.");
    EXPECT_EQ(rows[2], "Use -writelang filename to write the current language strings.");
    // The host path of each file written, relative names made whole.
    const std::string where = std::filesystem::canonical(top).string();
    // canonical resolves symbolic links in the test directory's path, as the program's own message
    // shows the resolved path.
    EXPECT_EQ(rows[3], "Wrote " + where + "/out.conf");
    EXPECT_EQ(rows[4], "Wrote " + where + "/out.lang");
    // The directory of this name does not exist, so opening fails; the message repeats the name as
    // it was typed.
    EXPECT_EQ(rows[5], "Can't open file " + top + "/no/such/x");
}

TEST_F(ProgramTest, MountListingUsageAndErrors) {
    std::filesystem::create_directory(top + "/d");
    std::filesystem::create_directory(top + "/e");
    std::ofstream(top + "/file") << "x";
    // The order matters, since later lines depend on what earlier ones left mounted. The tape line
    // must fail without taking D, so that the next line can mount it and the last one, written
    // with a colon, finds it in use.
    std::vector<std::string> rows = Screen({
        "mount", "mount cd " + top + "/d", "mount 1 " + top + "/d", "mount d", "mount d " + top + "/file",
        "mount d " + top + "/none", "mount c " + top + "/d", "mount d " + top + "/d -t tape",
        "mount d " + top + "/d", "mount d: " + top + "/e",
    });
    ASSERT_GE(rows.size(), 14u);
    EXPECT_EQ(rows[0], "Current mounted drives are:");
    EXPECT_EQ(rows[1].rfind("Drive C is mounted as ", 0), 0u) << rows[1];
    EXPECT_EQ(rows[2].rfind("Drive Z is mounted as ", 0), 0u) << rows[2];
    // Rows 0 to 2 belong to the listing. The two-letter drive, the digit and the missing directory
    // each print two usage rows, 3 to 8, so the single-line messages start at row 9.
    size_t r = 3;
    for (int usage = 0; usage < 3; usage++) {
        SCOPED_TRACE(usage);
        EXPECT_EQ(rows[r], "Usage MOUNT Drive-Letter Local-Directory");
        EXPECT_EQ(rows[r + 1], "So a MOUNT c c:\\windows mounts windows directory as the c: drive in Tarvik");
        r += 2;
    }
    EXPECT_EQ(rows[r++], top + "/file isn't a directory");
    EXPECT_EQ(rows[r++], "Directory " + top + "/none doesn't exist.");
    EXPECT_EQ(rows[r++].rfind("Drive C already mounted with ", 0), 0u);
    EXPECT_EQ(rows[r++], "Illegal type tape");
    EXPECT_EQ(rows[r++].rfind("Drive D mounted as ", 0), 0u);
    EXPECT_EQ(rows[r++].rfind("Drive D already mounted with ", 0), 0u);
}

TEST_F(ProgramTest, FloppyAndSizeSetTheFreeSpace) {
    std::filesystem::create_directory(top + "/a");
    std::filesystem::create_directory(top + "/b");
    std::ofstream(top + "/a/F.TXT") << "x";
    std::ofstream(top + "/b/F.TXT") << "x";
    Install("shell_media", "MEDIA.COM");
    // The cls removes the two mount messages, so row 0 is the first row of dir a:\. MEDIA.COM then
    // records F0h, the floppy media byte, for A: and F8h, that of a fixed disk, for B: and C:.
    std::vector<std::string> rows = Screen({"mount a " + top + "/a -t floppy", "mount b " + top + "/b -size 1024,2,100,7",
                                            "cls", "dir a:\\", "dir b:\\", "c:", "media"});
    // Media bytes of A: to E: (D: and E: are not mounted).
    EXPECT_EQ(Read("MEDIA.BIN"), std::string("\xf0\xf8\xf8\0\0", 5));
    ASSERT_GE(rows.size(), 8u);
    EXPECT_EQ(rows[3], "    0 Dir(s)          1,457,664 Bytes free");
    // From -size 1024,2,100,7 the free space is 1024 bytes per sector * 2 sectors per cluster * 7
    // free clusters = 14,336; the total of 100 clusters does not enter. Each DIR fills four rows,
    // so its last one is row 3 or row 7.
    EXPECT_EQ(rows[7], "    0 Dir(s)             14,336 Bytes free");
}

TEST_F(ProgramTest, MemAndLoadfix) {
    Install("shell_args", "P.COM");
    std::vector<std::string> rows = Screen({"mem", "loadfix -32", "mem", "loadfix -d", "mem", "loadfix p a b",
                                            "loadfix -0"});
    // Each MEM prints an empty line, then conventional, extended and
    // expanded memory.
    ASSERT_GE(rows.size(), 17u);
    // MEM takes four rows and each LOADFIX message one, so the three MEM outputs start at rows 0,
    // 5 and 10, with their conventional memory at rows 1, 6 and 11.
    EXPECT_EQ(rows[0], "");
    int before = MemKb(rows[1]);
    EXPECT_GT(before, 500);
    EXPECT_EQ(rows[4], "32 kb allocated.");
    // The block's header paragraph may cost one more kilobyte.
    EXPECT_NEAR(MemKb(rows[6]), before - 32, 1);
    EXPECT_EQ(rows[9], "Used memory freed.");
    // The match is exact here, unlike after the allocation: -d must give back the whole block,
    // header included.
    EXPECT_EQ(MemKb(rows[11]), before);
    EXPECT_EQ(rows[14], "64 kb allocated.");
    // When LOADFIX starts a program, its block lasts only for that run and is freed afterwards.
    // The next row comes from -0, which allocates the default 64 kb instead of nothing.
    EXPECT_EQ(rows[15], "64 kb freed.");
    EXPECT_EQ(rows[16], "64 kb allocated.");
    // The program gets its arguments, each followed by a blank.
    std::string args = Read("ARGS.TXT");
    size_t nul = args.find('\0');
    ASSERT_NE(nul, std::string::npos);
    EXPECT_EQ(args.substr(0, nul), "C:\\P.COM");
    // The tail follows the two FCBs (36 bytes) in ARGS.TXT.
    ASSERT_GT(args.size(), nul + 0x24 + 8);
    // Length byte 5 covers the text " a b " with its leading and trailing blank; the carriage
    // return after it is not counted.
    EXPECT_EQ(args.substr(nul + 1 + 0x24, 7), "\x05 a b \x0d");
}

TEST_F(ProgramTest, RescanAndIntro) {
    std::vector<std::string> rows = Screen({"rescan", "intro"});
    ASSERT_GE(rows.size(), 5u);
    // INTRO clears the screen first.
    EXPECT_EQ(rows[0], "Welcome to Tarvik, an x86 emulator with sound and graphics.");
    // The arguments are row and column, and the value is the text attribute: light green (0Ah) at
    // the start of the welcome line, back to the normal light grey (07h) by column 20.
    EXPECT_EQ(ScreenAttribute(0, 0), 0x0a);
    EXPECT_EQ(ScreenAttribute(0, 20), 0x07);
    EXPECT_EQ(rows[1], "Tarvik creates a shell for you which looks like old plain DOS.");
    EXPECT_EQ(rows[7], "mount c c:\\dosprog will create a C drive in tarvik with c:\\dosprog as contents.");
    EXPECT_EQ(ScreenAttribute(7, 0), 0x06);
}

TEST_F(ProgramTest, RescanReportsTheClearedCache) {
    // The second rescan runs with Z: as the current drive and must give the same message as on C:.
    std::vector<std::string> rows = Screen({"rescan", "z:", "rescan"});
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0], "Drive cache cleared.");
    EXPECT_EQ(rows[1], "Drive cache cleared.");
}

}  // namespace
}  // namespace e2e
