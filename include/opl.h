// The FM chip interface offered by both FM emulators: the OPL2 (YM3812,
// mono, 9 channels) and the OPL3 (YMF262, stereo, 18 channels). n is the
// chip number; each emulator keeps its own chip table.
#pragma once
#include <cstdint>

// handler(parameter + timer, period in seconds) when a timer is started.
using OplTimerHandler = void (*)(uint32_t parameter, double period);
// handler(parameter, level): status bit 7 set (1) or cleared (0).
using OplIrqHandler = void (*)(uint32_t parameter, int32_t level);
// handler(parameter, 0) before every data write and at a CSM expiry.
using OplUpdateHandler = void (*)(uint32_t parameter, int32_t interval);

// The most chips one emulator creates.
constexpr uint32_t OPL_MAX_CHIPS = 2;

// 0 on success; -1 when chips already exist or one cannot be created (the
// count is then 0). OPL2 chips allow waveform select.
int32_t OPL2_Init(uint32_t chips, uint32_t clock, uint32_t rate);
void OPL2_Shutdown();
void OPL2_Reset(uint32_t n);
// Even port: address; odd port: data. Returns status bit 7.
uint32_t OPL2_Write(uint32_t n, uint32_t port, uint32_t value);
// Even port: the status (after timer polling) OR 06h; odd port FFh.
uint8_t OPL2_Read(uint32_t n, uint32_t port);
// Timer expiry (0 = timer 1, 1 = timer 2); returns status bit 7.
uint32_t OPL2_TimerOver(uint32_t n, uint32_t timer);
void OPL2_SetTimerHandler(uint32_t n, OplTimerHandler handler, uint32_t parameter);
void OPL2_SetIRQHandler(uint32_t n, OplIrqHandler handler, uint32_t parameter);
void OPL2_SetUpdateHandler(uint32_t n, OplUpdateHandler handler, uint32_t parameter);
// count signed 16-bit mono samples.
void OPL2_Update(uint32_t n, int16_t* buffer, uint32_t count);
// True while no operator can sound again without a register write.
bool OPL2_Silent(uint32_t n);

int32_t OPL3_Init(uint32_t chips, uint32_t clock, uint32_t rate);
void OPL3_Shutdown();
void OPL3_Reset(uint32_t n);
// Port offsets 0 and 2: address (2 reaches the second bank in OPL3 mode, and
// 105h always); 1 and 3: data. Returns status bit 7.
uint32_t OPL3_Write(uint32_t n, uint32_t port, uint32_t value);
// Offset 0: the status (after timer polling); other offsets 0.
uint8_t OPL3_Read(uint32_t n, uint32_t port);
uint32_t OPL3_TimerOver(uint32_t n, uint32_t timer);
void OPL3_SetTimerHandler(uint32_t n, OplTimerHandler handler, uint32_t parameter);
void OPL3_SetIRQHandler(uint32_t n, OplIrqHandler handler, uint32_t parameter);
void OPL3_SetUpdateHandler(uint32_t n, OplUpdateHandler handler, uint32_t parameter);
// count stereo frames (left, right).
void OPL3_Update(uint32_t n, int16_t* buffer, uint32_t count);
bool OPL3_Silent(uint32_t n);
