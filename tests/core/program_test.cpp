// End-to-end runs of the program: start-up, configuration files and the
// paths that end the program, headless and with a private HOME.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

struct RunResult {
    int status;
    std::string output;
};

std::string MakeDir(const std::string& name) {
    std::string dir = testing::TempDir() + "/tarvik_run_" + std::to_string(::getpid()) + "_" + name;
    ::mkdir(dir.c_str(), 0700);
    return dir;
}

// Runs the program in dir with the given environment prefix and arguments;
// with end_shell, "-c exit" ends the shell once start-up is done.
RunResult RunProgram(const std::string& dir, const std::string& env, const std::string& args, bool end_shell = true) {
    // A sanitizer build of the program also reports every leak of its own.
    std::string command = "cd '" + dir + "' && timeout 60 env -u HOME SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy " +
                          "ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=" TARVIK_SOURCE_DIR
                          "/scripts/lsan.supp:print_suppressions=0 " + env +
                          " '" TARVIK_BINARY "' " + (end_shell ? "-c exit " : "") + args + " 2>&1";
    RunResult r{-1, ""};
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return r;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), pipe)) > 0) r.output.append(buf, n);
    int status = ::pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

void Write(const std::string& path, const std::string& text) {
    std::ofstream f(path);
    f << text;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(Program, HeadlessStartWithEmptyHomeEndsCleanly) {
    std::string home = MakeDir("home");
    std::string cwd = MakeDir("cwd");
    RunResult r = RunProgram(cwd, "HOME='" + home + "'", "");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Contains(r.output, "CONFIG: Using default settings. Create a configfile to change them\n")) << r.output;
    EXPECT_FALSE(Contains(r.output, "Exit to error")) << r.output;
    r = RunProgram(cwd, "", "");  // no HOME: nothing is logged about the configuration
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_FALSE(Contains(r.output, "CONFIG:")) << r.output;
}

TEST(Program, ConfigurationFilesAreFoundInOrder) {
    std::string home = MakeDir("home2");
    std::string cwd = MakeDir("cwd2");
    Write(home + "/.tarvikrc", "[cpu]\ncycles=900\n");
    RunResult r = RunProgram(cwd, "HOME='" + home + "'", "-conf missing.conf");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(Contains(r.output, "CONFIG:Loading settings from config file " + home + "/.tarvikrc\n")) << r.output;
    Write(cwd + "/tarvik.conf", "[tarvik]\nmachine=pcjr\n");
    r = RunProgram(cwd, "HOME='" + home + "'", "");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(Contains(r.output, "CONFIG:Loading settings from config file tarvik.conf\nTARVIK:Unknown machine type pcjr\n"))
        << r.output;
    // The option wins over the key; environment entries over the file.
    r = RunProgram(cwd, "TARVIK_TARVIK_MACHINE=ega", "-machine CGA");
    EXPECT_TRUE(Contains(r.output, "CONFIG:Loading settings from config file tarvik.conf\n")) << r.output;
    EXPECT_FALSE(Contains(r.output, "Unknown machine type")) << r.output;
    r = RunProgram(cwd, "TARVIK_TARVIK_MACHINE=ega", "-machine");
    EXPECT_TRUE(Contains(r.output, "TARVIK:Unknown machine type ega\n")) << r.output;
}

TEST(Program, FatalErrorsEndWithTheirMessageAndStatusOne) {
    std::string cwd = MakeDir("cwd3");
    // A language file that cannot be read is fatal, from the command line...
    RunResult r = RunProgram(cwd, "", "-lang nosuch.lang");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Contains(r.output, "Exit to error: MSG:Can't load messages: nosuch.lang\n\n")) << r.output;
    // ...and from the configuration file.
    Write(cwd + "/tarvik.conf", "[tarvik]\nlanguage=other%s.lang\n");
    r = RunProgram(cwd, "", "");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Contains(r.output, "Exit to error: MSG:Can't load messages: other%s.lang\n")) << r.output;
}

namespace {

void CopyGuest(const char* stem, const std::string& to) {
    std::ifstream in(std::string(TARVIK_GUEST_DIR) + "/" + stem + ".com", std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    out << in.rdbuf();
}

}  // namespace

TEST(Program, FatalErrorInsideAGuestProgramEndsTheRunWithStatusOne) {
    std::string dir = MakeDir("fatal");
    CopyGuest("core_fatal", dir + "/FATAL.COM");
    RunResult r = RunProgram(dir, "", "-exit '" + dir + "/FATAL.COM'", false);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_TRUE(Contains(r.output, "Exit to error: XMS: CPU reset via port 0x92 not supported.\n")) << r.output;
}

TEST(Program, ProgramOnTheCommandLineRunsAndExitEndsTheRun) {
    std::string dir = MakeDir("prog");
    CopyGuest("core_write", dir + "/WRITE.COM");
    RunResult r = RunProgram(dir, "", "-exit '" + dir + "/WRITE.COM'", false);
    EXPECT_EQ(r.status, 0) << r.output;
    std::ifstream written(dir + "/OUT.TXT");
    std::string text;
    std::getline(written, text);
    EXPECT_EQ(text, "started");
}

// What a new user sees for a mistyped option or value: the file named that
// is not there, a device or FIFO named as a file (refused at once, never
// read), a cycles value that is not a number.
TEST(Program, BadConfigurationNamesAndValuesAreNamed) {
    std::string cwd = MakeDir("badconf");
    RunResult r = RunProgram(cwd, "", "-conf nosuch.conf");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Contains(r.output, "CONFIG:Configuration file nosuch.conf not found\n")) << r.output;
    r = RunProgram(cwd, "", "-conf /dev/zero");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Contains(r.output, "CONFIG:/dev/zero is not a regular file, not read\n")) << r.output;
    ASSERT_EQ(::mkfifo((cwd + "/fifo").c_str(), 0600), 0);
    r = RunProgram(cwd, "", "-conf fifo");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Contains(r.output, "CONFIG:fifo is not a regular file, not read\n")) << r.output;
    r = RunProgram(cwd, "", "-lang /dev/zero");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_TRUE(Contains(r.output, "MSG:/dev/zero is not a regular file\n")) << r.output;
    EXPECT_TRUE(Contains(r.output, "Exit to error: MSG:Can't load messages: /dev/zero\n")) << r.output;
    Write(cwd + "/tarvik.conf", "[cpu]\ncycles=abc\ncycleup=-5\n");
    r = RunProgram(cwd, "", "");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Contains(r.output, "CPU:cycles abc is not valid, using 2500\n")) << r.output;
    EXPECT_TRUE(Contains(r.output, "CPU:cycleup -5 is not valid, using 500\n")) << r.output;
}
