// Front end input: synthetic SDL events through HOST_PollEvents into the
// keyboard controller, the mouse driver's entry points and the game port.
#include <string>
#include <vector>

#include "emulated_time.h"
#include "host_fixture.h"
#include "gameport.h"
#include "keyboard.h"

// The mouse driver's entry points, recorded.
namespace {
// Synthetic SDL events are queued, HOST_PollEvents dispatches them, and the tests check what came
// out at the far end. Key presses are read back as scan codes from the keyboard controller's
// ports, mouse calls land as text in one shared log, and joystick events show in the game port's
// state. A test calls Start first, then queues events, polls, and only then compares; nothing
// queued has an effect before the poll.
std::vector<std::string> calls;
}
// std::to_string prints six decimals, so expected motions read like "motion 5.000000 -2.000000".
void MOUSE_HostMotion(float x, float y) { calls.push_back("motion " + std::to_string(x) + " " + std::to_string(y)); }
void MOUSE_HostButtonDown(uint8_t b) { calls.push_back("down " + std::to_string(b)); }
void MOUSE_HostButtonUp(uint8_t b) { calls.push_back("up " + std::to_string(b)); }

namespace {

using Strings = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

class InputTest : public HostTest {
protected:
    void Start(const std::vector<const char*>& lines = {}) {
        calls.clear();
        TEST_StartEmulatedTime();
        StartHost(lines);
        KEYBOARD_Init(nullptr);
        PIC_MaskLine(1, true);
    }
    // A pushed event leaves SDL's own key state alone, so each event has to carry its modifiers in
    // mod.
    static void Key(SDLKey sym, bool down, SDLMod mod = KMOD_NONE, Uint16 unicode = 0) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.type = e.type;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = sym;
        e.key.keysym.mod = mod;
        e.key.keysym.unicode = unicode;
        ASSERT_EQ(SDL_PushEvent(&e), 0);
    }
    static void Button(Uint8 button, bool down) {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.type = e.type;
        e.button.button = button;
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        ASSERT_EQ(SDL_PushEvent(&e), 0);
    }
    static void Motion(Sint16 xrel, Sint16 yrel) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.type = e.type;
        e.motion.xrel = xrel;
        e.motion.yrel = yrel;
        ASSERT_EQ(SDL_PushEvent(&e), 0);
    }
    static void Focus(bool gain, Uint8 state) {
        SDL_Event e{};
        e.type = SDL_ACTIVEEVENT;
        e.active.type = e.type;
        e.active.gain = gain;
        e.active.state = state;
        ASSERT_EQ(SDL_PushEvent(&e), 0);
    }
    // Every byte the keyboard controller offers on port 60h.
    static Bytes GuestBytes() {
        Bytes bytes;
        for (;;) {
            TEST_Advance(200);
            // Bit 0 of 1Dh says that a byte is waiting. The whole status is compared, so a change
            // in another bit also ends the loop. Reading port 60h takes the byte, and a second
            // call returns only later ones.
            if (IO_ReadB(0x64) != 0x1D) return bytes;
            bytes.push_back(IO_ReadB(0x60));
        }
    }
};

// Alt itself still reaches the guest, as 38h and its release B8h. Both Tab events under Alt are
// dropped, so the single 0Fh comes from the last press.
TEST_F(InputTest, AltTabStaysWithTheHost) {
    Start();
    Key(SDLK_LALT, true, KMOD_LALT);
    Key(SDLK_TAB, true, KMOD_LALT);
    Key(SDLK_TAB, false, KMOD_LALT);
    Key(SDLK_LALT, false);
    Key(SDLK_TAB, true);  // without alt the tab key is typed
    HOST_PollEvents();
    EXPECT_EQ(GuestBytes(), (Bytes{0x38, 0xB8, 0x0F}));
}

// A release is the press code plus 80h: 1Eh becomes 9Eh. Right Ctrl and keypad divide carry an E0h
// prefix, repeated on release. Shift does not alter the code of the letter.
TEST_F(InputTest, KeysReachTheKeyboardController) {
    Start();
    Key(SDLK_LSHIFT, true, KMOD_LSHIFT);
    Key(SDLK_a, true, KMOD_LSHIFT, 'A');
    Key(SDLK_a, false, KMOD_LSHIFT);
    Key(SDLK_LSHIFT, false);
    Key(SDLK_RCTRL, true, KMOD_RCTRL);
    Key(SDLK_RCTRL, false);
    Key(SDLK_KP_DIVIDE, true);
    Key(SDLK_F11, true);
    HOST_PollEvents();
    EXPECT_EQ(GuestBytes(), (Bytes{0x2A, 0x1E, 0x9E, 0xAA, 0xE0, 0x1D, 0xE0, 0x9D, 0xE0, 0x35, 0x57}));
}

TEST_F(InputTest, KeysTheKeyboardLacksAreDropped) {
    Start();
    for (SDLKey k : {SDLK_PAUSE, SDLK_PRINT, SDLK_MENU, SDLK_LSUPER, SDLK_WORLD_5, SDLK_EURO}) {
        Key(k, true);
        Key(k, false);
    }
    // A key that does arrive shows that the empty result for the others is not a stalled queue.
    Key(SDLK_1, true);
    HOST_PollEvents();
    EXPECT_EQ(GuestBytes(), Bytes{0x02});
}

TEST_F(InputTest, KeyTableCoversEveryKeyType) {
    Start();
    std::vector<int> seen(KBD_LAST + 1, 0);
    for (int k = 0; k < SDLK_LAST; k++) {
        const int32_t type = HOST_TranslateKey(static_cast<SDLKey>(k));
        if (type >= 0) seen[type]++;
    }
    // A count of 0 is a key type no SDL key produces, 2 is one mapped twice.
    for (uint32_t t = 0; t <= KBD_LAST; t++) EXPECT_EQ(seen[t], 1) << "key type " << t;
    // The counts would still be 1 if two keys were swapped, so some pairs are checked by name.
    EXPECT_EQ(HOST_TranslateKey(SDLK_1), KBD_1);
    EXPECT_EQ(HOST_TranslateKey(SDLK_0), KBD_0);
    EXPECT_EQ(HOST_TranslateKey(SDLK_m), KBD_m);
    EXPECT_EQ(HOST_TranslateKey(SDLK_F12), KBD_f12);
    EXPECT_EQ(HOST_TranslateKey(SDLK_KP0), KBD_kp0);
    EXPECT_EQ(HOST_TranslateKey(SDLK_KP9), KBD_kp9);
    EXPECT_EQ(HOST_TranslateKey(SDLK_KP_PERIOD), KBD_kpperiod);
    EXPECT_EQ(HOST_TranslateKey(SDLK_DELETE), KBD_delete);
}

// Either Ctrl key matches, and an added Shift does not prevent it. The guest sees neither the
// press nor the release of a matched hotkey; 41h is the plain F7.
TEST_F(InputTest, HotkeysMatchAndHide) {
    Start();
    KEYBOARD_RegisterHotkey(KBD_f7, KBD_MOD_CTRL, [] { calls.push_back("ctrl-F7"); });
    Key(SDLK_F7, true, KMOD_RCTRL);
    Key(SDLK_F7, false, KMOD_RCTRL);
    Key(SDLK_F7, true, SDLMod(KMOD_LCTRL | KMOD_LSHIFT));
    Key(SDLK_F7, true);
    HOST_PollEvents();
    EXPECT_EQ(calls, (Strings{"ctrl-F7", "ctrl-F7"}));
    EXPECT_EQ(GuestBytes(), Bytes{0x41});
}

TEST_F(InputTest, CtrlF10CapturesAndReleasesTheMouse) {
    Start();
    Key(SDLK_F10, true, KMOD_LCTRL);
    HOST_PollEvents();
    EXPECT_TRUE(HOST_State.mouse_locked);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    Key(SDLK_F10, false, KMOD_LCTRL);
    Key(SDLK_F10, true, KMOD_LCTRL);
    HOST_PollEvents();
    EXPECT_FALSE(HOST_State.mouse_locked);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    EXPECT_EQ(GuestBytes(), Bytes{});
}

// The press that captures the mouse is swallowed, but its release passes as "up 0". Right is
// button 1 and middle is 2, unlike SDL's numbering, and the wheel makes no call.
TEST_F(InputTest, AutolockTakesTheFirstClick) {
    Start();
    HOST_SetMouseAutoLock(true);
    EXPECT_TRUE(HOST_State.lock_request);
    Button(SDL_BUTTON_LEFT, true);
    Button(SDL_BUTTON_LEFT, false);
    Button(SDL_BUTTON_RIGHT, true);
    Button(SDL_BUTTON_MIDDLE, true);
    Button(SDL_BUTTON_WHEELUP, true);
    Button(SDL_BUTTON_MIDDLE, false);
    HOST_PollEvents();
    EXPECT_TRUE(HOST_State.mouse_locked);
    EXPECT_EQ(calls, (Strings{"up 0", "down 1", "down 2", "up 2"}));
}

TEST_F(InputTest, WithoutAutolockClicksPassAndMotionNeedsCapture) {
    // Sensitivity is a percentage: at 50 a motion of 10, -4 arrives as 5, -2.
    Start({"autolock=false", "sensitivity=50"});
    HOST_SetMouseAutoLock(true);
    EXPECT_FALSE(HOST_State.lock_request);
    Button(SDL_BUTTON_LEFT, true);
    Motion(10, -4);  // free mouse: dropped
    HOST_PollEvents();
    EXPECT_FALSE(HOST_State.mouse_locked);
    HOST_ToggleMouseCapture();
    Motion(10, -4);
    Motion(-3, 7);
    HOST_PollEvents();
    EXPECT_EQ(calls, (Strings{"down 0", "motion 5.000000 -2.000000", "motion -1.500000 3.500000"}));
}

// Capturing warps the host pointer, and the host reports the warp as the
// first motion: a jump of a quarter of the window (640 x 400) or more right
// after a capture is dropped; later jumps and small first motions pass.
TEST_F(InputTest, WarpAfterCaptureIsDropped) {
    Start({"autolock=false"});
    HOST_ToggleMouseCapture();
    Motion(320, 200);  // the warp: dropped
    Motion(200, 150);  // the user's: passed
    HOST_PollEvents();
    // Two toggles release and recapture, which arms the check for the next motion again.
    HOST_ToggleMouseCapture();
    HOST_ToggleMouseCapture();
    // One axis is enough: x is 0, but y reaches 400 / 4 = 100.
    Motion(0, 100);  // a quarter of the height right after a capture: dropped
    Motion(3, 1);
    HOST_PollEvents();
    HOST_ToggleMouseCapture();
    HOST_ToggleMouseCapture();
    Motion(2, -1);  // small: the user's own first motion
    HOST_PollEvents();
    EXPECT_EQ(calls, (Strings{"motion 200.000000 150.000000", "motion 3.000000 1.000000", "motion 2.000000 -1.000000"}));
}

TEST_F(InputTest, LosingFocusReleasesTheMouse) {
    Start();
    Focus(false, SDL_APPINPUTFOCUS);  // free: nothing changes
    HOST_PollEvents();
    EXPECT_FALSE(HOST_State.mouse_locked);
    HOST_ToggleMouseCapture();
    Focus(false, SDL_APPMOUSEFOCUS);  // only the pointer left: kept
    HOST_PollEvents();
    EXPECT_TRUE(HOST_State.mouse_locked);
    // Several state bits can come in one event, so the input focus bit must be found among others.
    Focus(false, SDL_APPINPUTFOCUS | SDL_APPACTIVE);
    HOST_PollEvents();
    EXPECT_FALSE(HOST_State.mouse_locked);
}

TEST_F(InputTest, JoystickDrivesStickZero) {
    Start();
    const struct {
        Uint8 type, axis_or_button;
        Sint16 value;
    } events[] = {
        {SDL_JOYAXISMOTION, 0, -32768}, {SDL_JOYAXISMOTION, 1, 32767}, {SDL_JOYAXISMOTION, 2, 100},
        {SDL_JOYBUTTONDOWN, 1, 0},      {SDL_JOYBUTTONUP, 0, 0},       {SDL_JOYBUTTONDOWN, 2, 0},
    };
    for (const auto& ev : events) {
        SDL_Event e{};
        e.type = ev.type;
        if (ev.type == SDL_JOYAXISMOTION) {
            e.jaxis.type = ev.type;
            e.jaxis.which = 1;  // any joystick drives stick 0
            e.jaxis.axis = ev.axis_or_button;
            e.jaxis.value = ev.value;
        } else {
            e.jbutton.type = ev.type;
            e.jbutton.button = ev.axis_or_button;
            e.jbutton.state = ev.type == SDL_JOYBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        }
        ASSERT_EQ(SDL_PushEvent(&e), 0);
    }
    GAMEPORT_Init(nullptr);
    // Pressed beforehand, so that the queued release of button 0 has something to undo.
    GAMEPORT_SetButton(0, 0, true);
    HOST_PollEvents();
    // Axis values are divided by 32768: -32768 gives exactly -1, while 32767 stops at 0.999969.
    EXPECT_FLOAT_EQ(GAMEPORT_GetAxisX(0), -1.0f);
    EXPECT_NEAR(GAMEPORT_GetAxisY(0), 0.999969f, 1e-6);
    EXPECT_FLOAT_EQ(GAMEPORT_GetAxisX(1), 0.0f);  // axis 2 drives nothing
    EXPECT_TRUE(GAMEPORT_GetButton(0, 1));
    EXPECT_FALSE(GAMEPORT_GetButton(0, 0));
    EXPECT_FALSE(GAMEPORT_GetButton(1, 0));  // button 2 drives nothing
}

TEST_F(InputTest, ClosingTheWindowThrowsZero) {
    Start();
    Key(SDLK_a, true);
    SDL_Event e{};
    e.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&e), 0);
    try {
        HOST_PollEvents();
        // FAIL returns from the test at once, so the byte check below is skipped when nothing was
        // thrown.
        FAIL() << "no throw";
    } catch (int code) {
        EXPECT_EQ(code, 0);
    }
    EXPECT_EQ(GuestBytes(), Bytes{0x1E});  // the key before it still arrived
}

// Entering full screen also captures the mouse, and leaving it releases the mouse again. Either
// Alt key works, and Enter stays hidden from the guest.
TEST_F(InputTest, AltEnterTogglesFullScreen) {
    Start();
    Key(SDLK_RETURN, true, KMOD_LALT);
    HOST_PollEvents();
    EXPECT_TRUE(HOST_State.fullscreen);
    EXPECT_TRUE(HOST_State.mouse_locked);
    EXPECT_TRUE(HOST_State.surface->flags & SDL_FULLSCREEN);
    Key(SDLK_RETURN, false, KMOD_LALT);
    Key(SDLK_RETURN, true, KMOD_RALT);
    HOST_PollEvents();
    EXPECT_FALSE(HOST_State.fullscreen);
    EXPECT_FALSE(HOST_State.mouse_locked);
    EXPECT_EQ(GuestBytes(), Bytes{});
}

}  // namespace
