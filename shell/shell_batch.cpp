// Batch files: one running script per shell, chained through CALL, read one
// byte at a time through a DOS handle, with parameter and variable expansion.
#include <cstring>

#include "dos.h"
#include "shell.h"
#include "support.h"

BatchScript::BatchScript(DOS_Shell* host, const char* name, const char* tail)
    : savedEcho(host->echo), shell(host), previous(host->batch) {
    parameters = new ArgList("", tail);
    opened = DOS_FileOpen(name, DOS_OPEN_READ | DOS_OPEN_NOINHERIT, &handle);
}

BatchScript::~BatchScript() {
    delete parameters;
    if (opened) DOS_HandleClose(handle);
    // A script that never became the running one leaves the shell alone.
    if (shell->batch == this) {
        shell->batch = previous;
        shell->echo = savedEcho;
    }
}

bool BatchScript::ReadLine(char* buffer, bool keep_controls) {
    uint32_t length = 0;
    bool any = false;
    for (;;) {
        uint8_t c;
        uint16_t n = 1;
        if (!DOS_HandleRead(handle, &c, &n) || n == 0) break;
        any = true;
        if (c == 0x0a) break;
        bool keep = c > 0x1f || (keep_controls && (c == 0x1b || c == 0x09));
        // Characters past the buffer are dropped; the line still ends at
        // its line feed.
        if (keep && length + 1 < SHELL_LINE_SIZE) buffer[length++] = static_cast<char>(c);
    }
    buffer[length] = 0;
    return any;
}

bool BatchScript::NextLine(char* out) {
    char line[SHELL_LINE_SIZE];
    for (;;) {
        bool any = ReadLine(line, true);
        if (!any && line[0] == 0) {
            delete this;
            return false;
        }
        if (line[0] != 0 && line[0] != ':') break;
    }
    uint32_t o = 0;
    auto put = [&](const char* text, size_t n) {
        for (size_t i = 0; i < n && o + 1 < SHELL_LINE_SIZE; i++) out[o++] = text[i];
    };
    const char* p = line;
    while (*p) {
        if (*p != '%') {
            put(p++, 1);
            continue;
        }
        p++;
        if (*p == 0) break;
        if (*p == '%') {
            put("%", 1);
            p++;
            continue;
        }
        if (*p >= '0' && *p <= '9') {
            // All digits form the number; it saturates instead of wrapping.
            uint32_t n = 0;
            while (*p >= '0' && *p <= '9') {
                if (n < 100000) n = n * 10 + static_cast<uint32_t>(*p - '0');
                p++;
            }
            std::string value;
            if (n >= 1 && parameters->GetArgument(n, value)) put(value.c_str(), value.size());
            continue;
        }
        const char* close = std::strchr(p, '%');
        if (!close) continue;  // the lone '%' is dropped, the rest is text
        std::string name(p, static_cast<size_t>(close - p));
        p = close + 1;
        std::string entry;
        if (shell->FindEnvEntry(name.c_str(), entry)) {
            size_t eq = entry.find('=');
            put(entry.c_str() + eq + 1, entry.size() - eq - 1);
        }
    }
    out[o] = 0;
    return true;
}

bool BatchScript::JumpToLabel(const char* label) {
    uint32_t position = 0;
    DOS_HandleSeek(handle, &position, 0);
    char line[SHELL_LINE_SIZE];
    for (;;) {
        bool any = ReadLine(line, false);
        if (line[0] == ':') {
            char* name = StrTrim(line + 1);
            if (StrEqualNoCase(name, label)) return true;
        }
        if (!any) break;
    }
    delete this;
    return false;
}
