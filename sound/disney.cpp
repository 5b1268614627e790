// Disney Sound Source: the guest puts a sample on the printer data port and
// strobes it into the FIFO through the control port; the status port tells
// when the FIFO is half full. The mixer takes 7000 samples a second and
// hears silence while the FIFO is empty.
#include "disney.h"

#include <cstring>

#include "config.h"
#include "io.h"
#include "messages.h"
#include "mixer.h"

DisneyState DISNEY_State;

namespace {

constexpr uint32_t kData = 0x378, kStatus = 0x379, kControl = 0x37A;
constexpr uint8_t kStrobe = 0x08;       // control bit that moves the data into the FIFO
constexpr uint8_t kFifoFull = 0x40;     // status bit, set from 16 bytes on
constexpr uint32_t kFullMark = 16;
constexpr uint8_t kSilence = 0x80;

DisneyState& dss = DISNEY_State;

}  // namespace

void DISNEY_PortWrite(uint32_t port, uint32_t value, uint32_t) {
    const uint8_t byte = static_cast<uint8_t>(value);
    switch (port) {
        case kData: dss.data = byte; break;
        case kControl:
            if ((byte & kStrobe) && dss.used < DISNEY_FIFO_SIZE) dss.fifo[dss.used++] = dss.data;
            dss.control = byte;
            break;
        default: break;
    }
}

uint32_t DISNEY_PortRead(uint32_t port, uint32_t) {
    switch (port) {
        case kData: return dss.data;
        case kStatus: return dss.used >= kFullMark ? kFifoFull : 0x00;
        case kControl: return dss.control;
        default: return 0xFF;
    }
}

void DISNEY_Fill(uint8_t* buffer, uint32_t count) {
    if (count == 0) return;
    if (dss.used > count) {
        std::memcpy(buffer, dss.fifo, count);
        dss.used -= count;
        std::memmove(dss.fifo, dss.fifo + count, dss.used);
        return;
    }
    std::memcpy(buffer, dss.fifo, dss.used);
    std::memset(buffer + dss.used, kSilence, count - dss.used);
    dss.used = 0;
}

void DISNEY_Init(Section* section) {
    Section_prop* sec = static_cast<Section_prop*>(section);
    MSG_AddDefault("DISNEY_CONFIGFILE_HELP", "Nothing to setup yet!\n");
    dss = DisneyState{};
    if (!sec->GetBool("disney")) return;
    IO_InstallWriter(kData, DISNEY_PortWrite, IO_MB, 3);
    IO_InstallReader(kData, DISNEY_PortRead, IO_MB, 3);
    dss.channel = MIXER_CreateChannel(DISNEY_Fill, DISNEY_RATE, "DISNEY");
    MIXER_SetChannelFormat(dss.channel, MIXER_U8_MONO);
    MIXER_EnableChannel(dss.channel, true);
}
