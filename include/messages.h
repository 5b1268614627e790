// The message store: every user-visible text by upper-case key, replaceable
// by a language file.
#pragma once

class Section;

// Registers a built-in text; an existing entry with this key wins.
void MSG_AddDefault(const char* key, const char* text);
// Removes the first entry with this key and appends the new text at the end.
void MSG_Set(const char* key, const char* text);
// The text of the key (letter case counts), or "Message not Found!\n". The
// pointer stays valid while the entry exists; use it at once.
const char* MSG_Lookup(const char* key);
// Reads a language file; null or empty name does nothing; unreadable is fatal.
void MSG_LoadFile(const char* name);
// Writes every entry as ":KEY\nTEXT.\n"; silently nothing if not creatable.
void MSG_SaveFile(const char* name);
// Loads the language file named by "-lang" or the key "language" of section.
void MSG_Startup(Section* section);
// Empties the store (tests start from a clean store with it).
void MSG_Clear();

// Longest message text kept, terminator included.
constexpr unsigned MSG_TEXT_SIZE = 10 * 1024;
