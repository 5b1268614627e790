// The message store: every user-visible text by upper-case key, replaceable
// by a language file.
#pragma once
#include <string>

class Section;

// Registers a built-in text; an existing entry with this key wins.
void MSG_AddDefault(const char* key, const char* text);
// Removes the first entry with this key and appends the new text at the end.
void MSG_Set(const char* key, const char* text);
// The text of the key (letter case counts), or "Message not Found!\n". The
// pointer stays valid while the entry exists; use it at once.
const char* MSG_Lookup(const char* key);
// Reads a language file; null or empty name does nothing; unreadable is fatal,
// and so is anything but a regular file. A text whose printf conversions
// differ from the built-in text's (count, order, kind), or that holds %n, is
// refused with a log line and the built-in text stays; a built-in text
// registered after the file was read is checked when it is registered.
void MSG_LoadFile(const char* name);
// Writes every entry as ":KEY\nTEXT.\n"; silently nothing if not creatable.
void MSG_SaveFile(const char* name);
// Loads the language file named by "-lang" or the key "language" of section.
void MSG_Startup(Section* section);
// The printf arguments a text takes as a format: one letter per argument
// ('i' integer, 'f' floating point, 's' string, 'p' pointer, 'n' the %n
// conversion, '?' an unknown one), each after its length modifier.
std::string MSG_FormatSignature(const char* text);
// Empties the store (tests start from a clean store with it).
void MSG_Clear();

// Longest message text kept, terminator included.
constexpr unsigned MSG_TEXT_SIZE = 10 * 1024;
