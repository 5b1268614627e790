// The message store and the language file.
#include "messages.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <list>
#include <string>
#include <unordered_map>

#include "arglist.h"
#include "config.h"
#include "support.h"

namespace {

struct MessageEntry {
    std::string key;
    std::string text;
    // The text came from the language file and no built-in text has been
    // checked against it yet.
    bool from_file;
};

// Entries in insertion order (the language file is written in this order);
// a list keeps every other entry's text in place when one is removed, so a
// looked-up text stays valid while its entry exists. The index finds an
// entry by key in constant time.
struct Store {
    std::list<MessageEntry> entries;
    std::unordered_map<std::string, std::list<MessageEntry>::iterator> index;
};

Store& TheStore() {
    static Store store;
    return store;
}

MessageEntry* Find(const char* key) {
    Store& s = TheStore();
    auto it = s.index.find(key);
    return it == s.index.end() ? nullptr : &*it->second;
}

std::string Bounded(const char* text) {
    std::string t(text ? text : "");
    if (t.size() > MSG_TEXT_SIZE - 1) t.resize(MSG_TEXT_SIZE - 1);
    return t;
}

void Append(const char* key, std::string text, bool from_file) {
    Store& s = TheStore();
    s.entries.push_back({key, std::move(text), from_file});
    s.index[key] = std::prev(s.entries.end());
}

void Remove(const char* key) {
    Store& s = TheStore();
    auto it = s.index.find(key);
    if (it == s.index.end()) return;
    s.entries.erase(it->second);
    s.index.erase(it);
}

// A language-file text stands in for a built-in one only when both take the
// same printf arguments; a text that never reaches %n is checked at load.
bool Refused(const char* key, const std::string& file_text, const char* builtin) {
    std::string mine = MSG_FormatSignature(file_text.c_str());
    if (mine.find('n') == std::string::npos && (!builtin || mine == MSG_FormatSignature(builtin))) return false;
    LOG_Line("MSG:The language file's text of %s is refused: its %% conversions differ from the built-in text", key);
    return true;
}

}  // namespace

std::string MSG_FormatSignature(const char* text) {
    std::string signature;
    for (const char* p = text; *p; ++p) {
        if (*p != '%') continue;
        ++p;
        if (*p == '%') continue;
        while (*p && std::strchr("-+ #0'", *p)) ++p;
        for (int part = 0; part < 2; ++part) {  // width, then precision
            if (part == 1) {
                if (*p != '.') break;
                ++p;
            }
            if (*p == '*') {
                signature += 'i';
                ++p;
            }
            while (*p >= '0' && *p <= '9') ++p;
        }
        std::string length;
        while (*p && std::strchr("hlLqjzt", *p)) length += *p++;
        char kind;
        if (!*p) {
            signature += '!';
            break;
        }
        if (std::strchr("diouxXc", *p)) kind = 'i';
        else if (std::strchr("eEfFgGaA", *p)) kind = 'f';
        else if (*p == 's') kind = 's';
        else if (*p == 'p') kind = 'p';
        else if (*p == 'n') kind = 'n';
        else kind = '?';
        // The length modifier is part of the argument's type.
        signature += length;
        signature += kind;
    }
    return signature;
}

void MSG_AddDefault(const char* key, const char* text) {
    if (!key) return;
    MessageEntry* e = Find(key);
    if (!e) {
        Append(key, Bounded(text), false);
        return;
    }
    if (!e->from_file) return;
    e->from_file = false;
    std::string builtin = Bounded(text);
    if (Refused(key, e->text, builtin.c_str())) e->text = builtin;
}

void MSG_Set(const char* key, const char* text) {
    if (!key) return;
    Remove(key);
    Append(key, Bounded(text), false);
}

const char* MSG_Lookup(const char* key) {
    if (key)
        if (MessageEntry* e = Find(key)) return e->text.c_str();
    return "Message not Found!\n";
}

void MSG_Clear() {
    Store& s = TheStore();
    s.index.clear();
    s.entries.clear();
}

namespace {

// Stores one text of the language file: it replaces a built-in text only
// when it takes the same arguments; a key whose built-in text is registered
// later is checked then.
void SetFromFile(const std::string& key, const std::string& text) {
    MessageEntry* e = Find(key.c_str());
    if (e && !e->from_file) {
        if (Refused(key.c_str(), text, e->text.c_str())) return;
        Remove(key.c_str());
        Append(key.c_str(), text, false);
        return;
    }
    if (Refused(key.c_str(), text, nullptr)) return;
    Remove(key.c_str());
    Append(key.c_str(), text, true);
}

}  // namespace

void MSG_LoadFile(const char* name) {
    if (!name || !name[0]) return;
    // A FIFO or a device would block or never end: only regular files are read.
    struct stat st;
    if (stat(name, &st) == 0 && !S_ISREG(st.st_mode)) {
        LOG_Line("MSG:%s is not a regular file", name);
        SYSTEM_Fatal("MSG:Can't load messages: %s", name);
    }
    FILE* file = std::fopen(name, "r");
    if (!file) SYSTEM_Fatal("MSG:Can't load messages: %s", name);
    std::string key, text;
    constexpr size_t line_max = 1023;
    for (;;) {
        std::string line;
        int c;
        bool any = false;
        while ((c = std::fgetc(file)) != EOF) {
            any = true;
            if (c == '\n') break;
            if (c == '\r') continue;
            if (line.size() < line_max) line += static_cast<char>(c);
        }
        if (!any) break;
        if (!line.empty() && line[0] == ':') {
            key = line.substr(1);
            text.clear();
        } else if (!line.empty() && line[0] == '.') {
            SetFromFile(key, text);
        } else if (text.size() + line.size() + 1 < MSG_TEXT_SIZE) {
            text += line;
            text += '\n';
        }
    }
    std::fclose(file);
}

void MSG_SaveFile(const char* name) {
    if (!name) return;
    FILE* file = std::fopen(name, "w");
    if (!file) return;
    for (const MessageEntry& e : TheStore().entries) std::fprintf(file, ":%s\n%s.\n", e.key.c_str(), e.text.c_str());
    std::fclose(file);
}

void MSG_Startup(Section* section) {
    std::string name;
    if (CONFIG_Instance && CONFIG_Instance->arg_list &&
        CONFIG_Instance->arg_list->GetStringOption("-lang", name, false)) {
        MSG_LoadFile(name.c_str());
        return;
    }
    if (auto* prop = dynamic_cast<Section_prop*>(section)) MSG_LoadFile(prop->GetString("language"));
}
