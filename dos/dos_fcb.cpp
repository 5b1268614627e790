// The file-name parser of INT 21h AH=29h, which fills the drive, name and
// extension of an FCB from a command-line text. (The other FCB services are
// not provided yet; the dispatcher answers them as failures.)
#include <cstring>

#include "dos.h"
#include "memory.h"

namespace {

bool FcbNameCharValid(unsigned char c) { return c >= 0x20 && !std::strchr(":.;,=+ \t/\"[]<>|", c); }

unsigned char Upper(unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c; }

// Parses one part (name or extension) of `width` positions into out.
void ParsePart(const unsigned char* s, size_t* i, uint8_t* out, size_t width, uint8_t* result) {
    for (size_t pos = 0; pos < width; pos++) {
        unsigned char c = s[*i];
        if (c == '*') {
            for (size_t p = pos; p < width; p++) out[p] = '?';
            if (*result != 0xff) *result = 1;
            (*i)++;
            return;
        }
        if (c == '?') {
            out[pos] = '?';
            if (*result != 0xff) *result = 1;
            (*i)++;
        } else if (c && FcbNameCharValid(c)) {
            out[pos] = Upper(c);
            (*i)++;
        } else {
            for (size_t p = pos; p < width; p++) out[p] = ' ';
            return;
        }
    }
}

}  // namespace

uint8_t DOS_FcbParseNameLong(uint16_t segment, uint16_t offset, uint8_t flags, const char* text, size_t* consumed) {
    DOS_FcbView fcb;
    fcb.Attach(segment, offset);
    uint8_t drive = MEM_LoadByte(fcb.linear);
    uint8_t name[8], ext[3];
    MEM_CopyToHost(fcb.linear + 1, name, 8);
    MEM_CopyToHost(fcb.linear + 9, ext, 3);
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    uint8_t result = 0;
    bool drive_given = false, name_given = false, ext_given = false;
    if ((flags & 1) && s[0] && std::strchr(":.;,=+", s[0])) i++;
    while (s[i] == ' ' || s[i] == '\t') i++;
    if (s[i] && s[i + 1] == ':') {
        unsigned char letter = Upper(s[i]);
        if (letter >= 'A' && letter <= 'Z' && DOS_DriveTable[letter - 'A']) {
            drive = static_cast<uint8_t>(letter - 'A' + 1);
        } else {
            drive = 0;
            result = 0xff;
        }
        drive_given = true;
        i += 2;
    }
    bool parse_name = true;
    if (s[i] == '.' && s[i + 1] == 0) {
        std::memcpy(name, ".       ", 8);
        result = 0;
        name_given = true;
        parse_name = false;
        i++;
    } else if (s[i] == '.') {
        i++;
        parse_name = false;
        if (s[i] == '.') {
            i++;
            ParsePart(s, &i, ext, 3, &result);
            ext_given = true;
        }
    }
    if (parse_name) {
        // The name counts as given when the text holds at least one of its
        // characters, so that flag bit 2 can keep the old one.
        size_t start = i;
        uint8_t parsed[8];
        ParsePart(s, &i, parsed, 8, &result);
        name_given = i > start;
        if (name_given) std::memcpy(name, parsed, 8);
        if (s[i] == '.') {
            i++;
            ParsePart(s, &i, ext, 3, &result);
            ext_given = true;
        }
    }
    if (!drive_given && !(flags & 2)) drive = static_cast<uint8_t>(DOS_State.current_drive + 1);
    if (!name_given && !(flags & 4)) std::memset(name, ' ', 8);
    if (!ext_given && !(flags & 8)) std::memset(ext, ' ', 3);
    MEM_StoreByte(fcb.linear, drive);
    MEM_CopyFromHost(fcb.linear + 1, name, 8);
    MEM_CopyFromHost(fcb.linear + 9, ext, 3);
    *consumed = i;
    return result;
}

uint8_t DOS_FcbParseName(uint16_t segment, uint16_t offset, uint8_t flags, const char* text, uint8_t* consumed) {
    size_t used = 0;
    uint8_t result = DOS_FcbParseNameLong(segment, offset, flags, text, &used);
    *consumed = static_cast<uint8_t>(used > 255 ? 255 : used);
    return result;
}
