// The Game Blaster (Creative Music System): two SAA1099 sound generators on
// the four ports from the card's base.
#pragma once
#include <cstdint>

class Section;

// Called by SB_Init for FM mode 1 (cms); rate is "oplrate".
void CMS_Init(Section* section, uint32_t base, uint32_t rate);

// Byte writes on base .. base+3: data and register select of chip 0, then
// of chip 1.
void CMS_PortWrite(uint32_t port, uint32_t value, uint32_t width);
// Fill handler of "CMS" (16-bit stereo).
void CMS_Fill(uint8_t* buffer, uint32_t count);
