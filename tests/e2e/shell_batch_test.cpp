// Batch files: line ends, parameters, variables, labels, GOTO and CALL.
#include "e2e.h"

namespace e2e {
namespace {

// Writes batch files into the host directory, calls them from the shell's start-up lines and
// compares the text screen row by row with the expected output. Screen clears the screen first, so
// row 0 holds the first output, and RunToScreen then appends the dump and the exit. Where the
// screen is not the proof, a directory made by a later command shows that the shell got that far.
class BatchTest : public E2eTest {
protected:
    void SetUp() override {
        // The base creates the host directory that SCREEN.COM is copied into, so it must run
        // first.
        E2eTest::SetUp();
        InstallScreen();
    }
    std::vector<std::string> Screen(const std::vector<std::string>& lines, bool echo_off = true) {
        std::vector<std::string> all;
        if (echo_off) all.push_back("@echo off");
        all.push_back("cls");
        all.insert(all.end(), lines.begin(), lines.end());
        return RunToScreen(all);
    }
};

TEST_F(BatchTest, ExpansionWithBothLineEnds) {
    const std::vector<std::string> lines = {
        "@echo off", "", ":label", "echo one", "echo %1%2", "echo [%3]", "echo [%12]", "echo [%0]", "echo %%1",
        "echo 100%%", "echo %PATH%", "echo [%nosuch%]", "echo a%b", "echo end%", "echo [%99999999999999999999]",
        "echo \"%4\"",
    };
    // These pair with the echo lines. %12 is empty, not A followed by 2, so all the digits form
    // one number. A lone % disappears, as in a%b giving ab, and %4 arrives without its own quotes.
    const std::vector<std::string> expected = {"one", "AB", "[]", "[]", "[]", "%1", "100%", "Z:\\", "[]", "ab",
                                               "end", "[]", "\"q r\""};
    for (const char* ending : {"\r\n", "\n"}) {
        SCOPED_TRACE(ending[0] == '\r' ? "CR LF" : "LF");
        std::string text;
        for (const std::string& l : lines) text += l + ending;
        Write("T.BAT", text);
        std::vector<std::string> rows = Screen({"call t A B \"\" \"q r\""});
        ASSERT_GE(rows.size(), expected.size() + 1);
        for (size_t i = 0; i < expected.size(); i++) EXPECT_EQ(rows[i], expected[i]) << i;
        EXPECT_EQ(rows[expected.size()], "");
    }
}

TEST_F(BatchTest, GotoLabels) {
    // Labels match whatever their case, the blanks around them or a colon after GOTO. A label that
    // is not found ends the batch file, so "never" is not shown; GOTO with no label prints its
    // message and the next line runs.
    Write("G.BAT", "@echo off\r\ngoto END\r\necho skipped\r\n:  eNd  \r\necho after label\r\ngoto :second\r\n"
                   "echo skipped too\r\n:SECOND\r\necho second\r\ngoto nowhere\r\necho never\r\n");
    Write("NOLABEL.BAT", "@goto\r\n@echo runs on\r\n");
    std::vector<std::string> rows = Screen({"call g", "call nolabel", "echo outside"});
    const std::vector<std::string> expected = {"after label", "second", "GOTO: Label nowhere not found.",
                                               "No label supplied to GOTO command.", "runs on", "outside", ""};
    ASSERT_GE(rows.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++) EXPECT_EQ(rows[i], expected[i]) << i;
}

TEST_F(BatchTest, CallReturnsAndPlainStartReplaces) {
    // C is started without CALL and takes A's place: when it ends, control goes to the line after
    // "call a y", not back into A. The second %1 shows that A's own parameter survived the call
    // with x.
    Write("A.BAT", "@echo off\r\necho in a %1\r\ncall b x\r\necho back in a %1\r\nc\r\necho never\r\n");
    Write("B.BAT", "@echo in b %1\r\n");
    Write("C.BAT", "@echo in c\r\n");
    std::vector<std::string> rows = Screen({"call a y", "echo autoexec goes on"});
    const std::vector<std::string> expected = {"in a y", "in b x", "back in a y", "in c", "autoexec goes on", ""};
    ASSERT_GE(rows.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++) EXPECT_EQ(rows[i], expected[i]) << i;
}

TEST_F(BatchTest, EchoStateComesBackWhenTheBatchFileEnds) {
    Write("QUIET.BAT", "echo off\r\necho inside\r\n");
    std::vector<std::string> rows = Screen({"call quiet", "echo after"}, false);
    // With echo on, each line is shown after the prompt and followed by an
    // empty line; inside the batch file echo goes off after "echo off".
    const std::vector<std::string> expected = {"",       "C:\\>call quiet", "", "C:\\>echo off", "inside",
                                               "C:\\>echo after", "after", "", "C:\\>screen"};
    ASSERT_GE(rows.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++) EXPECT_EQ(rows[i], expected[i]) << i;
}

TEST_F(BatchTest, BatchFileThatCannotBeOpenedIsSkipped) {
    Install("shell_fill", "FILL.COM");
    Write("FILL.TXT", "x");
    Write("X.BAT", "@md inside\r\n");
    // Once every open-file slot is taken the batch file cannot be opened;
    // the shell says so and goes on with the next line.
    RunResult r = Run({"fill", "fill", "fill", "fill", "call x", "md after", "exit"});
    EXPECT_EQ(r.status, 0) << r.log;
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.log.find("Exit to error"), std::string::npos) << r.log;
    EXPECT_FALSE(Exists("INSIDE"));
    EXPECT_TRUE(Exists("AFTER"));
}

TEST_F(BatchTest, LongLinesAreCut) {
    // Lines past the line buffer, before and after expansion, are cut.
    std::string big(5000, 'x');
    // V holds 200 characters, so the echo line grows too long only when expanded, while the rem
    // line is too long as read. DONE appears only if the shell finds the next line after both.
    Write("L.BAT", "@set V=" + std::string(200, 'v') + "\r\n@rem " + big + "\r\n@echo %V%%V%%V%%V%%V%%V%%V%%V%%V%"
                   "%V%%V%%V%%V%%V%%V%%V%%V%%V%%V%%V%%V%%V%%V%%V%\r\n@md done\r\n");
    std::vector<std::string> rows = Screen({"call l"});
    EXPECT_TRUE(Exists("DONE"));
}

}  // namespace
}  // namespace e2e
