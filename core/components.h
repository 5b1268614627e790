// Entry points of the components that the core calls (section table,
// start-up, loop and interrupt delivery): every component's own header.
#pragma once
#include <cstdint>

class Configuration;
class Section;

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
