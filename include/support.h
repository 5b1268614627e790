// Logging, fatal errors and small in-place string helpers used everywhere.
#pragma once
#include <cstddef>

// Formats one line (printf rules), cuts it to 510 characters, appends a line
// feed and writes it to standard output. Pass outside text (file names, guest
// strings, configuration values) as an argument, never as the format.
void LOG_Line(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A kind of log line that a guest can cause again and again (a program
// polling an unclaimed register, writing to ROM): each key (a port, an
// address, a function number) is logged the first time only and its repeats
// are counted; LOG_ReportRepeats logs the counts once, at the end of the run.
// At most LOG_REPEAT_KEYS keys are kept per kind; further keys are counted
// together. Define one as a static object next to its log call.
struct LogRepeats {
    explicit LogRepeats(const char* kind_name);
    const char* kind;
    LogRepeats* next;  // every kind, for the report
    struct Entry;
    Entry* entries;
    unsigned used;
    unsigned long long others;
};
constexpr unsigned LOG_REPEAT_KEYS = 64;
// Logs the line when key is new for this kind; otherwise only counts it.
void LOG_Repeated(LogRepeats& kind, unsigned long key, const char* format, ...) __attribute__((format(printf, 3, 4)));
// One line per key that repeated, with its count ("... (N times in all)"),
// and the count of lines not logged for keys beyond the limit; then every
// count starts again from zero.
void LOG_ReportRepeats();

// Formats a message into the fatal-message buffer (1022 characters at most,
// then a line feed) and throws the buffer as a `const char*`. Handlers: main,
// which ends the program, and the configuration-file reader, which drops the
// line being applied.
[[noreturn]] void SYSTEM_Fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Size of the fatal-message buffer, terminator included.
constexpr size_t SYSTEM_FATAL_SIZE = 1024;
// Size of the log-line buffer, terminator included.
constexpr size_t LOG_LINE_SIZE = 512;

// Every character equal to `from` becomes `to`.
void StrReplaceChar(char* text, char from, char to);
// The first character that is not whitespace; the text is not changed.
char* StrTrimLeft(char* text);
// Cuts trailing whitespace in place.
void StrTrimRight(char* text);
// StrTrimRight, then StrTrimLeft; returns the start of the trimmed text.
char* StrTrim(char* text);

// Finds the DOS switch "/" + name (case-insensitive, followed by a blank, tab,
// '/' or the end) and removes it from the command; true when it was found.
bool ArgTakeSwitch(char* command, const char* name);
// The first switch of the command (from '/' to the next blank, tab or end),
// terminated in place; null when the command holds no '/'.
char* ArgFindSwitch(char* command);
// Cuts the first word (quoted or up to a blank or tab) off the text, which
// then holds just the word; returns the rest, trimmed.
char* ArgSplitWord(char* text);

// Case-insensitive comparisons of zero-terminated texts.
bool StrEqualNoCase(const char* a, const char* b);
bool StrPrefixNoCase(const char* text, const char* prefix);
