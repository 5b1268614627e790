// The configuration registry: named sections of typed properties plus one
// free-text section, each carrying the init and destroy functions of the
// components it configures. Its order is the order of start-up; the reverse
// is the order of shutdown.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class ArgList;
class Configuration;
class Section;

// Init and destroy functions receive their section; property sections are
// reached with static_cast<Section_prop*>(section).
using SectionFunction = void (*)(Section* section);
using StartFunction = void (*)(Configuration* config);

// Longest configuration-file or environment line that is applied, in characters.
constexpr size_t CONFIG_LINE_MAX = 1023;
// Size of the buffer one property value is formatted into, terminator included.
constexpr size_t CONFIG_VALUE_SIZE = 1024;

class Property {
public:
    explicit Property(const char* prop_name) : name(prop_name) {}
    virtual ~Property() = default;
    // The text is trimmed at both ends before it is interpreted.
    virtual void SetFromText(const char* text) = 0;
    // Writes the value as text, cut to fit the buffer.
    virtual void FormatValue(char* buffer, size_t size) const = 0;
    std::string name;
    // The trimmed text a line last set the value from; empty while the
    // default stands. Messages about a bad value quote it.
    std::string text;
};

class Prop_int : public Property {
public:
    Prop_int(const char* n, int32_t v) : Property(n), value(v), default_value(v) {}
    void SetFromText(const char* text) override;
    void FormatValue(char* buffer, size_t size) const override;
    int32_t value;
    int32_t default_value;  // as registered
};

class Prop_hex : public Property {
public:
    Prop_hex(const char* n, uint32_t v) : Property(n), value(v), default_value(v) {}
    void SetFromText(const char* text) override;
    void FormatValue(char* buffer, size_t size) const override;
    uint32_t value;
    uint32_t default_value;  // as registered
};

class Prop_float : public Property {
public:
    Prop_float(const char* n, float v) : Property(n), value(v) {}
    void SetFromText(const char* text) override;
    void FormatValue(char* buffer, size_t size) const override;
    float value;
};

class Prop_bool : public Property {
public:
    Prop_bool(const char* n, bool v) : Property(n), value(v) {}
    void SetFromText(const char* text) override;
    void FormatValue(char* buffer, size_t size) const override;
    bool value;
};

class Prop_string : public Property {
public:
    Prop_string(const char* n, const char* v) : Property(n), value(v ? v : "") {}
    void SetFromText(const char* text) override;
    void FormatValue(char* buffer, size_t size) const override;
    std::string value;
};

class Section {
public:
    explicit Section(const char* section_name) : name(section_name) {}
    // Runs the destroy functions (newest first), then releases the section.
    virtual ~Section();
    Section(const Section&) = delete;
    Section& operator=(const Section&) = delete;

    void AddInitFunction(SectionFunction function);
    // The function added last runs first at shutdown.
    void AddDestroyFunction(SectionFunction function);
    // Calls every destroy function once, in list order; a fatal error thrown
    // by one is logged and the others still run. Safe to call twice.
    void RunDestroys();

    // Applies one line of the configuration file or environment.
    virtual void TakeLine(const char* line);
    // Writes the section's body for the configuration writer.
    virtual void WriteBody(FILE* file) const;

    std::vector<SectionFunction> init_list;
    std::vector<SectionFunction> destroy_list;
    std::string name;
};

class Section_prop : public Section {
public:
    explicit Section_prop(const char* section_name) : Section(section_name) {}
    ~Section_prop() override;

    void AddInt(const char* key, int32_t default_value);
    void AddHex(const char* key, uint32_t default_value);
    void AddBool(const char* key, bool default_value);
    void AddFloat(const char* key, float default_value);
    void AddString(const char* key, const char* default_value);

    // The first property named exactly key (letter case counts); a missing
    // key gives 0, false, 0.0 or "". The string stays valid while the
    // property keeps its value.
    int GetInt(const char* key) const;
    int GetHex(const char* key) const;
    bool GetBool(const char* key) const;
    float GetFloat(const char* key) const;
    const char* GetString(const char* key) const;
    // The text the key was last set from (Property::text), "" when none.
    const char* GetText(const char* key) const;
    // The value of an int or hex key (its 32 bits, so -1 reads FFFFFFFFh)
    // when valid() takes it. Any other value is logged as
    // "<prefix>:<key> <text> is not valid, using <default>" and the key's
    // registered default is returned instead. Devices read their port,
    // interrupt-line and DMA-channel keys through it, so that a bad value in
    // a configuration file cannot put a card on the system's own resources.
    // A missing key gives 0.
    uint32_t GetValid(const char* prefix, const char* key, bool (*valid)(uint32_t value)) const;

    // 'key=value', split at the last '='; the key matches ignoring case.
    void TakeLine(const char* line) override;
    void WriteBody(FILE* file) const override;

    // The first property named exactly key, or null.
    Property* FindProperty(const char* key) const;

    std::vector<Property*> props;
};

class Section_line : public Section {
public:
    explicit Section_line(const char* section_name) : Section(section_name) {}
    ~Section_line() override { RunDestroys(); }
    // Appends the line and a line feed to text.
    void TakeLine(const char* line) override;
    void WriteBody(FILE* file) const override;

    std::string text;
};

class Configuration {
public:
    explicit Configuration(ArgList* args) : arg_list(args) {}
    // Destroys the sections from the last to the first.
    ~Configuration();
    Configuration(const Configuration&) = delete;
    Configuration& operator=(const Configuration&) = delete;

    Section_prop* NewPropSection(const char* name, SectionFunction init);
    Section_line* NewLineSection(const char* name, SectionFunction init);
    Section* NewSection(const char* name, SectionFunction init);
    // The first section whose name equals name ignoring letter case.
    Section* FindSection(const char* name) const;
    // As FindSection, for property sections only (null otherwise).
    Section_prop* FindPropSection(const char* name) const;

    // Every init function of every section, in registration order.
    void RunAllInits();
    void SetStartFunction(StartFunction function) { start_function = function; }
    void CallStartFunction();

    // False when the file cannot be opened.
    bool ReadFile(const char* file_name);
    // Applies every "TARVIK_section_key=value" entry of a null-terminated array.
    void ReadEnvironment(const char* const* environment);
    void WriteFile(const char* file_name) const;

    ArgList* arg_list;
    std::vector<Section*> sections;
    StartFunction start_function = nullptr;
};

// The one configuration, created by main.
extern Configuration* CONFIG_Instance;
