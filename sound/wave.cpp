// Wave recording: ctrl-F6 starts and stops recording the mixer's output into
// the next free "waveNNNN.wav" of the wave directory, 16-bit stereo PCM at
// the mixer rate, little-endian on every host.
#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "byteorder.h"
#include "mixer.h"
#include "support.h"

namespace {

// The buffer is written out once it holds more than this.
constexpr uint32_t kFlushThreshold = 0x3C00;
// The RIFF size field (data length + 36) must stay within 32 bits.
constexpr uint32_t kMaxDataLength = 0xFFFFFFFFu - 36 - 3;

void FillHeader(uint8_t* h, uint32_t length, uint32_t rate) {
    std::memcpy(h + 0, "RIFF", 4);
    LE_WriteDword(h + 4, length + 36);
    std::memcpy(h + 8, "WAVE", 4);
    std::memcpy(h + 12, "fmt ", 4);
    LE_WriteDword(h + 16, 16);
    LE_WriteWord(h + 20, 1);  // PCM
    LE_WriteWord(h + 22, 2);  // channels
    LE_WriteDword(h + 24, rate);
    LE_WriteDword(h + 28, rate * 4);
    LE_WriteWord(h + 32, 4);   // bytes per frame
    LE_WriteWord(h + 34, 16);  // bits per sample
    std::memcpy(h + 36, "data", 4);
    LE_WriteDword(h + 40, length);
}

void WriteError() {
    MixerState& m = MIXER_State;
    if (!m.wave_error) LOG_Line("MIXER:Error writing the wave file, the recording is incomplete");
    m.wave_error = true;
}

// Writes the buffered bytes; the data length counts only what reached the file.
void FlushWaveBuffer() {
    MixerState& m = MIXER_State;
    if (m.wave_fill == 0) return;
    const size_t written = std::fwrite(m.wave_buffer, 1, m.wave_fill, m.wave_file);
    if (written != m.wave_fill) WriteError();
    m.wave_length += static_cast<uint32_t>(written);
    m.wave_fill = 0;
}

// The number after "wave" as atoi reads it, saturated so that it cannot
// overflow (and neither can the number after it).
int64_t ReadNumber(const char* text) {
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) text++;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; text++) value = std::min<int64_t>(value * 10 + (*text - '0'), 999999999);
    return negative ? -value : value;
}

void StartRecording() {
    MixerState& m = MIXER_State;
    DIR* dir = opendir(m.wave_dir.c_str());
    if (!dir) {
        LOG_Line("Can't open waveout dir %s", m.wave_dir.c_str());
        return;
    }
    int64_t next = 0;
    while (const dirent* entry = readdir(dir)) {
        char name[256];
        std::snprintf(name, sizeof(name), "%s", entry->d_name);
        char* ext = std::strstr(name, ".wav");
        if (!ext) continue;
        *ext = 0;
        if (std::strlen(name) > 4 && std::strncmp(name, "wave", 4) == 0) {
            const int64_t n = ReadNumber(name + 4);
            if (n >= next) next = n + 1;
        }
    }
    closedir(dir);
    char path[4096];
    std::snprintf(path, sizeof(path), "%s%cwave%04d.wav", m.wave_dir.c_str(), '/', static_cast<int>(next));
    m.wave_file = std::fopen(path, "wb");
    if (!m.wave_file) {
        LOG_Line("Can't open file %s for waveout", path);
        return;
    }
    // The recorder buffers by itself; unbuffered writes report at once how
    // much really reached the file.
    std::setvbuf(m.wave_file, nullptr, _IONBF, 0);
    m.wave_length = 0;
    m.wave_fill = 0;
    m.wave_error = false;
    LOG_Line("Started recording to file %s", path);
    uint8_t header[MIXER_WAVE_HEADER_BYTES];
    FillHeader(header, 0, m.rate);
    if (std::fwrite(header, 1, sizeof(header), m.wave_file) != sizeof(header)) WriteError();
}

void StopRecording() {
    MixerState& m = MIXER_State;
    LOG_Line("Stopped recording");
    FlushWaveBuffer();
    uint8_t header[MIXER_WAVE_HEADER_BYTES];
    FillHeader(header, m.wave_length, m.rate);
    if (std::fseek(m.wave_file, 0, SEEK_SET) != 0 ||
        std::fwrite(header, 1, sizeof(header), m.wave_file) != sizeof(header)) {
        WriteError();
    }
    if (std::fclose(m.wave_file) != 0) WriteError();
    m.wave_file = nullptr;
}

}  // namespace

void MIXER_RecordFrames(const int16_t (*frames)[2], uint32_t count) {
    MixerState& m = MIXER_State;
    if (!m.wave_file) return;
    for (uint32_t i = 0; i < count;) {
        // Flush before the buffer would overflow, so appends of any size fit.
        if (m.wave_fill + 4 > MIXER_WAVE_BUFFER_BYTES) FlushWaveBuffer();
        const uint32_t room = (MIXER_WAVE_BUFFER_BYTES - m.wave_fill) / 4;
        const uint32_t n = std::min(room, count - i);
        uint8_t* out = m.wave_buffer + m.wave_fill;
        for (uint32_t j = 0; j < n; j++, out += 4) {
            LE_WriteWord(out, static_cast<uint16_t>(frames[i + j][0]));
            LE_WriteWord(out + 2, static_cast<uint16_t>(frames[i + j][1]));
        }
        m.wave_fill += n * 4;
        i += n;
    }
    if (m.wave_fill > kFlushThreshold) FlushWaveBuffer();
    // A file that would outgrow the 32-bit sizes of its header is closed.
    if (m.wave_length > kMaxDataLength - MIXER_WAVE_BUFFER_BYTES - 4 * MIXER_RING_FRAMES) StopRecording();
}

void MIXER_ToggleRecording() {
    if (MIXER_State.wave_file) {
        StopRecording();
    } else {
        StartRecording();
    }
}

void MIXER_StopRecording(Section*) {
    if (MIXER_State.wave_file) StopRecording();
}
