// Register files: port sequences with their read-backs, the attribute
// flip-flop, DAC index cycling, the input status cycle, clock programming
// and the S3 extensions.
#include "vga_test_util.h"

using namespace vgatest;

namespace {

// One step of a port sequence: a write, or a read with its expected value.
struct Step {
    // True sends value to port; false reads port and compares the result with value.
    bool write;
    uint16_t port;
    uint8_t value;
};
// W and R keep the tables below readable as port traces, with the reads standing where the guest
// would make them.
constexpr Step W(uint16_t port, uint8_t value) { return {true, port, value}; }
constexpr Step R(uint16_t port, uint8_t expected) { return {false, port, expected}; }

// The name only labels failure messages, so that a failed step can be found in the table.
struct Sequence {
    const char* name;
    std::vector<Step> steps;
};

// Steps share one machine and run strictly in order, since index registers and flip-flops carry
// over from step to step. A mismatch is reported without stopping, so the later steps still run.
void RunSequence(const Sequence& s) {
    for (size_t i = 0; i < s.steps.size(); i++) {
        const Step& st = s.steps[i];
        if (st.write)
            Out(st.port, st.value);
        else
            EXPECT_EQ(In(st.port), st.value) << s.name << ", step " << i << ", port " << std::hex << st.port;
    }
}

}  // namespace

TEST(VgaPorts, Sequences) {
    // Unanswered ports read FFh. Both CRTC addresses reach the same registers: 34h written through
    // 3B5h reads back at 3D5h once misc bit 0 is set. In the DAC sequence, components are cut to
    // six bits (FFh reads as 3Fh) and a fourth data byte moves on to the next entry, with entry
    // FFh wrapping to 00h.
    const std::vector<Sequence> sequences = {
        {"no CRTC before the first misc write", {R(0x3D5, 0xFF), R(0x3B5, 0xFF), R(0x3CC, 0x00)}},
        {"colour CRTC", {W(0x3C2, 0xC3), R(0x3CC, 0xC3), W(0x3D4, 0x0C), W(0x3D5, 0x12), R(0x3D4, 0x0C),
                         R(0x3D5, 0x12), R(0x3B5, 0xFF)}},
        {"mono CRTC", {W(0x3C2, 0x02), W(0x3B4, 0x0E), W(0x3B5, 0x34), R(0x3B5, 0x34), R(0x3D5, 0xFF),
                       R(0x3DA, 0xFF), W(0x3C2, 0x03), R(0x3D5, 0x34)}},
        {"write protect", {W(0x3C2, 0x03), W(0x3D4, 0x11), W(0x3D5, 0x80), W(0x3D4, 0x00), W(0x3D5, 0x5F),
                           R(0x3D5, 0x00), W(0x3D4, 0x11), W(0x3D5, 0x00), W(0x3D4, 0x00), W(0x3D5, 0x5F),
                           R(0x3D5, 0x5F)}},
        {"sequencer unlock", {W(0x3C4, 0x08), W(0x3C5, 0x06), W(0x3C4, 0x12), W(0x3C5, 0x5F), R(0x3C5, 0x5F),
                              W(0x3C4, 0x08), W(0x3C5, 0x00), W(0x3C4, 0x12), W(0x3C5, 0x11), W(0x3C4, 0x08),
                              W(0x3C5, 0x06), W(0x3C4, 0x12), R(0x3C5, 0x5F), W(0x3C4, 0x08), W(0x3C5, 0x00),
                              W(0x3C4, 0x0A), R(0x3C5, 0x0A), W(0x3C4, 0x02), W(0x3C5, 0xFF), R(0x3C5, 0x0F)}},
        {"graphics index and masks", {W(0x3CE, 0x13), R(0x3CE, 0x03), W(0x3CF, 0xFF), R(0x3CF, 0xFF),
                                      W(0x3CE, 0x09), W(0x3CF, 0x55), R(0x3CF, 0x00), W(0x3CE, 0x08),
                                      W(0x3CF, 0xA5), R(0x3CF, 0xA5)}},
        {"DAC write cycling", {W(0x3C8, 0x0F), W(0x3C9, 0x3F), W(0x3C9, 0x3F), W(0x3C9, 0xFF), R(0x3C7, 0x00),
                               W(0x3C7, 0x0F), R(0x3C7, 0x03), R(0x3C9, 0x3F), R(0x3C9, 0x3F), R(0x3C9, 0x3F),
                               R(0x3C9, 0x00) /* entry 10h */, W(0x3C8, 0xFF), W(0x3C9, 1), W(0x3C9, 2),
                               W(0x3C9, 3), W(0x3C9, 4) /* entry 00h red */, W(0x3C7, 0x00), R(0x3C9, 4),
                               W(0x3C7, 0xFF), R(0x3C9, 1), R(0x3C9, 2), R(0x3C9, 3), R(0x3C9, 4)}},
        {"DAC pixel mask", {R(0x3C6, 0xFF), W(0x3C6, 0x0F), R(0x3C6, 0x0F), R(0x3C8, 0xFF)}},
        {"attribute flip-flop", {W(0x3C2, 0x03), R(0x3DA, 0x00), W(0x3C0, 0x11), W(0x3C0, 0x2A), W(0x3C0, 0x11),
                                 R(0x3C1, 0x2A), W(0x3C0, 0x12) /* index */, R(0x3DA, 0x00),
                                 W(0x3C0, 0x11) /* an index again */, W(0x3C0, 0x07), R(0x3C1, 0x07)}},
        {"attribute palette access bit", {W(0x3C2, 0x03), R(0x3DA, 0x00), W(0x3C0, 0x25), W(0x3C0, 0x09),
                                          W(0x3C0, 0x05), R(0x3C1, 0x00), W(0x3C0, 0x05), W(0x3C0, 0x09),
                                          W(0x3C0, 0x05), R(0x3C1, 0x09)}},
    };
    for (const Sequence& s : sequences) {
        // A new machine for each sequence, because several of them expect power-on values such as
        // 00h at 3CCh or FFh in the pixel mask.
        Boot();
        RunSequence(s);
    }
}

TEST(VgaPorts, CgaMachineHasItsOwnPortsOnly) {
    BootOptions o;
    o.machine = MACHINE_CGA;
    Boot(o);
    // On a VGA this write would enable the colour CRTC and read back at 3CCh; here nothing may
    // answer.
    Out(0x3C2, 0x03);
    EXPECT_EQ(In(0x3CC), 0xFF);
    EXPECT_EQ(In(0x3C9), 0xFF);
    EXPECT_EQ(In(0x3C5), 0xFF);
    EXPECT_NE(In(0x3DA), 0xFF);
    // The 6845: the index is write-only, the cursor address reads back, the
    // light pen reads 0.
    EXPECT_EQ(In(0x3D4), 0xFF);
    OutIndexed(0x3D4, 0x0F, 0x66);
    EXPECT_EQ(InIndexed(0x3D4, 0x0F), 0x66);
    // The high byte of the cursor address keeps six bits, so FFh reads back as 3Fh.
    OutIndexed(0x3D4, 0x0E, 0xFF);
    EXPECT_EQ(InIndexed(0x3D4, 0x0E), 0x3F);
    EXPECT_EQ(InIndexed(0x3D4, 0x10), 0x00);
    EXPECT_EQ(InIndexed(0x3D4, 0x00), 0x00);
    EXPECT_EQ(In(0x3D8), 0xFF);  // mode control and colour select are write-only
    EXPECT_EQ(In(0x3B4 + 1), 0xFF);  // no monochrome adapter
}

TEST(VgaPorts, InputStatusCycleAndRetrace) {
    Boot();
    // Misc bit 0 places the status register at 3DAh; with the bit clear that port reads FFh.
    Out(0x3C2, 0x03);
    std::string cycle;
    // Each read advances the cycle by one step, so no emulated time has to pass. A value above 1
    // would show up as another character in the string.
    for (int i = 0; i < 42; i++) cycle += static_cast<char>('0' + In(0x3DA));
    // Ten zeros, ten ones and a final zero make 21 reads; 42 reads cover two rounds and so check
    // the wrap as well.
    const std::string one = std::string(10, '0') + std::string(10, '1') + "0";
    EXPECT_EQ(cycle, one + one);
    // Called directly instead of waiting for the event; the next read must then have bits 0 and 3
    // set, 09h.
    VGADRAW_LatchStartEvent(0);
    EXPECT_EQ(In(0x3DA), 0x09);
}

// Index 25h selects palette entry 5 with bit 5 set, which blocks the data write. OutAttr(0x25,
// 0x00) therefore only selects the entry, and the read at 3C1h gives the derived DAC index, here
// C0h | 05h = C5h.
TEST(VgaPorts, AttributeDerivationUsesTheWrittenValues) {
    Boot();
    Out(0x3C2, 0x03);
    OutAttr(0x14, 0x0C);
    OutAttr(0x05, 0x05);
    OutAttr(0x25, 0x00);
    EXPECT_EQ(In(0x3C1), 0xC5);  // colour select bits 2-3 become DAC bits 6-7

    // Colour select and the mode-control page switch can be undone.
    OutAttr(0x14, 0x00);
    OutAttr(0x25, 0x00);
    EXPECT_EQ(In(0x3C1), 0x05);
    OutAttr(0x14, 0x03);
    OutAttr(0x10, 0x80);  // bit 7: colour select bits 0-3 give DAC bits 4-7
    OutAttr(0x25, 0x00);
    EXPECT_EQ(In(0x3C1), 0x35);
    OutAttr(0x10, 0x00);
    OutAttr(0x14, 0x00);
    OutAttr(0x25, 0x00);
    EXPECT_EQ(In(0x3C1), 0x05);
    // The stored entry is still the value written at the start, which is why each derivation above
    // could be undone.
    EXPECT_EQ(VGA_State.attr.palette[5], 0x05);
}

// The same register value means different shifts: halved in the 256-colour mode (6 gives 3), the
// low three bits in the planar mode (0Fh gives 7), and one more than the value in text mode,
// except that 8 gives 0.
TEST(VgaPorts, PelPanningByMode) {
    struct Case {
        const ModeRegs* mode;
        uint8_t value;
        uint8_t panning;
    } cases[] = {{&kMode13, 3, 1}, {&kMode13, 6, 3}, {&kMode12, 5, 5}, {&kMode12, 0x0F, 7},
                 {&kMode03, 0, 1}, {&kMode03, 7, 8},  {&kMode03, 8, 0}};
    for (const Case& c : cases) {
        Boot();
        SetMode(*c.mode);
        // Index 33h is register 13h with bit 5 set, so the display stays on while panning is
        // written.
        OutAttr(0x33, c.value);
        EXPECT_EQ(VGA_State.pelPanning, c.panning) << int(c.value);
    }
}

TEST(VgaPorts, RecalculationIsScheduledOnlyOnChanges) {
    Boot();
    Out(0x3C2, 0x03);
    RunMs(60);  // the start-up recalculation
    ASSERT_FALSE(VGA_State.recalcPending);
    OutIndexed(0x3D4, 0x01, 0x00);  // unchanged
    EXPECT_FALSE(VGA_State.recalcPending);
    OutIndexed(0x3D4, 0x01, 0x4F);
    EXPECT_TRUE(VGA_State.recalcPending);
    // The count is taken with one recalculation already queued; an equal count after two more
    // changes shows that no second event was added.
    const uint32_t pending = PIC_PendingEvents();
    OutIndexed(0x3D4, 0x12, 0x8F);  // absorbed by the pending one
    OutIndexed(0x3D4, 0x01, 0x4E);
    EXPECT_EQ(PIC_PendingEvents(), pending);
    RunMs(60);
    EXPECT_FALSE(VGA_State.recalcPending);
    OutIndexed(0x3D4, 0x09, 0x40);  // only the line compare bit
    EXPECT_FALSE(VGA_State.recalcPending);
    // Bit 6 of register 09h is line compare bit 9, hence 200h. Bit 4 of register 07h below adds
    // bit 8 and gives 300h.
    EXPECT_EQ(VGA_State.lineCompare, 0x200u);
    OutIndexed(0x3D4, 0x11, 0x80);
    OutIndexed(0x3D4, 0x07, 0x10);  // protected, but line compare bit 8 follows
    EXPECT_EQ(VGA_State.lineCompare, 0x300u);
    EXPECT_FALSE(VGA_State.recalcPending);
}

TEST(VgaPorts, ClockProgramming) {
    Boot();
    const VGA_ClockEntry& c0 = VGA_State.s3.clock[0];
    const VGA_ClockEntry& c1 = VGA_State.s3.clock[1];
    EXPECT_EQ(c0.r, 3);
    EXPECT_EQ(c0.n, 7);
    EXPECT_EQ(c0.m, 125);
    // The expected clocks fit 14318 * (m + 2) / ((n + 2) << r): 14318 * 127 / 72 = 25255, and for
    // slot 1 14318 * 95 / 48 = 28337, both rounded down.
    EXPECT_EQ(VGA_ClockKhz(0), 25255u);
    EXPECT_EQ(c1.r, 3);
    EXPECT_EQ(c1.n, 4);
    EXPECT_EQ(c1.m, 93);
    EXPECT_EQ(VGA_ClockKhz(1), 28337u);
    // Slot 3 through the unlocked sequencer registers.
    OutIndexed(0x3C4, 0x08, 0x06);
    VGA_ProgramClock(3, 40000);
    const uint8_t rn = InIndexed(0x3C4, 0x12), m = InIndexed(0x3C4, 0x13);
    // Register 12h packs r above the five bits of n; m has register 13h to itself.
    EXPECT_EQ(rn, VGA_State.s3.clock[3].r << 5 | VGA_State.s3.clock[3].n);
    EXPECT_EQ(m, VGA_State.s3.clock[3].m);
    // Only certain frequencies can be formed from whole r, n and m, so the result may differ from
    // the request by up to 100 kHz.
    EXPECT_NEAR(static_cast<double>(VGA_ClockKhz(3)), 40000.0, 100.0);
    for (uint32_t khz : {0u, 1u, 5000000u}) VGA_ProgramClock(2, khz);  // no candidate: still a valid entry
    EXPECT_GT(VGA_ClockKhz(2), 0u);
}

TEST(VgaPorts, S3Extensions) {
    Boot();
    Out(0x3C2, 0x03);
    const std::pair<uint8_t, uint8_t> fixed[] = {{0x2D, 0x88}, {0x2E, 0x11}, {0x2F, 0x80},
                                                 {0x30, 0xE0}, {0x36, 0x8F}, {0x37, 0x2B}};
    for (auto [index, value] : fixed) {
        // The write of 0 must have no effect on these read-only values.
        OutIndexed(0x3D4, index, 0x00);
        EXPECT_EQ(InIndexed(0x3D4, index), value) << std::hex << int(index);
    }
    // 35h is locked unless 38h holds 48h.
    OutIndexed(0x3D4, 0x35, 0x35);
    EXPECT_EQ(InIndexed(0x3D4, 0x35), 0x00);
    OutIndexed(0x3D4, 0x38, 0x48);
    OutIndexed(0x3D4, 0x35, 0x35);
    EXPECT_EQ(InIndexed(0x3D4, 0x35), 0x35);
    // Only the low four bits of 35h reach the bank: 35h gives 5.
    EXPECT_EQ(VGA_State.s3.bank, 0x05);
    // 51h: start bits 16-17, bank bits 4-5, offset bits 8-9.
    OutIndexed(0x3D4, 0x51, 0xFF);
    EXPECT_EQ(InIndexed(0x3D4, 0x51), 0xFF);
    // The two bank bits from 51h join the four from 35h: 30h | 05h = 35h.
    EXPECT_EQ(VGA_State.s3.bank, 0x35);
    EXPECT_EQ(VGA_State.offset, 0x300u);
    EXPECT_EQ(VGA_State.displayStart, 0x30000u);
    OutIndexed(0x3D4, 0x69, 0x1F);
    // The five bits of 69h supply the start address from bit 16 up: 1Fh << 16 = 1F0000h.
    EXPECT_EQ(VGA_State.displayStart, 0x1F0000u);
    OutIndexed(0x3D4, 0x43, 0x04);
    EXPECT_EQ(InIndexed(0x3D4, 0x43), 0x04);
    OutIndexed(0x3D4, 0x6A, 0xFF);
    EXPECT_EQ(InIndexed(0x3D4, 0x6A), 0x3F);
    // Unlike an unanswered port, these indexes read 00h and not FFh.
    EXPECT_EQ(InIndexed(0x3D4, 0x59), 0x00);
    EXPECT_EQ(InIndexed(0x3D4, 0x99), 0x00);
}
