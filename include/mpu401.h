// The MPU-401 MIDI interface at 330h (data) and 331h (command and status):
// UART mode passes every data byte to the MIDI output; the intelligent mode
// adds eight play tracks and a conductor, fed by the host on request through
// an answer queue and interrupt line 2, on a tick clock from tempo and
// timebase. INT 71h routes the slave controller's line 9 to the line-2
// vector (INT 0Ah), as an AT BIOS does.
#pragma once
#include <cstdint>

class Section;

constexpr uint32_t MPU401_DATA_PORT = 0x330;
constexpr uint32_t MPU401_COMMAND_PORT = 0x331;
constexpr uint32_t MPU401_QUEUE_SIZE = 32;
constexpr uint32_t MPU401_TRACKS = 8;
constexpr uint32_t MPU401_NO_IRQ = 0xFF;  // above 15: raising it does nothing
constexpr uint8_t MPU401_ACK = 0xFE;

// Track message types.
enum : uint32_t { MPU401_TYPE_NONE = 0, MPU401_TYPE_REALTIME = 1, MPU401_TYPE_SYSTEM = 2, MPU401_TYPE_MESSAGE = 3 };

// Request bits, answered as F0h + bit number.
constexpr uint32_t MPU401_REQ_CONDUCTOR = 9;
constexpr uint32_t MPU401_REQ_ALL_END = 12;
constexpr uint32_t MPU401_REQ_CLOCK = 13;

struct Mpu401Track {
    int32_t counter;       // ticks until the stored message plays
    uint8_t value[8];      // the message, status first
    uint8_t value_length;  // bytes stored
    uint8_t length;        // message length of the status
    uint8_t status;        // the last channel status: running status, kept over marks
    uint32_t type;         // MPU401_TYPE_*
};

struct Mpu401State {
    bool intelligent_configured;  // the "intelligent" key
    bool intelligent_active;      // false: UART mode
    uint32_t irq;                 // 2 with intelligent mode configured, else MPU401_NO_IRQ
    uint8_t queue[MPU401_QUEUE_SIZE];  // answers for the host
    uint32_t queue_pos, queue_used;
    Mpu401Track tracks[MPU401_TRACKS];
    int32_t conductor_counter;
    uint8_t conductor_bytes[2];  // the conductor's command and its data byte
    uint32_t conductor_count;
    uint8_t conductor_pending;
    bool conductor_active;   // counts down
    bool conductor_enabled;  // commands 8Eh/8Fh
    bool conductor_data;     // the next data bytes are for the conductor
    bool playing;
    bool want_send_data, want_send_system;  // commands D0h-D7h / DFh
    bool first_byte;        // the next byte starts the message of D0h-D7h / DFh
    uint32_t send_length;   // length of that message (0: up to F7h)
    uint32_t send_position;  // its bytes sent
    bool request_pending;   // a request byte was queued and its interrupt raised
    bool send_now;          // the last timing byte was 0
    int32_t data_state;     // 0 timing byte, 1 message, 2 conductor data byte, -1 nothing
    uint32_t data_command;  // command waiting for its data byte, 0 none
    uint8_t active_tracks_setting;  // command ECh
    uint8_t counter_request_mask;   // command EDh
    uint8_t active_tracks;
    uint16_t requests;      // bits 0-7 tracks, 9 conductor, 12 all ended, 13 clock to host
    uint8_t current_track;
    uint8_t timebase;       // ticks per quarter note
    uint8_t tempo;          // beats per minute
    uint8_t clock_to_host_rate, clock_to_host_count;
    bool clock_to_host;
    uint16_t accept_channels;  // commands EEh/EFh, stored only
};

extern Mpu401State MPU401_State;

// Second init function of "midi": keys "mpu401" and "intelligent". The
// INT 71h vector is set in any case; the ports only with MIDI output.
void MPU401_Init(Section* section);

void MPU401_DataWrite(uint32_t port, uint32_t value, uint32_t width);
uint32_t MPU401_DataRead(uint32_t port, uint32_t width);
void MPU401_CommandWrite(uint32_t port, uint32_t value, uint32_t width);
uint32_t MPU401_StatusRead(uint32_t port, uint32_t width);

// Behind the INT 71h vector: runs INT 0Ah, then ends line 9 at the slave.
uint32_t MPU401_Irq9Redirect();
// The intelligent mode's clock.
void MPU401_TickEvent(uint32_t value);
