/*
 * Runs an argument list through splitting, option search and value reading, comparing the results
 * with literal tables. A list is built either from a name and one text, which is split into words,
 * or from a host argv, whose first entry becomes the program name. Queries may remove what they
 * match, so within a block the order of the calls decides which words are left.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "arglist.h"

// A double quote opens a quoted word only at the start of a word, so ab"c d splits into ab"c and
// d. An unclosed quote runs to the end of the text, and a tab does not separate words.
TEST(ArgList, SplittingTable) {
    struct Case {
        const char* text;
        std::vector<std::string> words;
    } cases[] = {
        {"a  b", {"a", "b"}},
        {"\"x y\" z", {"x y", "z"}},
        {"\"\"", {""}},
        {"ab\"c d", {"ab\"c", "d"}},
        {"   ", {}},
        {"", {}},
        {"tab\tsep", {"tab\tsep"}},
        {"\"open quote", {"open quote"}},
        {" lead trail ", {"lead", "trail"}},
    };
    for (const Case& c : cases) {
        ArgList list("PROG", c.text);
        EXPECT_EQ(list.args, c.words) << c.text;
        EXPECT_EQ(list.file_name, "PROG");
    }
}

TEST(ArgList, HostCommandLine) {
    const char* argv[] = {"tarvik", "-conf", "x.conf", "rest"};
    ArgList list(4, argv);
    EXPECT_EQ(list.file_name, "tarvik");
    EXPECT_EQ(list.Count(), 3u);
    ArgList empty(0, nullptr);
    EXPECT_EQ(empty.file_name, "");
    EXPECT_EQ(empty.Count(), 0u);
}

TEST(ArgList, OptionTable) {
    std::string out;
    {
        ArgList l("P", "-FullScreen x");
        EXPECT_TRUE(l.HasOption("-fullscreen"));
        EXPECT_EQ(l.Count(), 2u);
        // The second argument removes the word found: the count was 2 before this call and only x
        // is left after it.
        EXPECT_TRUE(l.HasOption("-FULLSCREEN", true));
        EXPECT_EQ(l.args, std::vector<std::string>{"x"});
    }
    {
        ArgList l("P", "-conf");
        EXPECT_FALSE(l.GetStringOption("-conf", out, true));
        EXPECT_EQ(l.Count(), 1u);
        // Positions count from 1 and 0 means not found. With true the option needs a word after
        // it, so a lone -conf gives 0 here and 1 below.
        EXPECT_EQ(l.FindOption("-conf", true), 0u);
        EXPECT_EQ(l.FindOption("-conf", false), 1u);
    }
    {
        ArgList l("P", "-conf x.conf rest");
        EXPECT_TRUE(l.GetStringOption("-CONF", out, true));
        EXPECT_EQ(out, "x.conf");
        EXPECT_EQ(l.args, std::vector<std::string>{"rest"});
    }
    {
        ArgList l("P", "-c -exit");
        EXPECT_TRUE(l.GetStringOption("-c", out, false));
        // The next word is taken as the value even when it looks like an option; passing false
        // leaves both words in the list.
        EXPECT_EQ(out, "-exit");
        EXPECT_EQ(l.Count(), 2u);
    }
    {
        ArgList l("P", "-c dir /w");
        EXPECT_TRUE(l.GetRestAfter("-c", out));
        // The words are joined again with a space before each one, hence the leading space. A
        // failed search empties the output, unlike GetArgument below.
        EXPECT_EQ(out, " dir /w");
        ArgList last("P", "a -c");
        EXPECT_TRUE(last.GetRestAfter("-c", out));
        EXPECT_EQ(out, "");
        out = "junk";
        EXPECT_FALSE(last.GetRestAfter("-x", out));
        EXPECT_EQ(out, "");
    }
    {
        ArgList l("P", "one two");
        out = "keep";
        EXPECT_FALSE(l.GetArgument(3, out));
        EXPECT_FALSE(l.GetArgument(0, out));
        EXPECT_EQ(out, "keep");
        EXPECT_TRUE(l.GetArgument(2, out));
        EXPECT_EQ(out, "two");
    }
    {
        ArgList big("P", "-n 99999999999999999999 -m -99999999999999999999");
        int n = 0;
        EXPECT_TRUE(big.GetIntOption("-n", n));
        // Values beyond the range of int stop at its limits instead of wrapping.
        EXPECT_EQ(n, INT_MAX);
        EXPECT_TRUE(big.GetIntOption("-m", n));
        EXPECT_EQ(n, INT_MIN);
    }
    {
        ArgList l("P", "-n 42 -h 2a0 -h2 zz /Tcdrom");
        int n = 0;
        EXPECT_TRUE(l.GetIntOption("-n", n));
        EXPECT_EQ(n, 42);
        EXPECT_TRUE(l.GetHexOption("-h", n));
        EXPECT_EQ(n, 0x2A0);
        EXPECT_TRUE(l.GetHexOption("-h2", n));
        EXPECT_EQ(n, 0x2A0);  // no hexadecimal digit: unchanged
        EXPECT_TRUE(l.GetPrefixed("/T", out));
        EXPECT_EQ(out, "cdrom");
        // The prefix is compared with case, unlike the option names above.
        EXPECT_FALSE(l.GetPrefixed("/t", out));
    }
}
