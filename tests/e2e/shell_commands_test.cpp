// Internal commands against the host directory and the text screen.
#include <sys/stat.h>
#include <utime.h>

#include <ctime>

#include "e2e.h"

namespace e2e {
namespace {

// Lays out files in the host directory, runs internal commands on them and checks both the host
// files left behind and the rows of the dumped screen. Echo is off and the screen is cleared
// first, so commands that succeed silently take no row and messages follow in command order from
// row 0. Adding or moving a command therefore shifts the rows checked after it. The closing "cd \"
// makes the dump land in the root, where it is read.
class CommandTest : public E2eTest {
protected:
    void SetUp() override {
        E2eTest::SetUp();
        InstallScreen();
    }
    // Runs the lines with echo off on a cleared screen, dumps it and exits.
    std::vector<std::string> Screen(const std::vector<std::string>& lines) { return QuietScreen(lines, {"cd \\"}); }
    // Sets access and modification time from a local date, with seconds at zero. Call it after the
    // last write or resize, since those set the time anew.
    void SetTime(const std::string& rel, int year, int month, int day, int hour, int minute) {
        struct tm t = {};
        // struct tm counts years from 1900 and months from 0: March 2020 is stored as 120 and 2.
        t.tm_year = year - 1900;
        t.tm_mon = month - 1;
        t.tm_mday = day;
        t.tm_hour = hour;
        t.tm_min = minute;
        // A negative value lets mktime find out whether summer time applies on that date; 0 would
        // shift summer dates by an hour.
        t.tm_isdst = -1;
        struct utimbuf times;
        times.actime = times.modtime = mktime(&t);
        utime((drive + rel).c_str(), &times);
    }
};

TEST_F(CommandTest, DirListing) {
    std::filesystem::create_directory(drive + "SUB");
    Write("SUB/S.TXT", "sub");
    Write("BIG.DAT", "");
    std::filesystem::resize_file(drive + "BIG.DAT", 1234567);
    SetTime("BIG.DAT", 2020, 3, 4, 5, 6);
    Write("NOEXT", "12345");
    SetTime("NOEXT", 1999, 12, 31, 23, 59);
    SetTime("SUB", 2001, 2, 3, 14, 15);
    std::vector<std::string> rows = Screen({"dir big.dat", "dir noext", "dir sub", "dir /x", "dir nosuch.*"});
    // Dates are day first, so 4 March 2020 is 04-03-2020, and the hour is padded with a blank. The
    // free space is the same figure in each listing here, so whole rows can be compared.
    std::vector<std::string> expected = {
        "Directory of C:\\.",
        "BIG      DAT          1,234,567 04-03-2020  5:06",
        "    1 File(s)         1,234,567 Bytes",
        "    0 Dir(s)        110,540,800 Bytes free",
        "Directory of C:\\.",
        "NOEXT                         5 31-12-1999 23:59",
        "    1 File(s)                 5 Bytes",
        "    0 Dir(s)        110,540,800 Bytes free",
        "Directory of C:\\SUB\\.",
    };
    ASSERT_GE(rows.size(), expected.size() + 6);
    for (size_t i = 0; i < expected.size(); i++) EXPECT_EQ(rows[i], expected[i]) << i;
    // The directory's own entries come first; the file follows.
    EXPECT_EQ(rows[9].substr(0, 21), ".              <DIR> ");
    EXPECT_EQ(rows[10].substr(0, 21), "..             <DIR> ");
    EXPECT_EQ(rows[11].substr(0, 32), "S        TXT                  3 ");
    EXPECT_EQ(rows[12], "    1 File(s)                 3 Bytes");
    EXPECT_EQ(rows[13], "    2 Dir(s)        110,540,800 Bytes free");
    EXPECT_EQ(rows[14], "Illegal switch: /x");
    EXPECT_EQ(rows[15], "Directory of C:\\.");
    EXPECT_EQ(rows[16], "File nosuch.* not found.");
}

TEST_F(CommandTest, DirWideAndTotals) {
    std::filesystem::create_directory(drive + "DIRA");
    Write("ONE.TXT", "1");
    Write("TWO.TXT", "22");
    std::vector<std::string> rows = Screen({"dir /w"});
    ASSERT_GE(rows.size(), 4u);
    EXPECT_EQ(rows[0], "Directory of C:\\.");
    // Five cells of 16 columns per line; directories in brackets.
    std::string cells = rows[1];
    EXPECT_NE(cells.find("[DIRA]          "), std::string::npos) << cells;
    EXPECT_NE(cells.find("ONE.TXT         "), std::string::npos) << cells;
    // 1 + 2 + 175 bytes: SCREEN.COM supplies the 175, so this total changes with that program. The
    // directory is not counted as a file, and the four entries fit in one line of five cells,
    // which puts the totals in row 2.
    EXPECT_EQ(rows[2], "    3 File(s)               178 Bytes");  // with SCREEN.COM
}

TEST_F(CommandTest, DirPausesEvery22Entries) {
    for (int i = 0; i < 30; i++) {
        char name[16];
        std::snprintf(name, sizeof(name), "F%02d.TXT", i);
        Write(name, "x");
    }
    // DIR /P waits for a key; one typed ahead lets the run go on instead of hitting the timeout.
    InstallKeys({'x'});
    std::vector<std::string> rows = Screen({"keys", "cls", "dir /p *.txt"});
    ASSERT_GE(rows.size(), 25u);
    // 33 lines scrolled the first ones away: the pause came after 22 entries.
    EXPECT_EQ(rows[12].substr(0, 3), "F21");
    // Ten lines are gone, the heading and F00 to F08. Row 0 is F09, so F21, the 22nd entry, is in
    // row 12, the prompt in 13 and F22 in 14.
    EXPECT_EQ(rows[13], "Press any key to continue.");
    EXPECT_EQ(rows[14].substr(0, 3), "F22");
    EXPECT_EQ(rows[23], "    0 Dir(s)        110,540,800 Bytes free");
}

TEST_F(CommandTest, Copy) {
    Write("A.TXT", "alpha");
    Write("B.TXT", "beta");
    Write("C.LOG", "log");
    std::filesystem::create_directory(drive + "OUT");
    std::vector<std::string> rows = Screen({"copy *.txt out", "copy a.txt new.txt", "copy a.txt a.txt",
                                            "copy *.txt .\\", "copy a.txt", "copy /b a.txt x", "copy none.txt x"});
    EXPECT_EQ(Read("NEW.TXT"), "alpha");
    EXPECT_EQ(Read("OUT/A.TXT"), "alpha");
    EXPECT_EQ(Read("OUT/B.TXT"), "beta");
    EXPECT_FALSE(Exists("OUT/C.LOG"));
    // Copying a file onto itself is refused and leaves it whole.
    EXPECT_EQ(Read("A.TXT"), "alpha");
    EXPECT_EQ(Read("B.TXT"), "beta");
    ASSERT_GE(rows.size(), 12u);
    // The search order of the host directory decides which name comes first.
    EXPECT_EQ(rows[2], "   2 File(s) copied.");
    EXPECT_EQ(rows[3], " A.TXT");
    EXPECT_EQ(rows[4], "   1 File(s) copied.");
    EXPECT_EQ(rows[5], "Copy failure : a.txt.");
    EXPECT_EQ(rows[6], "   0 File(s) copied.");
    // The number of failure lines is left open; rfind at position 0 tests whether a row begins
    // with the text. The loop stops at the total of this copy, and the one-line answers of the
    // last three commands are counted from there.
    size_t r = 7;
    while (r < rows.size() && rows[r].rfind("Copy failure : *.txt.", 0) == 0) r++;
    ASSERT_LT(r, rows.size());
    EXPECT_EQ(rows[r], "   0 File(s) copied.");
    EXPECT_EQ(rows[r + 1], "Illegal Path");
    EXPECT_EQ(rows[r + 2], "Illegal switch: /b");
    EXPECT_EQ(rows[r + 3], "File none.txt not found.");
}

// A device as the target: NUL swallows the file (batch files test that a
// file can be read this way), CON shows it; no host file of either name.
TEST_F(CommandTest, CopyToADevice) {
    Write("A.TXT", "alpha\r\n");
    std::vector<std::string> rows = Screen({"copy a.txt nul", "copy a.txt con"});
    EXPECT_FALSE(Exists("NUL"));
    EXPECT_FALSE(Exists("CON"));
    ASSERT_GE(rows.size(), 5u);
    EXPECT_EQ(rows[0], " A.TXT");
    EXPECT_EQ(rows[1], "   1 File(s) copied.");
    // The name is printed after the data: CON shows the text first, and its line end puts the name
    // on a row of its own.
    EXPECT_EQ(rows[2], "alpha");
    EXPECT_EQ(rows[3], " A.TXT");
    EXPECT_EQ(rows[4], "   1 File(s) copied.");
}

TEST_F(CommandTest, CopyReportsWritesThatFail) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    Write("A.TXT", "hello");
    // Every write to this target fails for want of space.
    std::filesystem::create_symlink("/dev/full", drive + "FULL.TXT");
    std::vector<std::string> rows = Screen({"copy a.txt full.txt"});
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0], "Copy failure : full.txt.");
    EXPECT_EQ(rows[1], "   0 File(s) copied.");
}

TEST_F(CommandTest, DeletePatterns) {
    for (const char* f : {"A.TXT", "B.TXT", "C.LOG", "D.LOG", "KEEP.DAT", "RO.DAT"}) Write(f, "x");
    chmod((drive + "RO.DAT").c_str(), 0444);
    std::filesystem::create_directory(drive + "SUB.TXT");
    // "del.log" has no blank: the command name ends at the dot, and ".log" stands for all files
    // with that extension, so C.LOG and D.LOG go.
    std::vector<std::string> rows = Screen({"del *.txt", "del.log", "del ro.dat", "del none.*", "del /q x"});
    EXPECT_FALSE(Exists("A.TXT"));
    EXPECT_FALSE(Exists("B.TXT"));
    EXPECT_FALSE(Exists("C.LOG"));
    EXPECT_FALSE(Exists("D.LOG"));
    EXPECT_TRUE(Exists("KEEP.DAT"));
    EXPECT_TRUE(Exists("SUB.TXT"));
    // A host file its owner may not write stays.
    EXPECT_TRUE(Exists("RO.DAT"));
    std::string text;
    for (const std::string& row : rows) text += row + "\n";
    EXPECT_NE(text.find("Unable to delete: none.*\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Unable to delete: C:\\RO.DAT\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Illegal switch: /q\n"), std::string::npos) << text;
}

TEST_F(CommandTest, DirectoriesAndRename) {
    std::filesystem::create_directory(drive + "OLD");
    Write("A.TXT", "a");
    Write("FILE", "f");
    // Three of the eight commands succeed in silence, leaving five messages. FILE blocks a
    // directory of the same name, and the second removal fails because the first already took OLD.
    std::vector<std::string> rows = Screen({"md new", "mkdir file", "rd old", "rmdir old", "md /s x", "ren a.txt b.txt",
                                            "ren *.txt c.txt", "ren"});
    EXPECT_TRUE(std::filesystem::is_directory(drive + "NEW"));
    EXPECT_FALSE(Exists("OLD"));
    EXPECT_FALSE(Exists("A.TXT"));
    EXPECT_EQ(Read("B.TXT"), "a");
    ASSERT_GE(rows.size(), 5u);
    EXPECT_EQ(rows[0], "Unable to make: file");
    EXPECT_EQ(rows[1], "Unable to remove: old");
    EXPECT_EQ(rows[2], "Illegal switch: /s");
    EXPECT_EQ(rows[3], "This is a simple version of the command, no wildcards allowed!");
    EXPECT_EQ(rows[4], "The syntax of the command is incorrect.");
}

TEST_F(CommandTest, SetAndEcho) {
    // ECHO drops one separator after its name: of two blanks one stays, and a tab counts as a
    // separator too.
    std::vector<std::string> rows = Screen({"set foo=bar", "set Path=z:\\;c:\\", "set", "set nosuch", "set FOO",
                                            "set foo=", "set foo", "echo", "echo on", "echo", "echo off",
                                            "echo  two  blanks", "echo\tTab"});
    // Names are stored in upper case, values as typed. PATH existed before FOO but is listed after
    // it, so setting a variable again moves it to the end.
    std::vector<std::string> expected = {"COMSPEC=Z:\\COMMAND.COM"};
    expected.insert(expected.end(), AUTOEXEC_DEVICE_VARIABLES.begin(), AUTOEXEC_DEVICE_VARIABLES.end());
    expected.insert(expected.end(), {
        "FOO=bar",
        "PATH=z:\\;c:\\",
        "Environment variable nosuch not defined",
        "",
        "FOO=bar",
        "Environment variable foo not defined",
        "",
        "ECHO is off",
        // With echo on, the prompt and the lines show up until echo off.
        "",
        "C:\\>echo",
        "ECHO is on",
        "",
        "C:\\>echo off",
        " two  blanks",
        "Tab",
    });
    ASSERT_GE(rows.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++) EXPECT_EQ(rows[i], expected[i]) << i;
}

TEST_F(CommandTest, SetWithoutRoom) {
    // The first shell's environment holds 4096 bytes.
    Write("FILL.BAT", "@set A=" + std::string(3900, 'a') + "\r\n@set B=" + std::string(300, 'b') +
                          "\r\n@set b\r\n@set A=\r\n@set B=" + std::string(300, 'b') + "\r\n@set b\r\n");
    // A with 3900 characters leaves under 200 of the 4096 bytes, too few for B, so B stays
    // undefined until A is cleared and the same SET is tried again.
    std::vector<std::string> rows = Screen({"call fill"});
    ASSERT_GE(rows.size(), 10u);
    EXPECT_EQ(rows[0], "Not enough environment space left.");
    EXPECT_EQ(rows[1], "Environment variable b not defined");
    EXPECT_EQ(rows[2], "");
    // "B=" and 300 characters are 302, which wrap over four rows of 80 columns: 240 in the first
    // three and 62 in the last.
    EXPECT_EQ(rows[3] + rows[4] + rows[5] + rows[6], "B=" + std::string(300, 'b'));
}

TEST_F(CommandTest, IfConditions) {
    Write("THERE.TXT", "x");
    struct Case {
        const char* line;
        const char* shown;  // "" when the command must not run
    };
    // The text comparison minds case, EXIST takes wildcards, and ERRORLEVEL n holds when the exit
    // code is at least n. 256 passes at code 0, so it behaves as 0 and not as a level out of
    // reach.
    const Case cases[] = {
        {"if a==a echo t1", "t1"},
        {"if a==b echo f1", ""},
        {"if not a==b echo t2", "t2"},
        {"if A==a echo f2", ""},
        {"if exist there.txt echo t3", "t3"},
        {"if exist t*.txt echo t4", "t4"},
        {"if not exist none.txt echo t5", "t5"},
        {"if exist none.txt echo f3", ""},
        {"if errorlevel 0 echo t6", "t6"},
        {"if errorlevel 256 echo t7", "t7"},
        {"if errorlevel 1 echo f4", ""},
        {"if not errorlevel 1 echo t8", "t8"},
    };
    std::vector<std::string> lines;
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        lines.push_back(c.line);
        // Only conditions that hold add a row. A command run by mistake shows its f label and
        // shifts what follows, so the comparison fails.
        if (*c.shown) expected.push_back(c.shown);
    }
    for (const char* bad : {"if a=b echo x", "if errorlevel x echo x", "if errorlevel 1x echo x", "if exist",
                            "if a"})
        lines.push_back(bad);
    expected.insert(expected.end(), {"The syntax of the command is incorrect.", "IF ERRORLEVEL: Missing number.",
                                     "IF ERRORLEVEL: Invalid number.", "IF EXIST: Missing filename.",
                                     "The syntax of the command is incorrect."});
    std::vector<std::string> rows = Screen(lines);
    ASSERT_GE(rows.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++) EXPECT_EQ(rows[i], expected[i]) << i;
    EXPECT_EQ(rows[expected.size()], "");
}

TEST_F(CommandTest, TypeSubstAndHelp) {
    Write("T.TXT", "line one\r\nline two\r\n");
    std::filesystem::create_directories(drive + "Deep/Dir");
    Write("Deep/Dir/F.TXT", "found");
    // SUBST without a path fails, and so does the one for C:, which is already taken. Q: works in
    // between, and the copy from it proves that "deep\dir" finds the host's Deep/Dir.
    std::vector<std::string> rows = Screen({"type t.txt", "type none.txt", "type", "subst x: /d", "subst x:",
                                            "subst q: c:\\deep\\dir", "subst c: c:\\deep", "copy q:\\f.txt g.txt"});
    EXPECT_EQ(Read("G.TXT"), "found");
    ASSERT_GE(rows.size(), 9u);
    EXPECT_EQ(rows[0], "line one");
    EXPECT_EQ(rows[1], "line two");
    EXPECT_EQ(rows[2], "File none.txt not found.");
    EXPECT_EQ(rows[3], "The syntax of the command is incorrect.");
    EXPECT_EQ(rows[4], "Removing drive not supported. Doing nothing.");
    // The failure text has no line feed: the next output follows on its line.
    std::string joined;
    for (size_t i = 5; i < rows.size(); i++) joined += rows[i];
    const std::string fail = "SUBST failed. You either made an error in your commandline or the target drive is "
                             "already used.It's only possible to use SUBST on Local drives";
    // Joining drops the row ends, so wrapping at column 80 does not matter. This prefix check
    // covers the first failure and the start of the mount text; the search after it covers the
    // second failure.
    EXPECT_EQ(joined.rfind(fail + "Drive Q mounted as ", 0), 0u) << joined;
    EXPECT_NE(joined.find("Dir/" + fail), std::string::npos) << joined;
}

TEST_F(CommandTest, PauseLoadhighAndRedirection) {
    // KEYS.COM leaves one key for PAUSE.
    InstallKeys({'x'});
    // LH runs internal commands too. Of the piped line only the left part shows, on the screen.
    // The blank before > is not written to the file, and a redirection may stand between a command
    // and its argument.
    std::vector<std::string> rows = Screen({"keys", "pause", "lh md lh1", "loadhigh md lh2", "echo shown > out.txt",
                                            "echo left | echo right", "md <in.txt dir3"});
    EXPECT_TRUE(Exists("LH1"));
    EXPECT_TRUE(Exists("LH2"));
    // The output went to the file; an input file that is not there stops
    // the command with the DOS message.
    EXPECT_EQ(Read("OUT.TXT"), "shown\r\n");
    EXPECT_FALSE(Exists("DIR3"));
    ASSERT_GE(rows.size(), 4u);
    EXPECT_EQ(rows[0], "Press any key to continue.");
    EXPECT_EQ(rows[1], "left");
    EXPECT_EQ(rows[2], "File in.txt not found.");
    EXPECT_EQ(rows[3], "");
}

TEST_F(CommandTest, HelpListsTheVisibleCommands) {
    std::vector<std::string> rows = Screen({"help"});
    ASSERT_GE(rows.size(), 21u);
    EXPECT_EQ(rows[0], "supported commands are:");
    EXPECT_EQ(rows[1], "CHDIR    Change Directory.");
    EXPECT_EQ(rows[5], "DELETE   Removes files.");
    EXPECT_EQ(rows[20], "LOADHIGH Run a program. For batch file compatibility only.");
    for (const std::string& row : rows) {
        // The short aliases work but are left out of the list; a nonzero rfind at position 0 means
        // that the row does not begin with the name.
        EXPECT_NE(row.rfind("CD ", 0), 0u);
        EXPECT_NE(row.rfind("MD ", 0), 0u);
    }
}

}  // namespace
}  // namespace e2e
