// MIDI output: assembles the byte stream into whole messages for the host
// handler. Channel messages keep running status; system-exclusive messages
// are collected up to 1 KB; real-time bytes go out at once wherever they
// arrive; data bytes without a status to belong to are dropped.
#include "midi.h"

#include "config.h"
#include "support.h"

MidiState MIDI_State;
constinit MidiHandler MIDI_NoneHandler;

namespace {

constexpr uint8_t kSysExStart = 0xF0;
constexpr uint8_t kSysExEnd = 0xF7;
constexpr uint8_t kFirstRealTime = 0xF8;

void SendOneByte(uint8_t status) { MIDI_State.handler->SendShortMessage(status); }

void Use(MidiHandler* handler) {
    MIDI_State.handler = handler;
    MIDI_State.available = true;
    LOG_Line("MIDI:Opened device:%s", handler->GetName());
}

MidiHandler* Find(const char* name) {
    for (MidiHandler* h = &MIDI_OssHandler; h; h = h->next) {
        if (StrEqualNoCase(h->GetName(), name)) return h;
    }
    return nullptr;
}

void EndSysEx() {
    MidiState& m = MIDI_State;
    m.sysex[m.sysex_used++] = kSysExEnd;  // sysex_used is at most 1023 before
    m.sysex_active = false;
    m.handler->SendSysEx(m.sysex, m.sysex_used);
}

}  // namespace

bool MidiHandler::Open(const char*) { return true; }
void MidiHandler::Close() {}
void MidiHandler::SendShortMessage(uint32_t) {}
void MidiHandler::SendSysEx(const uint8_t*, uint32_t) {}
const char* MidiHandler::GetName() { return "none"; }

uint32_t MIDI_MessageLength(uint8_t status) {
    static constexpr uint8_t kSystem[16] = {0, 2, 3, 2, 0, 0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1};
    if (status < 0x80) return 0;
    if (status < 0xC0) return 3;
    if (status < 0xE0) return 2;
    if (status < 0xF0) return 3;
    return kSystem[status & 0x0F];
}

bool MIDI_HasOutput() { return MIDI_State.available; }

void MIDI_SendByte(uint8_t value) {
    MidiState& m = MIDI_State;
    if (!m.handler) return;
    // Real-time bytes may come between any two bytes of any message.
    if (value >= kFirstRealTime) {
        SendOneByte(value);
        return;
    }
    if (m.sysex_active) {
        if (value < 0x80) {
            if (m.sysex_used < MIDI_SYSEX_SIZE - 1) m.sysex[m.sysex_used++] = value;
            return;
        }
        EndSysEx();
        if (value == kSysExEnd) return;
    }
    if (value >= 0x80) {
        m.position = 0;
        m.message = 0;
        if (value == kSysExStart) {
            m.status = 0;
            m.sysex[0] = kSysExStart;
            m.sysex_used = 1;
            m.sysex_active = true;
            return;
        }
        m.length = MIDI_MessageLength(value);
        if (m.length <= 1) {
            // F4h-F7h: whole at once; system messages end running status.
            SendOneByte(value);
            m.status = 0;
            return;
        }
        m.status = value;
    } else if (m.status == 0) {
        return;
    }
    m.message |= uint32_t{value} << (8 * m.position);
    if (++m.position < m.length) return;
    m.handler->SendShortMessage(m.message);
    if (m.status >= kSysExStart) {
        m.status = 0;
        m.position = 0;
        m.message = 0;
    } else {
        m.position = 1;
        m.message = m.status;
    }
}

void MIDI_Init(Section* section) {
    const auto* s = static_cast<const Section_prop*>(section);
    const char* device = s ? s->GetString("device") : "default";
    const char* config = s ? s->GetString("config") : "";
    MIDI_State = MidiState{};
    if (!StrEqualNoCase(device, "default")) {
        MidiHandler* h = Find(device);
        if (!h) {
            LOG_Line("MIDI:Can't find device:%s, finding default handler.", device);
        } else if (h->Open(config)) {
            Use(h);
            return;
        } else {
            LOG_Line("MIDI:Can't open device:%s with config:%s.", device, config);
        }
    }
    for (MidiHandler* h = &MIDI_OssHandler; h; h = h->next) {
        if (h->Open(config)) {
            Use(h);
            return;
        }
    }
}
