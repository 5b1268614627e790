// The command shell COMMAND.COM: start-up, the generated AUTOEXEC.BAT, the
// command loop, internal commands, batch files and the line editor.
#pragma once
#include <cstdint>
#include <list>
#include <string>

#include "programs.h"

class Configuration;
class Section;
class DOS_Shell;

// Size of the shell's line buffers, terminator included.
constexpr uint32_t SHELL_LINE_SIZE = 4096;

class BatchScript {
public:
    // Opens the file; check opened afterwards (a file that cannot be opened
    // leaves the script unusable and the caller deletes it).
    BatchScript(DOS_Shell* host, const char* name, const char* tail);
    // Hands the shell back to the previous script and echo state.
    ~BatchScript();
    BatchScript(const BatchScript&) = delete;
    BatchScript& operator=(const BatchScript&) = delete;

    // The next expanded line (SHELL_LINE_SIZE buffer); false at the end of
    // the file, when the script has deleted itself.
    bool NextLine(char* out);
    // Positions after the label line; false (script deleted) when missing.
    bool JumpToLabel(const char* label);

    uint16_t handle = 0;
    bool opened = false;
    bool savedEcho;
    DOS_Shell* shell;
    BatchScript* previous;
    ArgList* parameters;

private:
    // Reads one line into buffer; keep_controls keeps tab and escape. False
    // when nothing at all could be read.
    bool ReadLine(char* buffer, bool keep_controls);
};

class DOS_Shell : public Program {
public:
    DOS_Shell();
    ~DOS_Shell() override;
    void Run() override;

    void RunLine(char* line);
    uint32_t SplitRedirection(char* line, std::string& in, std::string& out, bool& append);
    // A standard handle moved to a file for one command, and where the
    // shell's own file went meanwhile.
    struct SavedHandle {
        bool active = false;
        uint16_t handle = 0;
    };
    // Opens the file (created for output, at its end with append) and moves
    // the handle to it; false, with the DOS message printed, when the file
    // cannot be had.
    bool RedirectHandle(uint16_t handle, const std::string& name, bool write, bool append, SavedHandle& saved);
    void RestoreHandle(uint16_t handle, SavedHandle& saved);
    // Between the steps of a long command: lets the machine run and catch
    // up with host time (host events and hotkeys are served) and answers
    // whether ctrl-C was typed, which it takes from the keyboard buffer and
    // echoes as "^C".
    bool BreakRequested();
    // Writes count bytes to the handle in pieces with BreakRequested between
    // them; *written is what the handle took. False when ctrl-C stopped it.
    bool WriteServed(uint16_t handle, uint8_t* data, uint16_t count, uint16_t* written);
    // Prints the DOS message for the error EXEC gave for the program.
    void ReportExecError(uint16_t code, const char* name);
    void RunBatchLoop();
    void Dispatch(char* line);
    void PrintPrompt();
    void ReadCommandLine(char* line);
    // Full name of an executable, or null; valid until the next call.
    const char* FindExecutable(const char* name);
    void LaunchProgram(const char* name, const char* rest);

    void CmdCHDIR(char* args);
    void CmdCLS(char* args);
    void CmdCOPY(char* args);
    void CmdDIR(char* args);
    void CmdDELETE(char* args);
    void CmdECHO(char* args);
    void CmdEXIT(char* args);
    void CmdHELP(char* args);
    void CmdMKDIR(char* args);
    void CmdRMDIR(char* args);
    void CmdSET(char* args);
    void CmdIF(char* args);
    void CmdGOTO(char* args);
    void CmdTYPE(char* args);
    void CmdREM(char* args);
    void CmdRENAME(char* args);
    void CmdPAUSE(char* args);
    void CmdCALL(char* args);
    void CmdSUBST(char* args);
    void CmdLOADHIGH(char* args);

    std::list<std::string> history;
    std::list<std::string> completion;
    std::list<std::string>::iterator completionCursor;
    uint16_t completionStart = 0;
    uint16_t inputHandle = 0;
    BatchScript* batch = nullptr;
    bool echo = true;
    bool exitFlag = false;
    bool callFlag = false;
    // Set by the line editor when its input handle delivered nothing.
    bool inputEnded = false;

private:
    void CompleteWord(char* line, uint32_t& size, uint32_t& index, uint32_t& budget);
};

// Start function of the configuration: runs the first shell.
void SHELL_Startup(Configuration* config);
// Appends one formatted line and CR LF to the generated AUTOEXEC.BAT.
void SHELL_AppendAutoexec(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Init function of section "autoexec".
void AUTOEXEC_Startup(Section* section);
uint32_t SHELL_StopHandler();
void SHELL_Create(Program** out);
void SHELL_PutChar(char c);
void SHELL_PutString(const char* text);
void SHELL_ReportSyntaxError();
// Decimal text with ',' between groups of three digits (out: 32 bytes).
void SHELL_FormatThousands(uint64_t value, char* out);
// Registers the shell's messages.
void SHELL_RegisterMessages();
