// The command shell: start-up of the first process, the generated
// AUTOEXEC.BAT, the command loop, redirection parsing, command dispatch and
// program launching.
#include "shell.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "callback.h"
#include "config.h"
#include "cpu.h"
#include "dos.h"
#include "memory.h"
#include "messages.h"
#include "support.h"

namespace {

// Total size of the generated batch text, with its terminating NUL counted in.
constexpr uint32_t AUTOEXEC_SIZE = 4096;
// Static storage starts out zeroed, so the first append finds a length of 0. The buffer stays
// NUL-terminated between appends, and its length is measured from that terminator each time.
char autoexec_data[AUTOEXEC_SIZE];
uint32_t stop_callback = 0;

// Longest command word, program name and PATH entry kept.
constexpr uint32_t WORD_SIZE = 256;
// A PATH entry of this length or more is skipped, so 79 characters is the longest directory
// searched.
constexpr uint32_t PATH_ENTRY_SIZE = 80;
// With its NUL such a name takes 128 bytes, which at offset 0x20 of LaunchProgram's work area ends
// at 0x9f, clear of the command tail at 0x100.
constexpr size_t FULL_NAME_MAX = 127;

// Result of the last successful TryName. FindExecutable returns a pointer into it, so a caller has
// to copy the name before another search succeeds.
std::string found_name;

std::string ToUpper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// A failed try leaves found_name untouched; only a file that exists replaces it.
bool TryName(const std::string& name) {
    if (name.size() >= 256) return false;
    if (!DOS_FileExists(name.c_str())) return false;
    found_name = name;
    return true;
}

// The order decides which file wins: the name as typed comes first, then .COM before .EXE before
// .BAT. With RUN.COM and RUN.BAT in one directory, RUN starts the .COM file.
bool TryWithExtensions(const std::string& name) {
    return TryName(name) || TryName(name + ".COM") || TryName(name + ".EXE") || TryName(name + ".BAT");
}

// A hidden entry is an alias that works like its main name but is left out of the HELP list. The
// help field holds a message key for MSG_Lookup, not the text itself.
struct Command {
    const char* name;
    bool hidden;
    void (DOS_Shell::*handler)(char* args);
    const char* help;
};

// HELP prints the entries in this order. An alias needs its own row with the same handler and help
// key, since the lookup compares whole names.
const Command commands[] = {
    {"CHDIR", false, &DOS_Shell::CmdCHDIR, "SHELL_CMD_CHDIR_HELP"},
    {"CD", true, &DOS_Shell::CmdCHDIR, "SHELL_CMD_CHDIR_HELP"},
    {"CLS", false, &DOS_Shell::CmdCLS, "SHELL_CMD_CLS_HELP"},
    {"COPY", false, &DOS_Shell::CmdCOPY, "SHELL_CMD_COPY_HELP"},
    {"DIR", false, &DOS_Shell::CmdDIR, "SHELL_CMD_DIR_HELP"},
    {"DEL", true, &DOS_Shell::CmdDELETE, "SHELL_CMD_DELETE_HELP"},
    {"DELETE", false, &DOS_Shell::CmdDELETE, "SHELL_CMD_DELETE_HELP"},
    {"ERASE", true, &DOS_Shell::CmdDELETE, "SHELL_CMD_DELETE_HELP"},
    {"ECHO", false, &DOS_Shell::CmdECHO, "SHELL_CMD_ECHO_HELP"},
    {"EXIT", false, &DOS_Shell::CmdEXIT, "SHELL_CMD_EXIT_HELP"},
    {"HELP", false, &DOS_Shell::CmdHELP, "SHELL_CMD_HELP_HELP"},
    {"MKDIR", false, &DOS_Shell::CmdMKDIR, "SHELL_CMD_MKDIR_HELP"},
    {"MD", true, &DOS_Shell::CmdMKDIR, "SHELL_CMD_MKDIR_HELP"},
    {"RMDIR", false, &DOS_Shell::CmdRMDIR, "SHELL_CMD_RMDIR_HELP"},
    {"RD", true, &DOS_Shell::CmdRMDIR, "SHELL_CMD_RMDIR_HELP"},
    {"SET", false, &DOS_Shell::CmdSET, "SHELL_CMD_SET_HELP"},
    {"IF", false, &DOS_Shell::CmdIF, "SHELL_CMD_IF_HELP"},
    {"GOTO", false, &DOS_Shell::CmdGOTO, "SHELL_CMD_GOTO_HELP"},
    {"TYPE", false, &DOS_Shell::CmdTYPE, "SHELL_CMD_TYPE_HELP"},
    {"REM", false, &DOS_Shell::CmdREM, "SHELL_CMD_REM_HELP"},
    {"RENAME", false, &DOS_Shell::CmdRENAME, "SHELL_CMD_RENAME_HELP"},
    {"REN", true, &DOS_Shell::CmdRENAME, "SHELL_CMD_RENAME_HELP"},
    {"PAUSE", false, &DOS_Shell::CmdPAUSE, "SHELL_CMD_PAUSE_HELP"},
    {"CALL", false, &DOS_Shell::CmdCALL, "SHELL_CMD_CALL_HELP"},
    {"SUBST", false, &DOS_Shell::CmdSUBST, "SHELL_CMD_SUBST_HELP"},
    {"LOADHIGH", false, &DOS_Shell::CmdLOADHIGH, "SHELL_CMD_LOADHIGH_HELP"},
    {"LH", true, &DOS_Shell::CmdLOADHIGH, "SHELL_CMD_LOADHIGH_HELP"},
};

// Compares without regard to case and returns null for a word that is no internal command, which
// Dispatch takes as the sign to look for a program.
const Command* FindCommand(const char* word) {
    for (const Command& c : commands)
        if (StrEqualNoCase(c.name, word)) return &c;
    return nullptr;
}

}  // namespace

// The name column is 8 wide, enough for LOADHIGH, the longest name in the table.
void DOS_Shell::CmdHELP(char*) {
    SHELL_PutString(MSG_Lookup("SHELL_CMD_HELP"));
    for (const Command& c : commands)
        if (!c.hidden) PrintF("%-8s %s", c.name, MSG_Lookup(c.help));
}

// ---- Output ----

void SHELL_PutChar(char c) { PROGRAMS_WriteText(&c, 1); }

void SHELL_PutString(const char* text) { PROGRAMS_WriteText(text, std::strlen(text)); }

void SHELL_ReportSyntaxError() { SHELL_PutString(MSG_Lookup("SHELL_SYNTAXERROR")); }

// ---- AUTOEXEC.BAT ----

void SHELL_AppendAutoexec(const char* format, ...) {
    char line[2048];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(line, sizeof(line), format, ap);
    va_end(ap);
    size_t have = std::strlen(autoexec_data);
    size_t add = std::strlen(line);
    // The 3 stands for CR, LF and the new terminator. With 4000 characters stored, a line of 93
    // just fits (4096) and one of 94 stops the program.
    if (have + add + 3 > AUTOEXEC_SIZE) SYSTEM_Fatal("SYSTEM:Autoexec.bat file overlow");
    std::memcpy(autoexec_data + have, line, add);
    std::memcpy(autoexec_data + have + add, "\r\n", 3);
}

namespace {

// Longest start path taken from the host command line, terminator included.
constexpr size_t START_PATH_SIZE = 512;
// Longest part of a start path an AUTOEXEC.BAT message shows.
constexpr size_t SHOWN_PATH_MAX = 200;

// A start path that names nothing is reported on the host terminal and, by
// an ECHO line of AUTOEXEC.BAT, at the DOS prompt. The batch line shows the
// path with '%' doubled and the characters the shell would take as
// redirection or line breaks as '?'.
void ReportStartPath(const char* problem, const std::string& path) {
    // The host log gets the whole path unchanged; only the batch line is shortened and altered.
    LOG_Line("%s: %s", problem, path.c_str());
    std::string shown;
    for (size_t i = 0; i < path.size() && i < SHOWN_PATH_MAX; i++) {
        // The cast to unsigned in the control character test below matters: where char is signed,
        // bytes from 0x80 up would be negative and come out as '?'.
        char c = path[i];
        if (c == '%') shown += "%%";
        else if (c == '<' || c == '>' || c == '|' || static_cast<unsigned char>(c) < 0x20) shown += '?';
        else shown += c;
    }
    if (path.size() > SHOWN_PATH_MAX) shown += "...";
    SHELL_AppendAutoexec("@ECHO %s: %s", problem, shown.c_str());
}

// The lines that mount the start folder, or the folder of the start program
// and run it; a path that names nothing is reported.
void AppendStartPath(const std::string& arg, bool exit_after) {
    if (arg.size() >= START_PATH_SIZE) {
        ReportStartPath("Folder or program path too long", arg);
        return;
    }
    std::string path = arg;
    struct stat st;
    bool found = stat(path.c_str(), &st) == 0;
    if (!found) {
        char cwd[START_PATH_SIZE];
        if (getcwd(cwd, sizeof(cwd))) {
            // The length is tested before stat, so a joined path of 512 characters or more counts
            // as not found.
            path = std::string(cwd) + "/" + arg;
            found = path.size() < START_PATH_SIZE && stat(path.c_str(), &st) == 0;
        }
    }
    if (!found) {
        ReportStartPath("Folder or program not found", arg);
        return;
    }
    // A folder is only mounted and made current. Nothing is run, so exit_after has no effect here.
    if (S_ISDIR(st.st_mode)) {
        SHELL_AppendAutoexec("MOUNT C \"%s\"", path.c_str());
        SHELL_AppendAutoexec("C:");
        return;
    }
    std::string dir, name;
    // Splits at the last slash: "/games/run.exe" gives the folder "/games" and the name "run.exe",
    // which becomes the command RUN.EXE after the mount.
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        // A program in the host's current directory.
        char cwd[START_PATH_SIZE];
        if (getcwd(cwd, sizeof(cwd))) dir = cwd;
        name = path;
    } else {
        dir = path.substr(0, slash);
        // A program directly in the root, such as "/run.exe", leaves nothing before the slash, so
        // the folder has to be put back as "/".
        if (dir.empty()) dir.assign(1, '/');
        name = path.substr(slash + 1);
    }
    // Mode 0 asks access only whether the folder exists. An empty dir also covers a getcwd that
    // failed above.
    if (dir.empty() || name.empty() || access(dir.c_str(), 0) != 0) {
        ReportStartPath("Folder or program not found", arg);
        return;
    }
    SHELL_AppendAutoexec("MOUNT C \"%s\"", dir.c_str());
    SHELL_AppendAutoexec("C:");
    name = ToUpper(name);
    // CALL lets AUTOEXEC.BAT go on after the started batch file ends. Without it the new script
    // would replace AUTOEXEC.BAT and the exit line below would never be reached.
    if (name.find(".BAT") != std::string::npos) SHELL_AppendAutoexec("CALL %s", name.c_str());
    else SHELL_AppendAutoexec("%s", name.c_str());
    if (exit_after) SHELL_AppendAutoexec("exit");
}

}  // namespace

// Builds the batch text in the order it will run: the configuration's lines, then the commands
// given with -c, then the start folder or program. A null section adds an empty line.
void AUTOEXEC_Startup(Section* section) {
    auto* lines = static_cast<Section_line*>(section);
    SHELL_AppendAutoexec("%s", lines ? lines->text.c_str() : "");
    ArgList* host = CONFIG_Instance ? CONFIG_Instance->arg_list : nullptr;
    if (host) {
        // The loop below ends when no -c is left, so it depends on the true argument taking each
        // option out of the list as it is returned.
        std::string value;
        while (host->GetStringOption("-c", value, true)) SHELL_AppendAutoexec("%s", value.c_str());
        bool exit_after = host->HasOption("-exit", true);
        std::string arg;
        if (host->GetArgument(1, arg)) AppendStartPath(arg, exit_after);
    }
    // The length is taken here, so lines have to be appended before this call to be part of the
    // registered file. The terminator is not counted.
    ZDRIVE_RegisterFile("AUTOEXEC.BAT", reinterpret_cast<const uint8_t*>(autoexec_data),
                        static_cast<uint32_t>(std::strlen(autoexec_data)));
}

// ---- Start-up ----

uint32_t SHELL_StopHandler() { return 1; }

// Makes the shell for both COMMAND.COM and the first process. The caller owns the new object.
void SHELL_Create(Program** out) { *out = new DOS_Shell(); }

// Builds by hand what EXEC would give a program (PSP, environment, stack and command tail) because
// no parent process exists yet, then runs the first shell until it exits.
void SHELL_Startup(Configuration*) {
    SHELL_RegisterMessages();
    stop_callback = CALLBACK_AllocateHandler();
    // CS:IP is pointed at this callback's stub, 16 bytes per callback number, so emulated code
    // that continues from here lands in SHELL_StopHandler.
    CPU_SetSegReal(SEG_CS, CALLBACK_SEGMENT);
    CPU_State.eip = 16 * stop_callback;
    CALLBACK_Setup(stop_callback, SHELL_StopHandler, CB_IRET, nullptr);
    PROGRAMS_MakeComFile("COMMAND.COM", SHELL_Create);

    // 17 paragraphs are one for a memory control block and 16 for the 256-byte PSP, hence the + 1
    // to reach the PSP itself.
    uint16_t psp = static_cast<uint16_t>(DOS_TableAlloc(17) + 1);
    // Again one paragraph for the control block, then 256 paragraphs (4096 bytes) of environment.
    // The words stored below record the owner and that size, 0x0100.
    uint16_t env_block = DOS_TableAlloc(257);
    uint16_t env = static_cast<uint16_t>(env_block + 1);
    uint16_t stack = DOS_TableAlloc(128);
    CPU_SetSegReal(SEG_SS, stack);
    // The stack has 128 paragraphs, 0x800 bytes, so 0x07fe is its topmost word.
    set_sp(0x07fe);
    uint32_t mcb = static_cast<uint32_t>(env_block) << 4;
    MEM_StoreWord(mcb + 1, psp);
    MEM_StoreWord(mcb + 3, 0x0100);
    // The double NUL ends the variables. After it come a count word of 1 and the program's own
    // path, the DOS layout for finding the program name behind the environment.
    static const char env_text[] = "PATH=Z:\\\0COMSPEC=Z:\\COMMAND.COM\0\0\x01\0Z:\\COMMAND.COM";
    MEM_CopyFromHost(static_cast<uint32_t>(env) << 4, env_text, sizeof(env_text));

    DOS_PspView view(psp);
    view.Create(0);
    uint8_t con = DOS_DeviceFind("CON");
    // Handles 0 to 5 all start on the console, so standard input and output work before anything
    // is redirected.
    for (uint16_t h = 0; h < 6; h++) view.SetHandle(h, con);
    // The first shell is its own parent, the DOS mark of a process with nothing above it.
    view.SetParent(psp);
    view.SetEnvironment(env);
    // The first byte is the length, 0x12 = 18 characters for "/INIT AUTOEXEC.BAT". It goes to
    // offset 0x80 of the PSP, the place of a command tail, and Run acts on the option. Changing
    // the text means changing the count.
    static const char tail[] = "\x12/INIT AUTOEXEC.BAT";
    MEM_CopyFromHost(view.linear + 0x80, tail, sizeof(tail));
    DOS_State.dta = view.Dta();
    DOS_State.current_psp = psp;

    Program* shell = nullptr;
    SHELL_Create(&shell);
    try {
        shell->Run();
    } catch (...) {
        // Run can be left by an exception. The shell is deleted first so its destructor releases
        // running batch files, then the exception goes on to the caller.
        delete shell;
        throw;
    }
    delete shell;
}

// ---- The shell ----

DOS_Shell::DOS_Shell() { completionCursor = completion.end(); }

DOS_Shell::~DOS_Shell() {
    history.clear();
    completion.clear();
    // A shell left by an error or the end of the run (ctrl-F9, the window
    // closed) while batch files run still releases them; their handles are
    // left alone, as the process that holds them may be another by now.
    while (batch) {
        batch->opened = false;
        delete batch;
    }
}

// With /C a single command runs and the shell ends without a greeting. Otherwise the /INIT line
// runs first, and the loop then takes lines from the running batch file or, when there is none,
// from the user.
void DOS_Shell::Run() {
    char line[SHELL_LINE_SIZE];
    std::string text;
    if (args->GetRestAfter("/C", text)) {
        if (text.size() >= SHELL_LINE_SIZE) text.resize(SHELL_LINE_SIZE - 1);
        std::memcpy(line, text.c_str(), text.size() + 1);
        // A separate shell runs the command, so its batch files and exit flag stay apart from this
        // one. The line may only have opened a batch file, which is why RunBatchLoop has to follow
        // RunLine.
        DOS_Shell temp;
        temp.echo = echo;
        temp.RunLine(line);
        temp.RunBatchLoop();
        while (temp.batch) delete temp.batch;
        return;
    }
    SHELL_PutString(MSG_Lookup("SHELL_STARTUP"));
    if (args->GetStringOption("/INIT", text, true)) {
        if (text.size() >= SHELL_LINE_SIZE) text.resize(SHELL_LINE_SIZE - 1);
        std::memcpy(line, text.c_str(), text.size() + 1);
        RunLine(line);
    }
    while (!exitFlag) {
        if (batch) {
            // A batch file of internal commands (one that loops with GOTO)
            // never runs the machine by itself: it runs between the lines.
            CALLBACK_IdleCatchUp();
            // When the script has no more lines, the loop starts over and looks at batch again,
            // which may by then be another script or none.
            if (!batch->NextLine(line)) continue;
            if (echo && line[0] != '@') {
                PrintPrompt();
                SHELL_PutString(line);
                SHELL_PutString("\n");
            }
            RunLine(line);
            if (echo) SHELL_PutString("\n");
        } else {
            if (echo) PrintPrompt();
            ReadCommandLine(line);
            RunLine(line);
            if (echo) SHELL_PutString("\n");
            // An input handle that gives nothing must not spin the host:
            // let the machine (and the host's events) run in between.
            if (inputEnded) CALLBACK_IdleWait();
        }
    }
    while (batch) delete batch;
}

// Runs batch lines until no script is left, a script gives no line or EXIT was used. It never
// prompts for input, as /C needs.
void DOS_Shell::RunBatchLoop() {
    char line[SHELL_LINE_SIZE];
    while (batch && !exitFlag) {
        CALLBACK_IdleCatchUp();
        if (!batch->NextLine(line)) break;
        if (echo && line[0] != '@') {
            PrintPrompt();
            SHELL_PutString(line);
            SHELL_PutString("\n");
        }
        RunLine(line);
    }
}

// Changes the caller's buffer: the '@' is blanked and redirections are cut out. Callers therefore
// have to echo the line and test it for '@' before this call.
void DOS_Shell::RunLine(char* line) {
    if (line[0] == '@') line[0] = ' ';
    char* start = StrTrim(line);
    // Source and destination overlap within one buffer, so this has to be memmove; the + 1 carries
    // the terminator along.
    if (start != line) std::memmove(line, start, std::strlen(start) + 1);
    std::string in, out;
    bool append = false;
    uint32_t pipes = SplitRedirection(line, in, out, append);
    // A batch file redirects line after line: each text once, counted.
    static LogRepeats pipe_lines("SHELL"), inputs("SHELL"), outputs("SHELL");
    if (pipes > 0) LOG_Repeated(pipe_lines, 0, "SHELL:Multiple command on 1 line not supported");
    if (!in.empty()) LOG_Repeated(inputs, std::hash<std::string>()(in), "SHELL:Redirect input from %s", in.c_str());
    if (!out.empty()) LOG_Repeated(outputs, std::hash<std::string>()(out), "SHELL:Redirect output to %s", out.c_str());
    // The command runs with its standard handle moved to the file; the
    // shell's own handle comes back afterwards.
    SavedHandle input, output;
    if (!in.empty() && !RedirectHandle(0, in, false, false, input)) return;
    if (!out.empty() && !RedirectHandle(1, out, true, append, output)) {
        // Input was already moved when output failed. Without this the shell would go on reading
        // from the file.
        RestoreHandle(0, input);
        return;
    }
    Dispatch(line);
    RestoreHandle(1, output);
    RestoreHandle(0, input);
}

// Points a standard handle at a file and keeps a duplicate of the old one in saved. On failure it
// prints a message and returns false with saved inactive, so a later RestoreHandle does nothing.
bool DOS_Shell::RedirectHandle(uint16_t handle, const std::string& name, bool write, bool append,
                               SavedHandle& saved) {
    uint16_t file = 0;
    bool opened;
    if (!write) {
        opened = DOS_FileOpen(name.c_str(), DOS_OPEN_READ, &file);
    } else if (append && DOS_FileOpen(name.c_str(), DOS_OPEN_WRITE, &file)) {
        // Appending opens an existing file and seeks to its end (origin 2). If that open fails,
        // the branch below creates the file instead.
        uint32_t end = 0;
        DOS_HandleSeek(file, &end, 2);
        opened = true;
    } else {
        opened = DOS_FileCreate(name.c_str(), 0, &file);
    }
    if (!opened) {
        PrintF(MSG_Lookup(write ? "SHELL_REDIRECT_CREATE_ERROR" : "SHELL_CMD_FILE_NOT_FOUND"), name.c_str());
        return false;
    }
    if (!DOS_HandleDuplicate(handle, &saved.handle)) {
        DOS_HandleClose(file);
        PrintF(MSG_Lookup("SHELL_REDIRECT_CREATE_ERROR"), name.c_str());
        return false;
    }
    saved.active = true;
    // After this the standard handle refers to the file by itself, so the handle it was opened on
    // can be closed without ending the redirection.
    DOS_HandleForceDuplicate(file, handle);
    DOS_HandleClose(file);
    return true;
}

// Clearing the flag makes a second call harmless; otherwise it would close a handle number that
// may have been reused.
void DOS_Shell::RestoreHandle(uint16_t handle, SavedHandle& saved) {
    if (!saved.active) return;
    DOS_HandleForceDuplicate(saved.handle, handle);
    DOS_HandleClose(saved.handle);
    saved.active = false;
}

// Compacts the line in place, which works because write never passes read. "DIR >>OUT.TXT C:"
// leaves "DIR C:" with out set to OUT.TXT and append true. Returns the number of '|' found.
uint32_t DOS_Shell::SplitRedirection(char* line, std::string& in, std::string& out, bool& append) {
    uint32_t pipes = 0;
    char* read = line;
    char* write = line;
    while (*read) {
        char c = *read++;
        if (c == '<' || c == '>') {
            if (c == '>' && *read == '>') {
                append = true;
                read++;
            }
            while (*read == ' ') read++;
            const char* name = read;
            while (*read && *read != ' ') read++;
            std::string copy(name, static_cast<size_t>(read - name));
            if (*read) read++;
            (c == '<' ? in : out) = copy;
            continue;
        }
        if (c == '|') {
            // The line ends at the first '|': "TYPE A | MORE | SORT" leaves "TYPE A " and returns
            // 2. Redirections after that point are not looked at.
            pipes++;
            *write = 0;
            // Everything after the first '|' is dropped; count the others.
            while (*read)
                if (*read++ == '|') pipes++;
            return pipes;
        }
        *write++ = c;
    }
    *write = 0;
    return pipes;
}

// Cuts the command word at a space, tab or '/', so "DIR/W" calls DIR with "/W". The handler gets
// the rest of the line including its separator.
void DOS_Shell::Dispatch(char* line) {
    char* text = StrTrim(line);
    char word[WORD_SIZE];
    uint32_t length = 0;
    while (*text && *text != ' ' && *text != '/' && *text != '\t') {
        // Lets a path follow a command directly: "CD\GAMES" finds CD at the backslash and passes
        // "\GAMES", and "CD.." passes "..". In "GAME.EXE" the word GAME is no command, so the dot
        // is kept and the word goes on.
        if (*text == '\\' || *text == '.') {
            word[length] = 0;
            if (const Command* c = FindCommand(word)) {
                (this->*(c->handler))(text);
                return;
            }
        }
        if (length + 1 >= WORD_SIZE) {
            word[length] = 0;
            PrintF(MSG_Lookup("SHELL_EXECUTE_ILLEGAL_COMMAND"), word);
            return;
        }
        word[length++] = *text++;
    }
    word[length] = 0;
    if (length == 0) return;
    if (const Command* c = FindCommand(word)) {
        (this->*(c->handler))(text);
        return;
    }
    LaunchProgram(word, text);
}

void DOS_Shell::PrintPrompt() {
    // Zeroed, so a current directory that can't be read prints as the root. The text comes without
    // a leading backslash, which the format supplies.
    char dir[DOS_PATHLENGTH + 4] = {};
    DOS_DirGetCurrent(0, dir);
    PrintF("%c:\\%s>", 'A' + DOS_DriveGetDefault(), dir);
}

// Searches the name as given first, then each PATH directory in order. Returns null if nothing
// matches, otherwise a pointer into found_name.
const char* DOS_Shell::FindExecutable(const char* name) {
    std::string base = name;
    if (TryWithExtensions(base)) return found_name.c_str();
    std::string entry;
    if (!FindEnvEntry("PATH", entry)) return nullptr;
    size_t eq = entry.find('=');
    if (eq == std::string::npos) return nullptr;
    // The entry comes back as the whole "PATH=..." text, so the value starts after the '='.
    std::string value = entry.substr(eq + 1);
    size_t pos = 0;
    while (pos < value.size()) {
        while (pos < value.size() && value[pos] == ';') pos++;
        size_t end = value.find(';', pos);
        if (end == std::string::npos) end = value.size();
        std::string dir = value.substr(pos, end - pos);
        // Leaves pos on the ';', which the next pass skips. It has to move before the continue
        // below, or a skipped entry would loop forever.
        pos = end;
        // Empty and over-long entries are skipped.
        if (dir.empty() || dir.size() >= PATH_ENTRY_SIZE) continue;
        if (dir.back() != '\\') dir += '\\';
        if (TryWithExtensions(dir + base)) return found_name.c_str();
    }
    return nullptr;
}

void DOS_Shell::LaunchProgram(const char* name, const char* rest) {
    std::string tail;
    // The tail is made to start with a space, as DOS programs expect: "/W" becomes " /W".
    if (*rest) tail = (*rest == ' ') ? std::string(rest) : std::string(" ") + rest;
    size_t nlen = std::strlen(name);
    // A letter and a colon alone change the drive. Bit 0x20 is the case bit, so "d:" becomes 'D'
    // and selects drive 3.
    if (nlen == 2 && name[1] == ':' && ((name[0] | 0x20) >= 'a' && (name[0] | 0x20) <= 'z')) {
        char letter = static_cast<char>(name[0] & ~0x20);
        if (!DOS_DriveSelect(static_cast<uint8_t>(letter - 'A')))
            PrintF(MSG_Lookup("SHELL_EXECUTE_DRIVE_NOT_FOUND"), letter);
        return;
    }
    const char* found = FindExecutable(name);
    if (!found) {
        PrintF(MSG_Lookup("SHELL_EXECUTE_ILLEGAL_COMMAND"), name);
        return;
    }
    std::string full = found;
    std::string ext;
    size_t dot = full.rfind('.');
    size_t slash = full.rfind('\\');
    // A dot before the last backslash belongs to a directory. In "C:\V1.0\RUN" the dot is at 5 and
    // the backslash at 7, so the file has no extension and the three known ones are tried.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        static const char* const exts[3] = {".COM", ".EXE", ".BAT"};
        static const char* const lower[3] = {".com", ".exe", ".bat"};
        bool ok = false;
        for (int i = 0; i < 3 && !ok; i++) {
            std::string candidate = full + exts[i];
            if (FindExecutable(candidate.c_str())) {
                full = found_name;
                ext = lower[i];
                ok = true;
            }
        }
        if (!ok) {
            PrintF(MSG_Lookup("SHELL_EXECUTE_ILLEGAL_COMMAND"), full.c_str());
            return;
        }
    } else {
        ext = full.substr(dot);
    }
    if (StrEqualNoCase(ext.c_str(), ".bat")) {
        // Deleting the old script or making the new one may change echo, so the current setting is
        // kept and put back.
        bool saved = echo;
        // A batch file started from another replaces it; only with callFlag set does the running
        // one stay.
        if (batch && !callFlag) delete batch;
        auto* script = new BatchScript(this, full.c_str(), tail.c_str());
        if (!script->opened) {
            delete script;
            echo = saved;
            PrintF(MSG_Lookup("SHELL_CMD_FILE_NOT_FOUND"), full.c_str());
            return;
        }
        batch = script;
        echo = saved;
        return;
    }
    if (!StrEqualNoCase(ext.c_str(), ".com") && !StrEqualNoCase(ext.c_str(), ".exe")) {
        PrintF(MSG_Lookup("SHELL_EXECUTE_ILLEGAL_COMMAND"), full.c_str());
        return;
    }
    // The name goes into the work area below the command tail.
    if (full.size() > FULL_NAME_MAX) {
        PrintF(MSG_Lookup("SHELL_EXECUTE_ILLEGAL_COMMAND"), full.c_str());
        return;
    }
    // Reserves 0x200 bytes of the shell's stack for EXEC: the parameter block at 0, the program
    // name at 0x20 and the command tail at 0x100. They have to lie in guest memory because INT 21h
    // reads them there.
    uint16_t sp = static_cast<uint16_t>(reg_sp() - 0x200);
    set_sp(sp);
    uint32_t ss = CPU_State.seg_base[SEG_SS];
    uint16_t seg = CPU_Selector(SEG_SS);
    DOS_ExecBlockView block(ss + sp);
    block.Clear();
    MEM_CopyFromHost(ss + static_cast<uint16_t>(sp + 0x20), full.c_str(), full.size() + 1);
    // The 128-byte tail holds a length byte, the text and a CR, which leaves 126 characters. The
    // CR is not counted in the length.
    if (tail.size() > 126) tail.resize(126);
    uint8_t cmd[128] = {};
    cmd[0] = static_cast<uint8_t>(tail.size());
    std::memcpy(cmd + 1, tail.data(), tail.size());
    cmd[1 + tail.size()] = 0x0d;
    MEM_CopyFromHost(ss + static_cast<uint16_t>(sp + 0x100), cmd, sizeof(cmd));
    uint8_t used = 0, more = 0;
    // The first two arguments are parsed into the file control blocks at 5Ch and 6Ch of the PSP.
    // The second parse starts where the first stopped.
    DOS_FcbParseName(DOS_State.current_psp, 0x5c, 0, tail.c_str(), &used);
    if (used <= tail.size()) DOS_FcbParseName(DOS_State.current_psp, 0x6c, 0, tail.c_str() + used, &more);
    block.command_tail = DOS_MakeFar(seg, static_cast<uint16_t>(sp + 0x100));
    block.fcb1 = DOS_MakeFar(DOS_State.current_psp, 0x5c);
    block.fcb2 = DOS_MakeFar(DOS_State.current_psp, 0x6c);
    block.Store();
    CPU_SetSegReal(SEG_ES, seg);
    CPU_SetSegReal(SEG_DS, seg);
    // EXEC, load and run: DS:DX points to the name and ES:BX to the parameter block, both in the
    // stack segment.
    set_ax(0x4b00);
    set_bx(sp);
    set_dx(static_cast<uint16_t>(sp + 0x20));
    // Carry is cleared so that a value left from earlier can't be taken for a failed EXEC.
    CPU_State.flags &= ~(FLAG_IF | FLAG_CF);
    CALLBACK_RunInterrupt(0x21);
    // Gives the work area back. This relies on EXEC returning with SP as it was at the call.
    set_sp(static_cast<uint16_t>(reg_sp() + 0x200));
    // A program that could not be loaded: the carry flag and the error code
    // of EXEC (a program that ran returns with the flag clear).
    if (CPU_State.flags & FLAG_CF) ReportExecError(reg_ax(), full.c_str());
}

// Turns the DOS error code from AX into a message; file not found and path not found share one.
void DOS_Shell::ReportExecError(uint16_t code, const char* name) {
    switch (code) {
    case DOSERR_FILE_NOT_FOUND:
    case DOSERR_PATH_NOT_FOUND:
        PrintF(MSG_Lookup("SHELL_EXECUTE_FILE_NOT_FOUND"), name);
        break;
    case DOSERR_ACCESS_DENIED:
        PrintF(MSG_Lookup("SHELL_EXECUTE_ACCESS_DENIED"), name);
        break;
    case DOSERR_TOO_MANY_OPEN_FILES:
        PrintF(MSG_Lookup("SHELL_EXECUTE_TOO_MANY_FILES"), name);
        break;
    case DOSERR_INSUFFICIENT_MEMORY:
        PrintF(MSG_Lookup("SHELL_EXECUTE_TOO_BIG"), name);
        break;
    case DOSERR_ENVIRONMENT_INVALID:
        PrintF(MSG_Lookup("SHELL_EXECUTE_BAD_ENVIRONMENT"), name);
        break;
    default:
        // This message takes the code before the name, unlike the others, so its text needs its
        // format fields in that order.
        PrintF(MSG_Lookup("SHELL_EXECUTE_FAILURE"), static_cast<int>(code), name);
        break;
    }
}
