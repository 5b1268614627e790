// The message store and the language file.
#include "messages.h"

#include <cstdio>
#include <cstring>
#include <list>
#include <string>

#include "arglist.h"
#include "config.h"
#include "support.h"

namespace {

struct MessageEntry {
    std::string key;
    std::string text;
};

// A list keeps every other entry's text in place when one is removed, so a
// looked-up text stays valid while its entry exists.
std::list<MessageEntry>& Store() {
    static std::list<MessageEntry> store;
    return store;
}

MessageEntry* Find(const char* key) {
    for (MessageEntry& e : Store())
        if (e.key == key) return &e;
    return nullptr;
}

std::string Bounded(const char* text) {
    std::string t(text ? text : "");
    if (t.size() > MSG_TEXT_SIZE - 1) t.resize(MSG_TEXT_SIZE - 1);
    return t;
}

}  // namespace

void MSG_AddDefault(const char* key, const char* text) {
    if (!key || Find(key)) return;
    Store().push_back({key, Bounded(text)});
}

void MSG_Set(const char* key, const char* text) {
    if (!key) return;
    auto& store = Store();
    for (auto it = store.begin(); it != store.end(); ++it) {
        if (it->key == key) {
            store.erase(it);
            break;
        }
    }
    store.push_back({key, Bounded(text)});
}

const char* MSG_Lookup(const char* key) {
    if (key)
        if (MessageEntry* e = Find(key)) return e->text.c_str();
    return "Message not Found!\n";
}

void MSG_Clear() { Store().clear(); }

void MSG_LoadFile(const char* name) {
    if (!name || !name[0]) return;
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
            MSG_Set(key.c_str(), text.c_str());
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
    for (const MessageEntry& e : Store()) std::fprintf(file, ":%s\n%s.\n", e.key.c_str(), e.text.c_str());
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
