// Ordered argument lists: the host command line and every DOS command tail.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class ArgList {
public:
    // Host command line: file_name = argv[0], arguments argv[1..argc-1].
    ArgList(int argc, const char* const* argv);
    // A command text split into words (blank-separated, double quotes group).
    ArgList(const char* name, const char* text);
    ~ArgList() = default;
    ArgList(const ArgList&) = delete;
    ArgList& operator=(const ArgList&) = delete;

    // 1-based position of the first argument equal to name (letter case
    // ignored), 0 when absent; with needs_value an option that is the last
    // argument counts as absent.
    unsigned FindOption(const char* name, bool needs_value = false) const;
    bool HasOption(const char* name, bool consume = false);
    bool GetStringOption(const char* name, std::string& out, bool consume = false);
    bool GetIntOption(const char* name, int& out, bool consume = false);
    bool GetHexOption(const char* name, int& out, bool consume = false);
    // The n-th argument (1-based); false for 0 or above the count.
    bool GetArgument(unsigned n, std::string& out) const;
    // " arg" for every argument after the option; false when it is absent.
    bool GetRestAfter(const char* name, std::string& out) const;
    // The first argument starting with prefix (letter case counts), without it.
    bool GetPrefixed(const char* prefix, std::string& out) const;
    unsigned Count() const { return static_cast<unsigned>(args.size()); }

    std::vector<std::string> args;
    std::string file_name;
};
