// Test support: a private Xvfb server for checks in a real X11 window, the
// lookup of helper programs on PATH, and the whole program started in such
// a window. Where Xvfb is not installed the server does not start and the
// caller skips.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

inline std::string TEST_FindProgram(const char* name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "";
}

class XvfbServer {
public:
    // Starts the server; the display (":N") once it accepts clients, "" when
    // Xvfb is missing or did not start.
    std::string Start() {
        const std::string xvfb = TEST_FindProgram("Xvfb");
        if (xvfb.empty()) return "";
        int fds[2];
        if (pipe(fds) != 0) return "";
        pid_ = fork();
        if (pid_ < 0) return "";
        if (pid_ == 0) {
            close(fds[0]);
            const int null = open("/dev/null", O_WRONLY);
            if (null >= 0) {
                dup2(null, 1);
                dup2(null, 2);
            }
            const std::string fd = std::to_string(fds[1]);
            execl(xvfb.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", "-screen", "0",
                  "1024x768x24", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // The server writes its display number once it accepts clients.
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        return number.empty() ? "" : ":" + number;
    }
    ~XvfbServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }

private:
    pid_t pid_ = -1;
};

inline std::string TEST_ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Starts the program on SDL's X11 driver in the display, in the folder top
// (its configuration top/tarvik.conf, its log top/log.txt, HOME there too),
// with the folder drive mounted as C: and the lines after it; the child's
// pid.
inline pid_t TEST_StartInWindow(const std::string& display, const std::string& top, const std::string& drive,
                                const std::vector<std::string>& lines) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    const std::string log = top + "/log.txt";
    if (!freopen(log.c_str(), "w", stdout)) _exit(126);
    dup2(1, 2);
    if (chdir(top.c_str()) != 0) _exit(126);
    setenv("DISPLAY", display.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("HOME", top.c_str(), 1);
    std::vector<std::string> args = {TARVIK_BINARY, "-conf", "tarvik.conf", "-c", "mount c \"" + drive + "\"",
                                     "-c", "c:"};
    for (const std::string& l : lines) args.insert(args.end(), {"-c", l});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(TARVIK_BINARY, argv.data());
    _exit(127);
}

// The start of a shell command running xdotool on the display. Each call is
// bounded: a window that never appears (the program ended first) must not
// leave a search waiting after the test.
inline std::string TEST_Xdotool(const std::string& display, const std::string& xdotool) {
    return "DISPLAY=" + display + " timeout 30 '" + xdotool + "' ";
}
