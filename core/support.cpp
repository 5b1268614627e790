// Logging, fatal errors and the in-place string helpers.
#include "support.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// Static because the thrown pointer must outlive the unwound stack. The next SYSTEM_Fatal
// overwrites it, so a handler that needs the text for longer has to copy it.
char fatal_message[SYSTEM_FATAL_SIZE];

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

void RequireText(const char* text, unsigned line) {
    if (!text) {
        std::fprintf(stderr, "%s:%u: failed assertion\n", "support", line);
        std::abort();
    }
}

// Formats into buffer, leaving room for a line feed, and appends it. Lines
// carry names and bytes that guest programs chose: control characters other
// than line feed and tab show as '.', so that none reaches the host terminal.
void FormatLine(char* buffer, size_t size, const char* format, va_list args) {
    int n = std::vsnprintf(buffer, size - 1, format, args);
    size_t len = n < 0 ? 0 : static_cast<size_t>(n);
    if (len > size - 2) len = size - 2;
    for (size_t i = 0; i < len; ++i) {
        const unsigned char c = static_cast<unsigned char>(buffer[i]);
        if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) buffer[i] = '.';
    }
    buffer[len] = '\n';
    buffer[len + 1] = 0;
}

}  // namespace

void LOG_Line(const char* format, ...) {
    char line[LOG_LINE_SIZE];
    va_list args;
    va_start(args, format);
    FormatLine(line, sizeof(line), format, args);
    va_end(args);
    std::fputs(line, stdout);
    std::fflush(stdout);
}

namespace {
LogRepeats* repeat_kinds = nullptr;
}  // namespace

struct LogRepeats::Entry {
    unsigned long key;
    unsigned long long count;
    char line[LOG_LINE_SIZE];
};

// Links the object at the head of the list that LOG_ReportRepeats walks. Nothing here unlinks it,
// so a kind must stay alive for as long as reports are made.
LogRepeats::LogRepeats(const char* kind_name)
    : kind(kind_name), next(repeat_kinds), entries(nullptr), used(0), others(0) {
    repeat_kinds = this;
}

void LOG_Repeated(LogRepeats& kind, unsigned long key, const char* format, ...) {
    for (unsigned i = 0; i < kind.used; ++i) {
        if (kind.entries[i].key == key) {
            ++kind.entries[i].count;
            return;
        }
    }
    if (kind.used == LOG_REPEAT_KEYS) {
        ++kind.others;
        return;
    }
    // The table is made on the first line of its kind: a kind that never
    // happens costs nothing.
    if (!kind.entries) kind.entries = new LogRepeats::Entry[LOG_REPEAT_KEYS];
    LogRepeats::Entry& e = kind.entries[kind.used++];
    e.key = key;
    e.count = 1;
    va_list args;
    va_start(args, format);
    FormatLine(e.line, sizeof(e.line), format, args);
    va_end(args);
    std::fputs(e.line, stdout);
    std::fflush(stdout);
    // Kept without its line feeds (a format may end in one of its own) for
    // the report.
    for (size_t n = std::strlen(e.line); n > 0 && e.line[n - 1] == '\n'; --n) e.line[n - 1] = 0;
}

void LOG_ReportRepeats() {
    for (LogRepeats* k = repeat_kinds; k; k = k->next) {
        for (unsigned i = 0; i < k->used; ++i)
            if (k->entries[i].count > 1) LOG_Line("%s (%llu times in all)", k->entries[i].line, k->entries[i].count);
        if (k->others) LOG_Line("%s: %llu further lines of this kind were not logged", k->kind, k->others);
        // The table stays allocated for reuse. With used at 0, the next line of a known key is
        // printed again as new.
        k->used = 0;
        k->others = 0;
    }
}

void SYSTEM_Fatal(const char* format, ...) {
    // Format into a local buffer first: an argument may point into the fatal
    // buffer itself (a handler passing on the previous message).
    char text[SYSTEM_FATAL_SIZE];
    va_list args;
    va_start(args, format);
    FormatLine(text, sizeof(text), format, args);
    va_end(args);
    std::memcpy(fatal_message, text, sizeof(text));
    throw static_cast<const char*>(fatal_message);
}

void StrReplaceChar(char* text, char from, char to) {
    for (; *text; ++text)
        if (*text == from) *text = to;
}

char* StrTrimLeft(char* text) {
    RequireText(text, __LINE__);
    while (*text && IsSpace(*text)) ++text;
    return text;
}

void StrTrimRight(char* text) {
    RequireText(text, __LINE__);
    size_t len = std::strlen(text);
    while (len > 0 && IsSpace(text[len - 1])) --len;
    text[len] = 0;
}

char* StrTrim(char* text) {
    RequireText(text, __LINE__);
    StrTrimRight(text);
    return StrTrimLeft(text);
}

// Removes the first matching switch in place. The character after the name must end it: name C
// takes /C and /c but not /CX, and taking b from a/b/c leaves a/c.
bool ArgTakeSwitch(char* command, const char* name) {
    size_t name_len = std::strlen(name);
    char* scan = command;
    while ((scan = std::strchr(scan, '/')) != nullptr) {
        char* after = scan + 1;
        if (strncasecmp(after, name, name_len) == 0) {
            char next = after[name_len];
            if (next == 0 || next == ' ' || next == '\t' || next == '/') {
                char* rest = after + name_len;
                std::memmove(scan, rest, std::strlen(rest) + 1);
                StrTrimRight(command);
                return true;
            }
        }
        scan = after;
    }
    return false;
}

char* ArgFindSwitch(char* command) {
    char* start = std::strchr(command, '/');
    if (!start) return nullptr;
    char* end = start + 1;
    while (*end && *end != ' ' && *end != '\t') ++end;
    *end = 0;
    return start;
}

// Cuts text after its first word and returns the trimmed rest. For "a b" c, the closing quote at
// index 4 becomes the terminator and 4 bytes move down, leaving a b and returning c. Without a
// closing quote the text keeps its opening quote and the rest is empty.
char* ArgSplitWord(char* text) {
    char* end;
    bool quoted = text[0] == '"';
    if (quoted)
        end = std::strchr(text + 1, '"');
    else
        end = std::strpbrk(text, " \t");
    if (!end) return text + std::strlen(text);
    *end = 0;
    if (quoted) std::memmove(text, text + 1, static_cast<size_t>(end - text));
    return StrTrim(end + 1);
}

bool StrEqualNoCase(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

bool StrPrefixNoCase(const char* text, const char* prefix) {
    return strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}
