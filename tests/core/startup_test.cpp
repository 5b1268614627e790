// The first init function of "tarvik" and the run order of init functions.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "arglist.h"
#include "config.h"
#include "machine.h"
#include "mainloop.h"
#include "messages.h"

namespace {

// A constant clock lets the tests compare MAIN_LastHostTicks with exactly 4242, and the empty
// delay keeps them from waiting on real time.
uint32_t FixedClock() { return 4242; }
void NoDelay(uint32_t) {}

// Holds one start-up's arguments and configuration. args is declared before config because config
// is built with its address. The constructor only registers sections; SectionInit runs the
// "tarvik" init by hand, so a test can still change keys in between. The destructor clears the
// global pointer, since config dies with this object.
struct Startup {
    ArgList args;
    Configuration config{&args};
    explicit Startup(const char* command) : args("tarvik", command) {
        MAIN_SetHostTime(FixedClock, NoDelay);
        CONFIG_Instance = &config;
        MAIN_RegisterHostSection();
        MAIN_RegisterSections();
    }
    ~Startup() { CONFIG_Instance = nullptr; }
    void SectionInit() { MAIN_SectionInit(config.FindSection("tarvik")); }
};

std::vector<std::string> order;
void InitA(Section* s) { order.push_back("init " + s->name + " A"); }
// Adds its destroy functions while the init runs, so a section that ran InitB logs two lines when
// it is destroyed.
void InitB(Section* s) {
    order.push_back("init " + s->name + " B");
    s->AddDestroyFunction([](Section* d) { order.push_back("destroy " + d->name + " 1"); });
    s->AddDestroyFunction([](Section* d) { order.push_back("destroy " + d->name + " 2"); });
}

}  // namespace

TEST(Startup, MachineTypeFromOptionOrKey) {
    struct Case {
        const char* command;
        const char* env;  // applied to the registry before the init
        MachineType machine;
        // Words still in the list after the init. A recognised option goes together with its
        // value: "-MACHINE tandy -fullscreen" leaves 1.
        unsigned args_left;
    } cases[] = {
        {"", nullptr, MACHINE_VGA, 0},
        {"-machine CGA", nullptr, MACHINE_CGA, 0},
        {"-MACHINE tandy -fullscreen", nullptr, MACHINE_TANDY, 1},
        {"-machine hercules", "TARVIK_TARVIK_MACHINE=cga", MACHINE_HERCULES, 0},
        {"-machine", "TARVIK_TARVIK_MACHINE=cga", MACHINE_CGA, 1},  // no value: the key decides
        {"", "TARVIK_TARVIK_MACHINE=Tandy", MACHINE_TANDY, 0},
        {"-machine ega", nullptr, MACHINE_VGA, 0},
    };
    for (const Case& c : cases) {
        Startup s(c.command);
        // The null entry ends the list, so a case without env passes an empty environment.
        const char* env[] = {c.env, nullptr};
        s.config.ReadEnvironment(env);
        MACHINE_Type = MACHINE_HERCULES;
        testing::internal::CaptureStdout();
        s.SectionInit();
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(MACHINE_Type, c.machine) << c.command;
        EXPECT_EQ(s.args.Count(), c.args_left) << c.command;
        EXPECT_EQ(MAIN_LastHostTicks, 4242u);
        EXPECT_EQ(MAIN_TicksOwed, 0);
        if (std::string(c.command) == "-machine ega") {
            EXPECT_EQ(out, "TARVIK:Unknown machine type ega\n");
        }
    }
}

TEST(Startup, LanguageFileReplacesRegisteredHelpTexts) {
    std::string path = testing::TempDir() + "/tarvik_startup_" + std::to_string(::getpid()) + ".lang";
    {
        std::ofstream f(path);
        // A colon line names the message and a lone dot ends it. The stored text keeps its newline
        // but not the dot.
        f << ":SDL_CONFIGFILE_HELP\nOwn help.\n.\n";
    }
    MSG_Clear();
    Startup s(("-lang " + path).c_str());
    s.SectionInit();
    EXPECT_STREQ(MSG_Lookup("SDL_CONFIGFILE_HELP"), "Own help.\n");
    EXPECT_EQ(s.args.Count(), 2u);  // "-lang" stays in the list
    std::remove(path.c_str());
}

TEST(Startup, InitsRunInRegistrationOrderAndDestroysInReverse) {
    // The inner block matters: the destroy functions run when the Configuration goes out of scope,
    // so the log is compared only after it. InitA adds no destroy function, which is why just four
    // destroy lines follow, reversed both between sections and within each.
    order.clear();
    {
        ArgList args(0, nullptr);
        Configuration c(&args);
        Section* one = c.NewPropSection("one", InitA);
        one->AddInitFunction(InitB);
        c.NewLineSection("two", InitB)->AddInitFunction(InitA);
        c.RunAllInits();
    }
    EXPECT_EQ(order, (std::vector<std::string>{"init one A", "init one B", "init two B", "init two A",
                                               "destroy two 2", "destroy two 1", "destroy one 2",
                                               "destroy one 1"}));
}
