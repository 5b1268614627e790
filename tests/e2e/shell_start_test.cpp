// Start-up: the generated AUTOEXEC.BAT, the start path and the shell's exit.
#include "e2e.h"

namespace e2e {
namespace {

TEST_F(E2eTest, AutoexecHoldsTheLinesInOrder) {
    RunResult r = Run({"copy z:\\autoexec.bat auto.txt", "rem 100% sure", "exit"});
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(Read("AUTO.TXT"), AUTOEXEC_DEVICE_LINES + "\r\nmount c \"" + drive + "\"\r\nc:\r\ncopy z:\\autoexec.bat auto.txt\r\n"
                                "rem 100% sure\r\nexit\r\n");
}

TEST_F(E2eTest, AutoexecSectionComesFirst) {
    std::ofstream(config) << "[mixer]\nnosound=true\n[autoexec]\nrem first\nrem second\n";
    RunResult r = Run({"copy z:\\autoexec.bat auto.txt", "exit"});
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_EQ(Read("AUTO.TXT").substr(0, AUTOEXEC_DEVICE_LINES.size() + 26),
              AUTOEXEC_DEVICE_LINES + "rem first\nrem second\n\r\nmou");
}

TEST_F(E2eTest, StartPathDirectoryMountsItAsC) {
    std::filesystem::create_directory(top + "/game");
    // The "-c" lines come before the start path's lines, so they copy the
    // file to another drive and end the run; "-exit" adds nothing here.
    RunResult r = Run({"mount d " + top, "copy z:\\autoexec.bat d:\\auto.txt", "exit"}, false,
                      {top + "/game", "-exit"});
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_EQ(ReadHost(top + "/AUTO.TXT"), AUTOEXEC_DEVICE_LINES + "\r\nmount d " + top +
                                               "\r\ncopy z:\\autoexec.bat d:\\auto.txt\r\nexit\r\nMOUNT C \"" + top +
                                               "/game\"\r\nC:\r\n");
}

TEST_F(E2eTest, StartPathBatchFileIsCalledAndExitFollows) {
    std::filesystem::create_directory(top + "/x");
    std::ofstream(top + "/x/run.bat") << "copy z:\\autoexec.bat c:\\auto.txt\r\n";
    RunResult r = Run({}, false, {top + "/x/run.bat", "-exit"});
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(ReadHost(top + "/x/AUTO.TXT"), AUTOEXEC_DEVICE_LINES + "\r\nMOUNT C \"" + top + "/x\"\r\nC:\r\nCALL RUN.BAT\r\nexit\r\n");
}

TEST_F(E2eTest, StartPathWithoutSlashUsesTheCurrentDirectory) {
    // The harness starts the program in `top`.
    std::ofstream(top + "/here.bat") << "copy z:\\autoexec.bat c:\\auto.txt\r\n";
    RunResult r = Run({}, false, {"here.bat", "-exit"});
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(ReadHost(top + "/AUTO.TXT"), AUTOEXEC_DEVICE_LINES + "\r\nMOUNT C \"" + top + "\"\r\nC:\r\nCALL HERE.BAT\r\nexit\r\n");
}

TEST_F(E2eTest, StartPathThatNamesNothingIsReportedAndThePromptFollows) {
    std::filesystem::create_directory(top + "/x");
    const struct {
        std::string path, shown;
    } cases[] = {
        {top + "/no/such/dir", top + "/no/such/dir"},
        {top + "/x/GAEM.EXE", top + "/x/GAEM.EXE"},  // the folder is there, the program not
        {top + "/x/100%>a|b", top + "/x/100%?a?b"},  // the shell's special characters
    };
    InstallScreen();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::filesystem::remove(drive + "SCREEN.BIN");
        // KEYS runs before the start path's lines; what it types is read at
        // the prompt that follows them.
        InstallKeys(Typed("screen\rexit\r"));
        RunResult r = Run({"keys"}, true, {c.path, "-exit"});
        ASSERT_EQ(r.status, 0) << r.log;
        EXPECT_FALSE(r.timed_out);
        EXPECT_NE(r.log.find("Folder or program not found: " + c.path + "\n"), std::string::npos) << r.log;
        std::string text = ScreenText();
        EXPECT_NE(text.find("\nFolder or program not found: " + c.shown + "\n\nC:\\>screen\n"), std::string::npos)
            << text;
    }
}

TEST_F(E2eTest, StartPathTooLongIsReported) {
    InstallScreen();
    InstallKeys(Typed("screen\rexit\r"));
    const std::string path = "/" + std::string(600, 'a');
    RunResult r = Run({"keys"}, true, {path});
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_NE(r.log.find("Folder or program path too long: /aaaa"), std::string::npos) << r.log;
    // The screen shows its first 200 characters, on three rows.
    std::string text = ScreenText();
    EXPECT_NE(text.find("\nFolder or program path too long: /" + std::string(46, 'a') + "\n" + std::string(80, 'a') +
                        "\n" + std::string(73, 'a') + "...\n"),
              std::string::npos)
        << text;
}

TEST_F(E2eTest, BannerAndPromptOnScreen) {
    InstallScreen();
    // With echo on every AUTOEXEC line is shown after the prompt.
    RunResult r = Run({"screen", "exit"});
    ASSERT_EQ(r.status, 0) << r.log;
    std::vector<std::string> rows = ScreenRows();
    ASSERT_GE(rows.size(), 20u);
    EXPECT_EQ(rows[0], "Tarvik Shell v0.61");
    EXPECT_EQ(rows[2], "For supported shell commands type: HELP");
    // "HELP" is drawn in yellow (brown in the text palette).
    EXPECT_EQ(ScreenAttribute(2, 35), 0x06);
    std::string text = ScreenText();
    EXPECT_NE(text.find("Z:\\>mount c \"" + drive + "\""), std::string::npos) << text;
    EXPECT_NE(text.find("C:\\>screen"), std::string::npos) << text;
}

}  // namespace
}  // namespace e2e
