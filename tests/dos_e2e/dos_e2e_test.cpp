// The DOS kernel end to end: guest programs started by the shell of the real
// program on a mounted host directory, checked through the files they write.
#include "../e2e/e2e.h"

namespace e2e {
namespace {

std::vector<uint16_t> Words(const std::string& bytes) {
    std::vector<uint16_t> out;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        out.push_back(static_cast<uint16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8)));
    return out;
}

// The same session on each decoder core ("core" in section "cpu").
class DosOnCore : public E2eTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(DosOnCore, DosProgramsRunFromTheShell) {
    std::ofstream(config, std::ios::app) << "[cpu]\ncore=" << GetParam() << "\n";
    Install("dos_exec", "EXEC.COM");
    Install("dos_exe", "CHILD.EXE");
    Install("dos_child", "CHILD.COM");
    Install("dos_paths", "PATHS.COM");
    Install("dos_memory", "MEMORY.COM");
    Write("INT20.COM", std::string("\xcd\x20", 2));
    Write("AH00.COM", std::string("\xb4\x00\xcd\x21", 4));
    Write("INT27.COM", std::string("\xba\x00\x01\xb0\x09\xcd\x27", 7));
    std::filesystem::create_directory(drive + "SUB");
    Write("FILE", "1");
    Write("FILE.DAT", "2");
    std::ofstream(top + "/OUTSIDE.TXT") << "outside";
    RunResult r = Run({"exec", "paths", "memory", "exit"});
    ASSERT_EQ(r.status, 0) << r.log;
    std::vector<uint16_t> w = Words(Read("EXEC.BIN"));
    ASSERT_EQ(w.size(), 40u) << r.log;
    for (size_t i = 0; i < 20; i++) EXPECT_EQ(w[2 * i + 1], 0) << "carry of step " << i;
    EXPECT_EQ(w[2 * 3], 5);         // overlay relocated by its segment
    EXPECT_EQ(w[2 * 6], 0x100);     // load only: CS:IP and SS:SP answered
    EXPECT_EQ(w[2 * 7], 0xfffe);
    EXPECT_EQ(w[2 * 19], 0x0009);   // INT 27h: code 9
    std::vector<uint16_t> p = Words(Read("PATHS.BIN"));
    ASSERT_EQ(p.size(), 20u);
    for (int i = 0; i < 6; i++) EXPECT_EQ(p[2 * i], 2) << "climb " << i;
    EXPECT_EQ(Read("MADE.TXT"), "inside");
    EXPECT_EQ(ReadHost(top + "/OUTSIDE.TXT"), "outside");
    EXPECT_FALSE(std::filesystem::exists(top + "/MADE.TXT"));
    std::vector<uint16_t> m = Words(Read("MEMORY.BIN"));
    ASSERT_EQ(m.size(), 30u);
    EXPECT_EQ(m[2 * 8], 7);         // corrupted chain
    EXPECT_EQ(m[2 * 9], 9);
    EXPECT_EQ(m[2 * 13 + 1], 0);
    EXPECT_EQ(m[2 * 14], 7);        // a merge that would never end
    EXPECT_EQ(r.log.find("Unknown core"), std::string::npos) << r.log;
}

INSTANTIATE_TEST_SUITE_P(Cores, DosOnCore, ::testing::Values("normal", "full"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

TEST_F(E2eTest, FcbProgramRunsFromTheShellOnTwoDrives) {
    Install("dos_fcb", "FCB.COM");
    std::string seq;
    for (int i = 0; i < 200; i++) seq.push_back(static_cast<char>(i + 1));
    Write("SEQ.DAT", seq);
    Write("RO.DAT", "ro!!");
    std::filesystem::permissions(drive + "RO.DAT", std::filesystem::perms::owner_read);
    Write("SAME.DAT", "CCCC");
    std::filesystem::create_directory(top + "/d");
    std::ofstream(top + "/d/SAME.DAT") << "DDDD";
    for (const char* name : {"A1.TXT", "A2.TXT", "A.TXT", "AXY.TXT", "B1.TXT", "B22.TXT", "KEEP.DOC"}) Write(name, name);
    std::filesystem::create_directory(drive + "SUBDIR");
    RunResult r = Run({"mount d \"" + top + "/d\"", "fcb", "exit"});
    ASSERT_EQ(r.status, 0) << r.log;
    std::vector<uint16_t> w = Words(Read("FCB.BIN"));
    ASSERT_EQ(w.size(), 2 * 82u) << r.log;
    EXPECT_EQ(w[2 * 6], 3);         // partial second record of SEQ.DAT
    EXPECT_EQ(w[2 * 14], 2);        // records of the block read
    EXPECT_EQ(w[2 * 48], 0x4444);   // D:SAME.DAT
    EXPECT_EQ(w[2 * 50], 0x4343);   // C:SAME.DAT
    EXPECT_EQ(w[2 * 67], 200);      // size of the found entry
    EXPECT_EQ(Read("NEW.DAT").size(), 80u);
    EXPECT_EQ(Read("C1.BAK"), "B1.TXT");
    EXPECT_EQ(Read("KEEP.TXT"), "KEEP.DOC");
    EXPECT_FALSE(Exists("A1.TXT"));
    EXPECT_EQ(Read("AXY.TXT"), "AXY.TXT");
}

// A program polling a directory mounted as a CD-ROM drive with lookups
// leaves the refusal in the log once, with its count at the end.
TEST_F(E2eTest, RepeatedLookupsOnADirectoryCdromAreLoggedOnce) {
    Install("cdrom_lookup_loop", "LOOKUP.COM");
    const std::string cd = top + "/cd";
    std::filesystem::create_directory(cd);
    std::ofstream(cd + "/README.TXT", std::ios::binary) << "CD-ROM data\r\n";
    RunResult r = Run({"mount d \"" + cd + "\" -t cdrom", "lookup", "exit"});
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_EQ(Words(Read("LOOKUP.BIN")), (std::vector<uint16_t>{10000, 0}));
    EXPECT_EQ(LogLines(r.log, "MSCDEX: GetDirEntry: Not an ISO 9960 CD."), 1u) << r.log;
    EXPECT_EQ(LogLines(r.log, "MSCDEX: GetDirEntry: Not an ISO 9960 CD. (10000 times in all)"), 1u) << r.log;
}

TEST_F(E2eTest, CdromDriveOverAHostDirectory) {
    Install("cdrom_detect", "CDDET.COM");
    InstallScreen();
    const std::string cd = top + "/cd";
    std::filesystem::create_directory(cd);
    std::filesystem::create_directory(cd + "/SUB");
    std::ofstream(cd + "/README.TXT", std::ios::binary) << "CD-ROM data\r\n";
    std::vector<std::string> rows =
        RunToScreen({"@echo off", "cls", "mount d \"" + cd + "\" -t cdrom -label MYCD", "cddet", "dir d:\\"});
    ASSERT_GE(rows.size(), 6u);
    EXPECT_EQ(rows[0], "MSCDEX: Mounted subdirectory: limited support.");
    EXPECT_EQ(rows[1], "Drive D mounted as CDRom.");
    EXPECT_NE(ScreenText().find("README   TXT"), std::string::npos) << ScreenText();
    // The program's view (numbers as in its comments): MSCDEX with one drive
    // D:, version 2.23, IOCTL answers, the files read but never changed, and
    // the label kept across searches.
    std::vector<uint16_t> w = Words(Read("CDDET.BIN"));
    ASSERT_EQ(w.size(), 78u);
    const std::pair<size_t, uint16_t> expect[] = {{0, 1},       {1, 3},      {5, 0x0217}, {10, 0x0100}, {13, 0x0214},
                                                  {17, 0x1eb0}, {28, 0x8000}, {39, 0x0002}, {41, 0x0100}, {50, 0xffff},
                                                  {54, 0x4380}, {58, 1},     {59, 2},     {62, 5},      {72, 0x21},
                                                  {73, 0x1000}, {74, 0x594d}, {76, 0x594d}};
    for (const auto& [i, v] : expect) EXPECT_EQ(w[i], v) << "result " << i;
    EXPECT_EQ(ReadHost(cd + "/README.TXT"), "CD-ROM data\r\n");
    EXPECT_FALSE(std::filesystem::exists(cd + "/NEW.TXT"));
}

// A program reading lines and characters from the keyboard, run by the
// shell: corrections and a full line as DOS edits them, ctrl-C answered
// through INT 23h; the second time with its output redirected to a file,
// which then holds every byte echoed (erasures, the beep, "^C").
TEST_F(E2eTest, ConsoleLinesWithCorrectionsAndCtrlC) {
    Install("dos_break", "BREAK.COM");
    InstallScreen();
    constexpr uint16_t CTRL_C = 0x2e03;
    std::vector<uint16_t> session = {KEY_BACKSPACE, 'a', 'b', 'c', KEY_LEFT, KEY_BACKSPACE, 0x0e7f, 'x', 'y', 'z',
                                     'w', 'q', KEY_ENTER, 'p', CTRL_C, 'o', 'k', KEY_ENTER, CTRL_C, 'm',
                                     CTRL_C, 'n', CTRL_C, CTRL_C, 0x0300, 'z', CTRL_C};
    std::vector<uint16_t> keys = session;
    keys.insert(keys.end(), session.begin(), session.end());
    InstallKeys(keys);
    std::vector<std::string> rows = QuietScreen({"keys", "break > echo.txt", "cls", "break", "echo after"});
    EXPECT_EQ(Read("ECHO.TXT"), "abc\b \b\b \bxyzw\a\r\r\np^C\r\nok\r\r\n^C\r\n^C\r\n\r\nz^C\r\n");
    EXPECT_EQ(Read("BREAK.BIN").size(), 41u);
    EXPECT_EQ(Read("BREAK.BIN").substr(0, 8), std::string("\x06\x05" "axyzw\r"));
    const std::vector<std::string> want = {"axyzw", "p^C", "ok", "^C", "^C", "n", "z^C", "after"};
    ASSERT_GE(rows.size(), want.size()) << ScreenText();
    for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(rows[i], want[i]) << "row " << i;
}

}  // namespace
}  // namespace e2e
