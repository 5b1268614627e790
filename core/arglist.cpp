// Argument lists of the host command line and of DOS command tails.
#include "arglist.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

// Turns a command line into a list of arguments and answers look-ups by option name, position or
// prefix. One constructor takes an argv that is already split, the other parses a text. The option
// look-ups rest on FindOption, whose 1-based result leaves 0 for "not found". Look-ups told to
// consume erase what they matched, which shifts later arguments down, so the order of calls
// matters.
ArgList::ArgList(int argc, const char* const* argv) {
    if (argc > 0 && argv[0]) file_name = argv[0];
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
}

// Only a space separates words, and a quote is special only at the start of one: a"b c" gives a"b
// and c", while "a b"c gives a b and c.
ArgList::ArgList(const char* name, const char* text) : file_name(name ? name : "") {
    if (!text) return;
    bool in_word = false, in_quotes = false;
    std::string word;
    for (const char* p = text; *p; ++p) {
        char c = *p;
        if (in_quotes) {
            if (c == '"') {
                // Pushed even when empty, so "" yields an empty argument.
                args.push_back(word);
                word.clear();
                in_quotes = false;
            } else {
                word += c;
            }
        } else if (in_word) {
            if (c == ' ') {
                args.push_back(word);
                word.clear();
                in_word = false;
            } else {
                word += c;
            }
        } else if (c == '"') {
            in_quotes = true;
        } else if (c != ' ') {
            in_word = true;
            word += c;
        }
    }
    // The text may end inside a word or an unclosed quote; what was gathered still counts.
    if (in_word || in_quotes) args.push_back(word);
}

unsigned ArgList::FindOption(const char* name, bool needs_value) const {
    for (size_t i = 0; i < args.size(); ++i) {
        if (strcasecmp(args[i].c_str(), name) == 0) {
            if (needs_value && i + 1 >= args.size()) return 0;
            return static_cast<unsigned>(i + 1);
        }
    }
    return 0;
}

bool ArgList::HasOption(const char* name, bool consume) {
    unsigned pos = FindOption(name, false);
    if (!pos) return false;
    if (consume) args.erase(args.begin() + (pos - 1));
    return true;
}

bool ArgList::GetStringOption(const char* name, std::string& out, bool consume) {
    unsigned pos = FindOption(name, true);
    if (!pos) return false;
    // pos is 1-based, so args[pos] is already the value after the name.
    out = args[pos];
    if (consume) args.erase(args.begin() + (pos - 1), args.begin() + (pos + 1));
    return true;
}

bool ArgList::GetIntOption(const char* name, int& out, bool consume) {
    std::string value;
    if (!GetStringOption(name, value, consume)) return false;
    // As atoi, but a value out of range saturates instead of being undefined
    // (command tails come from guest programs).
    long v = std::strtol(value.c_str(), nullptr, 10);
    out = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
    return true;
}

bool ArgList::GetHexOption(const char* name, int& out, bool consume) {
    std::string value;
    if (!GetStringOption(name, value, consume)) return false;
    const char* start = value.c_str();
    char* end = nullptr;
    unsigned long parsed = std::strtoul(start, &end, 16);
    // Without any hex digits out keeps its old value, yet the result is still true.
    if (end != start) out = static_cast<int>(static_cast<uint32_t>(parsed));
    return true;
}

bool ArgList::GetArgument(unsigned n, std::string& out) const {
    if (n == 0 || n > args.size()) return false;
    out = args[n - 1];
    return true;
}

// Each argument gets a space in front, so a, b after the name give " a b"; quotes are not
// restored.
bool ArgList::GetRestAfter(const char* name, std::string& out) const {
    out.clear();
    unsigned pos = FindOption(name, false);
    if (!pos) return false;
    for (size_t i = pos; i < args.size(); ++i) {
        out += ' ';
        out += args[i];
    }
    return true;
}

bool ArgList::GetPrefixed(const char* prefix, std::string& out) const {
    std::string p(prefix);
    for (const std::string& a : args) {
        // Case matters here, unlike in FindOption.
        if (a.compare(0, p.size(), p) == 0) {
            out = a.substr(p.size());
            return true;
        }
    }
    return false;
}
