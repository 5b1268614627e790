// The Game Blaster (Creative Music System): two SAA1099 sound generators on
// the four ports from the card's base.
#pragma once
#include <cstdint>

class Section;

// Called by SB_Init for FM mode 1 (cms); rate is "oplrate".
void CMS_Init(Section* section, uint32_t base, uint32_t rate);
