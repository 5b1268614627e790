// INT 33h functions driven by guest programs.
#include <cmath>

#include "host.h"
#include "mouse_fixture.h"

using mouse_test::MouseMachine;

namespace {

TEST_F(MouseMachine, FunctionsAnswerWithHostileValues) {
    RunGuest("mouse_functions");
    // 1Ah with 65535 and 1 read back through the inverse formula (single
    // precision loses the last unit of the large one)
    EXPECT_NEAR(Result(0), 65535, 1);
    EXPECT_EQ(Result(1), 1);
    EXPECT_EQ(MOUSE_State.double_speed_threshold, 64);
    EXPECT_EQ(MOUSE_State.cursor_type, 1);
    EXPECT_EQ(MOUSE_State.text_screen_mask, 0xFFFF);
    EXPECT_EQ(MOUSE_State.text_cursor_mask, 0);
}

}  // namespace

namespace {

TEST_F(MouseMachine, HostInputReachesTheEventHandlerThroughTheQueue) {
    FeedByPhase(0, [](uint16_t phase) {
        switch (phase) {
        case 1:  // three events in one millisecond; the handler wants only the press
            MOUSE_HostMotion(16.0f, 8.0f);
            MOUSE_HostButtonDown(0);
            MOUSE_HostButtonUp(0);
            EXPECT_EQ(MOUSE_State.queue_count, 3u);
            break;
        case 2: MOUSE_HostMotion(10.0f, 10.0f); break;
        case 3:
            MOUSE_HostMotion(1.0f, 1.0f);
            MOUSE_HostMotion(6.0f, 3.0f);
            break;
        case 4: MOUSE_HostMotion(-600.0f, -600.0f); break;
        case 5:
            MOUSE_HostMotion(24.0f, 0.0f);
            MOUSE_HostButtonDown(1);
            MOUSE_HostButtonDown(7);  // no such button: ignored
            break;
        case 6:
            for (int i = 0; i < 3; ++i) MOUSE_HostMotion(2.0f, 0.0f);
            break;
        case 7: MOUSE_HostMotion(2.0f, 0.0f); break;
        }
    });
    RunGuest("mouse_events");
    EXPECT_EQ(MOUSE_State.queue_count, 0u);
    EXPECT_EQ(MOUSE_State.buttons, 2);
}

}  // namespace

namespace {

TEST_F(MouseMachine, Ps2HandlerGetsPacketsFromIrq12) {
    FeedByPhase(0, [](uint16_t phase) {
        switch (phase) {
        case 1: MOUSE_HostMotion(300.0f, 0.0f); break;
        case 2:
            MOUSE_HostButtonDown(0);
            MOUSE_HostMotion(-10.0f, -20.0f);  // 2 mickeys per pixel vertically
            break;
        case 3: MOUSE_HostMotion(5.0f, 0.0f); break;
        }
    });
    RunGuest("mouse_ps2");
    EXPECT_FALSE(MOUSE_Ps2.active);
    EXPECT_FALSE(HOST_State.mouse_wanted);
}

TEST_F(MouseMachine, TextCursorIsDrawnAndPutBack) {
    RunGuest("mouse_text");
}

TEST_F(MouseMachine, GraphicsCursorIsDrawnClippedAndPutBack) {
    RunGuest("mouse_gfx");
}

}  // namespace

namespace {

TEST_F(MouseMachine, StateImageIsSavedRestoredAndChecked) {
    RunGuest("mouse_state");
}

// Restores of hostile images leave only values the driver can work with.
TEST_F(MouseMachine, RestoredImageIsChecked) {
    const uint32_t base = 0x20000;
    auto put_float = [&](uint32_t offset, uint32_t bits) { MEM_StoreDword(base + offset, bits); };
    for (uint32_t i = 0; i < MOUSE_STATE_SIZE; ++i) MEM_StoreByte(base + i, 0);
    MEM_StoreWord(base + 40, 500);        // minimum X above
    MEM_StoreWord(base + 42, 0xFF00);     // maximum X (-256)
    MEM_StoreWord(base + 46, 199);        // maximum Y
    put_float(56, 0x7F800000);            // X: infinity
    put_float(404, 0);                    // mickeys per pixel 0
    put_float(408, 0xBF800000);           // -1
    put_float(412, 0x3E000000);           // sensitivity 0.125, below any factor
    MOUSE_RestoreState(0x2000, 0);
    EXPECT_EQ(static_cast<int16_t>(MOUSE_State.min_x), -256);
    EXPECT_EQ(MOUSE_State.max_x, 500);
    EXPECT_EQ(MOUSE_State.x, 0.0f);
    EXPECT_EQ(MOUSE_State.mickeys_per_pixel_x, 1.0f);
    EXPECT_EQ(MOUSE_State.mickeys_per_pixel_y, 2.0f);
    EXPECT_EQ(MOUSE_State.pixels_per_mickey_y, 0.5f);
    EXPECT_EQ(MOUSE_State.sensitivity_x, 1.0f);
    MOUSE_HostMotion(4.0f, 4.0f);
    EXPECT_EQ(MOUSE_State.x, 4.0f);
    EXPECT_EQ(MOUSE_State.y, 2.0f);
}

}  // namespace

namespace {

// A small fuzz table: every function with edge values in every register and
// segment, host input of any size, junk guest memory behind ES and the
// interrupt path, in text, CGA, EGA, VGA and VESA modes.
TEST_F(MouseMachine, AnyRegistersNeverHurtTheHost) {
    static const uint16_t values[] = {0, 1, 2, 3, 0x7F, 0x80, 0xFF, 0x100, 0x7FFF, 0x8000, 0xFFF0, 0xFFFE, 0xFFFF};
    static const uint16_t segments[] = {0x0000, 0x2000, 0x9FFF, 0xA000, 0xB800, 0xC800, 0xF000, 0xFFFF};
    static const float motions[] = {0.0f, 0.5f, -1.0f, 7.0f, -300.0f, 40000.0f, -1.0e9f, 3.0e38f};
    static const uint16_t modes[] = {0x03, 0x01, 0x04, 0x06, 0x0D, 0x12, 0x13, 0x103, 0x150};
    uint32_t seed = 0x1234567;
    auto next = [&](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    for (uint32_t i = 0; i < 0x10000; ++i) MEM_StoreByte(0x20000 + i, static_cast<uint8_t>(next(256)));
    const uint32_t nv = sizeof(values) / sizeof(values[0]);
    uint32_t drawn = 0;
    for (const uint16_t mode : modes) {
        ASSERT_TRUE(INT10_EnterMode(mode)) << std::hex << mode;
        for (uint32_t function = 0; function <= 0x28; ++function) {
            for (uint32_t round = 0; round < 6; ++round) {
                set_ax(function);
                set_bx(values[next(nv)]);
                set_cx(values[next(nv)]);
                set_dx(values[next(nv)]);
                set_si(values[next(nv)]);
                set_di(values[next(nv)]);
                CPU_SetSegReal(SEG_ES, segments[next(8)]);
                if (function == 0x16) CPU_SetSegReal(SEG_ES, 0x2000 + next(0x1000));  // keep the vectors
                INT33_Handler();
                if (round & 1) {  // shown somewhere on the screen
                    set_ax(1);
                    INT33_Handler();
                    set_ax(4);
                    set_cx(next(640));
                    set_dx(next(200));
                    INT33_Handler();
                    if (MOUSE_State.background) drawn++;
                }
                MOUSE_HostMotion(motions[next(8)], motions[next(8)]);
                MOUSE_HostButtonDown(static_cast<uint8_t>(next(4)));
                MOUSE_HostButtonUp(static_cast<uint8_t>(next(4)));
                if (MOUSE_State.background) drawn++;
                if (round == 3) MOUSE_PS2SetHandler(0x2000, values[next(nv)]);
                MOUSE_State.handler_mask = 0;  // no guest code runs here
                CPU_SetSegReal(SEG_SS, 0x3000);
                set_sp(values[next(nv)]);
                INT74_Handler();
            }
        }
        MOUSE_PS2SetHandler(0, 0);
        ASSERT_LE(MOUSE_State.queue_count, MOUSE_QUEUE_SIZE);
    }
    EXPECT_GT(drawn, 600u);  // the cursor was on the screen for much of it
}

}  // namespace

namespace {

// Without the interrupt being taken the queue fills up; what lies beyond it
// is dropped, counts and positions go on.
TEST_F(MouseMachine, FullQueueDropsEventsButKeepsCounting) {
    PIC_MaskLine(12, true);
    for (int i = 0; i < 20; ++i) {
        MOUSE_HostMotion(1.0f, 0.0f);
        MOUSE_HostButtonDown(2);
        MOUSE_HostButtonUp(2);
    }
    EXPECT_EQ(MOUSE_State.queue_count, MOUSE_QUEUE_SIZE);
    EXPECT_EQ(MOUSE_State.times_pressed[2], 20);
    EXPECT_EQ(MOUSE_State.times_released[2], 20);
    EXPECT_EQ(MOUSE_State.x, 20.0f);
    EXPECT_TRUE(PIC_Lines[12].requested);
    // the oldest entries are the first events
    EXPECT_EQ(MOUSE_State.queue[MOUSE_QUEUE_SIZE - 1].mask, MOUSE_EVENT_MOVED);
    EXPECT_EQ(MOUSE_State.queue[MOUSE_QUEUE_SIZE - 2].mask, MOUSE_EVENT_MIDDLE_PRESSED);
    EXPECT_EQ(MOUSE_State.queue[MOUSE_QUEUE_SIZE - 2].buttons, 4);
    EXPECT_EQ(MOUSE_State.queue[MOUSE_QUEUE_SIZE - 3].mask, MOUSE_EVENT_MIDDLE_RELEASED);
    // the interrupt takes one at a time and asks again while any are left
    PIC_LowerIrq(12);
    INT74_Handler();
    EXPECT_EQ(MOUSE_State.queue_count, MOUSE_QUEUE_SIZE - 1);
    EXPECT_TRUE(PIC_Lines[12].requested);
}

}  // namespace
