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

// Landed interfaces.
#include "bios.h"
#include "callback.h"
#include "cmos.h"
#include "cpu.h"
#include "dma.h"
#include "disney.h"
#include "dos.h"
#include "ems.h"
#include "fpu.h"
#include "gameport.h"
#include "gus.h"
#include "host.h"
#include "int10.h"
#include "keyboard.h"
#include "memory.h"
#include "midi.h"
#include "mixer.h"
#include "mouse.h"
#include "mpu401.h"
#include "mscdex.h"
#include "paging.h"
#include "programs.h"
#include "protect.h"
#include "render.h"
#include "sblaster.h"
#include "serial.h"
#include "shell.h"
#include "speaker.h"
#include "tandy_sound.h"
#include "timer.h"
#include "vga.h"
#include "xms.h"
