// DMA controllers (ports 00h-0Fh, C0h-DFh) and page registers (81h-83h, 87h,
// 89h-8Bh, 8Fh).
#include "dma.h"

#include <algorithm>

#include "io.h"
#include "machine.h"
#include "memory.h"
#include "support.h"

// Emulates two four-channel DMA controllers: port handlers program the channels, and devices move
// data through them. Port writes are decoded to a page register or a controller register and
// change the shared channel table; DmaChannelState_ToDevice and DmaChannelState_FromDevice then
// copy between guest memory and a device buffer using that state. A device installs a callback to
// hear about mask changes and terminal count. DMA_Init must run first, as it sets the channel
// widths and hooks up the ports.
DmaControllerState DMA_Controllers[2];
DmaChannelState DMA_Channels[DMA_CHANNEL_COUNT];

namespace {

void Notify(DmaChannelState& channel, uint32_t event) {
    if (channel.callback) channel.callback(&channel, event);
}

void SetMask(DmaChannelState& channel, bool masked) {
    // Stored before the callback runs, so the callback sees the new state. It is told even when
    // the mask did not change.
    channel.masked = masked ? 1 : 0;
    Notify(channel, masked ? DMA_EVENT_MASKED : DMA_EVENT_UNMASKED);
}

// Channel served by a page port, or -1.
int PageChannel(uint32_t port) {
    switch (port) {
    case 0x81: return 2;
    case 0x82: return 3;
    case 0x83: return 1;
    case 0x87: return 0;
    case 0x89: return 6;
    case 0x8A: return 7;
    case 0x8B: return 5;
    case 0x8F: return 4;
    default: return -1;
    }
}

// Controller and register number of a controller port; false for other ports.
bool Decode(uint32_t port, DmaControllerState*& controller, uint32_t& reg) {
    if (port <= 0x0F) {
        controller = &DMA_Controllers[0];
        reg = port;
        return true;
    }
    if (port >= 0xC0 && port <= 0xDF) {
        controller = &DMA_Controllers[1];
        // The second controller's registers lie two ports apart, so C0h and C1h both give register
        // 0 and D8h gives register 12.
        reg = (port - 0xC0) >> 1;
        return true;
    }
    return false;
}

// One byte of a 16-bit address or count register, chosen by the flip-flop.
void WriteHalf(DmaControllerState& controller, uint16_t& base, uint16_t& current, uint8_t value) {
    // The low byte goes first: 34h then 12h gives 1234h. The flip-flop belongs to the controller,
    // so all its channels, and reads as well as writes, share it; a program clears it through
    // register 12 or 13 before a pair. Base and current change together, so a new value applies at
    // once and after an automatic reload.
    const bool high = controller.flipflop != 0;
    controller.flipflop ^= 1;
    if (high) {
        base = static_cast<uint16_t>((base & 0x00FF) | (value << 8));
        current = static_cast<uint16_t>((current & 0x00FF) | (value << 8));
    } else {
        base = static_cast<uint16_t>((base & 0xFF00) | value);
        current = static_cast<uint16_t>((current & 0xFF00) | value);
    }
}

uint8_t ReadHalf(DmaControllerState& controller, uint16_t value) {
    const bool high = controller.flipflop != 0;
    controller.flipflop ^= 1;
    return static_cast<uint8_t>(high ? value >> 8 : value);
}

void WriteRegister(DmaControllerState& controller, uint32_t reg, uint8_t value) {
    DmaChannelState* channels = &DMA_Channels[controller.first_channel];
    switch (reg) {
    case 0: case 2: case 4: case 6: {
        DmaChannelState& ch = channels[reg >> 1];
        WriteHalf(controller, ch.base_address, ch.current_address, value);
        break;
    }
    case 1: case 3: case 5: case 7: {
        DmaChannelState& ch = channels[reg >> 1];
        WriteHalf(controller, ch.base_count, ch.current_count, value);
        break;
    }
    case 8: case 9:  // command, request
        break;
    case 10:
        // Bits 0-1 select the channel within this controller and bit 2 is the new mask: 06h masks
        // its channel 2, 02h unmasks it.
        SetMask(channels[value & 3], (value & 0x04) != 0);
        break;
    case 11: {
        DmaChannelState& ch = channels[value & 3];
        ch.decrement = (value >> 5) & 1;
        // Decides what Transfer does at terminal count: reload and go on, or mask the channel. The
        // value 58h turns it on for channel 0.
        ch.auto_initialize = (value >> 4) & 1;
        break;
    }
    case 12:
        controller.flipflop = 0;
        break;
    case 13:
        // Master clear: every channel ends up masked with its terminal count flag off, while
        // addresses and counts stay as they are.
        for (uint32_t i = 0; i < 4; ++i) {
            channels[i].terminal_count_reached = 0;
            SetMask(channels[i], true);
        }
        controller.flipflop = 0;
        break;
    case 14:
        for (uint32_t i = 0; i < 4; ++i) SetMask(channels[i], false);
        break;
    case 15:
        // One mask bit per channel: 0Eh unmasks channel 0 and masks 1 to 3.
        for (uint32_t i = 0; i < 4; ++i) SetMask(channels[i], ((value >> i) & 1) != 0);
        break;
    default:
        break;
    }
}

uint8_t ReadRegister(DmaControllerState& controller, uint32_t reg) {
    DmaChannelState* channels = &DMA_Channels[controller.first_channel];
    switch (reg) {
    case 0: case 2: case 4: case 6:
        return ReadHalf(controller, channels[reg >> 1].current_address);
    case 1: case 3: case 5: case 7:
        return ReadHalf(controller, channels[reg >> 1].current_count);
    case 8: {
        uint8_t status = 0;
        for (uint32_t i = 0; i < 4; ++i) {
            // Low four bits: terminal count reached since the last status read. Reading clears
            // them, so a second read in a row shows 0 there.
            if (channels[i].terminal_count_reached) status |= static_cast<uint8_t>(1u << i);
            // The high four bits mark the channels that have a callback installed.
            if (channels[i].callback) status |= static_cast<uint8_t>(0x10u << i);
            channels[i].terminal_count_reached = 0;
        }
        return status;
    }
    default: {
        static LogRepeats undefined_reads("DMA");
        LOG_Repeated(undefined_reads, (controller.first_channel << 8) | reg, "Trying to read undefined DMA Red %x", reg);
        return 0xFF;
    }
    }
}

// Copies items from the channel's current address on. The address counter
// has 16 bits, so a run past the end of the page wraps to the page's start
// (the page register does not count).
template <bool kToDevice, typename Buffer>
void CopyInPage(const DmaChannelState* channel, uint32_t items, Buffer* bytes) {
    const uint32_t shift = channel->shift & 1;
    uint32_t address = channel->current_address;
    while (items > 0) {
        // Items up to the end of the 16-bit address range. On a 16-bit channel with page base
        // 20000h and address FFF0h, 32 items split into 16 words at 3FFE0h and 16 at 20000h.
        const uint32_t run = std::min(items, 0x10000 - address);
        const uint32_t linear = channel->page_base + (address << shift);
        if constexpr (kToDevice) MEM_CopyToHost(linear, bytes, static_cast<size_t>(run) << shift);
        else MEM_CopyFromHost(linear, bytes, static_cast<size_t>(run) << shift);
        bytes += static_cast<size_t>(run) << shift;
        items -= run;
        address = (address + run) & 0xFFFF;
    }
}

template <bool kToDevice, typename Buffer>
uint32_t Transfer(DmaChannelState* channel, uint32_t count, Buffer* buffer) {
    // A null channel moves nothing and returns 0.
    if (!channel) return 0;
    Buffer* bytes = buffer;
    uint32_t total = 0;
    for (;;) {
        const uint32_t shift = channel->shift & 1;
        // The count register holds one less than the number of items: 0 means 1 and FFFFh means
        // 65536.
        const uint32_t left = static_cast<uint32_t>(channel->current_count) + 1;
        const uint32_t items = count < left ? count : left;
        CopyInPage<kToDevice>(channel, items, bytes);
        total += items;
        // The request ends before terminal count, so the registers just move on. A count of 0 also
        // lands here and changes nothing, because left is at least 1.
        if (count < left) {
            channel->current_address = static_cast<uint16_t>(channel->current_address + count);
            channel->current_count = static_cast<uint16_t>(channel->current_count - count);
            return total;
        }
        channel->terminal_count_reached = 1;
        // The callback runs before any reload or masking, so it still sees the address and count
        // from before this block.
        Notify(*channel, DMA_EVENT_TERMINAL_COUNT);
        // With a base count of 3, a request for 10 items copies 4, 4 and 2, reports terminal count
        // twice and leaves a current count of 1.
        if (channel->auto_initialize) {
            channel->current_count = channel->base_count;
            channel->current_address = channel->base_address;
            // An exact fit stops with the registers already reloaded for the next request.
            if (count == left) return total;
            bytes += static_cast<size_t>(left) << shift;
            count -= left;
            continue;
        }
        // The counter has run past zero, as 0 - 1 gives FFFFh in 16 bits. The channel masks
        // itself, and the caller gets fewer items than asked if it wanted more than were left.
        channel->current_count = 0xFFFF;
        channel->masked = 1;
        channel->current_address = static_cast<uint16_t>(channel->current_address + left);
        Notify(*channel, DMA_EVENT_MASKED);
        return total;
    }
}

}  // namespace

void DMA_PortWrite(uint32_t port, uint32_t value, uint32_t) {
    const uint8_t byte = static_cast<uint8_t>(value);
    const int page_channel = PageChannel(port);
    if (page_channel >= 0) {
        DmaChannelState& ch = DMA_Channels[page_channel];
        // Kept as written, because DMA_PortRead returns it unchanged. The page base below drops
        // bit 0 on 16-bit channels: 05h gives 40000h there but 50000h on an 8-bit channel.
        ch.page_register = byte;
        // Channel 4 cascades the first controller: its page is only stored.
        if (page_channel != 4) ch.page_base = (static_cast<uint32_t>(byte) >> ch.shift) << (16 + ch.shift);
        return;
    }
    DmaControllerState* controller;
    uint32_t reg;
    if (Decode(port, controller, reg)) WriteRegister(*controller, reg, byte);
}

uint32_t DMA_PortRead(uint32_t port, uint32_t) {
    const int page_channel = PageChannel(port);
    if (page_channel >= 0) return DMA_Channels[page_channel].page_register;
    DmaControllerState* controller;
    uint32_t reg;
    if (Decode(port, controller, reg)) return ReadRegister(*controller, reg);
    // Ports that match neither a page nor a controller register read as FFh; writes to them are
    // ignored.
    return 0xFF;
}

// Count and result are in items, not bytes: on a 16-bit channel the buffer must hold twice count
// bytes.
uint32_t DmaChannelState_ToDevice(DmaChannelState* channel, uint32_t count, void* buffer) {
    return Transfer<true>(channel, count, static_cast<uint8_t*>(buffer));
}

uint32_t DmaChannelState_FromDevice(DmaChannelState* channel, uint32_t count, const void* buffer) {
    return Transfer<false>(channel, count, static_cast<const uint8_t*>(buffer));
}

bool DMA_CardChannelValid(uint32_t channel) { return channel < DMA_CHANNEL_COUNT && channel != 4; }

void DmaChannelState_InstallCallback(DmaChannelState* channel, DmaEventCallback callback) {
    if (!channel) return;
    channel->callback = callback;
    // Called at once with the current mask state, so a device that attaches late still learns that
    // its channel is already unmasked.
    callback(channel, channel->masked ? DMA_EVENT_MASKED : DMA_EVENT_UNMASKED);
}

void DMA_Init(Section*) {
    DMA_Controllers[0] = DmaControllerState{0, 0, 0};
    DMA_Controllers[1] = DmaControllerState{0, 1, 4};
    for (uint32_t i = 0; i < DMA_CHANNEL_COUNT; ++i) {
        DmaChannelState& ch = DMA_Channels[i];
        // Replaces the whole channel, callback included, so devices must install theirs
        // afterwards.
        ch = DmaChannelState{};
        ch.channel_number = static_cast<uint8_t>(i);
        // Channels start masked until the guest programs and unmasks them.
        ch.masked = 1;
        // Channel 4 cascades the first controller and carries nothing else.
        if (i >= 5) ch.shift = 1;
    }
    IO_InstallReader(0x00, DMA_PortRead, IO_MB | IO_MW, 8);
    IO_InstallWriter(0x00, DMA_PortWrite, IO_MB | IO_MW, 8);
    IO_InstallReader(0x08, DMA_PortRead, IO_MB, 8);
    IO_InstallWriter(0x08, DMA_PortWrite, IO_MB, 8);
    // Only this machine type gets the second controller's ports. They are installed singly, since
    // just the even ports carry registers.
    if (MACHINE_Type == MACHINE_VGA) {
        for (uint32_t reg = 0; reg < 16; ++reg) {
            // Only the address and count registers accept word access; the control registers take
            // bytes.
            const uint32_t widths = reg < 8 ? (IO_MB | IO_MW) : IO_MB;
            IO_InstallReader(0xC0 + reg * 2, DMA_PortRead, widths);
            IO_InstallWriter(0xC0 + reg * 2, DMA_PortWrite, widths);
        }
    }
    for (uint32_t port : {0x81u, 0x89u}) {
        IO_InstallReader(port, DMA_PortRead, IO_MB, 3);
        IO_InstallWriter(port, DMA_PortWrite, IO_MB, 3);
    }
    for (uint32_t port : {0x87u, 0x8Fu}) {
        IO_InstallReader(port, DMA_PortRead, IO_MB);
        IO_InstallWriter(port, DMA_PortWrite, IO_MB);
    }
}
