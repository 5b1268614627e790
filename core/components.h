// Entry points of other components that the core calls (section table,
// start-up, loop and interrupt delivery).
//
// TEMPORARY: these declarations stand in for the owners' headers until those
// land; core/standins.cpp gives each a weak default so the program links.
// Each block moves to the owner's header include once it exists.
#pragma once
#include <cstdint>

class Configuration;
class Section;

// Init functions of the section table, in the table's order.
void HOST_Init(Section* section);
void PAGING_Startup(Section* section);
void MEM_Init(Section* section);
void CALLBACK_Init(Section* section);
void PROGRAMS_Startup(Section* section);
void PIT_Init(Section* section);
void CMOS_Init(Section* section);
void SERIAL_Init(Section* section);
void RENDER_Init(Section* section);
void CPU_Init(Section* section);
void FPU_Init(Section* section);
void DMA_Init(Section* section);
void VGA_Init(Section* section);
void KEYBOARD_Init(Section* section);
void MOUSE_Init(Section* section);
void GAMEPORT_Init(Section* section);
void MIXER_Init(Section* section);
void MIDI_Init(Section* section);
void MPU401_Init(Section* section);
void SB_Init(Section* section);
void GUS_Init(Section* section);
void SPEAKER_Init(Section* section);
void TANDYPSG_Init(Section* section);
void DISNEY_Init(Section* section);
void BIOS_Init(Section* section);
void INT10_Init(Section* section);
void DOS_KernelSetup(Section* section);
void XMS_Init(Section* section);
void EMS_Init(Section* section);
void MSCDEX_Setup(Section* section);
void AUTOEXEC_Startup(Section* section);

// The start function (command shell).
void SHELL_Startup(Configuration* config);

// Host front end.
void HOST_PollEvents();
void HOST_ToggleFullscreen();
void GAMEPORT_SetStickPresent(uint32_t stick, bool present);

// CPU: cycle counters, the running core and interrupt entry.
using CoreFunctionPointer = int32_t (*)();
extern int32_t CPU_CyclesPerTick;
extern int32_t CPU_TickCyclesLeft;
extern int32_t CPU_SliceCycles;
extern CoreFunctionPointer CPU_CoreFunction;
void CPU_EnterInterrupt(uint32_t vector, uint32_t type, uint32_t length);
// IF (bit 9) of the guest FLAGS.
bool CORE_TempInterruptFlag();

// Callback handler table.
using CallbackPointer = uint32_t (*)();
constexpr uint32_t CORE_TEMP_CALLBACK_COUNT = 1024;
extern CallbackPointer CALLBACK_Handlers[CORE_TEMP_CALLBACK_COUNT];
