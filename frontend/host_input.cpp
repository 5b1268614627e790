// Host front end: host events turned into emulated input. Keys go to the
// keyboard controller, mouse motion and buttons to the mouse driver by the
// capture rules, joystick 0 to stick 0 of the game port.
#include <array>
#include <cstdlib>

#include "gameport.h"
#include "host.h"
#include "keyboard.h"

namespace {

// SDL key value -> key type, -1 where the keyboard has no such key.
using KeyTable = std::array<int8_t, SDLK_LAST>;

constexpr KeyTable BuildKeyTable() {
    KeyTable t{};
    for (auto& e : t) e = -1;
    const char digits[] = "1234567890";
    for (int i = 0; i < 10; i++) t[static_cast<unsigned char>(digits[i])] = static_cast<int8_t>(KBD_1 + i);
    const char letters[] = "qwertyuiopasdfghjklzxcvbnm";
    for (int i = 0; i < 26; i++) t[static_cast<unsigned char>(letters[i])] = static_cast<int8_t>(KBD_q + i);
    for (int i = 0; i < 12; i++) t[SDLK_F1 + i] = static_cast<int8_t>(KBD_f1 + i);
    t[SDLK_ESCAPE] = KBD_esc;
    t[SDLK_TAB] = KBD_tab;
    t[SDLK_BACKSPACE] = KBD_backspace;
    t[SDLK_RETURN] = KBD_enter;
    t[SDLK_SPACE] = KBD_space;
    t[SDLK_LALT] = KBD_leftalt;
    t[SDLK_RALT] = KBD_rightalt;
    t[SDLK_LCTRL] = KBD_leftctrl;
    t[SDLK_RCTRL] = KBD_rightctrl;
    t[SDLK_LSHIFT] = KBD_leftshift;
    t[SDLK_RSHIFT] = KBD_rightshift;
    t[SDLK_CAPSLOCK] = KBD_capslock;
    t[SDLK_SCROLLOCK] = KBD_scrolllock;
    t[SDLK_NUMLOCK] = KBD_numlock;
    t[SDLK_BACKQUOTE] = KBD_grave;
    t[SDLK_MINUS] = KBD_minus;
    t[SDLK_EQUALS] = KBD_equals;
    t[SDLK_BACKSLASH] = KBD_backslash;
    t[SDLK_LEFTBRACKET] = KBD_leftbracket;
    t[SDLK_RIGHTBRACKET] = KBD_rightbracket;
    t[SDLK_SEMICOLON] = KBD_semicolon;
    t[SDLK_QUOTE] = KBD_quote;
    t[SDLK_PERIOD] = KBD_period;
    t[SDLK_COMMA] = KBD_comma;
    t[SDLK_SLASH] = KBD_slash;
    t[SDLK_INSERT] = KBD_insert;
    t[SDLK_HOME] = KBD_home;
    t[SDLK_PAGEUP] = KBD_pageup;
    t[SDLK_DELETE] = KBD_delete;
    t[SDLK_END] = KBD_end;
    t[SDLK_PAGEDOWN] = KBD_pagedown;
    t[SDLK_LEFT] = KBD_left;
    t[SDLK_UP] = KBD_up;
    t[SDLK_DOWN] = KBD_down;
    t[SDLK_RIGHT] = KBD_right;
    for (int i = 0; i < 9; i++) t[SDLK_KP1 + i] = static_cast<int8_t>(KBD_kp1 + i);
    t[SDLK_KP0] = KBD_kp0;
    t[SDLK_KP_DIVIDE] = KBD_kpslash;
    t[SDLK_KP_MULTIPLY] = KBD_kpmultiply;
    t[SDLK_KP_MINUS] = KBD_kpminus;
    t[SDLK_KP_PLUS] = KBD_kpplus;
    t[SDLK_KP_ENTER] = KBD_kpenter;
    t[SDLK_KP_PERIOD] = KBD_kpperiod;
    return t;
}

constexpr KeyTable kKeyTable = BuildKeyTable();

// SDL event type of the last event for the left Alt key.
Uint8 left_alt_state = SDL_KEYUP;

// SDL mouse button -> driver button (0 left, 1 right, 2 middle), -1 for others.
int DriverButton(Uint8 button) {
    switch (button) {
        case SDL_BUTTON_LEFT: return 0;
        case SDL_BUTTON_RIGHT: return 1;
        case SDL_BUTTON_MIDDLE: return 2;
        default: return -1;
    }
}

}  // namespace

int32_t HOST_TranslateKey(SDLKey key) {
    if (key < 0 || key >= SDLK_LAST) return -1;
    return kKeyTable[key];
}

void HOST_KeyEvent(const SDL_KeyboardEvent& event) {
    // Keys the emulated keyboard lacks (Pause, Print Screen, the system and
    // menu keys, international keys) are dropped rather than typed as '1'.
    const int32_t key = HOST_TranslateKey(event.keysym.sym);
    if (key < 0) return;
    const uint8_t character = event.keysym.unicode < 128 ? static_cast<uint8_t>(event.keysym.unicode) : 0;
    uint32_t modifiers = 0;
    if (event.keysym.mod & KMOD_ALT) modifiers |= KBD_MOD_ALT;
    if (event.keysym.mod & KMOD_CTRL) modifiers |= KBD_MOD_CTRL;
    if (event.keysym.mod & KMOD_SHIFT) modifiers |= KBD_MOD_SHIFT;
    KEYBOARD_HostKeyEvent(static_cast<uint32_t>(key), character, modifiers, event.state == SDL_PRESSED);
}

void HOST_MouseMotion(const SDL_MouseMotionEvent& event) {
    HostState& h = HOST_State;
    if (!h.mouse_locked) return;
    if (h.capture_motion) {
        // The first motion after a capture: a jump across a quarter of the
        // window or more is the pointer's warp, not the user's hand.
        h.capture_motion = false;
        const int32_t width = h.surface ? h.surface->w : 256, height = h.surface ? h.surface->h : 256;
        if (std::abs(event.xrel) * 4 >= width || std::abs(event.yrel) * 4 >= height) return;
    }
    const float scale = static_cast<float>(h.sensitivity);
    MOUSE_HostMotion(static_cast<float>(event.xrel) * scale / 100.0f,
                     static_cast<float>(event.yrel) * scale / 100.0f);
}

void HOST_MouseButton(const SDL_MouseButtonEvent& event) {
    HostState& h = HOST_State;
    const int button = DriverButton(event.button);
    if (event.type == SDL_MOUSEBUTTONDOWN) {
        if (h.lock_request && !h.mouse_locked) {
            HOST_ToggleMouseCapture();  // this click only captures the mouse
            return;
        }
        if (button >= 0) MOUSE_HostButtonDown(static_cast<uint8_t>(button));
    } else {
        if (button >= 0) MOUSE_HostButtonUp(static_cast<uint8_t>(button));
    }
}

void HOST_JoystickAxis(const SDL_JoyAxisEvent& event) {
    const float position = static_cast<float>(event.value) / 32768.0f;
    if (event.axis == 0) {
        GAMEPORT_SetAxisX(0, position);
    } else if (event.axis == 1) {
        GAMEPORT_SetAxisY(0, position);
    }
}

void HOST_JoystickButton(const SDL_JoyButtonEvent& event) {
    if (event.button > 1) return;
    GAMEPORT_SetButton(0, event.button, event.type == SDL_JOYBUTTONDOWN);
}

void HOST_SetMouseAutoLock(bool wanted) {
    HostState& h = HOST_State;
    h.mouse_wanted = wanted;
    h.lock_request = wanted && h.autolock;
}

void HOST_PollEvents() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
            case SDL_ACTIVEEVENT:
                if ((event.active.state & SDL_APPINPUTFOCUS) && !event.active.gain && HOST_State.mouse_locked) {
                    HOST_ToggleMouseCapture();
                }
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                if (event.key.keysym.sym == SDLK_LALT) left_alt_state = event.type;
                // Alt-Tab stays with the host.
                if (event.key.keysym.sym == SDLK_TAB && left_alt_state == SDL_KEYDOWN) break;
                HOST_KeyEvent(event.key);
                break;
            case SDL_MOUSEMOTION: HOST_MouseMotion(event.motion); break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: HOST_MouseButton(event.button); break;
            case SDL_JOYAXISMOTION: HOST_JoystickAxis(event.jaxis); break;
            case SDL_JOYBUTTONDOWN:
            case SDL_JOYBUTTONUP: HOST_JoystickButton(event.jbutton); break;
            case SDL_QUIT: throw 0;
            default: break;
        }
    }
}
