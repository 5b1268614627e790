// Program lookup and launch: extensions, PATH, command tails, drive changes
// and the program-start callback.
#include "e2e.h"

namespace e2e {
namespace {

// ARGS.TXT of shell_args: the program path and PSP:005Ch-00FFh.
struct Args {
    // Everything before the first NUL of the file; it stays empty when ReadArgs finds no complete
    // record.
    std::string path;
    std::string tail;  // the text selected by the length byte
    uint8_t length = 0;
    std::string fcb1, fcb2;  // drive byte, name and extension
};

class LaunchTest : public E2eTest {
protected:
    // The record is the path, a NUL, then the A4h bytes of PSP:005Ch-00FFh, so PSP offset p sits
    // at nul + 1 + p - 5Ch: the second FCB at 6Ch gives +10h, the length byte at 80h gives +24h
    // and the tail starts one byte later. Without a NUL, or with a short record, the default Args
    // comes back.
    Args ReadArgs() {
        std::string bytes = Read("ARGS.TXT");
        Args a;
        size_t nul = bytes.find('\0');
        if (nul == std::string::npos || bytes.size() < nul + 1 + 0xa4) return a;
        a.path = bytes.substr(0, nul);
        a.fcb1 = bytes.substr(nul + 1, 12);
        a.fcb2 = bytes.substr(nul + 1 + 0x10, 12);
        a.length = static_cast<uint8_t>(bytes[nul + 1 + 0x24]);
        // substr stops at the end of the data, so a length byte larger than what follows it cannot
        // read past the record.
        a.tail = bytes.substr(nul + 2 + 0x24, a.length);
        return a;
    }
};

TEST_F(LaunchTest, LookupOrder) {
    struct Case {
        std::vector<std::string> files;  // installed as shell_args
        std::vector<std::string> lines;
        // nullptr means that no program may run, so ARGS.TXT must not appear.
        const char* path;                // expected program path, "" for the batch file
    };
    const Case cases[] = {
        {{"P.COM", "P.EXE"}, {"p"}, "C:\\P.COM"},
        {{"P.EXE"}, {"p"}, "C:\\P.EXE"},
        {{"P.EXE"}, {"p.exe"}, "C:\\P.EXE"},
        {{"BIN\\Q.COM"}, {"set path=z:\\;c:\\bin", "q"}, "C:\\BIN\\Q.COM"},
        {{"BIN\\Q.COM"}, {"set path=;;c:\\" + std::string(90, 'X') + ";c:\\bin\\", "q"}, "C:\\BIN\\Q.COM"},
        {{"BIN\\Q.COM"}, {"q"}, nullptr},
        // Only the variable named exactly PATH is searched.
        {{"BIN\\Q.COM"}, {"set pathx=c:\\bin", "q"}, nullptr},
        {{"BIN\\Q.COM"}, {"set pathx=z:\\", "set path=c:\\bin", "q"}, "C:\\BIN\\Q.COM"},
        // Started without CALL the batch file would replace AUTOEXEC.BAT.
        {{}, {"call p"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.back());
        // ARGS.TXT, BATCH.TXT and the programs of the previous case would otherwise decide the
        // checks of this one.
        std::filesystem::remove_all(drive);
        std::filesystem::create_directories(drive + "BIN");
        for (std::string f : c.files) {
            // The table holds DOS names, but files are installed through the host's file system:
            // BIN\Q.COM becomes BIN/Q.COM.
            std::replace(f.begin(), f.end(), '\\', '/');
            Install("shell_args", f);
        }
        // The batch file runs when no program of the name exists.
        Write("P.BAT", "@copy z:\\autoexec.bat batch.txt\r\n");
        std::vector<std::string> lines = c.lines;
        lines.push_back("exit");
        RunResult r = Run(lines);
        ASSERT_EQ(r.status, 0) << r.log;
        // The null test has to come first, because the next branch dereferences the pointer.
        if (!c.path) {
            EXPECT_FALSE(Exists("ARGS.TXT"));
        } else if (*c.path == 0) {
            EXPECT_TRUE(Exists("BATCH.TXT"));
        } else {
            EXPECT_EQ(ReadArgs().path, c.path);
            // P.BAT is present in every case, so this also proves that P.COM and P.EXE win over a
            // batch file of the same name.
            EXPECT_FALSE(Exists("BATCH.TXT"));
        }
    }
}

TEST_F(LaunchTest, CommandTailLimits) {
    Install("shell_args", "P.COM");
    const std::string long_text(130, 'a');
    const std::string exact(125, 'b');
    struct Case {
        std::string line;
        uint8_t length;
        std::string tail;
    };
    // A tail holds at most 126 characters, which with the closing carriage return fill the 127
    // bytes at PSP:0081h-00FFh. The leading blank counts: 1 + 125 b's just fit, while of 130 a's
    // only 125 are kept. For p/x the shell supplies the blank itself, giving length 3.
    const Case cases[] = {
        {"p", 0, ""},
        {"p one  \"two three\"", 17, " one  \"two three\""},
        {"p/x", 3, " /x"},
        {"p a.txt c:b.dat", 14, " a.txt c:b.dat"},
        {"p " + exact, 126, " " + exact},
        {"p " + long_text, 126, " " + long_text.substr(0, 125)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.substr(0, 20));
        RunResult r = Run({c.line, "exit"});
        ASSERT_EQ(r.status, 0) << r.log;
        Args a = ReadArgs();
        EXPECT_EQ(a.length, c.length);
        EXPECT_EQ(a.tail, c.tail);
        // Length 14 picks out the case with two file names: a blank, a.txt (5), a blank and
        // c:b.dat (7).
        if (c.length == 14) {
            // The first two names of the tail are parsed into the FCBs.
            EXPECT_EQ(a.fcb1, std::string("\3A       TXT", 12));  // the current drive, C:
            // The c: prefix turns into drive byte 3 and does not reach the name, which is padded
            // with blanks to eight characters.
            EXPECT_EQ(a.fcb2, std::string("\3B       DAT", 12));
        }
        // A leftover file would let the next case read this case's arguments if its program did
        // not start.
        std::filesystem::remove(drive + "ARGS.TXT");
    }
}

TEST_F(LaunchTest, IllegalCommandsAndDriveChanges) {
    InstallScreen();
    Write("NOEXT", "x");
    RunResult r = Run({"@echo off", "cls", "nosuch", std::string(300, 'w'), "noext", "q:", "echo still here",
                       "screen", "exit"});
    ASSERT_EQ(r.status, 0) << r.log;
    // The message for the long word has 17 + 255 + 1 = 273 characters, so on 80 columns it wraps
    // into rows of 80, 80, 80 and 33, which are joined again below.
    std::vector<std::string> rows = ScreenRows();
    ASSERT_GE(rows.size(), 6u);
    EXPECT_EQ(rows[0], "Illegal command: nosuch.");
    // An over-long word is cut to the word buffer and refused.
    EXPECT_EQ(rows[1] + rows[2] + rows[3] + rows[4], "Illegal command: " + std::string(255, 'w') + ".");
    // Found without an extension: named as typed.
    EXPECT_EQ(rows[5], "Illegal command: noext.");
    EXPECT_EQ(rows[6], "Drive Q does not exist!");
    EXPECT_EQ(rows[7], "still here");
}

TEST_F(LaunchTest, CommandWordEndsAtDotOrBackslash) {
    InstallScreen();
    std::filesystem::create_directory(drive + "SUB");
    RunResult r = Run({"@echo off", "cls", "cd sub", "cd..", "cd", "echo.", "echo.x", "cd\\sub", "cd", "cd\\", "screen",
                       "exit"});
    ASSERT_EQ(r.status, 0) << r.log;
    std::vector<std::string> rows = ScreenRows();
    ASSERT_GE(rows.size(), 5u);
    // The first bare cd prints the root only if cd.. was split into the command cd and its
    // argument, and so left SUB again. The same split at the backslash lets cd\sub take effect for
    // the last row.
    EXPECT_EQ(rows[0], "C:\\");
    EXPECT_EQ(rows[1], "");
    EXPECT_EQ(rows[2], "x");
    EXPECT_EQ(rows[3], "C:\\SUB");
}

TEST_F(LaunchTest, LaunchCallbackIgnoresUnknownCreator) {
    Install("shell_launch", "LAUNCH.COM");
    RunResult r = Run({"launch", "exit"});
    // A clean exit without a timeout shows that the shell got control back from LAUNCH.COM and
    // went on to read the exit line.
    EXPECT_EQ(r.status, 0) << r.log;
    EXPECT_FALSE(r.timed_out);
    EXPECT_TRUE(Exists("ALIVE.TXT"));
}

TEST_F(LaunchTest, ProgramWithEndlessEnvironmentAndTail) {
    InstallScreen();
    Install("shell_hostile", "HOSTILE.COM");
    RunResult r = Run({"@echo off", "cls", "hostile", "screen", "exit"});
    EXPECT_EQ(r.status, 0) << r.log;
    EXPECT_FALSE(r.timed_out);
    EXPECT_TRUE(Exists("ALIVE.TXT"));
    std::vector<std::string> rows = ScreenRows();
    ASSERT_GE(rows.size(), 2u);
    // No line of the batch runs MEM, so this text must stem from what HOSTILE.COM does while it
    // runs. It is in the second row because MEM prints an empty line first.
    EXPECT_NE(rows[1].find("Kb free conventional memory"), std::string::npos) << rows[1];
}

TEST_F(LaunchTest, CommandComRunsNestedShells) {
    Write("Y.BAT", "@md %1\r\n@echo never> x\r\n");
    // These keys are meant for the inner shell: KEYS.COM runs just before the plain command line,
    // which then finds them waiting. The typed exit must end that shell alone, or md three would
    // not be reached.
    InstallKeys(Typed("md typed\rexit\r"));
    RunResult r = Run({"command /c md one", "z:\\command.com /c y two", "keys", "command", "md three", "exit"});
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_FALSE(r.timed_out);
    EXPECT_TRUE(Exists("ONE"));
    EXPECT_TRUE(Exists("TWO"));
    // The interactive nested shell read the typed lines; its EXIT returned here.
    EXPECT_TRUE(Exists("TYPED"));
    EXPECT_TRUE(Exists("THREE"));
}

TEST_F(LaunchTest, ReturnCodeReachesIfErrorlevel) {
    Install("shell_args", "P.COM");
    // IF ERRORLEVEL n holds for return codes of n or more, so true for 3 and false for 4 pins the
    // code of P.COM to exactly 3.
    RunResult r = Run({"p", "if errorlevel 3 md three", "if errorlevel 4 md four", "if not errorlevel 3 md not3",
                       "exit"});
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_TRUE(Exists("THREE"));
    EXPECT_FALSE(Exists("FOUR"));
    EXPECT_FALSE(Exists("NOT3"));
}

}  // namespace
}  // namespace e2e
