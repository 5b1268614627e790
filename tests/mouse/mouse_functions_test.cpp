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
