// Redirection of internal commands and programs; long TYPE and COPY runs
// and long console calls of programs that stay responsive; the messages a
// new user meets: a program that cannot be loaded, sizes beyond a billion
// in DIR.
#include <csignal>

#include "byteorder.h"
#include "e2e.h"

namespace e2e {
namespace {

class RedirectTest : public E2eTest {
protected:
    void SetUp() override {
        E2eTest::SetUp();
        InstallScreen();
    }
    std::vector<std::string> Screen(const std::vector<std::string>& lines) { return QuietScreen(lines); }
    // Runs the lines and sends SIGTERM (the window's close, served like the
    // quit hotkey) half a second after STARTED.TXT has appeared; the
    // program must then end cleanly and soon, long before its work is done.
    void EndsOnTermination(const std::vector<std::string>& lines, const std::string& what) {
        std::filesystem::remove(drive + "STARTED.TXT");
        using Clock = std::chrono::steady_clock;
        Clock::time_point seen{}, sent{};
        RunResult r = Run(lines, true, {}, 60, [&] {
            if (sent != Clock::time_point{} || running <= 0) return false;
            if (seen == Clock::time_point{}) {
                if (Exists("STARTED.TXT")) seen = Clock::now();
            } else if (Clock::now() - seen > std::chrono::milliseconds(500)) {
                kill(running, SIGTERM);
                sent = Clock::now();
            }
            return false;
        });
        ASSERT_NE(sent, Clock::time_point{}) << what << "\n" << r.log;
        EXPECT_FALSE(r.timed_out) << what;
        EXPECT_EQ(r.status, 0) << what << "\n" << r.log;
        EXPECT_LT(Clock::now() - sent, std::chrono::seconds(20)) << what;
    }
    // A host file of the given size whose blocks are never written.
    void Sparse(const std::string& rel, uint64_t size) {
        Write(rel, "");
        std::filesystem::resize_file(drive + rel, size);
    }
};

TEST_F(RedirectTest, OutputAppendInputAndNul) {
    Install("shell_cat", "CAT.COM");
    Install("hello", "HELLO.COM");
    Write("IN.TXT", "from the file\r\n");
    std::vector<std::string> rows = Screen({
        "echo hi > E.TXT", "echo more>>e.txt", "dir >D.TXT", "hello > H.TXT", "cat < IN.TXT > C.TXT",
        "cat <in.txt >>c.txt", "echo gone > NUL", "echo seen", "echo x > Q:\\X.TXT", "cat < NONE.TXT",
        "echo x > NOSUCH\\X.TXT", "type e.txt",
    });
    EXPECT_EQ(Read("E.TXT"), "hi\r\nmore\r\n");
    const std::string dir = Read("D.TXT");
    EXPECT_NE(dir.find("Directory of C:\\."), std::string::npos) << dir;
    EXPECT_NE(dir.find("IN       TXT"), std::string::npos) << dir;
    EXPECT_NE(dir.find("\r\n"), std::string::npos) << dir;
    EXPECT_EQ(Read("H.TXT"), "Hello from the guest\r\n");
    EXPECT_EQ(Read("C.TXT"), "from the file\r\n[end]\r\nfrom the file\r\n[end]\r\n");
    EXPECT_FALSE(Exists("NUL"));
    // The screen: what was not redirected, and the DOS messages of names
    // that cannot be had; the command then did not run.
    ASSERT_GE(rows.size(), 6u);
    EXPECT_EQ(rows[0], "seen");
    EXPECT_EQ(rows[1], "File creation error - Q:\\X.TXT");
    EXPECT_EQ(rows[2], "File NONE.TXT not found.");
    EXPECT_EQ(rows[3], "File creation error - NOSUCH\\X.TXT");
    EXPECT_EQ(rows[4], "hi");
    EXPECT_EQ(rows[5], "more");
}

// Device names as programs and batch files give them, with an extension or
// a directory in front: no host file appears; IF EXIST DIR\NUL tells
// whether the directory exists.
TEST_F(RedirectTest, DeviceNamesWithExtensionOrDirectory) {
    Install("hello", "HELLO.COM");
    Write("A.TXT", "alpha\r\n");
    std::filesystem::create_directory(drive + "SUB");
    std::vector<std::string> rows = Screen({
        "echo gone > NUL.TXT", "echo shown > con.txt", "hello > sub\\nul.lst", "hello >> c:\\sub\\NUL",
        "type nul.txt", "copy a.txt NUL.LST", "copy a.txt c:\\sub\\con.dat", "if exist sub\\nul echo sub is there",
        "if exist nosuch\\nul echo wrong", "if not exist nosuch\\nul.x echo no nosuch", "echo end",
    });
    for (const char* name : {"NUL.TXT", "CON.TXT", "SUB/NUL.LST", "SUB/NUL", "NUL.LST", "SUB/CON.DAT"})
        EXPECT_FALSE(Exists(name)) << name;
    const std::vector<std::string> want = {"shown", " A.TXT", "   1 File(s) copied.", "alpha", " A.TXT",
                                           "   1 File(s) copied.", "sub is there", "no nosuch", "end"};
    ASSERT_GE(rows.size(), want.size()) << ScreenText();
    for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(rows[i], want[i]) << "row " << i;
}

TEST_F(RedirectTest, FailedLoadsPrintTheDosMessage) {
    // An EXE whose header asks for more memory than there is.
    std::string mz(512, '\0');
    mz[0] = 'M';
    mz[1] = 'Z';
    mz[2] = 0;     // bytes in the last page
    mz[4] = 1;     // pages
    mz[8] = 2;     // header paragraphs
    mz[10] = '\xff';
    mz[11] = '\xff';  // minimum extra paragraphs
    mz[12] = '\xff';
    mz[13] = '\xff';
    Write("BIG.EXE", mz);
    std::vector<std::string> rows = Screen({"big", "echo after"});
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0], "Program too big to fit in memory - big.EXE");
    EXPECT_EQ(rows[1], "after");
}

TEST_F(RedirectTest, DirGroupsEveryThreeDigits) {
    Sparse("HUGE.BIN", 3221225472ull);
    std::vector<std::string> rows = Screen({"dir huge.bin"});
    bool found = false;
    for (const std::string& r : rows) found = found || r.find(" 3,221,225,472 ") != std::string::npos;
    EXPECT_TRUE(found) << ScreenText();
}

// A batch file that redirects line after line leaves each redirection's log
// line once, with its count at the end of the run.
TEST_F(RedirectTest, RepeatedRedirectionsAreLoggedOnce) {
    Write("IN.TXT", "x\r\n");
    std::string batch = "@echo off\r\n";
    for (int i = 0; i < 10000; i++) batch += "echo line >> OUT.TXT\r\nrem < IN.TXT\r\nrem a | rem b\r\n";
    Write("FLOOD.BAT", batch);
    RunResult r = Run({"call flood.bat", "exit"});
    ASSERT_EQ(r.status, 0) << r.log;
    std::string expected;
    for (int i = 0; i < 10000; i++) expected += "line\r\n";
    EXPECT_EQ(Read("OUT.TXT"), expected);
    for (const char* line : {"SHELL:Redirect output to OUT.TXT", "SHELL:Redirect input from IN.TXT",
                             "SHELL:Multiple command on 1 line not supported"}) {
        EXPECT_EQ(LogLines(r.log, line), 1u) << line << "\n" << r.log;
        EXPECT_EQ(LogLines(r.log, std::string(line) + " (10000 times in all)"), 1u) << line << "\n" << r.log;
    }
}

// TYPE and COPY move blocks, not bytes: several megabytes go through at
// once, and a ctrl-C typed ahead stops TYPE at once.
TEST_F(RedirectTest, TypeAndCopyInBlocks) {
    std::string data;
    for (int i = 0; data.size() < 4u << 20; ++i) data += "line " + std::to_string(i) + "\r\n";
    Write("DATA.TXT", data);
    Sparse("ENDLESS.BIN", 64ull << 20);
    InstallKeys({0x2e03});
    std::vector<std::string> rows = Screen({"type data.txt > out.txt", "copy data.txt copy.txt > nul", "keys",
                                            "cls", "type endless.bin", "echo after"});
    EXPECT_EQ(Read("OUT.TXT"), data);
    EXPECT_EQ(Read("COPY.TXT"), data);
    const std::string screen = ScreenText();
    EXPECT_NE(screen.find("^C\nafter\n"), std::string::npos) << screen;
}

// A TYPE of gigabytes still serves the host's events: the program ends on
// SIGTERM (the window's close) in the middle of it.
TEST_F(RedirectTest, LongTypeEndsOnTermination) {
    Sparse("HUGE.BIN", 3221225472ull);
    auto started = std::chrono::steady_clock::now();
    bool sent = false;
    RunResult r = Run({"type huge.bin > nul", "exit"}, true, {}, 60, [&] {
        if (!sent && std::chrono::steady_clock::now() - started > std::chrono::seconds(1) && running > 0) {
            kill(running, SIGTERM);
            sent = true;
        }
        return false;
    });
    EXPECT_TRUE(sent);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 0) << r.log;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

// On the console TYPE answers ctrl-C within a few lines, not after a block
// of them: it stops before it has filled the screen.
TEST_F(RedirectTest, TypeOnTheConsoleStopsWithinLinesOfCtrlC) {
    std::string lines;
    for (int i = 0; i < 8192; i++) {
        char line[16];
        std::snprintf(line, sizeof(line), "L%05d\r\n", i);
        lines += line;
    }
    Write("LINES.TXT", lines);
    InstallKeys({0x2e03});
    std::vector<std::string> rows = Screen({"keys", "cls", "type lines.txt", "echo after"});
    size_t at = 0;
    while (at < rows.size() && rows[at] != "^C") at++;
    ASSERT_LT(at + 1, rows.size()) << ScreenText();
    ASSERT_GT(at, 0u) << ScreenText();
    EXPECT_EQ(rows[0], "L00000") << ScreenText();
    EXPECT_EQ(rows[at - 1], "L" + std::string(5 - std::to_string(at - 1).size(), '0') + std::to_string(at - 1));
    EXPECT_EQ(rows[at + 1], "after");
}

// Console work that holds the host for minutes: TYPE and COPY onto the
// console of a file of line feeds in a graphics mode (where every byte
// scrolls the whole screen), and a batch file that loops for ever. Each
// ends on SIGTERM (the window's close, served like the quit hotkey) once
// it is sent, long before the work is done.
TEST_F(RedirectTest, LongConsoleWorkEndsOnTermination) {
    Write("MODE12.COM", std::string("\xb8\x12\x00\xcd\x10\xc3", 6));  // INT 10h AX=0012h, RET
    Write("LF.TXT", std::string(1 << 20, '\n'));
    Write("LOOP.BAT", ":again\r\ngoto again\r\n");
    for (const char* command : {"type lf.txt", "copy lf.txt con", "loop"})
        EndsOnTermination({"mode12", "echo > started.txt", command, "exit"}, command);
}

// The same from a program's own DOS calls, each of which writes 64 KB of
// line feeds in mode 12h (seconds of work inside one call; between calls
// the program runs a few instructions): AH=40h to standard output and to a
// handle of its own on CON, AH=09h, and an FCB block write to CON.
TEST_F(RedirectTest, LongConsoleCallsEndOnTermination) {
    Install("dos_conlong", "CONLONG.COM");
    for (const char* how : {"4", "9", "C", "F"}) EndsOnTermination({std::string("conlong ") + how, "exit"}, how);
}

// DIR, DEL and COPY over thousands of entries in mode 12h, where each line
// they print scrolls the whole screen, hold the host for seconds; the
// machine must follow host time meanwhile (its host events are polled per
// emulated tick). Each is measured in BIOS ticks against a TYPE of DIR's
// output, a line per entry as well, which costs the host about as much.
// The files are read-only on the host, so DEL prints a line for each and
// leaves them for COPY.
TEST_F(RedirectTest, DirDelAndCopyOfManyEntriesLetTheMachineRun) {
    Install("shell_ticks", "TICKS.COM");
    Write("MODE12.COM", std::string("\xb8\x12\x00\xcd\x10\xc3", 6));  // INT 10h AX=0012h, RET
    std::filesystem::create_directory(drive + "BIG");
    std::filesystem::create_directory(drive + "OUT");
    for (int i = 0; i < 2000; i++) {
        const std::string name = drive + "BIG/F" + std::to_string(i) + ".TXT";
        std::ofstream{name};
        std::filesystem::permissions(name, std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
    }
    const std::vector<std::string> commands = {"type dir.txt", "dir big", "del big\\*.*", "copy big\\*.* out"};
    std::vector<std::string> lines = {"dir big > dir.txt", "del big\\*.* > del.txt", "mode12", "ticks"};
    for (const std::string& command : commands) lines.insert(lines.end(), {command, "ticks"});
    lines.push_back("exit");
    RunResult r = Run(lines, true, {}, 100);
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_NE(Read("DEL.TXT").find("Unable to delete: C:\\BIG\\F0.TXT"), std::string::npos);
    const std::string bytes = Read("TICKS.BIN");
    ASSERT_EQ(bytes.size(), (commands.size() + 1) * 4) << r.log;
    std::vector<uint32_t> passed;
    for (size_t c = 0; c < commands.size(); c++) {
        const uint32_t from = LE_ReadDword(reinterpret_cast<const uint8_t*>(bytes.data()) + c * 4);
        const uint32_t to = LE_ReadDword(reinterpret_cast<const uint8_t*>(bytes.data()) + c * 4 + 4);
        passed.push_back((to + 1573040 - from) % 1573040);  // the count starts again at midnight
    }
    // The ticks follow host time: on a host fast enough to TYPE the listing
    // within a few ticks there is nothing to compare with.
    if (passed[0] < 3) GTEST_SKIP() << "TYPE took " << passed[0] << " ticks: too little for a measure";
    for (size_t c = 1; c < commands.size(); c++)
        EXPECT_GE(passed[c] * 3, passed[0]) << commands[c] << ": " << passed[c] << " ticks, TYPE " << passed[0];
}

}  // namespace
}  // namespace e2e
