// The console line editor, driven by keys typed through KEYS.COM.
#include "e2e.h"

namespace e2e {
namespace {

class EditorTest : public E2eTest {
protected:
    // Types the keys at the prompt after AUTOEXEC.BAT has run (echo off, a
    // cleared screen); the keys must end with a line that exits.
    std::vector<std::string> Type(std::vector<uint16_t> keys) {
        InstallScreen();
        std::vector<uint16_t> tail = Typed("screen\rexit\r");
        keys.insert(keys.end(), tail.begin(), tail.end());
        InstallKeys(keys);
        RunResult r = Run({"@echo off", "cls", "keys"});
        EXPECT_EQ(r.status, 0) << r.log;
        EXPECT_FALSE(r.timed_out);
        return ScreenRows();
    }
    static std::vector<uint16_t> Join(std::initializer_list<std::vector<uint16_t>> parts) {
        std::vector<uint16_t> out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    }
};

TEST_F(EditorTest, CursorKeysAndBackspace) {
    std::vector<std::string> rows = Type(Join({
        Typed("echo abc"), {KEY_LEFT, KEY_LEFT}, Typed("X\r"),
        // Backspace closes the gap; a typed character replaces the one under the cursor.
        Typed("echo abcd"), {KEY_LEFT, KEY_LEFT, KEY_BACKSPACE, KEY_RIGHT}, Typed("e\r"),
        Typed("echo xy"), {KEY_BACKSPACE, KEY_BACKSPACE, KEY_BACKSPACE}, Typed("Z\r"),
    }));
    // Prompt rows are "C:\>" followed by the line as finally shown.
    ASSERT_GE(rows.size(), 9u);
    EXPECT_EQ(rows[0], "C:\\>echo aXc");
    EXPECT_EQ(rows[1], "aXc");
    EXPECT_EQ(rows[3], "C:\\>echo ace");
    EXPECT_EQ(rows[4], "ace");
    EXPECT_EQ(rows[6], "C:\\>echoZ");
    EXPECT_EQ(rows[7], "Illegal command: echoZ.");
}

TEST_F(EditorTest, HistoryAndF3) {
    std::vector<std::string> rows = Type(Join({
        Typed("echo one\r"), Typed("echo two\r"),
        {KEY_UP, KEY_UP, KEY_DOWN, KEY_DOWN}, Typed("!\r"),
        Typed("ec"), {KEY_F3}, Typed("\r"),
        {KEY_UP, KEY_UP, KEY_UP, KEY_UP, KEY_UP}, Typed("\r"),
    }));
    ASSERT_GE(rows.size(), 15u);
    EXPECT_EQ(rows[1], "one");
    EXPECT_EQ(rows[4], "two");
    // Up, up, down shows the newest entry again; a second down does nothing.
    EXPECT_EQ(rows[6], "C:\\>echo two!");
    EXPECT_EQ(rows[7], "two!");
    // F3 completes the newest line from where the typed text ends.
    EXPECT_EQ(rows[9], "C:\\>echo two!");
    // Up past the oldest entry stays on it.
    EXPECT_EQ(rows[12], "C:\\>echo one");
    EXPECT_EQ(rows[13], "one");
}

TEST_F(EditorTest, EmptyLineStaysOutOfHistory) {
    std::vector<std::string> rows = Type(Join({Typed("echo a\r\r"), {KEY_UP}, Typed("\r")}));
    ASSERT_GE(rows.size(), 7u);
    EXPECT_EQ(rows[0], "C:\\>echo a");
    EXPECT_EQ(rows[3], "C:\\>");
    EXPECT_EQ(rows[5], "C:\\>echo a");
    EXPECT_EQ(rows[6], "a");
}

TEST_F(EditorTest, EscStartsOverWithoutHistory) {
    std::vector<std::string> rows = Type(Join({
        Typed("echo gone"), {KEY_ESC}, Typed("echo kept\r"), {KEY_UP}, Typed("\r"),
        {KEY_ESC, KEY_ESC, KEY_ESC}, Typed("echo many\r"),
    }));
    ASSERT_GE(rows.size(), 13u);
    EXPECT_EQ(rows[0], "C:\\>echo gone\\");
    EXPECT_EQ(rows[1], "echo kept");
    EXPECT_EQ(rows[2], "kept");
    EXPECT_EQ(rows[4], "C:\\>echo kept");
    EXPECT_EQ(rows[5], "kept");
    EXPECT_EQ(rows[7], "C:\\>\\");
    EXPECT_EQ(rows[8], "\\");
    EXPECT_EQ(rows[9], "\\");
    EXPECT_EQ(rows[10], "echo many");
    EXPECT_EQ(rows[11], "many");
}

TEST_F(EditorTest, TabCompletion) {
    Write("ALPHA.TXT", "text file");
    Write("ALPHA.BAT", "@echo batch file\r\n");
    Write("BETA.TXT", "beta");
    std::vector<std::string> rows = Type(Join({
        Typed("type al"), {KEY_TAB}, Typed("\r"),
        Typed("type al"), {KEY_TAB, KEY_TAB}, Typed("\r"),
        Typed("type al"), {KEY_TAB, KEY_TAB, KEY_TAB}, Typed("\r"),
        // The cursor left of the last blank: the word before the cursor.
        Typed("type al xyzxyzxyzxyz"), std::vector<uint16_t>(13, KEY_LEFT), {KEY_TAB}, Typed("\r"),
        Typed("type zz"), {KEY_TAB}, Typed("\r"),
    }));
    ASSERT_GE(rows.size(), 13u);
    // Programs and batch files come before the other names; Tab cycles.
    EXPECT_EQ(rows[0], "C:\\>type ALPHA.BAT");
    EXPECT_EQ(rows[1], "@echo batch file");
    EXPECT_EQ(rows[3], "C:\\>type ALPHA.TXT");
    EXPECT_EQ(rows[4], "text file");
    EXPECT_EQ(rows[5], "C:\\>type ALPHA.BAT");
    // The text after the cursor is gone from the line and the screen.
    EXPECT_EQ(rows[8], "C:\\>type ALPHA.BAT");
    EXPECT_EQ(rows[11], "C:\\>type zz");
    EXPECT_EQ(rows[12], "File zz not found.");
}

TEST_F(EditorTest, FullBudgetEndsTheLine) {
    InstallScreen();
    // 4095 characters end the line without Enter; the next keys start a new one.
    std::vector<uint16_t> keys = Typed("rem " + std::string(4091, 'r'));
    std::vector<uint16_t> tail = Typed("md done\rexit\r");
    keys.insert(keys.end(), tail.begin(), tail.end());
    InstallKeys(keys);
    RunResult r = Run({"@echo off", "cls", "keys"});
    EXPECT_EQ(r.status, 0) << r.log;
    EXPECT_TRUE(Exists("DONE"));
}

}  // namespace
}  // namespace e2e
