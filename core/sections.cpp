// The section table: every configuration section with its keys, defaults,
// help text and init functions, in start-up order; and the first init
// function of "tarvik".
#include <string>
#include <strings.h>

#include "arglist.h"
#include "components.h"
#include "config.h"
#include "machine.h"
#include "mainloop.h"
#include "messages.h"
#include "io.h"
#include "pic.h"
#include "support.h"

// Registers the sections with their keys, default values, help texts and init functions, and picks
// the emulated machine type. main calls MAIN_RegisterHostSection and then MAIN_RegisterSections,
// with CONFIG_Instance already set, before it reads the file and the environment, because those
// can change only keys that exist. The order of the calls here is the start-up order, as
// RunAllInits follows it, and sections are torn down in reverse. MAIN_SectionInit then runs during
// start-up, right after HOST_Init, and leaves its result in MACHINE_Type.
MachineType MACHINE_Type = MACHINE_VGA;

void MAIN_RegisterHostSection() {
    // Being registered first, this section has its init function run before the others and is
    // deleted last.
    Section_prop* s = CONFIG_Instance->NewPropSection("sdl", HOST_Init);
    s->AddBool("fullscreen", false);
    s->AddBool("fulldouble", false);
    s->AddBool("fullfixed", false);
    s->AddInt("fullwidth", 0);
    s->AddInt("fullheight", 0);
    s->AddString("output", "surface");
    // Must be read with GetFloat; GetInt would return 0 for this type.
    s->AddFloat("hwscale", 1.0f);
    s->AddBool("autolock", true);
    s->AddInt("sensitivity", 100);
    s->AddBool("waitonerror", true);
    // Configuration::WriteFile builds this key from the upper-case section name plus
    // _CONFIGFILE_HELP, so renaming a section means renaming its key. A language file may replace
    // the text, provided both hold the same printf conversions; a % added here would therefore
    // count.
    MSG_AddDefault("SDL_CONFIGFILE_HELP",
                   "fullscreen -- Start tarvik directly in fullscreen.\n"
                   "fulldouble -- Use double buffering in fullscreen.\n"
                   "fullfixed -- Don't resize the screen when in fullscreen.\n"
                   "fullwidth/height -- What resolution to use for fullscreen, use together with fullfixed.\n"
                   "output -- What to use for output: surface,overlay.\n"
                   "hwscale -- Extra scaling of window if the output device supports hardware scaling.\n"
                   "autolock -- Mouse will automatically lock, if you click on the screen.\n"
                   "sensitiviy -- Mouse sensitivity.\n"
                   "waitonerror -- Wait before closing the console if tarvik has an error.\n");
}

void MAIN_RegisterSections() {
    Configuration* conf = CONFIG_Instance;

    // MAIN_SectionInit comes first in this section so that the time base, messages and machine
    // type are set before IO_Init and whatever follows.
    Section_prop* s = conf->NewPropSection("tarvik", MAIN_SectionInit);
    // Init functions run in the order they are added, so moving one of these lines changes the
    // start-up sequence. Each receives this section as its argument.
    s->AddInitFunction(IO_Init);
    s->AddInitFunction(PAGING_Startup);
    s->AddInitFunction(MEM_Init);
    s->AddInitFunction(CALLBACK_Init);
    s->AddInitFunction(PIC_Init);
    s->AddInitFunction(PROGRAMS_Startup);
    s->AddInitFunction(PIT_Init);
    s->AddInitFunction(CMOS_Init);
    s->AddInitFunction(SERIAL_Init);
    s->AddString("language", "");
    // Same as the fallback in MAIN_SectionInit; the option -machine overrides it.
    s->AddString("machine", "vga");
    s->AddInt("memsize", 16);
    MSG_AddDefault("TARVIK_CONFIGFILE_HELP",
                   "language -- Select another language file.\n"
                   "memsize -- Amount of memory tarvik has in megabytes.\n"
                   "machine -- The type of machine tries to emulate:hercules,cga,tandy,vga.\n");

    // The variable s now stands for the new section. Keys and init functions for a section must be
    // added before s is reassigned.
    s = conf->NewPropSection("render", RENDER_Init);
    s->AddInt("frameskip", 0);
    s->AddString("snapdir", "snaps");
    s->AddBool("aspect", false);
    s->AddString("scaler", "normal2x");
    MSG_AddDefault("RENDER_CONFIGFILE_HELP",
                   "frameskip -- How many frames tarvik skips before drawing one.\n"
                   "snapdir -- Directory where screenshots get saved.\n"
                   "aspect -- Do aspect correction.\n"
                   "scaler -- Scaler used to enlarge/enhance low resolution modes.\n"
                   "          Supported are none,normal2x,advmame2x\n");

    s = conf->NewPropSection("cpu", CPU_Init);
    // These components have no section of their own: they are started with the "cpu" section as
    // argument, after RENDER_Init and before MIXER_Init.
    s->AddInitFunction(FPU_Init);
    s->AddInitFunction(DMA_Init);
    s->AddInitFunction(VGA_Init);
    s->AddInitFunction(KEYBOARD_Init);
    s->AddInitFunction(MOUSE_Init);
    s->AddInitFunction(GAMEPORT_Init);
    s->AddString("core", "normal");
    s->AddInt("cycles", 2500);
    s->AddInt("cycleup", 500);
    s->AddInt("cycledown", 20);
    MSG_AddDefault("CPU_CONFIGFILE_HELP",
                   "core -- CPU Core used in emulation: normal,full.\n"
                   "cycles -- Amount of instructions tarvik tries to emulate each millisecond.\n"
                   "          Setting this higher than your machine can handle is bad!\n"
                   "cycleup   -- Amount of cycles to increase/decrease with keycombo.\n"
                   "cycledown    Setting it lower than 100 will be a percentage.\n");

    // Registered ahead of the midi, sblaster, gus and speaker sections, so the mixer is set up
    // before them and its section is deleted after theirs.
    s = conf->NewPropSection("mixer", MIXER_Init);
    s->AddBool("nosound", false);
    s->AddInt("rate", 22050);
    s->AddInt("blocksize", 2048);
    s->AddString("wavedir", "waves");
    MSG_AddDefault("MIXER_CONFIGFILE_HELP",
                   "nosound -- Enable silent mode, sound is still emulated though.\n"
                   "rate -- Mixer sample rate, setting any devices higher than this will\n"
                   "        probably lower their sound quality.\n"
                   "blocksize -- Mixer block size, larger blocks might help sound stuttering\n"
                   "             but sound will also be more lagged.\n"
                   "wavedir -- Directory where saved sound output goes when you use the\n"
                   "           sound record key-combination, check README file.\n");

    s = conf->NewPropSection("midi", MIDI_Init);
    // Shares the section with MIDI_Init, which is why the mpu401 and intelligent keys are found
    // here.
    s->AddInitFunction(MPU401_Init);
    s->AddBool("mpu401", true);
    s->AddBool("intelligent", false);
    s->AddString("device", "default");
    s->AddString("config", "");
    MSG_AddDefault("MIDI_CONFIGFILE_HELP",
                   "mpu401      -- Enable MPU-401 Emulation.\n"
                   "device      -- Device that will receive the MIDI data from MPU-401.\n"
                   "               This can be default,alsa,oss,win32,coreaudio,none.\n"
                   "intelligent -- Operate in Intelligent mode.\n"
                   "config      -- Special configuration options for the device.\n");

    s = conf->NewPropSection("sblaster", SB_Init);
    s->AddString("type", "sb16");
    // A hex property: base=220 in the file means 0x220, or 544. The irq and dma keys below are
    // decimal, so irq=10 means ten.
    s->AddHex("base", 0x220);
    s->AddInt("irq", 7);
    s->AddInt("dma", 1);
    s->AddInt("hdma", 5);
    s->AddInt("sbrate", 22050);
    s->AddString("oplmode", "auto");
    s->AddInt("oplrate", 22050);
    MSG_AddDefault("SBLASTER_CONFIGFILE_HELP",
                   "type -- Type of sblaster to emulate:none,sb1,sb2,sbpro1,sbpro2,sb16.\n"
                   "base,irq,dma,hdma -- The IO/IRQ/DMA/High DMA address of the soundblaster.\n"
                   "sbrate -- Sample rate of soundblaster emulation.\n"
                   "oplmode -- Type of OPL emulation: auto,cms,opl2,dualopl2,opl3.\n"
                   "           On auto the mode is determined by sblaster type.\n"
                   "oplrate -- Sample rate of OPL music emulation.\n");

    s = conf->NewPropSection("gus", GUS_Init);
    s->AddBool("gus", true);
    // The mixer has a key of the same name, but keys are looked up per section:
    // TARVIK_GUS_RATE=44100 leaves the mixer's rate at 22050.
    s->AddInt("rate", 22050);
    s->AddHex("base", 0x240);
    s->AddInt("irq1", 5);
    s->AddInt("irq2", 5);
    s->AddInt("dma1", 3);
    s->AddInt("dma2", 3);
    // The doubled backslash is C++ escaping; the stored value is C:\ULTRASND.
    s->AddString("ultradir", "C:\\ULTRASND");
    MSG_AddDefault("GUS_CONFIGFILE_HELP",
                   "gus -- Enable the Gravis Ultrasound emulation.\n"
                   "base,irq1,irq2,dma1,dma2 -- The IO/IRQ/DMA addresses of the \n"
                   "           Gravis Ultrasound. (Same IRQ's and DMA's are OK.)\n"
                   "rate -- Sample rate of Ultrasound emulation.\n"
                   "ultradir -- Path to Ultrasound directory.  In this directory\n"
                   "            there should be a MIDI directory that contains\n"
                   "            the patch files for GUS playback.  Patch sets used\n"
                   "            with Timidity should work fine.\n");

    s = conf->NewPropSection("speaker", SPEAKER_Init);
    // Both extra components get the "speaker" section, so their tandy, tandyrate and disney keys
    // must stay in it.
    s->AddInitFunction(TANDYPSG_Init);
    s->AddInitFunction(DISNEY_Init);
    s->AddBool("pcspeaker", true);
    s->AddInt("pcrate", 22050);
    s->AddBool("tandy", true);
    s->AddInt("tandyrate", 22050);
    s->AddBool("disney", true);
    MSG_AddDefault("SPEAKER_CONFIGFILE_HELP",
                   "pcspeaker -- Enable PC-Speaker emulation.\n"
                   "pcrate -- Sample rate of the PC-Speaker sound generation.\n"
                   "tandy -- Enable Tandy 3-Voice emulation.\n"
                   "tandyrate -- Sample rate of the Tandy 3-Voice generation.\n"
                   "disney -- Enable Disney Sound Source emulation.\n");

    // The help text of "bios" is registered by BIOS_Init.
    s = conf->NewPropSection("bios", BIOS_Init);
    // Runs after BIOS_Init. The section has no keys, so setting lines under its heading match
    // nothing and are ignored.
    s->AddInitFunction(INT10_Init);

    // The three functions added below run after DOS_KernelSetup and receive the same section,
    // which holds the xms and ems switches.
    s = conf->NewPropSection("dos", DOS_KernelSetup);
    s->AddInitFunction(XMS_Init);
    s->AddInitFunction(EMS_Init);
    s->AddInitFunction(MSCDEX_Setup);
    s->AddBool("xms", true);
    s->AddBool("ems", true);
    MSG_AddDefault("DOS_CONFIGFILE_HELP",
                   "xms -- Enable XMS support.\n"
                   "ems -- Enable EMS support.\n");

    // A line section keeps its lines as text instead of matching them to keys. It is registered
    // last, so AUTOEXEC_Startup runs after the init functions above.
    conf->NewLineSection("autoexec", AUTOEXEC_Startup);
    MSG_AddDefault("AUTOEXEC_CONFIGFILE_HELP", "Lines in this section will be run at startup.\n");

    // Only stores the function; main has it called through CallStartFunction once the init
    // functions are done.
    conf->SetStartFunction(SHELL_Startup);
}

void MAIN_SectionInit(Section* section) {
    MAIN_TicksOwed = 0;
    // Time starts counting here. MAIN_RunSlices owes the difference between the host clock and
    // this value, so a stale value would make the first slice catch up on ticks from before
    // start-up.
    MAIN_LastHostTicks = MAIN_HostTicks();
    MAIN_InstallLoop(MAIN_RunSlices);
    // Loads the language file early. Built-in texts registered by later init functions, such as
    // the help of "bios", are then checked against it by MSG_AddDefault. A named file that cannot
    // be opened ends start-up with a fatal message.
    MSG_Startup(section);
    // Set before the name is examined, so an unknown name leaves VGA in place.
    MACHINE_Type = MACHINE_VGA;
    std::string name;
    ArgList* args = CONFIG_Instance ? CONFIG_Instance->arg_list : nullptr;
    // The command line wins over the setting. Without an argument list or the option, the name
    // comes from the section, or is "vga" if the section is not a Section_prop.
    if (!args || !args->GetStringOption("-machine", name, true)) {
        auto* prop = dynamic_cast<Section_prop*>(section);
        name = prop ? prop->GetString("machine") : "vga";
    }
    // Case does not matter: "CGA" and "cga" are the same. A name outside the four, say "ega", is
    // logged and start-up goes on.
    if (strcasecmp(name.c_str(), "cga") == 0)
        MACHINE_Type = MACHINE_CGA;
    else if (strcasecmp(name.c_str(), "tandy") == 0)
        MACHINE_Type = MACHINE_TANDY;
    else if (strcasecmp(name.c_str(), "hercules") == 0)
        MACHINE_Type = MACHINE_HERCULES;
    else if (strcasecmp(name.c_str(), "vga") == 0)
        MACHINE_Type = MACHINE_VGA;
    else
        LOG_Line("TARVIK:Unknown machine type %s", name.c_str());
}
