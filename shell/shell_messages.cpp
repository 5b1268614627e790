// The shell's message texts, registered at start-up.
#include "messages.h"
#include "shell.h"

// Hands a fixed table of name and text pairs, one by one, to the message store, so that the
// shell's wording is kept by name instead of inside the code that prints it. Nothing is printed or
// formatted here: texts with placeholders such as %s are registered raw, and whoever prints one
// has to supply arguments that fit it in number, order and type. The function takes no input and
// reports no result, and it has to run before a text is looked up by its name.
void SHELL_RegisterMessages() {
    // Each row is a name followed by its text. A placeholder is a contract with the printing code:
    // the directory summary takes a number for %5d but an already formatted string for %17s, so 12
    // files come out as three spaces and 12, with the byte count right-aligned in 17 columns. Long
    // texts are written as adjacent literals that the language joins, so there must be no comma
    // between the pieces. The \033[33m and \033[0m sequences are ANSI colour codes; a text that
    // sets a colour has to reset it, or later output keeps it.
    static const char* const texts[][2] = {
        {"SHELL_ILLEGAL_PATH", "Illegal Path\n"},
        {"SHELL_CMD_HELP", "supported commands are:\n"},
        {"SHELL_CMD_ECHO_ON", "ECHO is on\n"},
        {"SHELL_CMD_ECHO_OFF", "ECHO is off\n"},
        {"SHELL_ILLEGAL_SWITCH", "Illegal switch: %s\n"},
        {"SHELL_CMD_CHDIR_ERROR", "Unable to change to: %s\n"},
        {"SHELL_CMD_MKDIR_ERROR", "Unable to make: %s\n"},
        {"SHELL_CMD_RMDIR_ERROR", "Unable to remove: %s\n"},
        {"SHELL_CMD_DEL_ERROR", "Unable to delete: %s\n"},
        {"SHELL_SYNTAXERROR", "The syntax of the command is incorrect.\n"},
        {"SHELL_CMD_SET_NOT_SET", "Environment variable %s not defined\n"},
        {"SHELL_CMD_SET_OUT_OF_SPACE", "Not enough environment space left.\n"},
        {"SHELL_CMD_IF_EXIST_MISSING_FILENAME", "IF EXIST: Missing filename.\n"},
        {"SHELL_CMD_IF_ERRORLEVEL_MISSING_NUMBER", "IF ERRORLEVEL: Missing number.\n"},
        {"SHELL_CMD_IF_ERRORLEVEL_INVALID_NUMBER", "IF ERRORLEVEL: Invalid number.\n"},
        {"SHELL_CMD_GOTO_MISSING_LABEL", "No label supplied to GOTO command.\n"},
        {"SHELL_CMD_GOTO_LABEL_NOT_FOUND", "GOTO: Label %s not found.\n"},
        {"SHELL_CMD_FILE_NOT_FOUND", "File %s not found.\n"},
        {"SHELL_CMD_FILE_EXISTS", "File %s already exists.\n"},
        {"SHELL_CMD_DIR_INTRO", "Directory of %s.\n"},
        {"SHELL_CMD_DIR_BYTES_USED", "%5d File(s) %17s Bytes\n"},
        {"SHELL_CMD_DIR_BYTES_FREE", "%5d Dir(s)  %17s Bytes free\n"},
        {"SHELL_EXECUTE_DRIVE_NOT_FOUND", "Drive %c does not exist!\n"},
        {"SHELL_EXECUTE_ILLEGAL_COMMAND", "Illegal command: %s.\n"},
        {"SHELL_CMD_PAUSE", "Press any key to continue.\n"},
        {"SHELL_CMD_PAUSE_HELP", "Waits for 1 keystroke to continue.\n"},
        {"SHELL_CMD_COPY_FAILURE", "Copy failure : %s.\n"},
        {"SHELL_CMD_COPY_SUCCESS", "   %d File(s) copied.\n"},
        {"SHELL_CMD_SUBST_NO_REMOVE", "Removing drive not supported. Doing nothing.\n"},
        {"SHELL_CMD_SUBST_FAILURE",
         "SUBST failed. You either made an error in your commandline or the target drive is already used.\n"
         "It's only possible to use SUBST on Local drives"},
        {"SHELL_STARTUP",
         "Tarvik Shell v0.61\nThis version runs some protected mode games!\n"
         "For supported shell commands type: \033[33mHELP\033[0m\n"
         "For a short introduction type: \033[33mINTRO\033[0m\n\n"
         "If you want more speed, try \033[31mctrl-F8\033[0m and \033[31mctrl-F12\033[0m.\n"
         "For more information read the \033[31mREADME\033[0m file in Tarvik directory.\n\n"
         "HAVE FUN!\nThe Tarvik Team\n\n"},
        {"SHELL_CMD_CHDIR_HELP", "Change Directory.\n"},
        {"SHELL_CMD_CLS_HELP", "Clear screen.\n"},
        {"SHELL_CMD_DIR_HELP", "Directory View.\n"},
        {"SHELL_CMD_ECHO_HELP", "Display messages and enable/disable command echoing.\n"},
        {"SHELL_CMD_EXIT_HELP", "Exit from the shell.\n"},
        {"SHELL_CMD_HELP_HELP", "Show help.\n"},
        {"SHELL_CMD_MKDIR_HELP", "Make Directory.\n"},
        {"SHELL_CMD_RMDIR_HELP", "Remove Directory.\n"},
        {"SHELL_CMD_SET_HELP", "Change environment variables.\n"},
        {"SHELL_CMD_IF_HELP", "Performs conditional processing in batch programs.\n"},
        {"SHELL_CMD_GOTO_HELP", "Jump to a labeled line in a batch script.\n"},
        {"SHELL_CMD_TYPE_HELP", "Display the contents of a text-file.\n"},
        {"SHELL_CMD_REM_HELP", "Add comments in a batch file.\n"},
        {"SHELL_CMD_NO_WILD", "This is a simple version of the command, no wildcards allowed!\n"},
        {"SHELL_CMD_RENAME_HELP", "Renames files.\n"},
        {"SHELL_CMD_DELETE_HELP", "Removes files.\n"},
        {"SHELL_CMD_COPY_HELP", "Copy files.\n"},
        {"SHELL_CMD_CALL_HELP", "Start a batch file from within another batch file.\n"},
        {"SHELL_CMD_SUBST_HELP", "Assign an internal directory to a drive\n"},
        {"SHELL_CMD_LOADHIGH_HELP", "Run a program. For batch file compatibility only.\n"},
        {"SHELL_REDIRECT_CREATE_ERROR", "File creation error - %s\n"},
        {"SHELL_EXECUTE_FILE_NOT_FOUND", "File not found - %s\n"},
        {"SHELL_EXECUTE_ACCESS_DENIED", "Access denied - %s\n"},
        {"SHELL_EXECUTE_TOO_MANY_FILES", "Too many open files - %s\n"},
        {"SHELL_EXECUTE_TOO_BIG", "Program too big to fit in memory - %s\n"},
        {"SHELL_EXECUTE_BAD_ENVIRONMENT", "Bad environment - %s\n"},
        {"SHELL_EXECUTE_FAILURE", "EXEC failure (error %d) - %s\n"},
    };
    // The loop takes its length from the array itself, so a new row is registered without a count
    // to update. t[0] is the name and t[1] the text; a row with its halves swapped would still
    // compile. The literals have static storage, so the pointers passed on stay valid for the
    // whole run.
    for (const auto& t : texts) MSG_AddDefault(t[0], t[1]);
}
