// Callbacks: how guest code reaches host services. Every service has a number
// (1-1023) and a 16-byte stub at linear C8000h + 16 x number (real-mode
// C800h:16 x number) holding the callback opcode FEh 38h and the number, low
// byte first, followed by RETF or IRET, or preceded by STI and followed by
// IRET. The cores leave when they meet the opcode and return the number; the
// emulation loop then runs the handler of that number (CALLBACK_Run, or the
// table CALLBACK_Handlers, bounds-checked).
//
// Guest memory C8000h-CCFFFh (stubs, and the INT-n stubs at CC000h + 6 x n)
// is ROM to the guest; write there only with MEM_PhysStore*.
#pragma once
#include <cstdint>

class Section;

// A host service: works on CpuState and guest memory; 0 lets the guest go on
// at the stub's return, non-zero ends the innermost MAIN_RunUntilStop.
using CallbackFunction = uint32_t (*)();

enum : uint32_t {
    CB_RETF = 0,      // FEh 38h nn nn CBh
    CB_IRET = 1,      // FEh 38h nn nn CFh
    CB_IRET_STI = 2,  // FBh FEh 38h nn nn CFh
};

constexpr uint32_t CALLBACK_MAX = 1024;
constexpr uint16_t CALLBACK_SEGMENT = 0xC800;
constexpr uint32_t CALLBACK_BASE = 0xC8000;        // linear address of stub 0
constexpr uint32_t CALLBACK_STUB_SIZE = 16;
constexpr uint32_t CALLBACK_INT_STUBS = 0xCC000;   // 256 stubs "INT n; stop callback"
constexpr uint32_t CALLBACK_INT_STUB_SIZE = 6;

// Handler of each number: CALLBACK_IllegalHandler while free, null while
// allocated but not set up. Index it only with numbers below CALLBACK_MAX.
extern CallbackFunction CALLBACK_Handlers[CALLBACK_MAX];

// The three numbers CALLBACK_Init claims first (1, 2 and 3).
extern uint32_t CALLBACK_StopNumber, CALLBACK_IdleNumber, CALLBACK_DefaultIntNumber;

// Lowest free number of 1-1023; none left is fatal.
uint32_t CALLBACK_AllocateHandler();
// Writes the stub of the type (CB_*) for the number and stores the handler and
// a copy of text (may be null). A number above 1023 gives false and writes
// nothing; an unknown type is fatal.
bool CALLBACK_Setup(uint32_t number, CallbackFunction handler, uint32_t type, const char* text);
// The description given at set-up, or null (also above 1023).
const char* CALLBACK_GetDescription(uint32_t number);

// True when a handler is set up for the number (any 16-bit value may be
// asked). The cores raise exception 6 for the callback opcode with a number
// for which this is false, instead of returning the number.
bool CALLBACK_IsRegistered(uint32_t number);
// Runs the handler of the number (the emulation loop's step for a core result
// n > 0) and returns its result. A number without a handler is fatal
// "Illegal CallBack Called" (the cores never return such a number).
uint32_t CALLBACK_Run(uint32_t number);

// Runs guest interrupt vector from host code and returns once it has returned.
void CALLBACK_RunInterrupt(uint8_t vector);
// Far-calls guest code at segment:offset and returns once it has done RETF.
void CALLBACK_RunFarCall(uint16_t segment, uint16_t offset);
// Lets the emulation run one pass of the loop with interrupts enabled while
// host code waits, then charges 300 cycles.
void CALLBACK_IdleWait();
// For host code working through a long job (the shell typing or copying a
// file, running a batch file) between its steps: once host time has moved
// on, idle waits until the next tick has started; before that, nothing.
// Emulated time then follows a job that holds the host without slowing
// it, and the host's events (the hotkeys, a closed window) are served
// once per millisecond of host work.
void CALLBACK_IdleCatchUp();
// The same between the steps of a guest's service call that can hold the
// host for long (a DOS write of a block to the console), begun at host time
// `started` (MAIN_HostTicks): it acts only once the call has held the host
// for over a millisecond. A shorter call leaves the guest's tick alone, as
// a catch-up spends what the tick has left on idle waits.
void CALLBACK_ServiceCatchUp(uint32_t started);

// Set (value 1) or clear (anything else) CF / ZF in the FLAGS word of the
// interrupt frame an IRET-type stub will pop (SS:SP + 4).
void CALLBACK_SetFrameCF(int value);
void CALLBACK_SetFrameZF(int value);

// Handlers of the reserved numbers.
uint32_t CALLBACK_IllegalHandler();   // fatal "Illegal CallBack Called"
uint32_t CALLBACK_ReturnStop();       // 1
uint32_t CALLBACK_ReturnContinue();   // 0

// Init function of the main section (after MEM_Init): handler table, stop,
// idle and default-interrupt callbacks, vectors 00h-3Fh, 5Ch and 67h, the
// INT-n stubs, and the ROM handler for C8000h-CCFFFh.
void CALLBACK_Init(Section* section);
