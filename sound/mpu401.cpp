// The MPU-401 in UART and intelligent mode. In intelligent mode the host
// answers requests (F0h-F7h: data for a track, F9h: for the conductor) with
// a timing byte and a message; the tick clock counts each track down and
// plays its message when the count runs out.
#include "mpu401.h"

#include <bit>

#include "callback.h"
#include "config.h"
#include "io.h"
#include "memory.h"
#include "midi.h"
#include "pic.h"

// Connects the host's reads and writes on the MPU-401 ports to MIDI output, with all state in one
// shared record. In UART mode a data byte goes straight out; in intelligent mode IntelligentData
// hands it to whichever consumer is waiting. MPU401_TickEvent counts the tracks down,
// MPU401_RaiseRequest queues one request byte and raises the interrupt, and reading that byte in
// MPU401_DataRead decides whom the next data bytes belong to. While a request is pending the tick
// counts nothing, so the host has time to answer. MPU401_Init must run first, as it installs the
// ports and the defaults.
Mpu401State MPU401_State;

namespace {

Mpu401State& mpu = MPU401_State;

constexpr uint8_t kIrq9Vector = 0x71;
constexpr uint8_t kIrq2Vector = 0x0A;
constexpr uint8_t kTimingOverflow = 0xF0;  // timing bytes from here on end the data
constexpr int32_t kTimingLimit = 240;
constexpr uint8_t kMidiStop = 0xFC;
constexpr uint8_t kDataEnd = 0xFC;  // the end mark of a track or the conductor

bool IsChannelStatus(uint8_t b) { return b >= 0x80 && b < 0xF0; }

// Channel messages: C0h-DFh two bytes, the rest three.
uint8_t ChannelLength(uint8_t status) { return (status & 0xE0) == 0xC0 ? 2 : 3; }

// The commands followed by a data byte.
bool TakesData(uint8_t command) {
    switch (command) {
        case 0xE0: case 0xE1: case 0xE2: case 0xE4: case 0xE6: case 0xE7:
        case 0xEC: case 0xED: case 0xEE: case 0xEF:
            return true;
        default: return false;
    }
}

void MPU401_QueueByte(uint8_t value) {
    if (mpu.queue_used >= MPU401_QUEUE_SIZE) return;
    mpu.queue[(mpu.queue_pos + mpu.queue_used) % MPU401_QUEUE_SIZE] = value;
    mpu.queue_used++;
}

void MPU401_ClearQueue() {
    mpu.queue_pos = 0;
    mpu.queue_used = 0;
}

void AllNotesOff() {
    for (uint8_t status = 0xB0; status <= 0xBF; status++) {
        MIDI_SendByte(status);
        MIDI_SendByte(0x7B);
        MIDI_SendByte(0x00);
    }
}

// Microseconds per tick, 0 while tempo or timebase is 0 (the clock stands).
uint32_t TickPeriod() {
    // The defaults 100 and 120 give 12000 ticks a minute, so 60000000 / 12000 = 5000 microseconds
    // a tick.
    const uint32_t product = uint32_t{mpu.tempo} * mpu.timebase;
    return product ? 60000000u / product : 0;
}

// Cancels first, so at most one tick event waits however often this is called. With a period of 0
// nothing is scheduled and the chain of ticks ends until the next call.
void StartClock() {
    PIC_CancelEvents(MPU401_TickEvent);
    if (const uint32_t period = TickPeriod()) PIC_ScheduleEvent(MPU401_TickEvent, period, 0);
}

// A system message, or a real-time byte other than FCh, is stored by TrackData but sends nothing
// here. FCh also takes the track out of play, and by that MPU401_TrackCountExpired knows it has
// ended.
void MPU401_PlayTrackMessage(uint32_t n) {
    Mpu401Track& t = mpu.tracks[n];
    if (t.type == MPU401_TYPE_MESSAGE) {
        for (uint32_t i = 0; i < t.value_length; i++) MIDI_SendByte(t.value[i]);
    } else if (t.type == MPU401_TYPE_REALTIME && t.value[0] == kMidiStop) {
        MIDI_SendByte(kMidiStop);
        mpu.active_tracks &= static_cast<uint8_t>(~(1u << n));
        mpu.requests &= static_cast<uint16_t>(~(1u << n));
    }
}

// Plays the stored message, then empties the track and asks the host for more. value[0] is left as
// it is, because TrackData needs it for running status. A track that has just stopped asks for
// nothing; if it was the last active one, the end of all tracks is reported.
void MPU401_TrackCountExpired(uint32_t n) {
    MPU401_PlayTrackMessage(n);
    if (mpu.active_tracks & (1u << n)) {
        Mpu401Track& t = mpu.tracks[n];
        t.value_length = 0;
        // Holds for an answer without a message: TimingByte then leaves the counter alone and the
        // track asks again after 240 ticks.
        t.counter = kTimingLimit;
        t.type = MPU401_TYPE_NONE;
        mpu.requests |= static_cast<uint16_t>(1u << n);
    } else if (!mpu.active_tracks) {
        mpu.requests |= 1u << MPU401_REQ_ALL_END;
    }
}

void RunCommand(uint8_t command, bool from_host);
void ApplyCommandData(uint8_t command, uint8_t value);

// The conductor's command plays as the host's would, but answers nothing:
// the queue holds the host's requests. Its end mark stops its requests.
void MPU401_ConductorExpired() {
    bool ended = false;
    if (mpu.conductor_pending) {
        const uint8_t command = mpu.conductor_bytes[0];
        if (command == kDataEnd) {
            ended = true;
        } else if (!TakesData(command)) {
            RunCommand(command, false);
        } else if (mpu.conductor_count > 1) {
            ApplyCommandData(command, mpu.conductor_bytes[1]);
        }
    }
    mpu.conductor_bytes[0] = mpu.conductor_bytes[1] = 0;
    mpu.conductor_count = 0;
    mpu.conductor_pending = 0;
    mpu.conductor_counter = kTimingLimit;
    if (ended) mpu.conductor_active = false;
    else mpu.requests |= 1u << MPU401_REQ_CONDUCTOR;
}

void MPU401_RaiseRequest() {
    if (mpu.send_now) {
        // Must be cleared before the calls: a conductor command with a data byte comes back here
        // through CommandData, and with the flag still set it would run again without end.
        mpu.send_now = false;
        if (mpu.conductor_data) MPU401_ConductorExpired();
        else MPU401_TrackCountExpired(mpu.current_track);
    }
    mpu.request_pending = false;
    if (!mpu.playing || !mpu.requests) return;
    MPU401_ClearQueue();
    // The lowest bit goes first. With requests 0204h the byte is F2h, and bit 9 waits for a later
    // call.
    const uint32_t bit = static_cast<uint32_t>(std::countr_zero(mpu.requests));
    mpu.requests &= static_cast<uint16_t>(~(1u << bit));
    MPU401_QueueByte(static_cast<uint8_t>(0xF0 + bit));
    PIC_RaiseIrq(mpu.irq);
    mpu.request_pending = true;
}

void MPU401_ResetState() {
    if (mpu.intelligent_configured) PIC_LowerIrq(mpu.irq);
    // Everything but the configuration starts from zero, the tracks with no
    // status left for running status, the queue empty.
    const bool configured = mpu.intelligent_configured;
    const uint32_t irq = mpu.irq;
    mpu = Mpu401State{};
    mpu.intelligent_configured = configured;
    mpu.irq = irq;
    mpu.intelligent_active = configured;
    mpu.tempo = 100;
    mpu.timebase = 120;
    mpu.clock_to_host_rate = 60;
    mpu.counter_request_mask = 0xFF;
    mpu.accept_channels = 0xFFFF;
}

// Counters at 0 make the first tick after play starts expire each active track, since the count
// drops to -1; with type NONE nothing sounds and only the data requests are set. The settings of
// commands 8Eh, 8Fh and ECh take effect here, when they are copied to the active fields.
void ClearPlayCounters() {
    AllNotesOff();
    for (Mpu401Track& t : mpu.tracks) {
        t.counter = 0;
        t.type = MPU401_TYPE_NONE;
    }
    mpu.conductor_counter = 0;
    mpu.conductor_pending = 0;
    mpu.conductor_active = mpu.conductor_enabled;
    if (!mpu.conductor_enabled) mpu.conductor_data = false;
    mpu.requests = 0;
    mpu.active_tracks = mpu.active_tracks_setting;
}

// Commands 01h-2Fh: MIDI real-time byte in bits 0-1, play start and stop in bits 2-3.
void PlayControl(uint8_t command) {
    // 0Ah has 2 in bits 0-1, so FAh is sent, and 2 in bits 2-3, so play starts. 05h sends FCh and
    // stops play.
    static constexpr uint8_t kRealTime[4] = {0, 0xFC, 0xFA, 0xFB};
    if (command & 3) MIDI_SendByte(kRealTime[command & 3]);
    switch ((command >> 2) & 3) {
        case 1:
            PIC_CancelEvents(MPU401_TickEvent);
            mpu.playing = false;
            AllNotesOff();
            MPU401_ClearQueue();
            break;
        case 2:
            mpu.playing = true;
            StartClock();
            // A request left open from before would keep the tick from counting.
            mpu.request_pending = false;
            break;
        default: break;
    }
}

// The acknowledgement, then the answer of a request command.
void Answer(uint8_t value) {
    MPU401_QueueByte(MPU401_ACK);
    MPU401_QueueByte(value);
}

// Runs a command. The host's commands are acknowledged with FEh (a play
// counter A0h-A7h answers before it, ABh-AFh after it); a command the
// conductor plays answers nothing.
void RunCommand(uint8_t command, bool from_host) {
    if (command >= 0x01 && command <= 0x2F) {
        PlayControl(command);
    } else if (command >= 0xA0 && command <= 0xA7) {
        const uint32_t n = command & 7;
        if (from_host && (mpu.counter_request_mask & (1u << n)))
            MPU401_QueueByte(static_cast<uint8_t>(mpu.tracks[n].counter));
    } else if (command >= 0xC2 && command <= 0xC8) {
        mpu.timebase = static_cast<uint8_t>(48 + 24 * (command - 0xC2));
    } else if (command >= 0xD0 && command <= 0xD7) {
        mpu.want_send_data = true;
        mpu.first_byte = true;
        mpu.current_track = command & 7;
    } else {
        switch (command) {
            case 0x3F: mpu.intelligent_active = false; break;
            case 0x8E: mpu.conductor_enabled = false; break;
            case 0x8F: mpu.conductor_enabled = true; break;
            case 0x94: mpu.clock_to_host = false; break;
            case 0x95: mpu.clock_to_host = true; break;
            case 0xAB: if (from_host) Answer(0x00); return;  // recording counter
            case 0xAC: if (from_host) Answer(0x15); return;  // version 1.5
            case 0xAD: if (from_host) Answer(0x01); return;  // revision
            case 0xAF: if (from_host) Answer(mpu.tempo); return;
            case 0xB9: mpu.active_tracks_setting = 0; [[fallthrough]];
            case 0xB8: ClearPlayCounters(); break;
            case 0xDF:
                mpu.want_send_system = true;
                mpu.first_byte = true;
                break;
            case 0xFF:
                MPU401_ResetState();
                if (mpu.intelligent_configured) {
                    mpu.request_pending = true;
                    PIC_RaiseIrq(mpu.irq);
                }
                break;
            default:
                if (TakesData(command)) mpu.data_command = command;
                break;
        }
    }
    if (from_host) MPU401_QueueByte(MPU401_ACK);
}

void Command(uint8_t command) { RunCommand(command, true); }

// The data byte of a command E0h-EFh.
void ApplyCommandData(uint8_t command, uint8_t value) {
    switch (command) {
        case 0xE0: {
            const bool stood = TickPeriod() == 0;
            mpu.tempo = value;
            // A clock stopped by tempo 0 runs again at the new tempo.
            if (stood && mpu.playing) StartClock();
            break;
        }
        case 0xE7: mpu.clock_to_host_rate = value / 4; break;
        case 0xEC: mpu.active_tracks_setting = value; break;
        case 0xED: mpu.counter_request_mask = value; break;
        case 0xEE: mpu.accept_channels = static_cast<uint16_t>((mpu.accept_channels & 0xFF00) | value); break;
        case 0xEF: mpu.accept_channels = static_cast<uint16_t>((mpu.accept_channels & 0x00FF) | (value << 8)); break;
        default: break;
    }
}

void CommandData(uint8_t value) {
    const uint8_t command = static_cast<uint8_t>(mpu.data_command);
    MPU401_RaiseRequest();
    ApplyCommandData(command, value);
    mpu.data_command = 0;
}

// Commands D0h-D7h: one channel message straight to the output.
void SendData(uint8_t value) {
    if (mpu.first_byte) {
        mpu.first_byte = false;
        mpu.send_position = 0;
        Mpu401Track& t = mpu.tracks[mpu.current_track];
        if (value >= 0xF0) {
            mpu.want_send_data = false;
            return;
        }
        if (value >= 0x80) {
            t.status = value;
        } else {
            // Running status needs a status to run on.
            if (!IsChannelStatus(t.status)) {
                mpu.want_send_data = false;
                return;
            }
            MIDI_SendByte(t.status);
            mpu.send_position = 1;
        }
        mpu.send_length = ChannelLength(t.status);
    }
    if (mpu.send_position < mpu.send_length) {
        MIDI_SendByte(value);
        mpu.send_position++;
    }
    if (mpu.send_position >= mpu.send_length) mpu.want_send_data = false;
}

// Command DFh: one system message straight to the output, up to F7h.
void SendSystem(uint8_t value) {
    if (value == 0xF7) {
        // The end of a system-exclusive message goes out with it.
        if (!mpu.first_byte) MIDI_SendByte(value);
        mpu.want_send_system = false;
        return;
    }
    if (mpu.first_byte) {
        mpu.first_byte = false;
        mpu.send_position = 0;
        // F2h has two data bytes, F3h one and F6h none. 0 means no fixed length: bytes pass
        // through until F7h.
        mpu.send_length = value == 0xF2 ? 3 : value == 0xF3 ? 2 : value == 0xF6 ? 1 : 0;
    }
    if (mpu.send_length == 0) {
        MIDI_SendByte(value);
        return;
    }
    if (mpu.send_position < mpu.send_length) {
        MIDI_SendByte(value);
        mpu.send_position++;
    }
    if (mpu.send_position >= mpu.send_length) mpu.want_send_system = false;
}

// The timing byte before a track or conductor message: the ticks until it
// plays, 0 at once; F0h and above mean no message follows.
void TimingByte(uint8_t value, int32_t& counter) {
    if (value >= kTimingOverflow) {
        // At -1 TrackData and ConductorData ignore further bytes until the host reads another
        // request.
        mpu.data_state = -1;
        MPU401_RaiseRequest();
        return;
    }
    counter = value;
    // Nothing plays yet: the flag makes MPU401_RaiseRequest play the message once its bytes are
    // complete.
    mpu.send_now = value == 0;
    mpu.data_state = 1;
}

void ConductorData(uint8_t value) {
    switch (mpu.data_state) {
        case 0: TimingByte(value, mpu.conductor_counter); break;
        case 1:
            // A command, or the end mark FCh.
            mpu.conductor_bytes[0] = value;
            mpu.conductor_count = 1;
            mpu.conductor_pending = 1;
            if (TakesData(value)) mpu.data_state = 2;
            else MPU401_RaiseRequest();
            break;
        case 2:
            mpu.conductor_bytes[1] = value;
            mpu.conductor_count = 2;
            MPU401_RaiseRequest();
            break;
        default: break;
    }
}

void TrackData(uint8_t value) {
    Mpu401Track& t = mpu.tracks[mpu.current_track];
    if (mpu.data_state == 0) {
        TimingByte(value, t.counter);
        return;
    }
    if (mpu.data_state != 1) return;
    uint32_t k = t.value_length + 1u;
    if (k == 1) {
        if (IsChannelStatus(value)) {
            t.type = MPU401_TYPE_MESSAGE;
            t.length = ChannelLength(value);
            t.status = value;
        } else if (value >= 0xF8) {
            t.type = MPU401_TYPE_REALTIME;
            t.length = 1;
        } else if (value >= 0xF0) {
            t.type = MPU401_TYPE_SYSTEM;
            t.length = 1;
        } else {
            // A data byte: running status on the track's last channel
            // status. Marks and system bytes between do not end it.
            if (!IsChannelStatus(t.status)) return;
            t.type = MPU401_TYPE_MESSAGE;
            t.length = ChannelLength(t.status);
            t.value[0] = t.status;
            k = 2;
        }
    } else if (k > t.length) {
        return;  // the message is complete: nothing more is stored
    }
    t.value[k - 1] = value;
    t.value_length = static_cast<uint8_t>(k);
    if (k == t.length) MPU401_RaiseRequest();
}

void IntelligentData(uint8_t value) {
    // The order matters: the parameter of a pending command comes first, then direct sends, and
    // the target of the last request read gets the rest.
    if (mpu.data_command) CommandData(value);
    else if (mpu.want_send_data) SendData(value);
    else if (mpu.want_send_system) SendSystem(value);
    else if (mpu.conductor_data) ConductorData(value);
    else TrackData(value);
}

bool Key(const Section* section, const char* key, bool fallback) {
    return section ? static_cast<const Section_prop*>(section)->GetBool(key) : fallback;
}

}  // namespace

void MPU401_DataWrite(uint32_t, uint32_t value, uint32_t) {
    if (mpu.intelligent_active) IntelligentData(static_cast<uint8_t>(value));
    else MIDI_SendByte(static_cast<uint8_t>(value));
}

// Reading F3h makes track 3 current and expects its timing byte next. FCh and FDh need no answer,
// so the next waiting request is raised at once. An empty queue reads as an acknowledgement.
uint32_t MPU401_DataRead(uint32_t, uint32_t) {
    uint8_t value = MPU401_ACK;
    if (mpu.queue_used) {
        value = mpu.queue[mpu.queue_pos];
        mpu.queue_pos = (mpu.queue_pos + 1) % MPU401_QUEUE_SIZE;
        mpu.queue_used--;
    }
    if (value >= 0xF0 && value <= 0xF7) {
        mpu.conductor_data = false;
        mpu.current_track = value & 7;
        mpu.data_state = 0;
    } else if (value == 0xF9) {
        mpu.conductor_data = true;
        mpu.data_state = 0;
    } else if (value == 0xFC || value == 0xFD) {
        mpu.data_state = -1;
        MPU401_RaiseRequest();
    }
    return value;
}

void MPU401_CommandWrite(uint32_t, uint32_t value, uint32_t) { Command(static_cast<uint8_t>(value)); }

// Bit 7 low means a byte waits in the queue. Bit 6 is low in both values, so the host may write at
// any time.
uint32_t MPU401_StatusRead(uint32_t, uint32_t) { return mpu.queue_used ? 0x3F : 0xBF; }

uint32_t MPU401_Irq9Redirect() {
    CALLBACK_RunInterrupt(kIrq2Vector);
    IO_WriteB(0xA0, 0x61);  // specific end of interrupt for line 9
    return 0;
}

// In UART mode the event is not scheduled again, so the clock ends. Otherwise each tick schedules
// the next even while a request is pending; only the counts stand still.
void MPU401_TickEvent(uint32_t) {
    if (!mpu.intelligent_active) return;
    if (!mpu.request_pending) {
        for (uint32_t n = 0; n < MPU401_TRACKS; n++) {
            if ((mpu.active_tracks & (1u << n)) && --mpu.tracks[n].counter <= 0) MPU401_TrackCountExpired(n);
        }
        if (mpu.conductor_active && --mpu.conductor_counter <= 0) MPU401_ConductorExpired();
        if (mpu.clock_to_host && ++mpu.clock_to_host_count == mpu.clock_to_host_rate) {
            mpu.clock_to_host_count = 0;
            mpu.requests |= 1u << MPU401_REQ_CLOCK;
        }
        if (mpu.requests) MPU401_RaiseRequest();
    }
    StartClock();
}

void MPU401_Init(Section* section) {
    const uint32_t number = CALLBACK_AllocateHandler();
    CALLBACK_Setup(number, MPU401_Irq9Redirect, CB_IRET, "irq 9 bios");
    // Segment in the high word, offset in the low one; vector 71h lies at 71h * 4 = 1C4h. It is
    // set even if the device itself stays off below.
    MEM_StoreDword(kIrq9Vector * 4u, (uint32_t{CALLBACK_SEGMENT} << 16) | (number * CALLBACK_STUB_SIZE));

    mpu = Mpu401State{};
    mpu.irq = MPU401_NO_IRQ;
    if (!Key(section, "mpu401", true) || !MIDI_HasOutput()) return;
    IO_InstallWriter(MPU401_DATA_PORT, MPU401_DataWrite, IO_MB);
    IO_InstallReader(MPU401_DATA_PORT, MPU401_DataRead, IO_MB);
    IO_InstallWriter(MPU401_COMMAND_PORT, MPU401_CommandWrite, IO_MB);
    IO_InstallReader(MPU401_COMMAND_PORT, MPU401_StatusRead, IO_MB);
    mpu.intelligent_configured = Key(section, "intelligent", false);
    if (mpu.intelligent_configured) {
        // MPU401_ResetState keeps irq and intelligent_configured, so both must be set before the
        // call below.
        mpu.irq = 2;
        PIC_ClaimIrq(mpu.irq, nullptr, "MPU401");
    }
    // The power-up state is the reset state: tempo, timebase and masks are
    // there before the first reset command.
    MPU401_ResetState();
}
