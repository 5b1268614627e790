// PC speaker: timer counter 2 and port 61h bits 0-1 turned into a square
// wave, a one-shot step, direct levels or queued levels on the mixer channel
// "PC-SPEAKER".
#pragma once
#include <cstdint>

class Section;

// Init function of section "speaker".
void SPEAKER_Init(Section* section);
// Counter 2 was programmed with count (the reload value, 1-65536) in PIT
// mode 0-5.
void SPEAKER_OnCounter2(uint32_t count, uint32_t pit_mode);
// Port 61h bits 0-1 changed: bit 0 timer-2 gate, bit 1 speaker data.
void SPEAKER_OnPort61(uint32_t bits);
// Produces the samples of the current tick up to index.
void SPEAKER_RenderTo(uint32_t index);
// The mixer channel's fill handler.
void SPEAKER_Fill(uint8_t* buffer, uint32_t count);
