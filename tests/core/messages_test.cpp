/*
 * Exercises the message store: built-in defaults, explicit sets, language files and saving. The
 * store is global, so tests that depend on its contents clear it first. A language file holds a
 * key line starting with a colon, text lines, and a line starting with a dot that commits the
 * text. File texts take precedence over defaults whichever comes first, provided their printf
 * arguments agree. Fatal errors arrive as thrown C strings, which the tests catch and compare.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "messages.h"

namespace {

std::string TempPath(const char* name) {
    return testing::TempDir() + "/tarvik_msg_" + std::to_string(::getpid()) + "_" + name;
}

// The inner block closes the stream before loading, as buffered text might otherwise not have
// reached the file yet.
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
    // A second default for the same key is ignored, while MSG_Set below does replace the text.
    MSG_AddDefault("TEST", "second\n");
    EXPECT_STREQ(MSG_Lookup("TEST"), "first\n");
    // Keys are compared with case, and a miss returns a fixed text rather than null.
    EXPECT_STREQ(MSG_Lookup("test"), "Message not Found!\n");
    MSG_Set("TEST", "set\n");
    EXPECT_STREQ(MSG_Lookup("TEST"), "set\n");
    MSG_AddDefault("X", std::string(20000, 'x').c_str());
    // One character of the size is kept for the terminating zero.
    EXPECT_EQ(std::string(MSG_Lookup("X")).size(), MSG_TEXT_SIZE - 1);
}

// Text is stored only when a line starting with a dot is reached; whatever follows the dot is
// ignored. A new key line or the end of the file before that drops the text collected so far, so
// the default stays. Carriage returns are removed, and when a key appears twice the later text
// wins.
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
    // The default arrives after the file's text and must not replace it, so translations can be
    // loaded before components register their messages.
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
    // A line is cut to 1023 characters and still gets its line feed, 1024 in all.
    EXPECT_EQ(std::string(MSG_Lookup("LONG")), std::string(1023, 'a') + "\n");
    // The file offers 40 times 1001 characters, 40040, which is more than the store keeps for one
    // text.
    EXPECT_LT(std::string(MSG_Lookup("BIG")).size(), MSG_TEXT_SIZE);
}

TEST(Messages, SaveAndLoadRoundTrip) {
    MSG_Clear();
    MSG_AddDefault("A", "line one\nline two\n");
    // Without a final line feed the closing dot lands on the text line itself and no longer starts
    // a line. When the file is read back, B is therefore never committed and keeps its default,
    // while C after it loads normally.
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
    // An empty text counts as stored: the lookup returns it instead of the not-found message.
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
    // Having no file name is not an error: the call must return without throwing.
    MSG_LoadFile(nullptr);
    MSG_LoadFile("");
}

namespace {

// Captures what the loader logs while it reads a language file.
std::string LoadLogged(const std::string& text) {
    // The test framework allows one capture of standard output at a time, so this must not be
    // called while another is active.
    testing::internal::CaptureStdout();
    Load(text);
    return testing::internal::GetCapturedStdout();
}

}  // namespace

// A translated text stands in for the built-in one only when it takes the
// same printf arguments, whether the built-in text is registered before the
// file is read or after it; %n is never accepted.
TEST(Messages, TranslationsMustTakeTheBuiltInArguments) {
    // What counts is the sequence of argument types. Width and flags may differ, %% takes no
    // argument, and %c and %d both take an int. Swapped order, a missing argument, %ld for %d, or
    // the extra int that %*s takes lead to refusal, because the caller passes the arguments of the
    // built-in text.
    struct Case {
        const char* builtin;
        const char* file_text;
        bool accepted;
    } cases[] = {
        {"File %s not found.\n", "Datei %s fehlt.", true},
        {"%5d File(s) %17s Bytes\n", "%d Datei(en) %-20s Byte", true},
        {"100%% done %s\n", "%s: fertig (100%%)", true},
        {"Drive %c does not exist!\n", "Laufwerk %d fehlt!", true},  // both take an int
        {"File %s not found.\n", "%s%s%n", false},
        {"File %s not found.\n", "Datei %d fehlt.", false},
        {"File %s not found.\n", "Datei fehlt.", false},
        {"%d of %s\n", "%s von %d", false},
        {"%d\n", "%ld", false},
        {"%s\n", "%*s", false},
        {"Plain text\n", "Mit %s", false},
        {"Plain text\n", "Nur Text", true},
    };
    for (const Case& c : cases) {
        for (bool default_first : {true, false}) {
            MSG_Clear();
            if (default_first) MSG_AddDefault("KEY", c.builtin);
            const std::string log = LoadLogged(std::string(":KEY\n") + c.file_text + "\n.\n");
            testing::internal::CaptureStdout();
            if (!default_first) MSG_AddDefault("KEY", c.builtin);
            const std::string late_log = testing::internal::GetCapturedStdout();
            const std::string expected = c.accepted ? std::string(c.file_text) + "\n" : c.builtin;
            EXPECT_EQ(MSG_Lookup("KEY"), expected) << c.file_text << " default first " << default_first;
            // The refusal may be logged by the load or by the later registration, so both logs are
            // searched together.
            const bool logged = (log + late_log).find("MSG:The language file's text of KEY is refused") != std::string::npos;
            EXPECT_EQ(logged, !c.accepted) << c.file_text << log << late_log;
        }
    }
    // A text with %n is refused even for a key without a built-in text.
    MSG_Clear();
    LoadLogged(":ORPHAN\n%n\n.\n");
    EXPECT_STREQ(MSG_Lookup("ORPHAN"), "Message not Found!\n");
}

// Keys are found through an index: a language file of 50,000 keys loads and
// answers at once (a linear store took minutes for files of this kind).
TEST(Messages, LargeLanguageFile) {
    MSG_Clear();
    std::string file;
    for (int i = 0; i < 50000; ++i) file += ":KEY" + std::to_string(i) + "\ntext " + std::to_string(i) + "\n.\n";
    Load(file);
    // Samples 51 keys spread over the file, as the step of 997 gives indexes 0 to 49850.
    for (int i = 0; i < 50000; i += 997) EXPECT_EQ(MSG_Lookup(("KEY" + std::to_string(i)).c_str()), "text " + std::to_string(i) + "\n");
    // Replacing a text after the bulk load must be visible through the index too.
    MSG_Set("KEY5", "again\n");
    EXPECT_STREQ(MSG_Lookup("KEY5"), "again\n");
}

// Only regular files are read: a device or a FIFO is refused at once.
TEST(Messages, OnlyRegularFilesAreRead) {
    MSG_Clear();
    testing::internal::CaptureStdout();
    std::string fatal;
    try {
        // This device never reports an end of file, so reading it would not finish.
        MSG_LoadFile("/dev/zero");
    } catch (const char* m) {
        fatal = m;
    }
    std::string fifo = TempPath("fifo");
    // Opening a FIFO for reading normally blocks until a writer appears, and there is none here,
    // so a loader that simply opened it would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string fifo_fatal;
    try {
        MSG_LoadFile(fifo.c_str());
    } catch (const char* m) {
        fifo_fatal = m;
    }
    std::remove(fifo.c_str());
    const std::string log = testing::internal::GetCapturedStdout();
    // The caller gets the same fatal text as for a missing file; the actual reason is found only
    // in the log.
    EXPECT_EQ(fatal, "MSG:Can't load messages: /dev/zero\n");
    EXPECT_EQ(fifo_fatal, "MSG:Can't load messages: " + fifo + "\n");
    EXPECT_NE(log.find("MSG:/dev/zero is not a regular file\n"), std::string::npos) << log;
}
