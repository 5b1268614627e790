// The OSS sequencer handler: every MIDI byte becomes one 4-byte
// put-character packet {5, byte, device, 0} on the sequencer device, or on
// whatever device, file or pipe the "config" key names.
//
// The device is opened without blocking, so that a pipe nobody reads from
// is refused at start-up (the "none" handler takes over). A pipe is also
// written without blocking: a message it cannot take right now is dropped,
// so a reader that stops reading cannot stall the emulation. A whole
// message is at most 4096 bytes, which a pipe takes whole or not at all. A
// device or file is written as before, every byte, waiting while it is
// full, as a program waits for the interface of a real card.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "midi.h"

constinit MidiHandler_oss MIDI_OssHandler(&MIDI_NoneHandler);

namespace {

constexpr uint32_t kPacket = 4;

void Pack(uint8_t* packet, uint8_t value, uint8_t device) {
    packet[0] = MIDI_OSS_PUTC;
    packet[1] = value;
    packet[2] = device;
    packet[3] = 0;
}

// One write of the whole block; what a short write leaves is written after
// it while the device takes it.
void WriteAll(int fd, const uint8_t* data, size_t size) {
    while (size) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // errors, and a pipe that is full, drop the rest
        data += n;
        size -= static_cast<size_t>(n);
    }
}

}  // namespace

bool MidiHandler_oss::Open(const char* config) {
    if (isOpen) return false;
    char path[MIDI_OSS_PATH_MAX + 1];
    const char* source = (config && *config) ? config : MIDI_OSS_DEFAULT_DEVICE;
    std::strncpy(path, source, MIDI_OSS_PATH_MAX);
    path[MIDI_OSS_PATH_MAX] = 0;
    device = 0;
    if (char* comma = std::strchr(path, ',')) {
        *comma = 0;
        device = static_cast<uint8_t>(std::strtol(comma + 1, nullptr, 10));
    }
    // Appending leaves what a file named here already holds intact. The open
    // does not wait: a pipe without a reader fails at once instead of
    // holding up the start.
    const int opened = open(path, O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (opened < 0) return false;
    struct stat st;
    if (fstat(opened, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
        // A pipe stays non-blocking, so that a reader that stops reading
        // cannot stop the emulation: what it has no room for is dropped. A
        // reader that goes away makes the writes fail, not end the program.
        signal(SIGPIPE, SIG_IGN);
    } else {
        // A device or file takes every byte, however slowly, as the MIDI
        // line of a real card waits for the interface.
        const int flags = fcntl(opened, F_GETFL);
        if (flags >= 0) fcntl(opened, F_SETFL, flags & ~O_NONBLOCK);
    }
    fd = opened;
    isOpen = true;
    return true;
}

void MidiHandler_oss::Close() {
    if (isOpen && fd >= 0) close(fd);
    fd = -1;
    isOpen = false;
}

void MidiHandler_oss::SendShortMessage(uint32_t message) {
    if (!isOpen) return;
    // Status bytes of no defined length (F4h, F5h, F9h, FDh) go out alone.
    uint32_t length = MIDI_MessageLength(static_cast<uint8_t>(message));
    if (length == 0) length = 1;
    uint8_t packets[3 * kPacket];
    for (uint32_t i = 0; i < length; i++) Pack(packets + kPacket * i, static_cast<uint8_t>(message >> (8 * i)), device);
    WriteAll(fd, packets, kPacket * length);
}

void MidiHandler_oss::SendSysEx(const uint8_t* data, uint32_t length) {
    if (!isOpen) return;
    if (length > MIDI_SYSEX_SIZE) length = MIDI_SYSEX_SIZE;
    uint8_t packets[MIDI_SYSEX_SIZE * kPacket];
    for (uint32_t i = 0; i < length; i++) Pack(packets + kPacket * i, data[i], device);
    WriteAll(fd, packets, kPacket * length);
}

const char* MidiHandler_oss::GetName() { return "oss"; }
