// Program entry point: builds the configuration, reads the configuration
// file and the environment, runs every init function and the start function,
// and tears everything down in reverse order.
#include <SDL.h>
#include <sys/stat.h>

#include <cstdlib>
#include <exception>
#include <string>

#include "arglist.h"
#include "components.h"
#include "config.h"
#include "machine.h"
#include "platform.h"
#include "support.h"

extern char** environ;

namespace {

// Timer, audio, video, CD-ROM and joystick: the joystick is opened below.
constexpr Uint32 kSdlSubsystems =
    SDL_INIT_TIMER | SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_CDROM | SDL_INIT_JOYSTICK;

void ReadConfigurationFile(Configuration& config, ArgList& args, std::string& file_name) {
    const bool named = args.GetStringOption("-conf", file_name, true);
    if (!named) file_name = "tarvik.conf";
    if (config.ReadFile(file_name.c_str())) return;
    // A file the user named is worth a word when it is not there.
    struct stat st;
    if (named && stat(file_name.c_str(), &st) != 0) LOG_Line("CONFIG:Configuration file %s not found", file_name.c_str());
    else if (named && S_ISREG(st.st_mode)) LOG_Line("CONFIG:Can't read configuration file %s", file_name.c_str());
    const char* home = std::getenv("HOME");
    if (!home) return;
    std::string rc = std::string(home) + "/.tarvikrc";
    if (!config.ReadFile(rc.c_str())) LOG_Line("CONFIG: Using default settings. Create a configfile to change them");
}

void OpenJoystick() {
    if (SDL_NumJoysticks() <= 0) return;
    SDL_JoystickEventState(SDL_ENABLE);
    SDL_Joystick* stick = SDL_JoystickOpen(0);
    HOST_State.joystick = stick;
    if (!stick) return;
    const char* name = SDL_JoystickName(0);
    LOG_Line("Using joystick %s with %d axes and %d buttons", name ? name : "", SDL_JoystickNumAxes(stick),
             SDL_JoystickNumButtons(stick));
    GAMEPORT_SetStickPresent(0, true);
}

int Run(int argc, char** argv) {
    std::string config_file;
    ArgList args(argc, argv);
    Configuration config(&args);
    CONFIG_Instance = &config;
    if (SDL_Init(kSdlSubsystems) < 0) SYSTEM_Fatal("Can't init SDL %s", SDL_GetError());
    MAIN_RegisterHostSection();
    MAIN_RegisterSections();
    ReadConfigurationFile(config, args, config_file);
    config.ReadEnvironment(environ);
    config.RunAllInits();
    OpenJoystick();
    Section_prop* sdl = config.FindPropSection("sdl");
    bool wanted = args.HasOption("-fullscreen") || (sdl && sdl->GetBool("fullscreen"));
    if (wanted && !HOST_State.fullscreen) HOST_ToggleFullscreen();
    config.CallStartFunction();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (!PLATFORM_OpenLibraries()) {
        LOG_Line("Exit to error: a host library could not be opened");
        return 1;
    }
    int result = 0;
    try {
        result = Run(argc, argv);
    } catch (const char* message) {
        LOG_Line("Exit to error: %s", message);
        result = 1;
    } catch (const std::exception& e) {
        LOG_Line("Exit to error: %s", e.what());
        result = 1;
    } catch (int) {
        // Quit hotkey (1) or closed window (0): a normal end.
        result = 0;
    }
    CONFIG_Instance = nullptr;
    LOG_ReportRepeats();
    SDL_QuitSubSystem(kSdlSubsystems);
    SDL_Quit();
    PLATFORM_CloseLibraries();
    return result;
}
