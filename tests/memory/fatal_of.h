// Catching the fatal errors the library throws as const char* messages.
#pragma once

#include <string>

// Runs f and returns the fatal message it threw ("" when none).
template <typename F>
std::string FatalOf(F f) {
    try {
        f();
    } catch (const char* message) {
        return message;
    }
    return "";
}
