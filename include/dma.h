// The two DMA controllers: 8-bit channels 0-3 on ports 00h-0Fh, 16-bit
// channels 4-7 on ports C0h-DFh (VGA machine type only), and the page
// registers 87h, 83h, 81h, 82h of channels 0-3 and 8Fh, 8Bh, 89h, 8Ah of
// channels 4-7 (8Fh, the cascade's, is only stored). There is no timing: a
// device moves any number of items at once with DmaChannelState_ToDevice /
// _FromDevice and hears about terminal count and mask changes through its
// channel callback.
#pragma once
#include <cstdint>

class Section;

struct DmaChannelState;

// Events passed to a channel's callback.
constexpr uint32_t DMA_EVENT_TERMINAL_COUNT = 0;
constexpr uint32_t DMA_EVENT_MASKED = 1;
constexpr uint32_t DMA_EVENT_UNMASKED = 2;

using DmaEventCallback = void (*)(DmaChannelState* channel, uint32_t event);

struct DmaControllerState {
    uint32_t flipflop;       // 0: the next address/count byte is the low byte
    uint8_t is_16bit;        // 0 first controller, 1 second
    uint8_t first_channel;   // 0 or 4
};

struct DmaChannelState {
    uint32_t page_base;       // linear base of the 64 KB (8-bit) or 128 KB (16-bit) page
    uint16_t base_address;    // programmed start, in items
    uint16_t current_address; // next item
    uint16_t base_count;      // programmed count (items - 1)
    uint16_t current_count;   // remaining items - 1; FFFFh after terminal count
    uint8_t channel_number;
    uint8_t page_register;
    uint8_t shift;            // 0: items are bytes, 1: items are words
    int decrement;            // stored only; transfers always go upward
    int auto_initialize;
    int masked;
    int terminal_count_reached;
    DmaEventCallback callback;  // set by the device that uses the channel
};

constexpr uint32_t DMA_CHANNEL_COUNT = 8;

extern DmaControllerState DMA_Controllers[2];
extern DmaChannelState DMA_Channels[DMA_CHANNEL_COUNT];

// A channel a card can be set to: 0-7 except 4, which cascades the first
// controller and carries no data.
bool DMA_CardChannelValid(uint32_t channel);

// Init of section "cpu".
void DMA_Init(Section* section);

void DMA_PortWrite(uint32_t port, uint32_t value, uint32_t width);
uint32_t DMA_PortRead(uint32_t port, uint32_t width);

// Moves up to count items between guest memory and buffer (which must hold
// count << shift bytes); returns the items transferred. The bytes are copied
// as they lie in guest memory, so 16-bit items in the buffer are
// little-endian on every host. Guest memory is reached by linear address,
// from page base + (current address << shift) upward; the 16-bit address
// wraps inside the 64 KB (128 KB) page as the 8237's does. A masked channel
// still transfers: the device checks it.
uint32_t DmaChannelState_ToDevice(DmaChannelState* channel, uint32_t count, void* buffer);
uint32_t DmaChannelState_FromDevice(DmaChannelState* channel, uint32_t count, const void* buffer);
// Makes callback the channel's device callback and calls it at once with the
// channel's mask state (DMA_EVENT_MASKED or DMA_EVENT_UNMASKED), so that a
// device whose channel is already unmasked starts at once. A null channel is
// left alone.
void DmaChannelState_InstallCallback(DmaChannelState* channel, DmaEventCallback callback);
