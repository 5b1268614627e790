// The shell's internal commands.
#include <sys/stat.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bios.h"
#include "callback.h"
#include "cpu.h"
#include "dos.h"
#include "messages.h"
#include "shell.h"
#include "support.h"

namespace {

// Every bit but 0x08, the DOS volume label attribute, so searches return directories too and COPY
// and DEL have to skip them.
constexpr uint16_t SEARCH_ALL = 0xfff7;
// Truename results: drive, colon, backslash and a canonical path.
constexpr uint32_t FULL_SIZE = DOS_PATHLENGTH + 8;
// Limit for names typed by the user, terminator included: 511 characters pass, 512 are refused
// before DOS sees them.
constexpr uint32_t PATTERN_SIZE = 512;
// Must fit the 16-bit byte counts of DOS_HandleRead and WriteServed.
constexpr uint32_t COPY_BLOCK = 32768;

// Returns a pointer into the same buffer, so words cut later are cut in the caller's line.
char* SkipBlanks(char* text) {
    while (*text == ' ' || *text == '\t') text++;
    return text;
}

// Truename of a name that fits the path buffers; false otherwise.
bool Truename(const char* name, char* out) {
    // The length is tested before DOS touches the name; out must hold FULL_SIZE bytes.
    if (std::strlen(name) >= PATTERN_SIZE) return false;
    return DOS_PathTruename(name, out);
}

// Cuts text after its last '\'.
void CutAfterBackslash(char* text) {
    // "C:\DIR\*.TXT" becomes "C:\DIR\". The backslash stays so that a found name can be appended
    // directly; text without one is left as it is.
    char* slash = std::strrchr(text, '\\');
    if (slash) slash[1] = 0;
}

// A copy of one search result. The name has room for 8.3 plus terminator; date and time stay in
// packed DOS form until CmdDIR unpacks them.
struct Found {
    char name[14];
    uint32_t size;
    uint16_t date, time;
    uint8_t attr;
};

// Every entry of a search, read out of the DTA (which commands run while
// the list is used may reuse).
std::vector<Found> SearchAll(const char* pattern) {
    std::vector<Found> out;
    // An empty list stands for no match as well as for a failed search; callers report both the
    // same way.
    if (!DOS_SearchFirst(pattern, SEARCH_ALL)) return out;
    DOS_DtaView dta(DOS_State.dta);
    // The search continues from state in the DTA, so nothing in this loop may start another
    // search.
    do {
        Found f;
        dta.GetFound(f.name, &f.size, &f.date, &f.time, &f.attr);
        out.push_back(f);
    } while (DOS_SearchNext());
    return out;
}

// The pattern rule of DEL and DIR for a rest starting with '.'.
std::string DotPattern(const char* rest) {
    if (rest[0] != '.') return rest;
    // A lone "." means the whole current directory.
    if (rest[1] == 0) return "*.*";
    // "..", "..\X" and ".\X" are paths and pass unchanged, while ".TXT" falls through and becomes
    // "*.TXT".
    if (rest[1] == '.' || rest[1] == '\\') return rest;
    return std::string("*") + rest;
}

// True when the host file behind a DOS name cannot be written by its owner.
bool HostReadOnly(const char* full) {
    // Each step that fails answers false, which leaves the decision to the DOS call the caller
    // makes next.
    char path[FULL_SIZE];
    uint8_t drive;
    if (!DOS_PathCanonicalize(full, path, &drive)) return false;
    // The cast gives null for an empty drive slot and for drives not backed by a host directory.
    auto* local = dynamic_cast<localDrive*>(DOS_DriveTable[drive]);
    if (!local) return false;
    std::string host;
    if (!local->HostPath(path, &host)) return false;
    struct stat st;
    if (stat(host.c_str(), &st) != 0) return false;
    return (st.st_mode & S_IWUSR) == 0;
}

}  // namespace

// The largest 64-bit value takes 20 digits, 6 commas and the terminator, so out needs 27 bytes;
// the callers here pass 32.
void SHELL_FormatThousands(uint64_t value, char* out) {
    char digits[24];
    int n = std::snprintf(digits, sizeof(digits), "%" PRIu64, value);
    // A comma before every group of three digits from the right.
    int o = 0;
    for (int i = 0; i < n; ++i) {
        // For 1234567 n is 7, so commas go before i = 1 and i = 4: "1,234,567". The i > 0 test
        // keeps 123456 from starting with a comma.
        if (i > 0 && (n - i) % 3 == 0) out[o++] = ',';
        out[o++] = digits[i];
    }
    out[o] = 0;
}

void DOS_Shell::CmdCHDIR(char* args) {
    args = SkipBlanks(args);
    if (!*args) {
        // Zeroed, so that the root is printed if the call leaves the buffer untouched. The format
        // below adds the drive letter and the first backslash.
        char dir[FULL_SIZE] = {};
        DOS_DirGetCurrent(0, dir);
        PrintF("%c:\\%s\n", 'A' + DOS_DriveGetDefault(), dir);
        return;
    }
    // An overlong path stops at the length test and gets the same message as a directory that DOS
    // refuses.
    if (std::strlen(args) >= PATTERN_SIZE || !DOS_DirChange(args)) PrintF(MSG_Lookup("SHELL_CMD_CHDIR_ERROR"), args);
}

void DOS_Shell::CmdCLS(char*) {
    // BIOS video function 0 with mode 3, 80x25 colour text. Setting the mode clears the screen, so
    // CLS also leaves a graphics mode.
    set_ax(0x0003);
    CALLBACK_RunInterrupt(0x10);
}

void DOS_Shell::CmdCOPY(char* args) {
    args = SkipBlanks(args);
    if (char* sw = ArgFindSwitch(args)) {
        PrintF(MSG_Lookup("SHELL_ILLEGAL_SWITCH"), sw);
        return;
    }
    // The split ends the first word in place: args is now the source alone and the returned
    // pointer is the rest of the line.
    char* target_word = ArgSplitWord(args);
    const char* source_word = args;
    if (!*source_word) {
        PrintF(MSG_Lookup("SHELL_CMD_FILE_NOT_FOUND"), source_word);
        return;
    }
    char source_dir[FULL_SIZE], target[FULL_SIZE];
    if (!Truename(source_word, source_dir) || !Truename(target_word, target)) {
        SHELL_PutString(MSG_Lookup("SHELL_ILLEGAL_PATH"));
        return;
    }
    // A device (NUL, CON, also NUL.LST or C:\DIR\NUL) is the target as it
    // was named, never a directory the file names go into.
    if (DOS_DeviceFindPath(target_word) != 255) std::snprintf(target, sizeof(target), "%s", target_word);
    // The source keeps its directory part, to which the found names are added.
    CutAfterBackslash(source_dir);
    // "C:\OUT\*.*" becomes "C:\OUT\", which the loop treats as a directory.
    if (char* all = std::strstr(target, "*.*")) *all = 0;
    size_t tlen = std::strlen(target);
    // An existing directory named without a final backslash gets one, since that backslash is what
    // makes the loop append file names. The size test leaves room for it and the terminator.
    if (tlen && target[tlen - 1] != '\\') {
        uint16_t attr = 0;
        if (DOS_FileGetAttr(target, &attr) && (attr & DOS_ATTR_DIRECTORY) && tlen + 1 < FULL_SIZE) {
            target[tlen] = '\\';
            target[tlen + 1] = 0;
        }
    }
    // The list is complete before the first file is created, so copies landing in the same
    // directory are not picked up as new sources.
    std::vector<Found> found = SearchAll(source_word);
    if (found.empty()) {
        PrintF(MSG_Lookup("SHELL_CMD_FILE_NOT_FOUND"), source_word);
        return;
    }
    std::vector<uint8_t> buffer(COPY_BLOCK);
    uint32_t count = 0;
    bool stopped = false;
    for (const Found& f : found) {
        // Thousands of small files (their names on the console in a
        // graphics mode) hold the host for seconds: the machine catches up
        // per file, as between the blocks of a large one.
        CALLBACK_IdleCatchUp();
        if (f.attr & DOS_ATTR_DIRECTORY) continue;
        std::string from = std::string(source_dir) + f.name;
        std::string to = target;
        // Without the final backslash the target is one file or device name and is used as it
        // stands.
        if (!to.empty() && to.back() == '\\') to += f.name;
        char from_true[FULL_SIZE], to_true[FULL_SIZE];
        // Copying a file onto itself would empty it.
        if (Truename(from.c_str(), from_true) && Truename(to.c_str(), to_true) &&
            StrEqualNoCase(from_true, to_true)) {
            PrintF(MSG_Lookup("SHELL_CMD_COPY_FAILURE"), source_word);
            continue;
        }
        uint16_t in, out;
        if (!DOS_FileOpen(from.c_str(), DOS_OPEN_READ, &in)) {
            PrintF(MSG_Lookup("SHELL_CMD_COPY_FAILURE"), source_word);
            continue;
        }
        if (!DOS_FileCreate(to.c_str(), 0, &out)) {
            // The source is already open here and must be closed before going on to the next file.
            DOS_HandleClose(in);
            PrintF(MSG_Lookup("SHELL_CMD_COPY_FAILURE"), target_word);
            continue;
        }
        bool ok = true;
        for (;;) {
            // In: the bytes wanted; out: the bytes read. It has to be set again for each block.
            uint16_t n = COPY_BLOCK;
            if (!DOS_HandleRead(in, buffer.data(), &n)) {
                ok = false;
                break;
            }
            uint16_t written = 0;
            // False means ctrl-C and ends the whole command; a failed or short write shows up as
            // written below n instead.
            if (!WriteServed(out, buffer.data(), n, &written)) {
                stopped = true;
                break;
            }
            if (written != n) {
                ok = false;
                break;
            }
            // A short block is the end of the file. A file of exactly 32768 bytes needs a second
            // round with n = 0, in which WriteServed writes nothing and the counts still match.
            if (n < COPY_BLOCK) break;
        }
        // Each way out of the block loop comes through here, so both handles are closed before the
        // stop and error checks.
        DOS_HandleClose(in);
        DOS_HandleClose(out);
        if (stopped) return;
        if (!ok) {
            PrintF(MSG_Lookup("SHELL_CMD_COPY_FAILURE"), target_word);
            continue;
        }
        PrintF(" %s\n", f.name);
        count++;
    }
    PrintF(MSG_Lookup("SHELL_CMD_COPY_SUCCESS"), count);
}

void DOS_Shell::CmdDELETE(char* args) {
    if (char* sw = ArgFindSwitch(args)) {
        PrintF(MSG_Lookup("SHELL_ILLEGAL_SWITCH"), sw);
        return;
    }
    std::string pattern = DotPattern(args);
    // p points into pattern, which must stay unchanged while p is used.
    const char* p = pattern.c_str();
    while (*p == ' ' || *p == '\t') p++;
    if (std::strlen(p) >= PATTERN_SIZE) {
        SHELL_PutString(MSG_Lookup("SHELL_ILLEGAL_PATH"));
        return;
    }
    char full[FULL_SIZE];
    if (!Truename(p, full)) {
        SHELL_PutString(MSG_Lookup("SHELL_ILLEGAL_PATH"));
        return;
    }
    // The search gives bare names; this directory part turns them into full paths for the
    // deletion.
    CutAfterBackslash(full);
    std::vector<Found> found = SearchAll(p);
    if (found.empty()) {
        PrintF(MSG_Lookup("SHELL_CMD_DEL_ERROR"), p);
        return;
    }
    for (const Found& f : found) {
        // Thousands of entries (a host deletion each, or a message on the
        // console) hold the host for long: per entry, as COPY per file.
        CALLBACK_IdleCatchUp();
        // Read-only files and directories are passed over without a message.
        if (f.attr & (DOS_ATTR_READONLY | DOS_ATTR_DIRECTORY)) continue;
        std::string name = std::string(full) + f.name;
        // A POSIX host checks the directory's permission when deleting, not the file's, so a
        // write-protected host file has to be caught before the unlink.
        if (HostReadOnly(name.c_str())) {
            // Leaves the DOS error code as a refused deletion would.
            DOS_StoreError(DOSERR_ACCESS_DENIED);
            PrintF(MSG_Lookup("SHELL_CMD_DEL_ERROR"), name.c_str());
            continue;
        }
        // A failure is reported by full name and the remaining entries are still tried.
        if (!DOS_FileUnlink(name.c_str())) PrintF(MSG_Lookup("SHELL_CMD_DEL_ERROR"), name.c_str());
    }
}

void DOS_Shell::CmdDIR(char* args) {
    // The known switches are taken out first, so whatever ArgFindSwitch still finds is refused.
    bool wide = ArgTakeSwitch(args, "W");
    ArgTakeSwitch(args, "S");
    bool pause = ArgTakeSwitch(args, "P");
    if (char* sw = ArgFindSwitch(args)) {
        PrintF(MSG_Lookup("SHELL_ILLEGAL_SWITCH"), sw);
        return;
    }
    std::string pattern = StrTrim(args);
    // No argument lists everything; "C:" and "C:\DOS\" get "*.*" added.
    if (pattern.empty()) pattern = "*.*";
    else if (pattern.back() == ':' || pattern.back() == '\\') pattern += "*.*";
    pattern = DotPattern(pattern.c_str());
    // Keeps room for the "\*.*" or ".*" added below, so the finished pattern still passes the
    // limit in Truename.
    if (pattern.size() >= PATTERN_SIZE - 8) {
        SHELL_PutString(MSG_Lookup("SHELL_ILLEGAL_PATH"));
        return;
    }
    // A name without wildcards may be a directory, whose contents are then listed: "GAMES" becomes
    // "GAMES\*.*".
    if (pattern.find_first_of("*?") == std::string::npos) {
        uint16_t attr = 0;
        if (DOS_FileGetAttr(pattern.c_str(), &attr) && (attr & DOS_ATTR_DIRECTORY)) pattern += "\\*.*";
    }
    // "README" becomes "README.*" and so matches any extension.
    if (pattern.find('.') == std::string::npos) pattern += ".*";
    char full[FULL_SIZE];
    if (!Truename(pattern.c_str(), full)) {
        SHELL_PutString(MSG_Lookup("SHELL_ILLEGAL_PATH"));
        return;
    }
    CutAfterBackslash(full);
    PrintF(MSG_Lookup("SHELL_CMD_DIR_INTRO"), full);
    std::vector<Found> found = SearchAll(pattern.c_str());
    if (found.empty()) {
        PrintF(MSG_Lookup("SHELL_CMD_FILE_NOT_FOUND"), pattern.c_str());
        return;
    }
    // Read from the DTA before the listing starts, as later calls may reuse it.
    uint8_t search_drive = DOS_DtaView(DOS_State.dta).SearchDrive();
    uint32_t files = 0, dirs = 0, entries = 0;
    uint64_t total = 0;
    for (const Found& f : found) {
        // A line per entry: thousands of them in a graphics mode hold the
        // host for seconds.
        CALLBACK_IdleCatchUp();
        // Day in bits 0-4, month in 5-8, years since 1980 in 9-15: 0x2a21 gives 1, 1 and 21, that
        // is 01-01-2001.
        uint32_t day = f.date & 0x1f, month = (f.date >> 5) & 0x0f, year = 1980u + (f.date >> 9);
        // Minutes in bits 5-10, hours above: 0x6c80 is 13:36. The low five bits, the seconds, are
        // not shown.
        uint32_t hour = f.time >> 11, minute = (f.time >> 5) & 0x3f;
        bool is_dir = (f.attr & DOS_ATTR_DIRECTORY) != 0;
        if (wide) {
            if (is_dir) {
                size_t len = std::strlen(f.name);
                // Two brackets, the name and the padding make 16 columns, as wide as a file cell:
                // "GAMES" gets 9 blanks. The test keeps the unsigned subtraction from wrapping.
                PrintF("[%s]%*s", f.name, static_cast<int>(len < 14 ? 14 - len : 0), "");
            } else {
                PrintF("%-16s", f.name);
            }
        } else {
            std::string name = f.name, ext;
            size_t dot = name.rfind('.');
            // "." and ".." start with a dot and stay whole; other names are split at their last
            // dot into two columns.
            if (name[0] != '.' && dot != std::string::npos) {
                ext = name.substr(dot + 1);
                name.resize(dot);
            }
            if (is_dir) {
                PrintF("%-8s %-3s   %-16s %02u-%02u-%04u %2u:%02u\n", name.c_str(), ext.c_str(), "<DIR>", day, month,
                       year, hour, minute);
            } else {
                char size[32];
                SHELL_FormatThousands(f.size, size);
                PrintF("%-8s %-3s   %16s %02u-%02u-%04u %2u:%02u\n", name.c_str(), ext.c_str(), size, day, month,
                       year, hour, minute);
            }
        }
        if (is_dir) {
            dirs++;
        } else {
            files++;
            total += f.size;
        }
        entries++;
        // A page is 22 rows, which in the wide form is 22 times 5 = 110 entries. CmdPAUSE ignores
        // its argument, so null is fine.
        if (pause && entries % (wide ? 110 : 22) == 0) CmdPAUSE(nullptr);
    }
    // Five cells of 16 fill an 80-column row, so a line feed is needed just after a partly filled
    // one.
    if (wide && entries % 5 != 0) SHELL_PutString("\n");
    char text[32];
    SHELL_FormatThousands(total, text);
    PrintF(MSG_Lookup("SHELL_CMD_DIR_BYTES_USED"), files, text);
    // Shown when the drive cannot be asked or gives no allocation data.
    uint64_t free_bytes = 104857600;
    if (search_drive < 26 && DOS_DriveTable[search_drive]) {
        uint16_t bytes, total_clusters, free_clusters;
        uint8_t sectors;
        // The product is formed in 64 bits: 512 bytes times 127 sectors times 65535 clusters would
        // already overflow a signed 32-bit int.
        if (DOS_DriveTable[search_drive]->GetAllocation(&bytes, &sectors, &total_clusters, &free_clusters))
            free_bytes = uint64_t{bytes} * sectors * free_clusters;
    }
    SHELL_FormatThousands(free_bytes, text);
    PrintF(MSG_Lookup("SHELL_CMD_DIR_BYTES_FREE"), dirs, text);
}

void DOS_Shell::CmdECHO(char* args) {
    // Tested before blanks are skipped: plain ECHO shows the state, while ECHO followed by one
    // blank or dot prints an empty line.
    if (!*args) {
        SHELL_PutString(MSG_Lookup(echo ? "SHELL_CMD_ECHO_ON" : "SHELL_CMD_ECHO_OFF"));
        return;
    }
    char* word = SkipBlanks(args);
    if (StrEqualNoCase(word, "OFF")) {
        // Inside a script this lasts until the script ends, when ~BatchScript puts the saved value
        // back.
        echo = false;
        return;
    }
    if (StrEqualNoCase(word, "ON")) {
        echo = true;
        return;
    }
    // Drops exactly one character, the separator, so further leading blanks are printed. args is
    // not empty here, so args + 1 is at worst the terminator.
    PrintF("%s\n", args + 1);
}

void DOS_Shell::CmdEXIT(char*) { exitFlag = true; }

void DOS_Shell::CmdGOTO(char* args) {
    args = SkipBlanks(args);
    if (!batch) return;
    // JumpToLabel compares the text after the colon, so "GOTO :END" and "GOTO END" are the same.
    if (*args == ':') args++;
    if (!*args) {
        SHELL_PutString(MSG_Lookup("SHELL_CMD_GOTO_MISSING_LABEL"));
        return;
    }
    // On success the next NextLine reads the line after the label. On failure the script has
    // deleted itself and batch is already the previous one, so nothing of the old script may be
    // used here.
    if (!batch->JumpToLabel(args)) PrintF(MSG_Lookup("SHELL_CMD_GOTO_LABEL_NOT_FOUND"), args);
}

void DOS_Shell::CmdIF(char* args) {
    args = SkipBlanks(args);
    if (char* eq = std::strchr(args, '=')) {
        if (eq[1] != '=') {
            SHELL_ReportSyntaxError();
            return;
        }
        // Blanks in place of "==" let the word splitter separate the operands: "A==B" becomes "A
        // B".
        eq[0] = eq[1] = ' ';
    }
    char* rest = ArgSplitWord(args);
    char* word = args;
    bool negate = false;
    if (StrEqualNoCase(word, "NOT")) {
        negate = true;
        // Moves on by one word, so that the tests below see the same layout with or without NOT.
        word = rest;
        rest = ArgSplitWord(word);
    }
    bool condition;
    if (StrEqualNoCase(word, "EXIST")) {
        char* name = rest;
        rest = ArgSplitWord(name);
        if (!*name) {
            SHELL_PutString(MSG_Lookup("SHELL_CMD_IF_EXIST_MISSING_FILENAME"));
            return;
        }
        uint32_t saved = DOS_State.dta;
        // Directories count as existing too. An overlong name counts as missing, so IF NOT EXIST
        // runs its command.
        condition = std::strlen(name) < PATTERN_SIZE && DOS_SearchFirst(name, SEARCH_ALL);
        DOS_State.dta = saved;
    } else if (StrEqualNoCase(word, "ERRORLEVEL")) {
        char* number = rest;
        rest = ArgSplitWord(number);
        if (!(*number >= '0' && *number <= '9')) {
            SHELL_PutString(MSG_Lookup("SHELL_CMD_IF_ERRORLEVEL_MISSING_NUMBER"));
            return;
        }
        // Kept to eight bits after each digit, so 256 becomes 0 and 257 becomes 1.
        uint32_t level = 0;
        while (*number >= '0' && *number <= '9') level = (level * 10 + static_cast<uint32_t>(*number++ - '0')) & 0xff;
        // The number must end at a blank or the end of the line; "5X" is refused.
        if (*number && *number != ' ' && *number != '\t') {
            SHELL_PutString(MSG_Lookup("SHELL_CMD_IF_ERRORLEVEL_INVALID_NUMBER"));
            return;
        }
        // True for this code and any higher one, so a script testing several levels has to start
        // with the highest.
        condition = DOS_State.return_code >= level;
    } else {
        if (!*rest) {
            SHELL_ReportSyntaxError();
            return;
        }
        char* second = rest;
        rest = ArgSplitWord(second);
        // The operands are compared with case, unlike the keywords above.
        condition = std::strcmp(word, second) == 0;
    }
    // Runs when exactly one of the two is true: a false condition with NOT, or a true one without
    // it.
    if (condition != negate) Dispatch(rest);
}

void DOS_Shell::CmdLOADHIGH(char* args) { RunLine(args); }

void DOS_Shell::CmdMKDIR(char* args) {
    args = SkipBlanks(args);
    if (char* sw = ArgFindSwitch(args)) {
        PrintF(MSG_Lookup("SHELL_ILLEGAL_SWITCH"), sw);
        return;
    }
    if (std::strlen(args) >= PATTERN_SIZE || !DOS_DirMake(args)) PrintF(MSG_Lookup("SHELL_CMD_MKDIR_ERROR"), args);
}

void DOS_Shell::CmdRMDIR(char* args) {
    args = SkipBlanks(args);
    if (char* sw = ArgFindSwitch(args)) {
        PrintF(MSG_Lookup("SHELL_ILLEGAL_SWITCH"), sw);
        return;
    }
    if (std::strlen(args) >= PATTERN_SIZE || !DOS_DirRemove(args)) PrintF(MSG_Lookup("SHELL_CMD_RMDIR_ERROR"), args);
}

void DOS_Shell::CmdPAUSE(char*) {
    SHELL_PutString(MSG_Lookup("SHELL_CMD_PAUSE"));
    uint8_t c;
    uint16_t n = 1;
    // Waits for one byte from standard input, handle 0, so redirected input can answer it. The
    // byte is discarded.
    DOS_HandleRead(0, &c, &n);
}

void DOS_Shell::CmdREM(char*) {}

void DOS_Shell::CmdRENAME(char* args) {
    args = SkipBlanks(args);
    if (!*args) {
        SHELL_ReportSyntaxError();
        return;
    }
    if (std::strpbrk(args, "*?")) {
        SHELL_PutString(MSG_Lookup("SHELL_CMD_NO_WILD"));
        return;
    }
    char* to = ArgSplitWord(args);
    if (std::strlen(args) < PATTERN_SIZE && std::strlen(to) < PATTERN_SIZE) DOS_FileRename(args, to);
}

void DOS_Shell::CmdSET(char* args) {
    args = SkipBlanks(args);
    std::string entry;
    if (!*args) {
        uint32_t count = CountEnvEntries();
        for (uint32_t i = 0; i < count; i++)
            if (GetEnvEntryAt(i, entry)) PrintF("%s\n", entry.c_str());
        return;
    }
    // The first '=' splits name from value, so "A=B=C" sets A to "B=C".
    if (char* eq = std::strchr(args, '=')) {
        *eq = 0;
        if (!SetEnvVar(args, eq + 1)) SHELL_PutString(MSG_Lookup("SHELL_CMD_SET_OUT_OF_SPACE"));
        return;
    }
    if (!FindEnvEntry(args, entry)) PrintF(MSG_Lookup("SHELL_CMD_SET_NOT_SET"), args);
    PrintF("%s\n", entry.c_str());
}

void DOS_Shell::CmdSUBST(char* args) {
    args = SkipBlanks(args);
    ArgList list("", args);
    std::string drive, path;
    if (list.Count() != 2 || !list.GetArgument(1, drive) || !list.GetArgument(2, path)) {
        SHELL_PutString(MSG_Lookup("SHELL_CMD_SUBST_FAILURE"));
        return;
    }
    if (path.size() >= 2 && path[0] == '/' && (path[1] == 'D' || path[1] == 'd')) {
        SHELL_PutString(MSG_Lookup("SHELL_CMD_SUBST_NO_REMOVE"));
        return;
    }
    // Clearing bit 5 turns 'd' (0x64) into 'D' (0x44); an empty word gives 0, which fails the
    // range test below.
    char letter = static_cast<char>(drive.empty() ? 0 : drive[0] & ~0x20);
    // The range tests must stand before the table lookup, which they keep inside A to Z. A letter
    // already in use is refused.
    if (drive.size() != 2 || drive[1] != ':' || letter < 'A' || letter > 'Z' || DOS_DriveTable[letter - 'A']) {
        SHELL_PutString(MSG_Lookup("SHELL_CMD_SUBST_FAILURE"));
        return;
    }
    char canonical[FULL_SIZE];
    uint8_t source = 0;
    localDrive* local = nullptr;
    if (path.size() < PATTERN_SIZE && DOS_PathCanonicalize(path.c_str(), canonical, &source))
        local = dynamic_cast<localDrive*>(DOS_DriveTable[source]);
    // Null covers both a path that did not resolve and a drive without a host directory.
    if (!local) {
        SHELL_PutString(MSG_Lookup("SHELL_CMD_SUBST_FAILURE"));
        return;
    }
    std::string host = std::string(local->GetBaseDir()) + canonical;
    StrReplaceChar(&host[0], '\\', '/');
    local->dirCache.ExpandName(host);
    // The new drive is made by running a MOUNT line; the quotes hold a host path with blanks
    // together as one argument.
    std::string line = std::string("MOUNT ") + letter + " \"" + host + "\"";
    // A line of exactly SHELL_LINE_SIZE characters would leave no room for the terminator.
    if (line.size() >= SHELL_LINE_SIZE) {
        SHELL_PutString(MSG_Lookup("SHELL_CMD_SUBST_FAILURE"));
        return;
    }
    // RunLine takes a writable line, so it gets a copy rather than the string's own storage.
    char buffer[SHELL_LINE_SIZE];
    std::memcpy(buffer, line.c_str(), line.size() + 1);
    RunLine(buffer);
}

// Returns false for ctrl-C alone. A failed or short write returns true with *written below count,
// which the caller has to compare. A count of 0 writes nothing.
bool DOS_Shell::WriteServed(uint16_t handle, uint8_t* data, uint16_t count, uint16_t* written) {
    // A device takes a block in pieces (on the console a block of line
    // feeds holds the host for seconds in a graphics mode); a file whole.
    const uint8_t index = DOS_HandleIndex(handle);
    // 0xff means the handle has no open file, and must be ruled out before it is used as an index.
    const uint16_t most = index != 0xff && DOS_OpenFileTable[index]->IsDevice() ? DOS_DEVICE_PIECE : count;
    *written = 0;
    while (*written < count) {
        uint16_t piece = std::min<uint16_t>(most, count - *written);
        // In: the bytes offered; out: the bytes taken. Keeping piece apart lets a short write be
        // noticed below.
        uint16_t took = piece;
        bool ok = DOS_HandleWrite(handle, data + *written, &took);
        *written = static_cast<uint16_t>(*written + (ok ? took : 0));
        // Asked after each piece, the last one included, so a file written whole is still followed
        // by one check.
        if (BreakRequested()) return false;
        if (!ok || took != piece) break;
    }
    return true;
}

bool DOS_Shell::BreakRequested() {
    // The machine has to run first, so that a key pressed meanwhile can reach the BIOS buffer.
    CALLBACK_IdleCatchUp();
    // The low byte is the character code, 3 for ctrl-C. Any other key stays in the buffer for
    // whoever reads next.
    if ((BIOS_PeekKeyBuffer() & 0xff) != 0x03) return false;
    // Takes the ctrl-C out, or the next check would see it again.
    BIOS_GetKeyFromBuffer();
    SHELL_PutString("^C\n");
    return true;
}

void DOS_Shell::CmdTYPE(char* args) {
    args = SkipBlanks(args);
    if (!*args) {
        SHELL_ReportSyntaxError();
        return;
    }
    char* word = args;
    while (*word) {
        // Splits first, as this ends word in place and makes it usable as a file name.
        char* rest = ArgSplitWord(word);
        uint16_t handle;
        if (std::strlen(word) >= PATTERN_SIZE || !DOS_FileOpen(word, DOS_OPEN_READ, &handle)) {
            PrintF(MSG_Lookup("SHELL_CMD_FILE_NOT_FOUND"), word);
            // A name that cannot be opened ends the command; the names after it are not tried.
            return;
        }
        // In blocks, with the machine (and ctrl-C) served in between.
        std::vector<uint8_t> buffer(COPY_BLOCK);
        bool stopped = false;
        for (;;) {
            uint16_t n = COPY_BLOCK;
            // Unlike COPY, a short block does not end the loop, so input that arrives in small
            // pieces is read until a read gives nothing.
            if (!DOS_HandleRead(handle, buffer.data(), &n) || n == 0) break;
            uint16_t written;
            // Handle 1 is standard output, so the text follows a redirection.
            if (!WriteServed(1, buffer.data(), n, &written)) {
                stopped = true;
                break;
            }
        }
        DOS_HandleClose(handle);
        if (stopped) return;
        word = rest;
    }
}

void DOS_Shell::CmdCALL(char* args) {
    // Raised just for this one line and dropped afterwards, so that later lines do not run as
    // called.
    callFlag = true;
    RunLine(args);
    callFlag = false;
}
