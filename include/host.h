// Host front end: the SDL window with its output surface or YUV overlay, the
// window title, full screen and mouse capture, and the host input events.
// The render stage draws every frame into the memory handed out by
// HOST_BeginFrame; the mouse driver and the CPU call the few operations below
// that concern them. Everything here runs on the emulation thread.
#pragma once
#include <SDL.h>
#include <cstdint>

class Section;

// The render stage's function that recomputes the output (a full-screen
// toggle rebuilds the output through it).
typedef void (*HOST_ResetCallback)();

// Values of HostState::output_in_use and HostState::output_wanted.
enum : uint32_t { HOST_OUTPUT_SURFACE = 0, HOST_OUTPUT_OVERLAY = 1 };

// Flags returned by HOST_BestOutputDepth.
enum : uint32_t {
    HOST_FLAG_HWSCALE = 1,  // a hardware overlay that scales by itself
    HOST_FLAG_SURFACE = 2,  // a plain SDL surface
};

struct HostState {
    bool active;    // output may be drawn (cleared while it is rebuilt)
    bool updating;  // a frame is open between HOST_BeginFrame and HOST_EndFrame
    uint32_t draw_width, draw_height, draw_bpp;  // what the render stage asked for
    double scale_x, scale_y;                     // aspect factors for the overlay
    HOST_ResetCallback reset_callback;           // null or the render stage's resize
    bool wait_on_error;                          // key "waitonerror" (nothing reads it)
    uint32_t full_width, full_height;            // full-screen size for "fullfixed"
    uint32_t desktop_bpp;                        // depth of the host display
    bool full_fixed, fullscreen, full_double;
    uint32_t output_in_use;  // HOST_OUTPUT_SURFACE or HOST_OUTPUT_OVERLAY
    uint32_t output_wanted;  // key "output"
    double hwscale;          // key "hwscale", at least 0.1
    SDL_Rect clip;           // where the picture lies on the host surface
    SDL_Surface* surface;
    SDL_Overlay* overlay;    // null unless the overlay is in use
    SDL_Joystick* joystick;  // opened by main when the host has one
    bool mouse_wanted;       // the guest's mouse driver is in use
    bool autolock;           // key "autolock"
    bool lock_request;       // mouse_wanted and autolock
    bool mouse_locked;       // the mouse is captured
    bool capture_motion;     // no motion has come since the capture (the first may be the host's warp)
    int32_t sensitivity;     // key "sensitivity", percent
    int32_t title_cycles;    // the two numbers of the window title
    int32_t title_frameskip;
};

extern HostState HOST_State;

// ---- Operations of the render stage ----
// Depth to render in for a picture of depth bpp; flags receives HOST_FLAG_*.
uint32_t HOST_BestOutputDepth(uint32_t bpp, uint32_t& flags);
// Rebuilds the output for a picture of width x height at depth bpp.
void HOST_SetOutputSize(uint32_t width, uint32_t height, uint32_t bpp, HOST_ResetCallback callback,
                        double scale_x, double scale_y);
// Opens a frame: pixels points at the picture's top-left pixel, pitch is the
// byte distance between lines. False when no frame can be drawn now.
bool HOST_BeginFrame(uint8_t*& pixels, uint32_t& pitch);
// Closes the open frame and shows it.
void HOST_EndFrame();
// Palette entries first .. first + count - 1 of an 8-bit surface.
void HOST_SetPalette(uint32_t first, uint32_t count, const SDL_Color* entries);
// The pixel value of a colour in the output's format (for the overlay, the
// 32-bit value of two overlay pixels: the bytes U, Y, V, Y in memory).
uint32_t HOST_MapColour(uint8_t red, uint8_t green, uint8_t blue);
// Window title; -1 in either value keeps the number shown.
void HOST_SetTitle(int32_t cycles, int32_t frameskip);

// ---- The front end's own operations ----
void HOST_Init(Section* section);      // init function of section "sdl"
void HOST_Shutdown(Section* section);  // its destroy function
void HOST_ToggleFullscreen();          // alt-Enter
void HOST_ToggleMouseCapture();        // ctrl-F10
[[noreturn]] void HOST_QuitKey();      // ctrl-F9: throws the integer 1
void HOST_ResetOutput();
void HOST_StopOutput();
void HOST_StartOutput();
// The window title text for the given numbers (used by HOST_SetTitle).
void HOST_FormatTitle(char* buffer, size_t size, int32_t cycles, int32_t frameskip);

// ---- Input ----
// Drains the host event queue, once per emulated millisecond. Throws the
// integer 0 when the window is closed.
void HOST_PollEvents();
void HOST_KeyEvent(const SDL_KeyboardEvent& event);
void HOST_MouseMotion(const SDL_MouseMotionEvent& event);
void HOST_MouseButton(const SDL_MouseButtonEvent& event);
void HOST_JoystickAxis(const SDL_JoyAxisEvent& event);
void HOST_JoystickButton(const SDL_JoyButtonEvent& event);
// The key type of an SDL key, or -1 for keys the keyboard does not have.
int32_t HOST_TranslateKey(SDLKey key);
// Called by the mouse driver when the guest starts or stops using the mouse.
void HOST_SetMouseAutoLock(bool wanted);

// ---- Entry points of the mouse driver, called by the front end ----
// (defined by the mouse driver; buttons 0 left, 1 right, 2 middle)
void MOUSE_HostMotion(float xrel, float yrel);
void MOUSE_HostButtonDown(uint8_t button);
void MOUSE_HostButtonUp(uint8_t button);
