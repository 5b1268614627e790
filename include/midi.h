// MIDI output: the byte stream the MPU-401 receives is assembled into whole
// messages (running status, system exclusive) and handed to one host MIDI
// handler, chosen by the "midi" section's "device" and "config" keys.
#pragma once
#include <cstdint>

class Section;

// A host MIDI handler. The base class is the silent handler "none".
class MidiHandler {
public:
    constexpr explicit MidiHandler(MidiHandler* next_handler = nullptr) : next(next_handler) {}
    MidiHandler(const MidiHandler&) = delete;
    MidiHandler& operator=(const MidiHandler&) = delete;

    // config: the "config" key (may be empty).
    virtual bool Open(const char* config);
    virtual void Close();
    // Status in the low byte, the data bytes above it.
    virtual void SendShortMessage(uint32_t message);
    // A whole system-exclusive message, F0h to F7h, at most 1024 bytes.
    virtual void SendSysEx(const uint8_t* data, uint32_t length);
    virtual const char* GetName();
    constexpr virtual ~MidiHandler() = default;

    MidiHandler* next;  // the next handler in the list
};

// Writes to an OSS sequencer device, one 4-byte packet {5, byte, device, 0}
// per MIDI byte. The config text names the device or file ("/dev/sequencer"
// when empty), optionally followed by ',' and the sequencer's MIDI device
// number.
class MidiHandler_oss : public MidiHandler {
public:
    constexpr explicit MidiHandler_oss(MidiHandler* next_handler = nullptr) : MidiHandler(next_handler) {}

    bool Open(const char* config) override;
    void Close() override;
    void SendShortMessage(uint32_t message) override;
    void SendSysEx(const uint8_t* data, uint32_t length) override;
    const char* GetName() override;

    int fd = -1;
    uint8_t device = 0;
    bool isOpen = false;
};

constexpr uint32_t MIDI_SYSEX_SIZE = 1024;
// The sequencer device the oss handler opens without a config text.
constexpr const char* MIDI_OSS_DEFAULT_DEVICE = "/dev/sequencer";
// Longest device path taken from the config text, in characters.
constexpr uint32_t MIDI_OSS_PATH_MAX = 512;
// The put-MIDI-character event of the OSS sequencer.
constexpr uint8_t MIDI_OSS_PUTC = 5;

struct MidiState {
    uint32_t status;    // running status, 0 when there is none
    uint32_t length;    // message length of the status
    uint32_t position;  // bytes collected of the current message
    uint32_t message;   // the bytes collected, byte i at bits 8i to 8i+7
    uint8_t sysex[MIDI_SYSEX_SIZE];
    uint32_t sysex_used;
    bool sysex_active;
    bool available;        // a handler was opened
    MidiHandler* handler;  // the handler in use
};

extern MidiState MIDI_State;

// The handler list, in the order the default search tries them.
extern MidiHandler_oss MIDI_OssHandler;
extern MidiHandler MIDI_NoneHandler;

// Message length of a status byte (0 for data bytes and for F0h, F4h, F5h,
// F9h and FDh).
uint32_t MIDI_MessageLength(uint8_t status);

// First init function of "midi": picks and opens the handler.
void MIDI_Init(Section* section);
// Feeds one byte of the stream.
void MIDI_SendByte(uint8_t value);
bool MIDI_HasOutput();
