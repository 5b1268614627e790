// The emulated machine type and the start-up entry points of the core.
#pragma once
#include <cstdint>

class Section;

enum MachineType : uint32_t {
    MACHINE_HERCULES = 0,
    MACHINE_CGA = 1,
    MACHINE_TANDY = 2,
    MACHINE_VGA = 3,
};

// Fixed by MAIN_SectionInit during start-up, never changed afterwards.
extern MachineType MACHINE_Type;

// Creates sections "tarvik" to "autoexec" with their keys, help texts and init
// functions through CONFIG_Instance and sets SHELL_Startup as start function.
void MAIN_RegisterSections();
// Creates section "sdl" (first section) with its keys and help text.
void MAIN_RegisterHostSection();
// First init function of "tarvik": loop and time base, language file, machine.
void MAIN_SectionInit(Section* section);
