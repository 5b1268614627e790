// Reading a fuzz input as a stream of values; past its end every value is 0.
#pragma once
#include <cstddef>
#include <cstdint>
#include <stdlib.h>

#include <string>

struct FuzzInput {
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    bool Done() const { return at >= size; }
    uint8_t U8() { return at < size ? data[at++] : 0; }
    uint16_t U16() { return static_cast<uint16_t>(U8() | U8() << 8); }
    uint32_t U32() { return static_cast<uint32_t>(U16()) | static_cast<uint32_t>(U16()) << 16; }
    // A text of up to max bytes, ended early by a zero byte.
    std::string Text(size_t max) {
        std::string text;
        while (text.size() < max && !Done()) {
            const char c = static_cast<char>(U8());
            if (!c) break;
            text += c;
        }
        return text;
    }
    // The rest of the input.
    std::string Rest() {
        std::string rest(reinterpret_cast<const char*>(data + at), at < size ? size - at : 0);
        at = size;
        return rest;
    }
};

// A fresh private folder under /tmp (ending in '/'); the caller removes it.
inline std::string FUZZ_TempDir(const char* name) {
    std::string pattern = std::string("/tmp/tarvik_fuzz_") + name + "_XXXXXX";
    if (!mkdtemp(pattern.data())) return "";
    return pattern + "/";
}
