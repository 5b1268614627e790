// Shared helpers of the video BIOS sources: BIOS data area fields, port
// access through the I/O handler tables, and the adapter's mode types.
#pragma once
#include <cstdint>
#include "int10.h"
#include "io.h"
#include "machine.h"
#include "memory.h"
#include "vga.h"

// BIOS data area fields of the video BIOS (linear addresses).
enum : uint32_t {
    BIOSMEM_EQUIPMENT = 0x410,
    BIOSMEM_CURRENT_MODE = 0x449,
    BIOSMEM_NB_COLS = 0x44A,
    BIOSMEM_PAGE_SIZE = 0x44C,
    BIOSMEM_CURRENT_START = 0x44E,
    BIOSMEM_CURSOR_POS = 0x450,
    BIOSMEM_CURSOR_TYPE = 0x460,
    BIOSMEM_CURRENT_PAGE = 0x462,
    BIOSMEM_CRTC_ADDRESS = 0x463,
    BIOSMEM_CURRENT_MSR = 0x465,
    BIOSMEM_CURRENT_PAL = 0x466,
    BIOSMEM_NB_ROWS = 0x484,
    BIOSMEM_CHAR_HEIGHT = 0x485,
    BIOSMEM_VIDEO_CTL = 0x487,
    BIOSMEM_SWITCHES = 0x488,
    BIOSMEM_MODESET_CTL = 0x489,
    BIOSMEM_DCC_INDEX = 0x48A,
    BIOSMEM_VS_POINTER = 0x4A8,
};

inline uint8_t BDA_Byte(uint32_t address) { return MEM_LoadByte(address); }
inline uint16_t BDA_Word(uint32_t address) { return MEM_LoadWord(address); }
inline void BDA_SetByte(uint32_t address, uint8_t value) { MEM_StoreByte(address, value); }
inline void BDA_SetWord(uint32_t address, uint16_t value) { MEM_StoreWord(address, value); }

// Real-mode far pointers (segment << 16 | offset) and their linear address.
inline uint32_t INT10_RealMake(uint16_t segment, uint16_t offset) {
    return static_cast<uint32_t>(segment) << 16 | offset;
}
inline uint32_t INT10_RealToLinear(uint32_t far) { return (far >> 16) * 16 + (far & 0xFFFF); }
inline uint32_t INT10_GetVector(uint8_t vector) { return MEM_LoadDword(vector * 4u); }
inline void INT10_SetVector(uint8_t vector, uint32_t far) { MEM_StoreDword(vector * 4u, far); }

// Port access, as guest IN and OUT would.
inline void INT10_Out(uint16_t port, uint8_t value) { IO_WriteB(port, value); }
inline uint8_t INT10_In(uint16_t port) { return IO_ReadB(port); }
inline void INT10_OutIndexed(uint16_t index_port, uint8_t index, uint8_t value) {
    IO_WriteB(index_port, index);
    IO_WriteB(index_port + 1, value);
}
inline uint8_t INT10_InIndexed(uint16_t index_port, uint8_t index) {
    IO_WriteB(index_port, index);
    return IO_ReadB(index_port + 1);
}
// The CRTC index port of the current mode (3D4h or 3B4h).
inline uint16_t INT10_CrtcPort() { return BDA_Word(BIOSMEM_CRTC_ADDRESS); }

inline bool INT10_IsTextMode() { return INT10_CurMode->type == VGAMODE_TEXT; }
inline uint8_t INT10_Rows() { return static_cast<uint8_t>(BDA_Byte(BIOSMEM_NB_ROWS) + 1); }

// The 64 KB window at A0000h that a pixel address of the planar and
// 256-colour layouts stays in, whatever the guest's coordinates.
constexpr uint32_t INT10_VIDEO_SEGMENT = 0xA0000;

// The AH=4Fh dispatcher (VESA BIOS extensions), on the guest registers.
void INT10_VesaFunctions();
