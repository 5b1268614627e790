// The configuration file, the environment overrides and the language file
// from random text, over the real section table; then the configuration is
// written back and every message the shell would print is formatted. No
// text may reach outside its buffers, and none may make a message format
// read arguments it was not given.
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "arglist.h"
#include "config.h"
#include "fuzz_input.h"
#include "machine.h"
#include "messages.h"

namespace {

const std::string& Folder() {
    static const std::string folder = FUZZ_TempDir("config");
    return folder;
}

void WriteFile(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

// Formats a message text the way the program's printing does: the format is
// the (possibly loaded) text itself, never a literal.
void FormatText(char* out, size_t size, const char* text, ...) {
    va_list args;
    va_start(args, text);
    std::vsnprintf(out, size, text, args);
    va_end(args);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in{data, size};
    static char name[] = "tarvik";
    static char* argv[] = {name, nullptr};
    ArgList args(1, argv);
    MSG_Clear();
    Configuration config(&args);
    CONFIG_Instance = &config;
    MAIN_RegisterHostSection();
    MAIN_RegisterSections();
    const std::string conf = Folder() + "fuzz.conf", lang = Folder() + "fuzz.lang";
    WriteFile(conf, in.Text(4096));
    config.ReadFile(conf.c_str());
    // Environment entries, each up to a zero byte.
    std::vector<std::string> entries;
    for (int i = 0; i < 8 && !in.Done(); i++) entries.push_back(in.Text(2048));
    std::vector<const char*> environment;
    for (const std::string& e : entries) environment.push_back(e.c_str());
    environment.push_back(nullptr);
    try {
        config.ReadEnvironment(environment.data());
    } catch (const char*) {
    }
    WriteFile(lang, in.Rest());
    try {
        MSG_LoadFile(lang.c_str());
    } catch (const char*) {
    }
    // Built-in texts registered after the file, as the components do.
    MSG_AddDefault("FUZZ_ONE", "File %s not found.\n");
    MSG_AddDefault("FUZZ_TWO", "%5d File(s) %17s Bytes\n");
    char out[256];
    FormatText(out, sizeof(out), MSG_Lookup("FUZZ_ONE"), "NAME.TXT");
    FormatText(out, sizeof(out), MSG_Lookup("FUZZ_TWO"), 3, "1,024");
    FormatText(out, sizeof(out), MSG_Lookup("CPU_CONFIGFILE_HELP"));
    config.WriteFile((Folder() + "written.conf").c_str());
    MSG_SaveFile((Folder() + "written.lang").c_str());
    CONFIG_Instance = nullptr;
    return 0;
}
