/*
 * Checks the configuration registry from typed property values up to whole files. Text reaches a
 * property directly, through a section's line parser, from a config file or from environment
 * entries, and the tests then read it back through getters or formatted output. FullConfig
 * registers the real sections, while smaller tests build a bare Configuration or Section_prop. The
 * registry is reached through the global CONFIG_Instance, so two FullConfig objects must not be
 * alive at once. Messages are checked by capturing stdout around the call that prints them.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "arglist.h"
#include "config.h"
#include "machine.h"
#include "messages.h"
#include "pic.h"
#include "support.h"

namespace {

// The process id keeps test processes running at the same time off each other's files. Within one
// process the same name gives the same path, so tests pick distinct names and remove the files
// themselves.
std::string TempPath(const char* name) {
    return testing::TempDir() + "/tarvik_" + std::to_string(::getpid()) + "_" + name;
}

void WriteText(const std::string& path, const std::string& text) {
    // Binary mode keeps "\r\n" and a missing final line feed exactly as given, which the reader
    // test depends on. The stream closes on return, so the file is complete before it is read.
    std::ofstream f(path, std::ios::binary);
    f << text;
}

// A file that can't be opened yields an empty string, so a failed write shows up as a text
// mismatch in the caller.
std::string ReadText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string Format(const Section_prop* s, const char* key) {
    char buf[CONFIG_VALUE_SIZE];
    Property* p = s->FindProperty(key);
    if (!p) return "<none>";
    p->FormatValue(buf, sizeof(buf));
    return buf;
}

// The full section table, as the program registers it.
struct FullConfig {
    // Must stay above config, which is constructed with its address: members are built in
    // declaration order and destroyed in reverse.
    ArgList args{0, nullptr};
    Configuration config{&args};
    FullConfig() {
        // Has to come before the two registration calls, which take no registry argument and find
        // it through this pointer. The order of those calls shows in the section order checked
        // further down.
        CONFIG_Instance = &config;
        MAIN_RegisterHostSection();
        MAIN_RegisterSections();
    }
    // The body runs before the members are destroyed, so the pointer is already null while config
    // is torn down.
    ~FullConfig() { CONFIG_Instance = nullptr; }
};

// Shared by the destroy functions below. It outlives a test run, so the test clears it first.
std::vector<std::string> destroy_log;
void DestroyA(Section*) { destroy_log.push_back("A"); }
void DestroyB(Section*) { destroy_log.push_back("B"); }
void DestroyFatal(Section*) { SYSTEM_Fatal("boom"); }
void DestroyOther(Section* s) { destroy_log.push_back(s->name); }

// A property whose application is fatal, as some component checks are.
class Prop_fatal : public Property {
public:
    Prop_fatal() : Property("bad") {}
    // Stores nothing and fails on whatever text it gets, which lets a test see what the reader
    // does when a property refuses a line.
    void SetFromText(const char*) override { SYSTEM_Fatal("bad value"); }
    void FormatValue(char* b, size_t n) const override { std::snprintf(b, n, "x"); }
};

}  // namespace

TEST(Config, PropertyValuesTable) {
    Section_prop s("t");
    s.AddInt("i", 5);
    s.AddHex("h", 0x220);
    s.AddFloat("f", 1.0f);
    s.AddBool("b", true);
    s.AddString("s", "x");
    // Malformed text is converted as far as it goes: "12abc" gives 12 and "xyz" gives 0. Numbers
    // too large saturate, as with 99999999999 becoming 2147483647. Empty or blank text leaves a
    // hex value at 2A0 but sets an int to 0. For bools, "false", "0" and "Disabled" turn the value
    // off; the match is case-sensitive, so "False" reads as true, and so do "No" and "off".
    struct Case {
        const char* key;
        const char* text;
        const char* formatted;
    } cases[] = {
        {"h", "2a0", "2A0"},     {"h", "", "2A0"},        {"h", "  ", "2A0"},       {"h", "xyz", "0"},
        {"h", " 0x3F ", "3F"},   {"h", "100000220", "FFFFFFFF"},   {"i", "  900 ", "900"},  {"i", "12abc", "12"},     {"i", "", "0"},
        {"i", "-7", "-7"},       {"i", "99999999999", "2147483647"},                {"f", "2", "2.00"},
        {"f", "1.5", "1.50"},    {"f", "abc", "0.00"},    {"b", "No", "true"},      {"b", "false", "false"},
        {"b", "0", "false"},     {"b", "Disabled", "false"}, {"b", "False", "true"}, {"b", "off", "true"},
        {"b", "", "true"},       {"s", "  a b  ", "a b"}, {"s", "", ""},
    };
    // Rows share one section and run in order, so a row can depend on the one before: the empty
    // hex row expects the 2A0 left by the first row.
    for (const Case& c : cases) {
        // Bypasses the section's line parser, so the surrounding spaces in the table are trimmed
        // by the property itself.
        s.FindProperty(c.key)->SetFromText(c.text);
        EXPECT_EQ(Format(&s, c.key), c.formatted) << c.key << "='" << c.text << "'";
    }
}

// Keys read through GetValid: what the test refuses falls back to the
// key's registered default, with a line naming the key, the text as it was
// written and the default (hex keys as they are written).
TEST(Config, ValidatedKeysFallBackToTheirDefault) {
    // Accepts 210h to 280h in steps of 10h. 225h is inside the range but fails the low-digit test,
    // and 1Ch is below it.
    auto base_valid = [](uint32_t v) { return v >= 0x210 && v <= 0x280 && (v & 0x0F) == 0; };
    struct Case {
        const char* line;  // null: the default stands
        uint32_t value;
        const char* log;   // "" when nothing is logged
    } cases[] = {
        {nullptr, 7, ""},
        {"irq=5", 5, ""},
        {"irq=2", 2, ""},
        {"irq=15", 15, ""},
        {"irq=-1", 7, "DEV:irq -1 is not valid, using 7\n"},
        {"irq=2147483648", 7, "DEV:irq 2147483648 is not valid, using 7\n"},
        {"irq=99999999999999", 7, "DEV:irq 99999999999999 is not valid, using 7\n"},
        {"irq=0", 7, "DEV:irq 0 is not valid, using 7\n"},
        {"irq=16", 7, "DEV:irq 16 is not valid, using 7\n"},
        {"irq=seven", 7, "DEV:irq seven is not valid, using 7\n"},
        {"base=280", 0x280, ""},
        {"base=1c", 0x220, "DEV:base 1c is not valid, using 220\n"},
        {"base=-1", 0x220, "DEV:base -1 is not valid, using 220\n"},
        {"base=0", 0x220, "DEV:base 0 is not valid, using 220\n"},
        {"base=225", 0x220, "DEV:base 225 is not valid, using 220\n"},
    };
    for (const Case& c : cases) {
        // A fresh section per row, so a value taken from one line can't pass for the default in
        // the next.
        Section_prop s("dev");
        s.AddInt("irq", 7);
        s.AddHex("base", 0x220);
        // The null test comes first because the default row has no text to look at. The first
        // letter is enough to tell "base" from "irq".
        const bool base = c.line && c.line[0] == 'b';
        if (c.line) s.TakeLine(c.line);
        // Starts after TakeLine, so the expected message is tied to GetValid and not to parsing.
        // It is collected in the same pass, since gtest allows one stdout capture at a time.
        testing::internal::CaptureStdout();
        const uint32_t got = base ? s.GetValid("DEV", "base", base_valid) : s.GetValid("DEV", "irq", PIC_CardLineValid);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.log) << (c.line ? c.line : "default");
        EXPECT_EQ(got, c.value) << (c.line ? c.line : "default");
    }
    Section_prop s("dev");
    // An unknown key has no default to fall back to: the result is 0 although the predicate
    // refuses everything.
    EXPECT_EQ(s.GetValid("DEV", "missing", [](uint32_t) { return false; }), 0u);
}

TEST(Config, GettersMatchExactNamesOnly) {
    FullConfig fc;
    Section_prop* cpu = fc.config.FindPropSection("CPU");
    ASSERT_NE(cpu, nullptr);
    EXPECT_EQ(cpu->GetInt("cycles"), 2500);
    // Section lookup ignores case ("CPU" finds "cpu"), but a getter with the wrong case finds no
    // key and returns 0. TakeLine does ignore case, so "Cycles=800" below changes "cycles".
    EXPECT_EQ(cpu->GetInt("Cycles"), 0);
    cpu->TakeLine("Cycles=800");
    EXPECT_EQ(cpu->GetInt("cycles"), 800);
    EXPECT_EQ(cpu->GetString("nothing"), std::string(""));
    EXPECT_FALSE(cpu->GetBool("nothing"));
    EXPECT_EQ(cpu->GetFloat("nothing"), 0.0f);
    EXPECT_EQ(fc.config.FindPropSection("sblaster")->GetHex("base"), 0x220);
    EXPECT_EQ(fc.config.FindPropSection("gus")->GetString("ultradir"), std::string("C:\\ULTRASND"));
    EXPECT_EQ(fc.config.FindPropSection("sdl")->GetFloat("hwscale"), 1.0f);
    EXPECT_EQ(fc.config.FindSection("nosuch"), nullptr);
    Section_prop odd("odd");
    odd.AddInt("a=b", 0);
    // The key becomes "a=b" and the value 5. A split at the first '=' would look for a key "a",
    // which isn't registered, and leave 0.
    odd.TakeLine("a=b=5");  // split at the last '='
    EXPECT_EQ(odd.GetInt("a=b"), 5);
    // The section exists but holds lines, not properties, so the property lookup returns null
    // while FindSection finds it.
    EXPECT_EQ(fc.config.FindPropSection("autoexec"), nullptr);
    EXPECT_NE(fc.config.FindSection("AutoExec"), nullptr);
}

TEST(Config, SectionTableOrderAndInits) {
    FullConfig fc;
    std::vector<std::string> names;
    for (Section* s : fc.config.sections) names.push_back(s->name);
    EXPECT_EQ(names, (std::vector<std::string>{"sdl", "tarvik", "render", "cpu", "mixer", "midi", "sblaster", "gus",
                                               "speaker", "bios", "dos", "autoexec"}));
    std::vector<size_t> inits;
    for (Section* s : fc.config.sections) inits.push_back(s->init_list.size());
    // Counts follow the order of the names above: "tarvik" has 10 init functions and "cpu" has 7.
    // Adding or dropping a registration means changing this list.
    EXPECT_EQ(inits, (std::vector<size_t>{1, 10, 1, 7, 1, 2, 1, 1, 3, 2, 4, 1}));
    EXPECT_EQ(fc.config.FindSection("tarvik")->init_list[0], MAIN_SectionInit);
    EXPECT_NE(fc.config.start_function, nullptr);
}

TEST(Config, DestroyOrderAndErrorsDuringDestroy) {
    destroy_log.clear();
    {
        ArgList args(0, nullptr);
        // Declared after args so that it is destroyed first, while args still exists. Its
        // destruction at the end of this block is what the test observes.
        Configuration c(&args);
        Section* first = c.NewPropSection("first", nullptr);
        first->AddDestroyFunction(DestroyOther);
        Section* s = c.NewPropSection("second", nullptr);
        s->AddDestroyFunction(DestroyA);
        // Sits between A and B so that, in reverse order, B runs, this one fails, and A must still
        // run.
        s->AddDestroyFunction(DestroyFatal);
        s->AddDestroyFunction(DestroyB);
        c.NewLineSection("third", nullptr)->AddDestroyFunction(DestroyOther);
        // Same name in another case. The lookup below must return the earlier section, "third".
        c.NewSection("Third", nullptr);
        EXPECT_EQ(c.FindSection("THIRD")->name, "third");
        // Begun inside the block and read after it, so that output from the destructor of c is
        // caught.
        testing::internal::CaptureStdout();
    }
    std::string out = testing::internal::GetCapturedStdout();
    // Sections go in reverse order of creation, and the functions within a section in reverse
    // order of registration. The fatal one leaves no entry but prints its message.
    EXPECT_EQ(destroy_log, (std::vector<std::string>{"third", "B", "A", "first"}));
    EXPECT_EQ(out, "boom\n");
}

TEST(Config, FileReaderTable) {
    FullConfig fc;
    std::string long_value(3000, '9');
    // One file holding the reader's edge cases. The order matters, because a key line belongs to
    // the last header that named a known section.
    std::string text =
        "memsize=32\n"                       // before any header: ignored
        "[CPU]\n"
        "  # note\n"
        "% other comment\n"
        "  Cycles =  900  \r\n"
        "cycleup\n"                          // no '=': ignored
        "unknown=1\n"
        "[ mixer ]\n"                        // no such section: cpu stays current
        "cycledown=7\n"
        "[mixer\n"                           // no ']': name runs to the end
        "rate=\n"
        "[sblaster]\n"
        "base=2a0\n"
        "type=a=b=sb2\n"                     // key "type=a=b": no such key
        "oplmode=" + long_value + "\n"       // too long: first 1023 characters apply
        "irq=5\n"                            // reading goes on after the long line
        "[sdl]\n"
        "fullscreen=Disabled\n"
        "[autoexec]\n"
        "mount c /x\n"
        "   echo hi   \n"
        "\n"
        "# comment in autoexec\n"
        "[dos]\n"
        "xms=false";                         // last line without a line feed
    std::string path = TempPath("reader.conf");
    WriteText(path, text);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(fc.config.ReadFile(path.c_str()));
    std::string out = testing::internal::GetCapturedStdout();
    // An exact match, so the ignored lines, the unknown keys and the overlong line must not print
    // a message.
    EXPECT_EQ(out, "CONFIG:Loading settings from config file " + path + "\n");
    Configuration& c = fc.config;
    EXPECT_EQ(c.FindPropSection("tarvik")->GetInt("memsize"), 16);
    EXPECT_EQ(c.FindPropSection("cpu")->GetInt("cycles"), 900);
    EXPECT_EQ(c.FindPropSection("cpu")->GetInt("cycleup"), 500);
    // The line stands under "[ mixer ]". The spaces keep that name from matching, so the value
    // lands in cpu.
    EXPECT_EQ(c.FindPropSection("cpu")->GetInt("cycledown"), 7);
    EXPECT_EQ(c.FindPropSection("mixer")->GetInt("rate"), 0);
    EXPECT_EQ(c.FindPropSection("sblaster")->GetHex("base"), 0x2A0);
    EXPECT_EQ(c.FindPropSection("sblaster")->GetString("type"), std::string("sb16"));
    // The 1023 characters kept count from the start of the line, and "oplmode=" takes 8 of them,
    // leaving 1015 nines.
    EXPECT_EQ(c.FindPropSection("sblaster")->GetString("oplmode"), std::string(1023 - 8, '9'));
    EXPECT_EQ(c.FindPropSection("sblaster")->GetInt("irq"), 5);
    EXPECT_FALSE(c.FindPropSection("sdl")->GetBool("fullscreen"));
    // Lines are trimmed and end in one line feed; blank lines and '#' comments are dropped.
    EXPECT_EQ(static_cast<Section_line*>(c.FindSection("autoexec"))->text, "mount c /x\necho hi\n");
    EXPECT_FALSE(c.FindPropSection("dos")->GetBool("xms"));
    EXPECT_FALSE(c.ReadFile((path + ".missing").c_str()));
    std::remove(path.c_str());
}

TEST(Config, FatalWhileApplyingALineDropsOnlyThatLine) {
    ArgList args(0, nullptr);
    Configuration c(&args);
    Section_prop* s = c.NewPropSection("dev", nullptr);
    s->props.push_back(new Prop_fatal());
    s->AddInt("after", 1);
    std::string path = TempPath("fatal.conf");
    WriteText(path, "[dev]\nbad=1\nafter=2\n");
    testing::internal::CaptureStdout();
    EXPECT_TRUE(c.ReadFile(path.c_str()));
    testing::internal::GetCapturedStdout();
    // The default is 1, so 2 proves that reading went on past the line that failed. ReadFile also
    // still reports success.
    EXPECT_EQ(s->GetInt("after"), 2);
    std::remove(path.c_str());
}

TEST(Config, EnvironmentTable) {
    FullConfig fc;
    // Kept in a named string because env stores a pointer into it. The part up to and including
    // '=' is 22 characters, so 1023 - 22 = 1001 letters of the value survive the cut.
    std::string long_entry = "TARVIK_RENDER_SNAPDIR=" + std::string(2000, 'd');
    // A null pointer ends the list, as in the process environment. The prefix and names match in
    // either case. In the WAVEDIR row the last '_' lies inside the value, so the key comes out as
    // "dir" and "wavedir" keeps its default.
    const char* env[] = {
        "TARVIK_SDL_FULLSCREEN=true",
        "tarvik_sdl_autolock=false",
        "TARVIK_CPU_CYCLES=900",
        "TARVIK_MIXER_WAVEDIR=my_dir",   // split at the last '_': no effect
        "TARVIK_NOSUCH_KEY=1",
        "TARVIKCPU_CYCLEUP=1",
        "TARVIK_NOUNDERSCORE",
        "HOME=/x",
        "TARVIK_AUTOEXEC_echo=on",
        long_entry.c_str(),
        "TARVIK_DOS_EMS=0",
        nullptr,
    };
    fc.config.ReadEnvironment(env);
    Configuration& c = fc.config;
    EXPECT_TRUE(c.FindPropSection("sdl")->GetBool("fullscreen"));
    EXPECT_FALSE(c.FindPropSection("sdl")->GetBool("autolock"));
    EXPECT_EQ(c.FindPropSection("cpu")->GetInt("cycles"), 900);
    EXPECT_EQ(c.FindPropSection("cpu")->GetInt("cycleup"), 500);
    EXPECT_EQ(c.FindPropSection("mixer")->GetString("wavedir"), std::string("waves"));
    EXPECT_EQ(static_cast<Section_line*>(c.FindSection("autoexec"))->text, "echo=on\n");
    EXPECT_EQ(c.FindPropSection("render")->GetString("snapdir"), std::string(1023 - 22, 'd'));
    // The entry stands after the overlong one, so it also shows that the cut doesn't stop the
    // scan.
    EXPECT_FALSE(c.FindPropSection("dos")->GetBool("ems"));
}

TEST(Config, WrittenFileStartsAsExpectedAndReadsBack) {
    std::string path = TempPath("written.conf");
    {
        FullConfig fc;
        fc.config.WriteFile(path.c_str());
    }
    std::string text = ReadText(path);
    // The help lines don't follow the order of the values: "memsize" is explained before "machine"
    // but written after it. Values come in registration order, then a blank line.
    const std::string golden =
        "[sdl]\n"
        "# fullscreen -- Start tarvik directly in fullscreen.\n"
        "# fulldouble -- Use double buffering in fullscreen.\n"
        "# fullfixed -- Don't resize the screen when in fullscreen.\n"
        "# fullwidth/height -- What resolution to use for fullscreen, use together with fullfixed.\n"
        "# output -- What to use for output: surface,overlay.\n"
        "# hwscale -- Extra scaling of window if the output device supports hardware scaling.\n"
        "# autolock -- Mouse will automatically lock, if you click on the screen.\n"
        "# sensitiviy -- Mouse sensitivity.\n"
        "# waitonerror -- Wait before closing the console if tarvik has an error.\n"
        "\n"
        "fullscreen=false\nfulldouble=false\nfullfixed=false\nfullwidth=0\nfullheight=0\n"
        "output=surface\nhwscale=1.00\nautolock=true\nsensitivity=100\nwaitonerror=true\n"
        "\n"
        "[tarvik]\n"
        "# language -- Select another language file.\n"
        "# memsize -- Amount of memory tarvik has in megabytes.\n"
        "# machine -- The type of machine tries to emulate:hercules,cga,tandy,vga.\n"
        "\n"
        "language=\nmachine=vga\nmemsize=16\n"
        "\n"
        "[render]\n";
    EXPECT_EQ(text.substr(0, golden.size()), golden);
    EXPECT_NE(text.find("[sblaster]\n"), std::string::npos);
    // Hex values are written without a prefix, the same form the reader takes.
    EXPECT_NE(text.find("\nbase=220\n"), std::string::npos);
    EXPECT_NE(text.find("\nbase=240\n"), std::string::npos);
    EXPECT_NE(text.find("# base,irq1,irq2,dma1,dma2 -- The IO/IRQ/DMA addresses of the \n"), std::string::npos);
    // "bios" has no help of its own until BIOS_Init registers it, and no keys.
    EXPECT_NE(text.find("[bios]\n# Message not Found!\n\n\n[dos]\n"), std::string::npos);
    const std::string tail = "[autoexec]\n# Lines in this section will be run at startup.\n\n\n";
    // Ends the test here on a short file; otherwise the subtraction below would wrap and substr
    // would throw.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);

    // Change every kind of value, write, and read back into a fresh registry.
    std::string path2 = TempPath("changed.conf");
    std::string before;
    {
        FullConfig fc;
        // 2.5 survives two-decimal formatting and is exact in binary, so it can be compared with
        // == after the round trip. The AUTOEXEC entry has no '=' and supplies a command line.
        const char* env[] = {"TARVIK_SDL_FULLSCREEN=true", "TARVIK_SDL_HWSCALE=2.5", "TARVIK_SBLASTER_BASE=2a0",
                             "TARVIK_GUS_ULTRADIR=D:\\GUS", "TARVIK_CPU_CYCLES=12345", "TARVIK_AUTOEXEC_mount c .",
                             nullptr};
        fc.config.ReadEnvironment(env);
        static_cast<Section_line*>(fc.config.FindSection("autoexec"))->TakeLine("echo hi");
        fc.config.WriteFile(path2.c_str());
        before = ReadText(path2);
    }
    {
        // A new registry starts from the defaults, so the changed values below can only have come
        // from the file.
        FullConfig fc;
        testing::internal::CaptureStdout();
        ASSERT_TRUE(fc.config.ReadFile(path2.c_str()));
        testing::internal::GetCapturedStdout();
        Configuration& c = fc.config;
        EXPECT_TRUE(c.FindPropSection("sdl")->GetBool("fullscreen"));
        EXPECT_EQ(c.FindPropSection("sdl")->GetFloat("hwscale"), 2.5f);
        EXPECT_EQ(c.FindPropSection("sblaster")->GetHex("base"), 0x2A0);
        EXPECT_EQ(c.FindPropSection("gus")->GetString("ultradir"), std::string("D:\\GUS"));
        EXPECT_EQ(c.FindPropSection("cpu")->GetInt("cycles"), 12345);
        fc.config.WriteFile(path.c_str());
        // Comparing whole files also covers the autoexec lines and the keys not checked one by one
        // above.
        EXPECT_EQ(ReadText(path), before);
    }
    std::remove(path.c_str());
    std::remove(path2.c_str());
}
