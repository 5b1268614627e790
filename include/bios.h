// The ROM BIOS services: BIOS data area, timer tick, equipment and memory
// size, system services, printer, time of day, the real-time clock
// interrupt, and the keyboard BIOS with its type-ahead buffer.
#pragma once
#include <cstdint>

#include "callback.h"

class Section;

// BIOS data area addresses (linear).
constexpr uint32_t BIOS_COM1_BASE = 0x400;
constexpr uint32_t BIOS_COM2_BASE = 0x402;
constexpr uint32_t BIOS_LPT1_BASE = 0x408;
constexpr uint32_t BIOS_EQUIPMENT = 0x410;
constexpr uint32_t BIOS_MEMORY_SIZE = 0x413;
constexpr uint32_t BIOS_KEYBOARD_FLAGS1 = 0x417;
constexpr uint32_t BIOS_KEYBOARD_FLAGS2 = 0x418;
constexpr uint32_t BIOS_KEYBOARD_ALT_NUMBER = 0x419;
constexpr uint32_t BIOS_KEYBOARD_HEAD = 0x41A;
constexpr uint32_t BIOS_KEYBOARD_TAIL = 0x41C;
constexpr uint32_t BIOS_KEYBOARD_BUFFER = 0x41E;
constexpr uint32_t BIOS_MOTOR_STATUS = 0x43F;
constexpr uint32_t BIOS_MOTOR_COUNT = 0x440;
constexpr uint32_t BIOS_TIMER_TICKS = 0x46C;
constexpr uint32_t BIOS_HARD_DISK_COUNT = 0x475;
constexpr uint32_t BIOS_KEYBOARD_START = 0x480;
constexpr uint32_t BIOS_KEYBOARD_END = 0x482;
constexpr uint32_t BIOS_KEYBOARD_FLAGS3 = 0x496;
constexpr uint32_t BIOS_KEYBOARD_LEDS = 0x497;
constexpr uint32_t BIOS_WAIT_FLAG_POINTER = 0x498;
constexpr uint32_t BIOS_WAIT_TIME_LEFT = 0x49C;
constexpr uint32_t BIOS_WAIT_ACTIVE = 0x4A0;

// Init function of section "bios" (the first; the video BIOS is the second).
void BIOS_Init(Section* section);
// Extended memory size := 0 (XMS and EMS take that memory).
void BIOS_ZeroExtendedSize();
// The extended memory size INT 15h AH=88h answers, in KB.
uint16_t BIOS_ExtendedSize();
// Conventional memory in KB (413h and INT 12h): 640, or 512 on Tandy, whose
// video memory is the 128 KB at 80000h.
uint16_t BIOS_ConventionalMemoryKb();

// Points the real-mode interrupt vector at segment:offset.
void BIOS_SetVector(uint32_t vector, uint16_t segment, uint16_t offset);
// Claims a callback for an interrupt service, sets it up and points the
// vector at its stub; the callback number.
uint32_t BIOS_InstallService(uint32_t vector, CallbackFunction handler, uint32_t type, const char* text);

// Disk BIOS set-up, called by BIOS_Init (INT 13h and the disk images).
void BIOS_DiskServicesInit();

// Interrupt handlers (callback functions).
uint32_t INT8_Handler();
uint32_t INT11_Handler();
uint32_t INT12_Handler();
uint32_t INT15_Handler();
uint32_t INT17_Handler();
uint32_t INT1A_Handler();
uint32_t INT1C_Handler();
uint32_t INT70_Handler();
uint32_t INT1_Handler();

// Keyboard BIOS.
void BIOS_KeyboardServicesInit();
void BIOS_InitKeyboardData();
// Appends a key word at the tail; false when the ring is full (the word is
// dropped). A word of 0000h is not stored (and reported as stored).
bool BIOS_KeyBufferPush(uint16_t key);
// Removes and returns the head word; 0 when empty.
uint16_t BIOS_GetKeyFromBuffer();
// The head word without removing it; 0 when empty.
uint16_t BIOS_PeekKeyBuffer();
uint32_t INT9_Handler();
uint32_t INT16_Handler();

// PS/2 pointing-device hooks of INT 15h AH=C2h, served by the mouse driver.
void MOUSE_PS2Enable(bool enabled);
void MOUSE_PS2SetHandler(uint16_t segment, uint16_t offset);

