// The shell's console line editor: cursor keys, backspace, history recall,
// Esc to start over and Tab completion of names on the current drive.
#include <cstring>

#include "dos.h"
#include "shell.h"

namespace {

// Reads one command line from the input handle byte by byte and draws the edits itself. The text,
// its length, the cursor index and the remaining room are kept in step by the key loop, which
// lends them to word completion by reference. The completion list outlives a single key, so
// repeated Tabs step through it until ordinary typing, Esc or the end of the line clears it. A
// budget of zero ends the loop, and a finished non-empty line goes to the front of the history.
constexpr uint32_t BUDGET = SHELL_LINE_SIZE - 1;

void Out(char c) { SHELL_PutChar(c); }

void OutText(const char* text, size_t n) {
    for (size_t i = 0; i < n; i++) SHELL_PutChar(text[i]);
}

// Erases n characters before the screen cursor.
void EraseBack(uint32_t n) {
    // A backspace only moves the cursor, so a cell is wiped by stepping back, printing a blank and
    // stepping back again.
    for (uint32_t i = 0; i < n; i++) {
        Out(8);
        Out(' ');
        Out(8);
    }
}

bool ProgramExtension(const std::string& name) {
    size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    const char* ext = name.c_str() + dot;
    // The comparison is case-sensitive and expects upper-case extensions.
    return std::strcmp(ext, ".BAT") == 0 || std::strcmp(ext, ".COM") == 0 || std::strcmp(ext, ".EXE") == 0;
}

}  // namespace

// An empty list means a new completion: the directory is searched and the first candidate is
// shown. With a list in place, the next candidate replaces the previous one, wrapping round at the
// end.
void DOS_Shell::CompleteWord(char* line, uint32_t& size, uint32_t& index, uint32_t& budget) {
    if (completion.empty()) {
        // The word before the cursor: from the last blank before it.
        uint32_t start = index;
        while (start > 0 && line[start - 1] != ' ') start--;
        // Remembered for the Tabs that follow, which replace text from this same column. In "TYPE
        // RE" the word starts at 5.
        completionStart = static_cast<uint16_t>(start);
        std::string word(line + start, index - start);
        if (word.size() > 200) return;
        std::string pattern = word + "*.*";
        // The DTA address is restored once the search is over, including when nothing was found.
        uint32_t saved_dta = DOS_State.dta;
        bool more = DOS_SearchFirst(pattern.c_str(), 0xfff7);
        DOS_DtaView dta(DOS_State.dta);
        while (more) {
            char name[14];
            uint32_t fsize;
            uint16_t date, time;
            uint8_t attr;
            dta.GetFound(name, &fsize, &date, &time, &attr);
            std::string n = name;
            if (n != "." && n != "..") {
                // Programs go to the front and so are offered first, the last one found leading.
                // A.EXE, B.TXT, C.COM are offered as C.COM, A.EXE, B.TXT.
                if (ProgramExtension(n)) completion.push_front(n);
                else completion.push_back(n);
            }
            more = DOS_SearchNext();
        }
        DOS_State.dta = saved_dta;
        if (completion.empty()) return;
        completionCursor = completion.begin();
    } else {
        ++completionCursor;
        if (completionCursor == completion.end()) completionCursor = completion.begin();
    }
    const std::string& candidate = *completionCursor;
    if (candidate.empty()) return;
    uint32_t start = completionStart;
    if (start > size) start = size;
    // A candidate that would not fit leaves the line and the screen as they are.
    if (start + candidate.size() > BUDGET) return;
    // With the cursor at the end of the previous candidate, this wipes exactly that candidate.
    EraseBack(index > start ? index - start : 0);
    uint32_t old_end = size;
    // The terminator is copied too, which cuts off whatever followed the cursor. Completing "RE"
    // to "README" in "TYPE RE /ALPHA" shortens the line from 14 to 11, so three stale cells are
    // blanked below.
    std::memcpy(line + start, candidate.c_str(), candidate.size() + 1);
    size = index = start + static_cast<uint32_t>(candidate.size());
    budget = BUDGET - size;
    OutText(candidate.c_str(), candidate.size());
    // Text that stood after the cursor is dropped from the screen as well.
    if (old_end > size) {
        uint32_t extra = old_end - size;
        for (uint32_t i = 0; i < extra; i++) Out(' ');
        for (uint32_t i = 0; i < extra; i++) Out(8);
    }
}

void DOS_Shell::ReadCommandLine(char* line) {
    uint32_t size = 0, index = 0, budget = BUDGET;
    inputEnded = false;
    // Points one entry past the one on show, and to begin() while nothing has been recalled.
    // History is not changed inside the loop, so the iterator stays valid.
    auto history_pos = history.begin();
    line[0] = 0;
    auto show = [&](const std::string& entry) {
        EraseBack(index);
        // A longer entry is cut to fit the line buffer with its terminator.
        size_t n = entry.size() < BUDGET ? entry.size() : BUDGET;
        std::memcpy(line, entry.c_str(), n);
        line[n] = 0;
        OutText(line, n);
        size = index = static_cast<uint32_t>(n);
        budget = BUDGET - size;
    };
    // The budget is the room left. It reaches zero on Enter, but also when the line is full, which
    // then ends the input without Enter.
    while (budget > 0) {
        // Typed characters are drawn here through Out, so DOS must not echo them as well.
        DOS_State.echo = false;
        uint8_t c;
        uint16_t n = 1;
        if (!DOS_HandleRead(inputHandle, &c, &n) || n == 0) {
            // Tells the caller that the input ran out. Text typed so far still gets its terminator
            // and its place in the history below.
            inputEnded = true;
            break;
        }
        // Cursor and function keys arrive as a zero byte followed by a scan code, so a second read
        // is needed to tell them apart.
        if (c == 0) {
            n = 1;
            if (!DOS_HandleRead(inputHandle, &c, &n) || n == 0) {
                inputEnded = true;
                break;
            }
            switch (c) {
            case 0x3d: {  // F3
                history_pos = history.begin();
                // Adds the part of the newest entry beyond the current length. With "DI" typed and
                // "DIR /W" as the last command, "R /W" is appended.
                if (!history.empty() && size < history.front().size()) {
                    const std::string& entry = history.front();
                    size_t length = entry.size() < BUDGET ? entry.size() : BUDGET;
                    for (size_t i = size; i < length; i++) {
                        line[index] = entry[i];
                        Out(entry[i]);
                        index++;
                    }
                    line[index] = 0;
                    size = index;
                    budget = BUDGET - size;
                }
                break;
            }
            case 0x48:  // up
                if (history_pos != history.end()) {
                    show(*history_pos);
                    ++history_pos;
                }
                break;
            case 0x50: {  // down
                auto it = history_pos;
                // After two Ups the second-newest entry is on show and the position is 2. Down
                // sets it to 1 and shows entry 0, the newest. Another Down finds nothing newer and
                // changes nothing.
                if (it != history.begin() && --it != history.begin()) {
                    history_pos = it;
                    --it;
                    show(*it);
                }
                break;
            }
            case 0x4b:  // left
                if (index > 0) {
                    Out(8);
                    index--;
                }
                break;
            case 0x4d:  // right
                if (index < size) {
                    Out(line[index]);
                    index++;
                }
                break;
            default:
                break;
            }
            continue;
        }
        switch (c) {
        case 0x08:
            if (index > 0) {
                Out(8);
                // Deleting inside the line closes the gap and redraws the tail. With "ABCD" and
                // the cursor after B, "CD" is printed one cell to the left, a blank covers the old
                // D, and the cursor steps back to stand after A.
                uint32_t after = size - index;
                if (after == 0) {
                    line[size - 1] = 0;
                } else {
                    std::memmove(line + index - 1, line + index, after);
                    line[size - 1] = 0;
                    OutText(line + index - 1, after);
                }
                index--;
                size--;
                budget++;
                Out(' ');
                Out(8);
                for (uint32_t i = 0; i < after; i++) Out(8);
            }
            if (size == 0) completion.clear();
            break;
        case 0x09:
            CompleteWord(line, size, index, budget);
            break;
        case 0x0a:
            break;
        case 0x0d:
            Out(0x0a);
            // Zero budget makes the loop condition fail, and the code after the loop finishes the
            // line.
            budget = 0;
            continue;
        case 0x1b:
            // Start over on a fresh line, without a prompt.
            Out('\\');
            Out(0x0a);
            line[0] = 0;
            size = index = 0;
            budget = BUDGET;
            history_pos = history.begin();
            completion.clear();
            break;
        default:
            // A typed character changes the word, so the next Tab has to search afresh.
            completion.clear();
            line[index] = static_cast<char>(c);
            // Inside the line the character overwrites the one under the cursor; only at the end
            // does the line grow and need a new terminator.
            if (index == size) {
                size++;
                line[size] = 0;
            }
            index++;
            budget--;
            Out(static_cast<char>(c));
            break;
        }
    }
    line[size] = 0;
    // The newest entry goes first, where F3 and the first Up look for it. Empty lines are not
    // kept.
    if (size > 0) history.push_front(line);
    completion.clear();
}
