#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "messages.h"

namespace {

std::string TempPath(const char* name) {
    return testing::TempDir() + "/tarvik_msg_" + std::to_string(::getpid()) + "_" + name;
}

void Load(const std::string& text) {
    std::string path = TempPath("lang.txt");
    {
        std::ofstream f(path, std::ios::binary);
        f << text;
    }
    MSG_LoadFile(path.c_str());
    std::remove(path.c_str());
}

}  // namespace

TEST(Messages, DefaultsLookupAndSet) {
    MSG_Clear();
    MSG_AddDefault("TEST", "first\n");
    MSG_AddDefault("TEST", "second\n");
    EXPECT_STREQ(MSG_Lookup("TEST"), "first\n");
    EXPECT_STREQ(MSG_Lookup("test"), "Message not Found!\n");
    MSG_Set("TEST", "set\n");
    EXPECT_STREQ(MSG_Lookup("TEST"), "set\n");
    MSG_AddDefault("X", std::string(20000, 'x').c_str());
    EXPECT_EQ(std::string(MSG_Lookup("X")).size(), MSG_TEXT_SIZE - 1);
}

TEST(Messages, LanguageFileTable) {
    struct Case {
        const char* file;
        const char* key;
        const char* expected;
    } cases[] = {
        {":TEST\nHello\n.\n", "TEST", "Hello\n"},
        {":TEST\r\nHello\r\n\r\nWorld\r\n.\r\n", "TEST", "Hello\n\nWorld\n"},
        {":TEST\n.\n", "TEST", ""},
        {":TEST\nkept\n.rest is lost\nnot stored\n", "TEST", "kept\n"},
        {":TEST\nno terminator\n:OTHER\nx\n.\n", "TEST", "default\n"},
        {":TEST\nno terminator at the end\n", "TEST", "default\n"},
        {":TEST\none\n.\n:TEST\ntwo\n.\n", "TEST", "two\n"},
    };
    for (const Case& c : cases) {
        MSG_Clear();
        MSG_AddDefault("TEST", "default\n");
        Load(c.file);
        EXPECT_STREQ(MSG_Lookup(c.key), c.expected) << c.file;
    }
}

TEST(Messages, LanguageFileOverridesDefaultsRegisteredLater) {
    MSG_Clear();
    Load(":LATER\nfrom file\n.\n");
    MSG_AddDefault("LATER", "built in\n");
    EXPECT_STREQ(MSG_Lookup("LATER"), "from file\n");
}

TEST(Messages, LongLinesAndTextsAreCut) {
    MSG_Clear();
    std::string line(3000, 'a');
    std::string file = ":LONG\n" + line + "\n.\n:BIG\n";
    for (int i = 0; i < 40; ++i) file += std::string(1000, 'b') + "\n";
    file += ".\n";
    Load(file);
    EXPECT_EQ(std::string(MSG_Lookup("LONG")), std::string(1023, 'a') + "\n");
    EXPECT_LT(std::string(MSG_Lookup("BIG")).size(), MSG_TEXT_SIZE);
}

TEST(Messages, SaveAndLoadRoundTrip) {
    MSG_Clear();
    MSG_AddDefault("A", "line one\nline two\n");
    MSG_AddDefault("B", "no final line feed");
    MSG_AddDefault("C", "");
    std::string path = TempPath("saved.txt");
    MSG_SaveFile(path.c_str());
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    EXPECT_EQ(s.str(), ":A\nline one\nline two\n.\n:B\nno final line feed.\n:C\n.\n");
    MSG_Clear();
    MSG_AddDefault("A", "default a\n");
    MSG_AddDefault("B", "default b\n");
    MSG_LoadFile(path.c_str());
    EXPECT_STREQ(MSG_Lookup("A"), "line one\nline two\n");
    EXPECT_STREQ(MSG_Lookup("B"), "default b\n");
    EXPECT_STREQ(MSG_Lookup("C"), "");
    std::remove(path.c_str());
}

TEST(Messages, MissingLanguageFileIsFatal) {
    try {
        MSG_LoadFile("/nonexistent/lang.txt");
        FAIL();
    } catch (const char* message) {
        EXPECT_STREQ(message, "MSG:Can't load messages: /nonexistent/lang.txt\n");
    }
    MSG_LoadFile(nullptr);
    MSG_LoadFile("");
}
