/*
 * Checks the string, command-line, logging and fatal-error helpers from support.h against exact
 * expected text. The string and argument helpers edit the caller's buffer in place, so these tests
 * look at both what a call returns and what it leaves behind. Logging is checked by capturing
 * standard output around the calls, and fatal errors by catching the thrown message. The tests
 * share no data with each other.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support.h"

namespace {

// The two results differ when there are leading blanks: the end is cut in the buffer itself, while
// the start is only skipped by the returned pointer. So "  abc \t" returns "abc" but leaves "
// abc".
struct TrimCase {
    const char* in;
    const char* trimmed;
    const char* buffer_after;  // what StrTrim leaves in the buffer
};

}  // namespace

TEST(Support, TrimHelpers) {
    const TrimCase cases[] = {
        {"  abc \t", "abc", "  abc"},
        {"abc", "abc", "abc"},
        {"   ", "", ""},
        {"", "", ""},
        {"\r\n x y \r\n", "x y", "\r\n x y"},
    };
    for (const TrimCase& c : cases) {
        char buf[64];
        // The helpers write to their argument, so each literal is copied first; a new row must fit
        // in 64 bytes with its terminator.
        std::strcpy(buf, c.in);
        EXPECT_STREQ(StrTrim(buf), c.trimmed) << c.in;
        EXPECT_STREQ(buf, c.buffer_after) << c.in;
    }
    char blanks[] = "    ";
    StrTrimRight(blanks);
    EXPECT_STREQ(blanks, "");
    char left[] = "  z ";
    EXPECT_STREQ(StrTrimLeft(left), "z ");
    char rep[] = "a/b/c";
    StrReplaceChar(rep, '/', '\\');
    EXPECT_STREQ(rep, "a\\b\\c");
}

TEST(Support, TrimOfNullAborts) {
    // The death test runs the call in a child process, so the abort does not end the test run.
    EXPECT_DEATH(StrTrim(nullptr), "support:[0-9]+: failed assertion");
}

// A switch matches whole and in either case, so /wide is not W. Only the switch itself and blanks
// left at the end go: "dir /x /w c:" keeps both blanks around the gap.
TEST(Support, TakeSwitchTable) {
    struct Case {
        const char* command;
        const char* name;
        bool found;
        const char* after;
    } cases[] = {
        {"dir /w", "W", true, "dir"},
        {"dir /wide", "W", false, "dir /wide"},
        {"DIR /W/P", "W", true, "DIR /P"},
        {"DIR /P /w", "w", true, "DIR /P"},
        {"dir /x /w c:", "W", true, "dir /x  c:"},
        {"copy a b", "Y", false, "copy a b"},
        {"dir /wide /w", "W", true, "dir /wide"},
    };
    for (const Case& c : cases) {
        char buf[64];
        std::strcpy(buf, c.command);
        EXPECT_EQ(ArgTakeSwitch(buf, c.name), c.found) << c.command;
        EXPECT_STREQ(buf, c.after) << c.command;
    }
}

TEST(Support, FindSwitchAndSplitWord) {
    char cmd[] = "copy a /x b";
    char* sw = ArgFindSwitch(cmd);
    ASSERT_NE(sw, nullptr);
    EXPECT_STREQ(sw, "/x");
    // The buffer now ends right after the switch, so " b" is no longer part of the command string.
    EXPECT_STREQ(cmd, "copy a /x");
    char none[] = "copy a b";
    EXPECT_EQ(ArgFindSwitch(none), nullptr);

    struct Case {
        const char* text;
        const char* word;
        const char* rest;
    } cases[] = {
        {"copy a b", "copy", "a b"},
        {"\"my file\" x", "my file", "x"},
        {"\"abc", "\"abc", ""},
        {"single", "single", ""},
        {"one\ttwo  ", "one", "two"},
    };
    for (const Case& c : cases) {
        char buf[64];
        std::strcpy(buf, c.text);
        char* rest = ArgSplitWord(buf);
        EXPECT_STREQ(buf, c.word) << c.text;
        EXPECT_STREQ(rest, c.rest) << c.text;
    }
}

TEST(Support, LogLineIsBoundedAndPrintsPercentUnchanged) {
    testing::internal::CaptureStdout();
    LOG_Line("DOS:Opening %s", "100%.TXT %s %n");
    std::string long_text(2000, 'x');
    LOG_Line("%s", long_text.c_str());
    std::string out = testing::internal::GetCapturedStdout();
    std::string first = "DOS:Opening 100%.TXT %s %n\n";
    ASSERT_GE(out.size(), first.size());
    EXPECT_EQ(out.substr(0, first.size()), first);
    // The 2000 characters are cut to 510, and the newline is still added.
    EXPECT_EQ(out.substr(first.size()), std::string(510, 'x') + "\n");
}

// A name a guest program chose cannot send control sequences to the host
// terminal: its control characters show as '.', in every kind of line.
TEST(Support, LogLinesShowControlCharactersAsDots) {
    testing::internal::CaptureStdout();
    // The literal is split because "\x07A" would be read as one hex escape.
    LOG_Line("DOS:Opening %s", "\x1b]0;title\x07" "A\rB\x7f\tC\xe9");
    static LogRepeats kind("test");
    LOG_Repeated(kind, 1, "MSCDEX:%s", "\x1b[2J");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "DOS:Opening .]0;title.A.B.\tC\xe9\nMSCDEX:.[2J\n");
}

TEST(Support, FatalThrowsItsFormattedTextCutToTheBuffer) {
    try {
        SYSTEM_Fatal("PIC:Unhandled command %02X", 0x99u);
        FAIL();
    } catch (const char* message) {
        EXPECT_STREQ(message, "PIC:Unhandled command 99\n");
    }
    std::string long_text(5000, 'y');
    try {
        SYSTEM_Fatal("%s", long_text.c_str());
    } catch (const char* message) {
        // 1022 characters and the newline make 1023, leaving one byte of 1024 for the terminator.
        EXPECT_EQ(std::string(message), std::string(1022, 'y') + "\n");
    }
    // A handler may pass the previous message on as an argument.
    try {
        try {
            SYSTEM_Fatal("inner");
        } catch (const char* inner) {
            SYSTEM_Fatal("outer: %s", inner);
        }
    } catch (const char* message) {
        // Two newlines, since the inner message already carried its own.
        EXPECT_STREQ(message, "outer: inner\n\n");
    }
}
