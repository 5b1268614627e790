// The configuration registry, the configuration-file reader, environment
// overrides and the configuration writer.
#include "config.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <strings.h>
#include <sys/stat.h>

#include "messages.h"
#include "support.h"

Configuration* CONFIG_Instance = nullptr;

namespace {

// A trimmed private copy of a value text.
std::string TrimmedCopy(const char* text) {
    // Null counts as empty text. StrTrim gets a writable, terminated copy, and its result is
    // copied out before that buffer goes away.
    std::string copy(text ? text : "");
    std::vector<char> buffer(copy.begin(), copy.end());
    buffer.push_back(0);
    return std::string(StrTrim(buffer.data()));
}

// Logs a fatal message that escaped a destroy function, without its own
// final line feed.
void LogEscapedFatal(const char* message) {
    size_t len = std::strlen(message);
    if (len > 0 && message[len - 1] == '\n') --len;
    LOG_Line("%.*s", static_cast<int>(len), message);
}

}  // namespace

// ---- Properties ----

void Prop_int::SetFromText(const char* text) {
    std::string t = TrimmedCopy(text);
    errno = 0;
    // Text without a leading number gives 0, and "12abc" gives 12. Where long has 64 bits, the
    // limits turn 3000000000 into 2147483647 instead of letting the cast cut it.
    long v = std::strtol(t.c_str(), nullptr, 10);
    if (v > INT32_MAX) v = INT32_MAX;
    if (v < INT32_MIN) v = INT32_MIN;
    value = static_cast<int32_t>(v);
}

void Prop_int::FormatValue(char* buffer, size_t size) const {
    std::snprintf(buffer, size, "%d", static_cast<int>(value));
}

void Prop_hex::SetFromText(const char* text) {
    std::string t = TrimmedCopy(text);
    // Empty text keeps the present value, whereas text without a hex number sets 0. "1c" gives 28,
    // and strtoull also accepts a leading "0x".
    if (t.empty()) return;
    const char* start = t.c_str();
    char* end = nullptr;
    unsigned long long v = std::strtoull(start, &end, 16);
    // Too many digits give the largest value, not the low 32 bits of it.
    value = end == start ? 0 : static_cast<uint32_t>(std::min<unsigned long long>(v, UINT32_MAX));
}

void Prop_hex::FormatValue(char* buffer, size_t size) const {
    std::snprintf(buffer, size, "%X", static_cast<unsigned>(value));
}

void Prop_float::SetFromText(const char* text) {
    std::string t = TrimmedCopy(text);
    value = static_cast<float>(std::atof(t.c_str()));
}

void Prop_float::FormatValue(char* buffer, size_t size) const {
    std::snprintf(buffer, size, "%1.2f", static_cast<double>(value));
}

void Prop_bool::SetFromText(const char* text) {
    std::string t = TrimmedCopy(text);
    char first = t.empty() ? 0 : t[0];
    value = !(first == '0' || first == 'D' || first == 'f');
}

void Prop_bool::FormatValue(char* buffer, size_t size) const {
    // Both words read back as the same value through SetFromText, which looks only at the first
    // character.
    std::snprintf(buffer, size, "%s", value ? "true" : "false");
}

void Prop_string::SetFromText(const char* text) { value = TrimmedCopy(text); }

void Prop_string::FormatValue(char* buffer, size_t size) const {
    std::snprintf(buffer, size, "%s", value.c_str());
}

// ---- Sections ----

Section::~Section() { RunDestroys(); }

void Section::AddInitFunction(SectionFunction function) {
    if (function) init_list.push_back(function);
}

void Section::AddDestroyFunction(SectionFunction function) {
    // Inserting at the front makes destroy functions run in the reverse order of registration:
    // with A added before B, B runs first.
    if (function) destroy_list.insert(destroy_list.begin(), function);
}

void Section::RunDestroys() {
    // Emptying destroy_list first makes a second call do nothing, as when ~Section follows
    // ~Section_prop. It also keeps the loop valid if a function registers another one.
    std::vector<SectionFunction> list;
    list.swap(destroy_list);
    // Destroy functions also run while an error unwinds: nothing may escape.
    for (SectionFunction f : list) {
        try {
            f(this);
        } catch (const char* message) {
            LogEscapedFatal(message);
        } catch (const std::exception& e) {
            LOG_Line("%s", e.what());
        } catch (...) {
        }
    }
}

// A plain Section has no settings: it drops the lines it is given and adds nothing below its
// heading in the written file.
void Section::TakeLine(const char*) {}

void Section::WriteBody(FILE*) const {}

Section_prop::~Section_prop() {
    // This cannot be left to ~Section: by then the properties are deleted and the object is no
    // longer a Section_prop, so destroy functions could not read their settings.
    RunDestroys();
    for (Property* p : props) delete p;
    props.clear();
}

// The section owns the properties made here and deletes them in its destructor. Duplicate keys are
// not refused, but lookups stop at the first match, so a second property with the same key is
// never found.
void Section_prop::AddInt(const char* key, int32_t v) { props.push_back(new Prop_int(key, v)); }
void Section_prop::AddHex(const char* key, uint32_t v) { props.push_back(new Prop_hex(key, v)); }
void Section_prop::AddBool(const char* key, bool v) { props.push_back(new Prop_bool(key, v)); }
void Section_prop::AddFloat(const char* key, float v) { props.push_back(new Prop_float(key, v)); }
void Section_prop::AddString(const char* key, const char* v) { props.push_back(new Prop_string(key, v)); }

Property* Section_prop::FindProperty(const char* key) const {
    // The case of the key must match here, unlike in TakeLine.
    for (Property* p : props)
        if (p->name == key) return p;
    return nullptr;
}

int Section_prop::GetInt(const char* key) const {
    // A missing key and a property of another type end alike, since dynamic_cast gives null for
    // both. GetInt and GetHex accept each other's type; a hex value above 7FFFFFFF comes out
    // negative.
    if (auto* p = dynamic_cast<Prop_int*>(FindProperty(key))) return p->value;
    if (auto* p = dynamic_cast<Prop_hex*>(FindProperty(key))) return static_cast<int>(p->value);
    return 0;
}

int Section_prop::GetHex(const char* key) const {
    if (auto* p = dynamic_cast<Prop_hex*>(FindProperty(key))) return static_cast<int>(p->value);
    if (auto* p = dynamic_cast<Prop_int*>(FindProperty(key))) return p->value;
    return 0;
}

bool Section_prop::GetBool(const char* key) const {
    if (auto* p = dynamic_cast<Prop_bool*>(FindProperty(key))) return p->value;
    return false;
}

float Section_prop::GetFloat(const char* key) const {
    if (auto* p = dynamic_cast<Prop_float*>(FindProperty(key))) return p->value;
    return 0.0f;
}

const char* Section_prop::GetText(const char* key) const {
    // This is the trimmed text as it was read, not the parsed value. The pointer belongs to the
    // property and holds only until its text changes or the section is destroyed.
    if (Property* p = FindProperty(key)) return p->text.c_str();
    return "";
}

uint32_t Section_prop::GetValid(const char* prefix, const char* key, bool (*valid)(uint32_t)) const {
    Property* p = FindProperty(key);
    uint32_t value = 0, fallback = 0;
    char used[16];
    if (auto* i = dynamic_cast<Prop_int*>(p)) {
        value = static_cast<uint32_t>(i->value);
        fallback = static_cast<uint32_t>(i->default_value);
        std::snprintf(used, sizeof(used), "%d", static_cast<int>(i->default_value));
    } else if (auto* h = dynamic_cast<Prop_hex*>(p)) {
        value = h->value;
        fallback = h->default_value;
        std::snprintf(used, sizeof(used), "%X", static_cast<unsigned>(h->default_value));
    } else {
        return 0;
    }
    // The default is returned without being checked itself. The property keeps the rejected value,
    // so a later call logs the message again.
    if (valid(value)) return value;
    // The text as it was written names the value best ("1c", "-1").
    char given[CONFIG_VALUE_SIZE];
    if (p->text.empty()) p->FormatValue(given, sizeof(given));
    else std::snprintf(given, sizeof(given), "%s", p->text.c_str());
    LOG_Line("%s:%s %s is not valid, using %s", prefix, key, given, used);
    return fallback;
}

const char* Section_prop::GetString(const char* key) const {
    if (auto* p = dynamic_cast<Prop_string*>(FindProperty(key))) return p->value.c_str();
    return "";
}

void Section_prop::TakeLine(const char* line) {
    const char* eq = std::strrchr(line, '=');
    if (!eq) return;
    std::string key = TrimmedCopy(std::string(line, static_cast<size_t>(eq - line)).c_str());
    for (Property* p : props) {
        // Unknown keys are ignored without a message. The value is set before the text, so if
        // SetFromText throws, the old text stays.
        if (strcasecmp(p->name.c_str(), key.c_str()) == 0) {
            p->SetFromText(eq + 1);
            p->text = TrimmedCopy(eq + 1);
            return;
        }
    }
}

void Section_prop::WriteBody(FILE* file) const {
    char value[CONFIG_VALUE_SIZE];
    for (const Property* p : props) {
        // The parsed value is written, not the text: an integer given as "12abc" is saved as 12.
        p->FormatValue(value, sizeof(value));
        std::fprintf(file, "%s=%s\n", p->name.c_str(), value);
    }
}

void Section_line::TakeLine(const char* line) {
    // Lines are kept unparsed and in order; the line feed that ReadFile removed is put back.
    text += line;
    text += '\n';
}

void Section_line::WriteBody(FILE* file) const { std::fprintf(file, "%s", text.c_str()); }

// ---- Configuration ----

Configuration::~Configuration() {
    // Sections are deleted in the reverse order of their creation. Each leaves the list first, so
    // a destroy function that looks up sections can find the earlier ones but not the one being
    // destroyed.
    while (!sections.empty()) {
        Section* s = sections.back();
        sections.pop_back();
        delete s;
    }
}

Section_prop* Configuration::NewPropSection(const char* name, SectionFunction init) {
    auto* s = new Section_prop(name);
    s->AddInitFunction(init);
    // The configuration owns the section from here on. The order of this list is also the order of
    // initialisation and of the written file.
    sections.push_back(s);
    return s;
}

Section_line* Configuration::NewLineSection(const char* name, SectionFunction init) {
    auto* s = new Section_line(name);
    s->AddInitFunction(init);
    sections.push_back(s);
    return s;
}

Section* Configuration::NewSection(const char* name, SectionFunction init) {
    auto* s = new Section(name);
    s->AddInitFunction(init);
    sections.push_back(s);
    return s;
}

Section* Configuration::FindSection(const char* name) const {
    for (Section* s : sections)
        if (strcasecmp(s->name.c_str(), name) == 0) return s;
    return nullptr;
}

Section_prop* Configuration::FindPropSection(const char* name) const {
    // The result is also null when the section exists but is of another kind.
    return dynamic_cast<Section_prop*>(FindSection(name));
}

void Configuration::RunAllInits() {
    // Indices are used because an init function may add sections or init functions, which can move
    // the vectors' storage. Since the sizes are read anew each time, such additions still get
    // their turn.
    for (size_t i = 0; i < sections.size(); ++i) {
        Section* s = sections[i];
        for (size_t j = 0; j < s->init_list.size(); ++j) s->init_list[j](s);
    }
}

void Configuration::CallStartFunction() {
    if (start_function) start_function(this);
}

bool Configuration::ReadFile(const char* file_name) {
    // A FIFO or a device would block or never end: only regular files are read.
    struct stat st;
    if (stat(file_name, &st) == 0 && !S_ISREG(st.st_mode)) {
        LOG_Line("CONFIG:%s is not a regular file, not read", file_name);
        return false;
    }
    FILE* file = std::fopen(file_name, "r");
    if (!file) return false;
    LOG_Line("CONFIG:Loading settings from config file %s", file_name);
    Section* current = nullptr;
    char line[CONFIG_LINE_MAX + 1];
    for (;;) {
        // One physical line; characters beyond the first 1023 are skipped.
        size_t len = 0;
        int c;
        // This tells a blank line from the end of the file, and lets a last line without a line
        // feed still be processed.
        bool any = false;
        while ((c = std::fgetc(file)) != EOF) {
            any = true;
            if (c == '\n') break;
            if (len < CONFIG_LINE_MAX) line[len++] = static_cast<char>(c);
        }
        if (!any) break;
        line[len] = 0;
        char* text = StrTrim(line);
        // The test comes after trimming, so an indented '#' or '%' starts a comment too.
        if (text[0] == 0 || text[0] == '#' || text[0] == '%') continue;
        if (text[0] == '[') {
            char* name = text + 1;
            char* close = std::strrchr(name, ']');
            if (close) *close = 0;
            if (Section* found = FindSection(name)) current = found;
            continue;
        }
        if (!current) continue;
        try {
            current->TakeLine(text);
        } catch (const char*) {
            // A value whose application fails is dropped; reading goes on.
        }
    }
    std::fclose(file);
    return true;
}

void Configuration::ReadEnvironment(const char* const* environment) {
    if (!environment) return;
    // The array ends with a null pointer. Behind the seven-character prefix, CPU_CYCLES=3000 is
    // cut into the section CPU and the line CYCLES=3000, which is then handled like one from the
    // file. The cut writes into the entry, hence the local copy.
    for (; *environment; ++environment) {
        char entry[CONFIG_LINE_MAX + 1];
        std::snprintf(entry, sizeof(entry), "%s", *environment);
        if (strncasecmp(entry, "TARVIK_", 7) != 0) continue;
        char* rest = entry + 7;
        char* split = std::strrchr(rest, '_');
        if (!split) continue;
        *split = 0;
        if (Section* s = FindSection(rest)) s->TakeLine(split + 1);
    }
}

void Configuration::WriteFile(const char* file_name) const {
    FILE* file = std::fopen(file_name, "w");
    if (!file) return;
    for (const Section* s : sections) {
        // The heading is written in lower case, while the help message is looked up by the
        // upper-case name: section "cpu" uses CPU_CONFIGFILE_HELP.
        std::string lower = s->name, upper = s->name;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        std::fprintf(file, "[%s]\n", lower.c_str());
        std::string help = MSG_Lookup((upper + "_CONFIGFILE_HELP").c_str());
        size_t start = 0, end;
        while ((end = help.find('\n', start)) != std::string::npos) {
            // Each piece still includes its line feed, so the format adds none. The '#' makes
            // ReadFile skip the help when the file is read back.
            std::fprintf(file, "# %s", help.substr(start, end - start + 1).c_str());
            start = end + 1;
        }
        std::fprintf(file, "\n");
        s->WriteBody(file);
        std::fprintf(file, "\n");
    }
    std::fclose(file);
}
