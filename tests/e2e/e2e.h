// Headless end-to-end runs of the whole program: build/tarvik is started with
// the dummy video and audio drivers, a temporary configuration (no sound), a
// temporary HOME and a temporary host directory mounted as C:, runs "-c"
// lines under a timeout, and leaves behind its log, its exit status, the
// files guest programs wrote and, through SCREEN.COM, text-screen dumps.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

struct RunResult {
    int status = -1;        // exit status, -1 when killed or timed out
    bool timed_out = false;
    bool stopped = false;   // ended by the test once `finished` said so
    std::string log;        // standard output and standard error
};

// The lines the sound devices of the default configuration put at the
// start of the generated AUTOEXEC.BAT, and their environment variables in
// the order SET lists them.
inline const std::string AUTOEXEC_DEVICE_LINES =
    "SET BLASTER=A220 I7 D1 T6\r\nSET ULTRASND=240,3,3,5,5\r\nSET ULTRADIR=C:\\ULTRASND\r\n";
inline const std::vector<std::string> AUTOEXEC_DEVICE_VARIABLES = {"BLASTER=A220 I7 D1 T6", "ULTRASND=240,3,3,5,5",
                                                                   "ULTRADIR=C:\\ULTRASND"};

// Key words (scan code << 8 | character) for KEYS.COM.
constexpr uint16_t KEY_ENTER = 0x1c0d, KEY_ESC = 0x011b, KEY_TAB = 0x0f09, KEY_BACKSPACE = 0x0e08;
constexpr uint16_t KEY_UP = 0x4800, KEY_DOWN = 0x5000, KEY_LEFT = 0x4b00, KEY_RIGHT = 0x4d00, KEY_F3 = 0x3d00;

// How many lines of a log are exactly the given text.
inline size_t LogLines(const std::string& log, const std::string& line) {
    size_t count = 0;
    std::istringstream in(log);
    for (std::string l; std::getline(in, l);) count += l == line;
    return count;
}

class E2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tarvik_e2e_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        top = pattern;
        drive = top + "/c/";
        home = top + "/home";
        config = top + "/tarvik.conf";
        std::filesystem::create_directory(drive);
        std::filesystem::create_directory(home);
        std::ofstream(config) << "[mixer]\nnosound=true\n";
    }
    void TearDown() override {
        std::error_code ec;
        // Read-only files and directories left by a test must go as well.
        // Symbolic links are left alone: their targets are not ours.
        for (auto& e : std::filesystem::recursive_directory_iterator(top, ec))
            if (!e.is_symlink(ec))
                std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(top, ec);
    }

    // Runs the program with "-c" for each line; with mount_c the lines are
    // preceded by mounting the host directory as C: and changing to it.
    // Further host arguments follow the lines. A run that never ends by
    // itself (a booted disk) is killed once finished answers true.
    RunResult Run(const std::vector<std::string>& lines, bool mount_c = true,
                  const std::vector<std::string>& extra = {}, int timeout_seconds = 60,
                  const std::function<bool()>& finished = {}) {
        std::vector<std::string> args = {TARVIK_BINARY, "-conf", config};
        if (mount_c) {
            args.insert(args.end(), {"-c", "mount c \"" + drive + "\"", "-c", "c:"});
        }
        for (const std::string& l : lines) args.insert(args.end(), {"-c", l});
        args.insert(args.end(), extra.begin(), extra.end());
        return Start(args, timeout_seconds, finished);
    }

    RunResult Start(const std::vector<std::string>& args, int timeout_seconds,
                    const std::function<bool()>& finished = {}) {
        RunResult r;
        std::string log_path = top + "/log.txt";
        pid_t pid = fork();
        if (pid == 0) {
            int fd = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 1);
            dup2(fd, 2);
            int null = open("/dev/null", O_RDONLY);
            dup2(null, 0);
            if (chdir(top.c_str()) != 0) _exit(126);
            setenv("HOME", home.c_str(), 1);
            setenv("SDL_VIDEODRIVER", "dummy", 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            // A sanitizer build of the program reports its own leaks and
            // then ends with a failing status.
            setenv("ASAN_OPTIONS", "detect_leaks=1", 1);
            setenv("LSAN_OPTIONS", "suppressions=" TARVIK_SOURCE_DIR "/scripts/lsan.supp:print_suppressions=0", 1);
            std::vector<char*> argv;
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        running = pid;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
        int status = 0;
        for (;;) {
            pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid) break;
            if (finished && finished()) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                r.stopped = true;
                break;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                r.timed_out = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        running = -1;
        if (!r.timed_out && WIFEXITED(status)) r.status = WEXITSTATUS(status);
        r.log = ReadHost(log_path);
        return r;
    }

    // The program while Start runs it (a `finished` check may signal it).
    pid_t running = -1;

    // Copies build/guest/<stem>.com into the host directory under a name.
    void Install(const std::string& stem, const std::string& name) {
        std::filesystem::copy_file(std::string(TARVIK_GUEST_DIR) + "/" + stem + ".com", drive + name,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    // SCREEN.COM: "SCREEN [name]" dumps the text screen (default SCREEN.BIN).
    void InstallScreen() { Install("shell_screen", "SCREEN.COM"); }
    // Runs the lines, then SCREEN and EXIT; expects a clean exit and returns
    // the dumped text screen.
    std::vector<std::string> RunToScreen(std::vector<std::string> lines) {
        lines.insert(lines.end(), {"screen", "exit"});
        RunResult r = Run(lines);
        EXPECT_EQ(r.status, 0) << r.log;
        EXPECT_FALSE(r.timed_out);
        return ScreenRows();
    }
    // Runs the lines with echo off on a cleared screen, then the closing
    // lines, and returns the dumped screen (RunToScreen).
    std::vector<std::string> QuietScreen(const std::vector<std::string>& lines,
                                         const std::vector<std::string>& closing = {}) {
        std::vector<std::string> all = {"@echo off", "cls"};
        all.insert(all.end(), lines.begin(), lines.end());
        all.insert(all.end(), closing.begin(), closing.end());
        return RunToScreen(all);
    }
    // KEYS.COM typing the given keys from KEYS.BIN.
    void InstallKeys(const std::vector<uint16_t>& keys) {
        Install("shell_keys", "KEYS.COM");
        std::string bytes;
        for (uint16_t k : keys) {
            bytes.push_back(static_cast<char>(k & 0xff));
            bytes.push_back(static_cast<char>(k >> 8));
        }
        Write("KEYS.BIN", bytes);
    }
    // Key words for a text (characters with scan code 0, '\r' as Enter).
    static std::vector<uint16_t> Typed(const std::string& text) {
        std::vector<uint16_t> keys;
        for (char c : text) keys.push_back(c == '\r' ? KEY_ENTER : static_cast<uint8_t>(c));
        return keys;
    }

    std::string ReadHost(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string Read(const std::string& rel) { return ReadHost(drive + rel); }
    bool Exists(const std::string& rel) {
        struct stat st;
        return lstat((drive + rel).c_str(), &st) == 0;
    }
    void Write(const std::string& rel, const std::string& text) { std::ofstream(drive + rel, std::ios::binary) << text; }

    // The rows of a screen dump as text, trailing blanks cut.
    std::vector<std::string> ScreenRows(const std::string& rel = "SCREEN.BIN") {
        std::string bytes = Read(rel);
        std::vector<std::string> rows;
        for (size_t row = 0; row < 25 && (row + 1) * 160 <= bytes.size(); row++) {
            std::string text;
            for (size_t col = 0; col < 80; col++) text.push_back(bytes[row * 160 + col * 2]);
            text.erase(text.find_last_not_of(" \0", std::string::npos, 2) + 1);
            rows.push_back(text);
        }
        return rows;
    }
    // The attribute byte of a cell of a screen dump.
    uint8_t ScreenAttribute(size_t row, size_t col, const std::string& rel = "SCREEN.BIN") {
        std::string bytes = Read(rel);
        size_t at = row * 160 + col * 2 + 1;
        return at < bytes.size() ? static_cast<uint8_t>(bytes[at]) : 0;
    }
    // Whole screen as one text, rows joined with '\n'.
    std::string ScreenText(const std::string& rel = "SCREEN.BIN") {
        std::string out;
        for (const std::string& r : ScreenRows(rel)) out += r + "\n";
        return out;
    }

    std::string top, drive, home, config;
};

}  // namespace e2e
