// DMA controllers: port programming through the I/O tables, masks and
// events, terminal count and auto-initialize, block transfers, and hostile
// programming.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dma.h"
#include "io.h"
#include "machine.h"
#include "memory.h"
#include "paging.h"

namespace {

// Drives the DMA controllers as a guest program would, by port reads and writes, then checks what
// the ports read back, the fields of DMA_Channels and the bytes moved. Tests start with Boot,
// which sets up I/O, paging, memory and the controllers again and empties the shared event list.
// Program turns a channel, page, address and count into port writes that end with the channel
// unmasked; the block functions then move data between guest memory and a host buffer. Channels
// that have Record as their callback append to g_events, so an expected list holds what happened
// since the last Boot, in order.
struct Event {
    uint32_t channel;
    uint32_t event;
    bool operator==(const Event& o) const { return channel == o.channel && event == o.event; }
};
std::vector<Event> g_events;

// Keeps the channel number instead of the pointer, so that expected lists can be written as plain
// number pairs.
void Record(DmaChannelState* channel, uint32_t event) {
    g_events.push_back({channel->channel_number, event});
}

// The machine type has to be set before DMA_Init, since it decides whether the second controller's
// ports exist. The events are cleared last, so nothing raised during setup reaches a test's list.
void Boot(MachineType type = MACHINE_VGA) {
    IO_Init(nullptr);
    PAGING_Startup(nullptr);
    MEM_Setup(2);
    MACHINE_Type = type;
    DMA_Init(nullptr);
    g_events.clear();
}

// A port access: a write of value, or a read expecting value.
struct Step {
    uint16_t port;
    uint8_t value;
    bool read;
};
Step W(uint16_t port, uint8_t value) { return {port, value, false}; }
Step R(uint16_t port, uint8_t value) { return {port, value, true}; }

struct SequenceCase {
    // More than a label: a case whose name contains "undefined" must log the undefined register
    // message, and a case without that word must not.
    const char* name;
    std::vector<Step> steps;
};

// Address and count registers take two bytes through one port, and a flip-flop per controller
// picks low or high. Two accesses bring it back to low, so the reads need no new clear. In the
// shared case FFh goes to the count's low byte and 01h, though sent to the address port, to the
// address's high byte; the reads meet the same halves.
TEST(Dma, PortSequences) {
    const SequenceCase cases[] = {
        {"8-bit address low then high",
         {W(0x0C, 0), W(0x02, 0x34), W(0x02, 0x12), R(0x02, 0x34), R(0x02, 0x12)}},
        {"8-bit count shares the flip-flop",
         {W(0x0C, 0), W(0x03, 0xFF), W(0x02, 0x01), R(0x03, 0xFF), R(0x02, 0x01)}},
        {"clearing the flip-flop restarts at the low byte",
         {W(0x0C, 0), W(0x00, 0xAA), W(0x0C, 0), W(0x00, 0x55), W(0x00, 0x66), R(0x00, 0x55), R(0x00, 0x66)}},
        {"16-bit controller: C4h is channel 5 address, C6h its count",
         {W(0xD8, 0), W(0xC4, 0x78), W(0xC4, 0x56), W(0xC6, 0x10), W(0xC6, 0x00), R(0xC4, 0x78),
          R(0xC4, 0x56), R(0xC6, 0x10), R(0xC6, 0x00)}},
        {"the two controllers have their own flip-flop",
         {W(0x0C, 0), W(0xD8, 0), W(0x00, 0x11), W(0xC0, 0x22), W(0x00, 0x33), W(0xC0, 0x44), R(0x00, 0x11),
          R(0xC0, 0x22), R(0x00, 0x33), R(0xC0, 0x44)}},
        {"page registers read back", {W(0x81, 0x12), W(0x8B, 0x07), R(0x81, 0x12), R(0x8B, 0x07), R(0x83, 0)}},
        {"master clear resets the flip-flop", {W(0x00, 0x01), W(0x0D, 0), W(0x00, 0x02), W(0x00, 0x03), R(0x00, 0x02)}},
        {"undefined registers read FFh", {R(0x09, 0xFF), R(0x0F, 0xFF), R(0xDA, 0xFF)}},
        {"an unclaimed page port reads FFh", {W(0x84, 0x12), R(0x84, 0xFF)}},
        {"status is zero at start", {R(0x08, 0x00), R(0xD0, 0x00)}},
    };
    for (const SequenceCase& c : cases) {
        Boot();
        // Results are gathered first and compared after the capture has ended, because gtest
        // prints its failures to stdout, where the capture would swallow them. -1 can equal no
        // byte.
        std::vector<int> got(c.steps.size(), -1);
        testing::internal::CaptureStdout();  // reads of undefined registers are logged
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            if (s.read) got[i] = IO_ReadB(s.port);
            else IO_WriteB(s.port, s.value);
        }
        // Ends the capture; gtest allows only one at a time, so this must come before the next
        // case starts its own.
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(log.find("Trying to read undefined DMA Red") != std::string::npos,
                  std::string(c.name).find("undefined") != std::string::npos)
            << c.name;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            if (c.steps[i].read) {
                EXPECT_EQ(got[i], c.steps[i].value) << c.name << " step " << i;
            }
        }
    }
}

TEST(Dma, AddressCountAndPageFields) {
    Boot();
    IO_WriteB(0x0C, 0);
    IO_WriteB(0x02, 0x34);
    IO_WriteB(0x02, 0x12);
    // One port write sets both copies: the current address moves with a transfer, the base is what
    // auto-initialize reloads.
    EXPECT_EQ(DMA_Channels[1].base_address, 0x1234);
    EXPECT_EQ(DMA_Channels[1].current_address, 0x1234);
    // No clear is needed here, as the two address bytes have brought the flip-flop back to low.
    IO_WriteB(0x03, 0x00);
    IO_WriteB(0x03, 0x80);
    EXPECT_EQ(DMA_Channels[1].base_count, 0x8000);
    EXPECT_EQ(DMA_Channels[1].current_count, 0x8000);

    // For channels 0 to 3 the base is the page times 10000h. Channels 5 to 7 have 128 KB pages, so
    // bit 0 is dropped: 0Bh at port 89h gives A0000h, while the register still reads back 0Bh.
    struct PageCase {
        uint16_t port;
        uint8_t value;
        uint32_t channel;
        uint32_t base;
    } pages[] = {{0x87, 0x03, 0, 0x30000}, {0x83, 0x12, 1, 0x120000}, {0x81, 0x0B, 2, 0xB0000},
                 {0x82, 0xFF, 3, 0xFF0000}, {0x8F, 0x05, 4, 0},       {0x8B, 0x03, 5, 0x20000},
                 {0x89, 0x0B, 6, 0xA0000},  {0x8A, 0xFF, 7, 0xFE0000}};
    for (const PageCase& p : pages) {
        // A snapshot of all channels, to show that a page write moves no channel but its own.
        uint32_t before[DMA_CHANNEL_COUNT];
        for (uint32_t ch = 0; ch < DMA_CHANNEL_COUNT; ++ch) before[ch] = DMA_Channels[ch].page_base;
        IO_WriteB(p.port, p.value);
        // The cascade's page is only stored.
        EXPECT_EQ(DMA_Channels[p.channel].page_base, p.base) << std::hex << p.port;
        EXPECT_EQ(DMA_Channels[p.channel].page_register, p.value) << std::hex << p.port;
        EXPECT_EQ(IO_ReadB(p.port), p.value) << std::hex << p.port;
        for (uint32_t ch = 0; ch < DMA_CHANNEL_COUNT; ++ch) {
            if (ch == p.channel) continue;
            EXPECT_EQ(DMA_Channels[ch].page_base, before[ch]) << std::hex << p.port << " " << ch;
        }
    }
    // The other ports of the range are not page registers here.
    for (uint16_t port : {0x80, 0x84, 0x85, 0x86, 0x88, 0x8C, 0x8D, 0x8E}) {
        IO_WriteB(port, 0x12);
        EXPECT_EQ(IO_ReadB(port), 0xFF) << std::hex << port;
    }
    // A word write counts its low byte only.
    IO_WriteW(0x04, 0xBB77);
    // The four address and count bytes written since the clear leave the flip-flop at low, so 77h
    // lands in bits 0-7.
    EXPECT_EQ(DMA_Channels[2].base_address & 0xFF, 0x77);
}

TEST(Dma, ModeRegister) {
    Boot();
    // Bits 0-1 select the channel within the controller, bit 4 is auto-initialize and bit 5
    // decrement. 6Bh at D6h is channel 3 of the second controller, thus 7, with bit 5 set and bit
    // 4 clear.
    struct Case {
        uint16_t port;
        uint8_t value;
        uint32_t channel;
        int decrement, autoinit;
    } cases[] = {{0x0B, 0x58, 0, 0, 1}, {0x0B, 0x79, 1, 1, 1}, {0x0B, 0x4A, 2, 0, 0},
                 {0xD6, 0x59, 5, 0, 1}, {0xD6, 0x6B, 7, 1, 0}};
    for (const Case& c : cases) {
        IO_WriteB(c.port, c.value);
        EXPECT_EQ(DMA_Channels[c.channel].decrement, c.decrement) << std::hex << int(c.value);
        EXPECT_EQ(DMA_Channels[c.channel].auto_initialize, c.autoinit) << std::hex << int(c.value);
    }
}

TEST(Dma, MaskWritesCallTheChannel) {
    Boot();
    // The field is set directly, because DmaChannelState_InstallCallback would report the mask
    // state at once and add events to the list.
    for (uint32_t ch : {1u, 2u, 5u}) DMA_Channels[ch].callback = Record;
    for (uint32_t ch = 0; ch < 8; ++ch) EXPECT_EQ(DMA_Channels[ch].masked, 1) << ch;

    IO_WriteB(0x0A, 0x01);  // unmask 1
    IO_WriteB(0x0A, 0x05);  // mask 1
    IO_WriteB(0x0A, 0xFA);  // unmask 2: only bits 0-2 count
    EXPECT_EQ(DMA_Channels[2].masked, 0);
    IO_WriteB(0x0F, 0x0D);  // mask 0, 2, 3; unmask 1
    EXPECT_EQ(DMA_Channels[0].masked, 1);
    EXPECT_EQ(DMA_Channels[1].masked, 0);
    IO_WriteB(0xD4, 0x01);  // unmask 5
    EXPECT_EQ(DMA_Channels[5].masked, 0);
    IO_WriteB(0x0E, 0);     // clear mask: all of 0-3
    for (uint32_t ch = 0; ch < 4; ++ch) EXPECT_EQ(DMA_Channels[ch].masked, 0) << ch;
    EXPECT_EQ(DMA_Channels[6].masked, 1);
    IO_WriteB(0xDA, 0);     // master clear of the second controller
    EXPECT_EQ(DMA_Channels[5].masked, 1);
    // Event 2 is unmasked, 1 is masked. The write of 0Dh to 0Fh gives {1, 2} and {2, 1}; channels
    // 0 and 3 change nothing here, having no callback. The clear at 0Eh reports channel 1 again
    // although it was already unmasked, so events follow the writes and not just changes of state.
    const std::vector<Event> expected = {{1, 2}, {1, 1}, {2, 2}, {1, 2}, {2, 1}, {5, 2},
                                         {1, 2}, {2, 2}, {5, 1}};
    EXPECT_EQ(g_events, expected);
    // The status register shows which channels have a callback.
    EXPECT_EQ(IO_ReadB(0x08), 0x60);
    // Bits 4-7 stand for the controller's four channels: 60h above is channels 1 and 2, 20h here
    // is the second controller's channel 1, which is channel 5.
    EXPECT_EQ(IO_ReadB(0xD0), 0x20);
}

// A device that takes a channel hears its mask state at once, so that a
// channel the program unmasked first starts the device's transfer.
TEST(Dma, InstalledCallbackHearsTheMaskState) {
    Boot();
    IO_WriteB(0x0A, 0x02);  // unmask 2
    DmaChannelState_InstallCallback(&DMA_Channels[2], Record);
    DmaChannelState_InstallCallback(&DMA_Channels[3], Record);
    DmaChannelState_InstallCallback(nullptr, Record);
    EXPECT_EQ(DMA_Channels[2].callback, Record);
    EXPECT_EQ(DMA_Channels[3].callback, Record);
    // Channel 3 was never unmasked and channels start masked, hence its event. The install on a
    // null channel adds none.
    const std::vector<Event> expected = {{2, DMA_EVENT_UNMASKED}, {3, DMA_EVENT_MASKED}};
    EXPECT_EQ(g_events, expected);
}

// Programs channel ch (0-3 or 5-7) through the ports; channel 0 has no
// page register and stays in page 0.
void Program(uint32_t ch, uint8_t page, uint16_t address, uint16_t count, bool autoinit) {
    // Indexed by channel; a 0 entry makes the page write below be skipped.
    static const uint16_t kPagePort[8] = {0, 0x83, 0x81, 0x82, 0, 0x8B, 0x89, 0x8A};
    const bool wide = ch >= 4;
    const uint32_t n = ch & 3;
    // The second controller has the same registers two ports apart from C0h on. For channel 5, n
    // is 1: address at C4h, count at C6h, flip-flop clear at D8h, mode at D6h and mask at D4h.
    auto port = [&](uint32_t reg) { return static_cast<uint16_t>(wide ? 0xC0 + reg * 2 : reg); };
    // Must come first: with the flip-flop left at high, low and high bytes would change places.
    IO_WriteB(port(12), 0);
    IO_WriteB(port(n * 2), static_cast<uint8_t>(address));
    IO_WriteB(port(n * 2), static_cast<uint8_t>(address >> 8));
    // The count is one less than the number of items, so 3 moves four and 0 moves one.
    IO_WriteB(port(n * 2 + 1), static_cast<uint8_t>(count));
    IO_WriteB(port(n * 2 + 1), static_cast<uint8_t>(count >> 8));
    // The same mode byte serves both directions; the block function that is called decides which
    // way the data goes.
    IO_WriteB(port(11), static_cast<uint8_t>(0x48 | (autoinit ? 0x10 : 0) | n));
    if (kPagePort[ch]) IO_WriteB(kPagePort[ch], page);
    // Last, because unmasking calls the channel's callback, which must find the address, count,
    // mode and page complete.
    IO_WriteB(port(10), static_cast<uint8_t>(n));  // unmask
}

TEST(Dma, TerminalCountAndAutoInitialize) {
    // A count of 3 makes a block of four bytes. With auto-initialize, asking for 10 runs 4 + 4 +
    // 2: two terminal counts (event 0), address 102h and count 1. Without it the transfer stops
    // after 4, the count has gone past 0 to FFFFh, and the channel masks itself, with event 1
    // after event 0.
    struct Case {
        bool autoinit;
        uint32_t asked, done;
        std::vector<Event> events;
        uint16_t address, count;
        int masked;
    } cases[] = {
        {false, 10, 4, {{1, 2}, {1, 0}, {1, 1}}, 0x104, 0xFFFF, 1},
        {true, 10, 10, {{1, 2}, {1, 0}, {1, 0}}, 0x102, 1, 0},
        {true, 8, 8, {{1, 2}, {1, 0}, {1, 0}}, 0x100, 3, 0},
        {false, 2, 2, {{1, 2}}, 0x102, 1, 0},
    };
    for (const Case& c : cases) {
        Boot();
        // Set between Boot and Program, so that the unmask in Program is the first event of each
        // list.
        DMA_Channels[1].callback = Record;
        for (uint32_t i = 0; i < 4; ++i) MEM_StoreByte(0x30100 + i, static_cast<uint8_t>(0xA0 + i));
        Program(1, 0x03, 0x100, 3, c.autoinit);
        uint8_t buffer[16];
        // The fill shows a write past the bytes reported; at most 10 of the 16 are used, so
        // buffer[c.done] exists.
        std::memset(buffer, 0xEE, sizeof buffer);
        EXPECT_EQ(DmaChannelState_ToDevice(&DMA_Channels[1], c.asked, buffer), c.done);
        for (uint32_t i = 0; i < c.done; ++i) EXPECT_EQ(buffer[i], 0xA0 + i % 4) << i;
        EXPECT_EQ(buffer[c.done], 0xEE);
        EXPECT_EQ(g_events, c.events) << c.autoinit << " " << c.asked;
        EXPECT_EQ(DMA_Channels[1].current_address, c.address);
        EXPECT_EQ(DMA_Channels[1].current_count, c.count);
        EXPECT_EQ(DMA_Channels[1].masked, c.masked);
        // Status shows the terminal count once.
        const uint8_t tc = c.done >= 4 ? 0x02 : 0x00;
        // Bit 1 is channel 1's terminal count, and this read clears it; the callback bit 20h stays
        // for the next read.
        EXPECT_EQ(IO_ReadB(0x08), tc | 0x20);
        EXPECT_EQ(IO_ReadB(0x08), 0x20);
        // The current registers read back through the ports.
        IO_WriteB(0x0C, 0);
        EXPECT_EQ(IO_ReadB(0x02) | (IO_ReadB(0x02) << 8), c.address);
        EXPECT_EQ(IO_ReadB(0x03) | (IO_ReadB(0x03) << 8), c.count);
    }
}

TEST(Dma, MasterClearClearsTerminalCount) {
    Boot();
    // Count 0 is a single item, so the one byte below already reaches terminal count. Status is
    // not read before the master clear, since a read would clear the bit by itself.
    Program(2, 0, 0, 0, false);
    uint8_t byte;
    EXPECT_EQ(DmaChannelState_ToDevice(&DMA_Channels[2], 1, &byte), 1u);
    IO_WriteB(0x0D, 0);
    EXPECT_EQ(IO_ReadB(0x08), 0x00);
}

// The address counter has 16 bits: a run past the end of the 64 KB (8-bit)
// or 128 KB (16-bit) page goes on at the page's start, as on the 8237.
TEST(Dma, BlockTransfersWrapInsideThePage) {
    struct Case {
        uint32_t ch;
        uint8_t page;
        uint16_t address;
        uint32_t items;
        uint32_t page_base, page_bytes;
    } cases[] = {
        {1, 0x01, 0xFFFE, 4, 0x10000, 0x10000},  // two bytes at 1FFFEh, two at 10000h
        {3, 0x05, 0x0000, 3, 0x50000, 0x10000},
        {5, 0x02, 0xFFFF, 2, 0x20000, 0x20000},  // 16-bit: word FFFFh at 3FFFEh, then word 0
        {6, 0x07, 0x8000, 3, 0x60000, 0x20000},  // odd page: the low bit is dropped
        {2, 0x03, 0x0000, 0x10000, 0x30000, 0x10000},  // a whole page from its start
        {7, 0x04, 0xC000, 0x10000, 0x40000, 0x20000},  // a whole 128 KB page, wrapping
    };
    for (const Case& c : cases) {
        Boot();
        const uint32_t shift = c.ch >= 4 ? 1 : 0;
        const uint32_t bytes = c.items << shift;
        // Maps a byte of the buffer to its guest address, with the item number wrapping at 16
        // bits. On channel 5 from FFFFh, byte 0 is at 20000h + 1FFFEh = 3FFFEh and byte 2 at
        // 20000h; byte & shift picks the upper half of a word.
        auto linear = [&](uint32_t byte) {
            return c.page_base + ((((c.address + (byte >> shift)) & 0xFFFF) << shift) | (byte & shift));
        };
        // Eight items to spare keep the short cases from reaching terminal count. The cap FFFFh
        // means 10000h items, exactly a whole page.
        Program(c.ch, c.page, c.address, static_cast<uint16_t>(std::min<uint32_t>(c.items + 8, 0xFFFF)), false);
        std::vector<uint8_t> out(bytes), in(bytes);
        // i * 7 alone would repeat every 256 bytes; mixing in i >> 8 makes data shifted by such a
        // distance show up.
        for (uint32_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(0x5A ^ (i * 7) ^ (i >> 8));
        EXPECT_EQ(DmaChannelState_FromDevice(&DMA_Channels[c.ch], c.items, out.data()), c.items) << c.ch;
        for (uint32_t i = 0; i < bytes; ++i) {
            if (MEM_LoadByte(linear(i)) != out[i]) {
                ADD_FAILURE() << "channel " << c.ch << " byte " << i;
                break;
            }
        }
        // Nothing outside the page was written.
        EXPECT_EQ(MEM_LoadByte(c.page_base + c.page_bytes), 0) << c.ch;
        EXPECT_EQ(MEM_LoadByte(c.page_base - 1), 0) << c.ch;
        // After a whole page the next address wraps onto data just written, so only shorter runs
        // have an untouched byte to look at.
        if (c.items < (c.page_bytes >> shift)) {
            EXPECT_EQ(MEM_LoadByte(linear(bytes)), 0) << c.ch;
        }
        EXPECT_EQ(DMA_Channels[c.ch].current_address, static_cast<uint16_t>(c.address + c.items)) << c.ch;
        // Read back through a fresh programming of the same range.
        Program(c.ch, c.page, c.address, static_cast<uint16_t>(c.items - 1), false);
        // Asks for five more than programmed: the transfer must stop at terminal count, as the
        // buffer has no room for them, and leave the channel masked.
        EXPECT_EQ(DmaChannelState_ToDevice(&DMA_Channels[c.ch], c.items + 5, in.data()), c.items) << c.ch;
        EXPECT_EQ(in, out) << c.ch;
        EXPECT_EQ(DMA_Channels[c.ch].masked, 1) << c.ch;
    }
}

TEST(Dma, SecondControllerOnlyOnVga) {
    for (MachineType type : {MACHINE_HERCULES, MACHINE_CGA, MACHINE_TANDY, MACHINE_VGA}) {
        Boot(type);
        const bool vga = type == MACHINE_VGA;
        IO_WriteB(0xD8, 0);
        IO_WriteB(0xC4, 0x21);
        IO_WriteB(0xC4, 0x43);
        // Without the second controller its ports are unclaimed: writes change no channel and
        // reads give FFh.
        EXPECT_EQ(DMA_Channels[5].base_address, vga ? 0x4321 : 0) << type;
        // Two bytes were written, and this clear makes the read start at the low byte, 21h.
        IO_WriteB(0xD8, 0);
        EXPECT_EQ(IO_ReadB(0xC4), vga ? 0x21 : 0xFF) << type;
        EXPECT_EQ(IO_ReadB(0xD0), vga ? 0x00 : 0xFF) << type;
        // The first controller and the page registers are there on every type.
        IO_WriteB(0x89, 0x04);
        // 89h is the page of channel 6, so it answers even where that channel's controller has no
        // ports.
        EXPECT_EQ(IO_ReadB(0x89), 0x04) << type;
        IO_WriteB(0x0C, 0);
        IO_WriteB(0x06, 0x99);
        IO_WriteB(0x0C, 0);
        EXPECT_EQ(IO_ReadB(0x06), 0x99) << type;
    }
}

// Seeded random port traffic, then transfers of every size on every channel:
// the only memory touched is guest memory and the device buffer (ASan).
TEST(Dma, HostileProgrammingStaysInBounds) {
    Boot();
    // With A20 on, address bit 20 counts, so page 1Fh means 1F0000h and not 0F0000h.
    MEM_SetA20(true);
    // The fixed seed gives the same port traffic on each run, so a failing round can be repeated.
    std::mt19937 rng(1234);
    static const uint16_t kPorts[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,
                                      0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x81, 0x82, 0x83, 0x89, 0x8A, 0x8B,
                                      0xC0, 0xC2, 0xC4, 0xC6, 0xC8, 0xCA, 0xCC, 0xCE, 0xD0, 0xD4, 0xD6,
                                      0xD8, 0xDA, 0xDC, 0xDE};
    for (uint32_t ch = 0; ch < 8; ++ch) DMA_Channels[ch].callback = Record;
    testing::internal::CaptureStdout();
    std::vector<uint8_t> buffer;
    for (int round = 0; round < 400; ++round) {
        for (int i = 0; i < 8; ++i) {
            const uint16_t port = kPorts[rng() % std::size(kPorts)];
            if (rng() & 1) IO_WriteB(port, static_cast<uint8_t>(rng()));
            else IO_ReadB(port);
        }
        // Pages near the top of memory and beyond it, full counts.
        if (rng() % 4 == 0) {
            // The random traffic may have left the flip-flop at high. Both count bytes are FFh, so
            // channel 1 gets the longest block, 10000h items.
            IO_WriteB(0x0C, 0);
            IO_WriteB(0x03, 0xFF);
            IO_WriteB(0x03, 0xFF);
            IO_WriteB(0x83, static_cast<uint8_t>(rng() % 2 ? 0xFF : 0x1F));
        }
        const uint32_t ch = rng() % 8;
        const uint32_t items = rng() % 600;
        // Items are words on the 16-bit channels, so the size in bytes is shifted; items can also
        // be 0.
        buffer.assign(static_cast<size_t>(items) << DMA_Channels[ch].shift, 0x11);
        const uint32_t done = (rng() & 1) ? DmaChannelState_ToDevice(&DMA_Channels[ch], items, buffer.data())
                                          : DmaChannelState_FromDevice(&DMA_Channels[ch], items, buffer.data());
        // Fewer is a valid answer, since a channel without auto-initialize stops at terminal
        // count.
        EXPECT_LE(done, items);
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(DmaChannelState_ToDevice(nullptr, 5, buffer.data()), 0u);
}

}  // namespace
