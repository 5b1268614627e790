// The AdLib ports: which FM chip each port reaches in each FM mode, the
// chips' timers as events, and the mixer channel "ADLIB", switched off once
// the chips have been left alone and silent for a second.
#include "adlib.h"

#include <algorithm>
#include <cstring>

#include "io.h"
#include "mixer.h"
#include "opl.h"
#include "pic.h"
#include "support.h"

AdlibState ADLIB_State;

namespace {

constexpr uint32_t kIdleTicks = 1000;
constexpr uint32_t kChunk = 128;  // frames rendered per pass

int16_t render[2 * kChunk];
int16_t dual[2][kChunk];

// One event handler per chip and timer, so that a restart takes back just
// that timer's pending expiry: at most one is ever queued per timer.
template <uint32_t VALUE>
void Opl2TimerEvent(uint32_t) {
    ADLIB_OPL2TimerEvent(VALUE);
}
template <uint32_t VALUE>
void Opl3TimerEvent(uint32_t) {
    ADLIB_OPL3TimerEvent(VALUE);
}
constexpr PicEventHandler kOpl2Events[2][2] = {{Opl2TimerEvent<0x000>, Opl2TimerEvent<0x001>},
                                               {Opl2TimerEvent<0x100>, Opl2TimerEvent<0x101>}};
constexpr PicEventHandler kOpl3Events[2] = {Opl3TimerEvent<0x000>, Opl3TimerEvent<0x001>};

void Schedule(PicEventHandler event, double period, uint32_t value) {
    if (period <= 0) return;
    PIC_CancelEvents(event);
    PIC_ScheduleEvent(event, static_cast<uint32_t>(std::min(period * 1000000.0, 4294967295.0)), value);
}

// 388h/389h and base+8/base+9 write both chips of the dual OPL2, so that
// programs that know one chip only play on both sides.
bool BothChips(uint32_t port) {
    return port == 0x388 || port == 0x389 || port - ADLIB_State.base == 8 || port - ADLIB_State.base == 9;
}

bool Stereo(uint32_t mode) { return mode == ADLIB_MODE_DUALOPL2 || mode == ADLIB_MODE_OPL3; }

bool ChipsSilent() {
    switch (ADLIB_State.mode) {
        case ADLIB_MODE_OPL2: return OPL2_Silent(0);
        case ADLIB_MODE_DUALOPL2: return OPL2_Silent(0) && OPL2_Silent(1);
        case ADLIB_MODE_OPL3: return OPL3_Silent(0);
        default: return true;
    }
}

// n frames of the current mode into render (host order).
void RenderChunk(uint32_t n) {
    switch (ADLIB_State.mode) {
        case ADLIB_MODE_OPL2: OPL2_Update(0, render, n); break;
        case ADLIB_MODE_DUALOPL2:
            OPL2_Update(0, dual[0], n);
            OPL2_Update(1, dual[1], n);
            for (uint32_t i = 0; i < n; i++) {
                render[2 * i] = dual[0][i];      // chip 0 left
                render[2 * i + 1] = dual[1][i];  // chip 1 right
            }
            break;
        case ADLIB_MODE_OPL3: OPL3_Update(0, render, n); break;
        default: std::memset(render, 0, sizeof(render)); break;
    }
}

}  // namespace

void ADLIB_OPL2TimerHandler(uint32_t parameter, double period) {
    Schedule(kOpl2Events[(parameter >> 8) & 1][parameter & 1], period, parameter);
}

void ADLIB_OPL3TimerHandler(uint32_t parameter, double period) {
    Schedule(kOpl3Events[parameter & 1], period, parameter);
}

void ADLIB_OPL2TimerEvent(uint32_t value) { OPL2_TimerOver(value >> 8, value & 0xFF); }

void ADLIB_OPL3TimerEvent(uint32_t value) { OPL3_TimerOver(value >> 8, value & 0xFF); }

void ADLIB_PortWrite(uint32_t port, uint32_t value, uint32_t) {
    AdlibState& a = ADLIB_State;
    a.last_write_tick = PIC_TickCount;
    if (!a.active) {
        MIXER_EnableChannel(a.channel, true);
        a.active = true;
    }
    const uint32_t offset = port & 3;
    value &= 0xFF;
    switch (a.mode) {
        case ADLIB_MODE_OPL2: OPL2_Write(0, offset, value); break;
        case ADLIB_MODE_DUALOPL2:
            if (BothChips(port)) {
                OPL2_Write(0, offset, value);
                OPL2_Write(1, offset, value);
            } else {
                OPL2_Write(offset >> 1, offset, value);
            }
            break;
        case ADLIB_MODE_OPL3: OPL3_Write(0, offset, value); break;
        default: break;
    }
}

uint32_t ADLIB_PortRead(uint32_t port, uint32_t) {
    const uint32_t offset = port & 3;
    switch (ADLIB_State.mode) {
        case ADLIB_MODE_OPL2: return OPL2_Read(0, offset);
        case ADLIB_MODE_DUALOPL2: return OPL2_Read(offset >> 1, offset);
        case ADLIB_MODE_OPL3: return OPL3_Read(0, offset);
        default: return 0xFF;
    }
}

void ADLIB_Fill(uint8_t* buffer, uint32_t count) {
    AdlibState& a = ADLIB_State;
    const uint32_t frame = Stereo(a.mode) ? 4 : 2;
    while (count) {
        const uint32_t n = std::min(count, kChunk);
        RenderChunk(n);
        std::memcpy(buffer, render, n * frame);
        buffer += n * frame;
        count -= n;
    }
    // A held note keeps sounding: only chips left alone and silent stop.
    if (PIC_TickCount - a.last_write_tick > kIdleTicks && ChipsSilent()) {
        MIXER_EnableChannel(a.channel, false);
        a.active = false;
    }
}

void ADLIB_Init(Section*, uint32_t base, uint32_t mode, uint32_t rate) {
    AdlibState& a = ADLIB_State;
    rate = MIXER_SaneRate(static_cast<int32_t>(rate));
    // A second set-up (a restarted machine) starts from fresh chips.
    OPL2_Shutdown();
    OPL3_Shutdown();
    if (OPL2_Init(2, 3600000, rate) != 0) SYSTEM_Fatal("Can't create OPL2 Emulator");
    OPL2_SetTimerHandler(0, ADLIB_OPL2TimerHandler, 0);
    OPL2_SetTimerHandler(1, ADLIB_OPL2TimerHandler, 0x100);
    if (OPL3_Init(1, 14400000, rate) != 0) SYSTEM_Fatal("Can't create OPL3 Emulator");
    OPL3_SetTimerHandler(0, ADLIB_OPL3TimerHandler, 0);

    for (uint32_t port : {0x388u, base}) {
        IO_InstallWriter(port, ADLIB_PortWrite, IO_MB, 4);
        IO_InstallReader(port, ADLIB_PortRead, IO_MB, 4);
    }
    IO_InstallWriter(base + 8, ADLIB_PortWrite, IO_MB, 2);
    IO_InstallReader(base + 8, ADLIB_PortRead, IO_MB, 2);

    a.active = false;
    a.last_write_tick = 0;
    a.mode = mode;
    a.base = base;
    a.channel = MIXER_CreateChannel(ADLIB_Fill, rate, "ADLIB");
    MIXER_SetChannelFormat(a.channel, Stereo(mode) ? MIXER_S16_STEREO : MIXER_S16_MONO);
    MIXER_EnableChannel(a.channel, false);
}
