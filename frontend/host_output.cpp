// Host front end: the SDL window, its output surface or YUV overlay, colours
// and palettes, frame bracketing, the window title, full screen and mouse
// capture.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

#include "config.h"
#include "host.h"
#include "keyboard.h"
#include "support.h"

// Opens and rebuilds the SDL 1.2 output and brackets each frame drawn into it. HOST_Init reads the
// settings, probes the desktop's depth and opens a first window; later, HOST_SetOutputSize picks
// an overlay or a plain surface and places the picture in it through the clip rectangle. Drawing
// code calls HOST_BeginFrame for a pixel pointer and pitch, then HOST_EndFrame to show the result.
// Everything shares HOST_State: mode changes end an open frame first, and full screen toggles flip
// a flag and then rebuild the output through the stored reset callback.
HostState HOST_State;

namespace {

constexpr const char* kVersion = "0.61";
// SDL subsystems the program starts: timer, audio, video and CD-ROM.
constexpr Uint32 kSubsystems = SDL_INIT_TIMER | SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_CDROM;

// True only while HOST_BeginFrame holds a lock on the surface, so HOST_EndFrame unlocks just what
// was locked. Surfaces that need no lock leave it false.
bool surface_locked = false;

// SDL_Rect holds the position in signed and the size in unsigned 16 bits.
Uint16 ClampSize(double value) {
    if (!(value >= 1.0)) return 1;  // also catches NaN
    if (value > 65535.0) return 65535;
    // The cast drops the fraction: 479.9 becomes 479.
    return static_cast<Uint16>(value);
}
// A picture larger than the mode gives a negative centring offset, which becomes 0: (640 - 800) /
// 2 = -80 gives 0.
Sint16 ClampOffset(int64_t value) {
    return static_cast<Sint16>(std::clamp<int64_t>(value, 0, 32767));
}
// Zero, negative, infinite and NaN scales become 1.0, because SetOverlayOutput divides by the
// scaled picture size.
double SaneScale(double value) {
    return (std::isfinite(value) && value > 0.0) ? value : 1.0;
}

// Shared by the depth query in HOST_BestOutputDepth and the mode set in SetSurfaceOutput, so both
// ask SDL for the same kind of mode.
Uint32 FullscreenFlags() {
    Uint32 flags = SDL_FULLSCREEN | SDL_HWPALETTE | SDL_HWSURFACE;
    if (HOST_State.full_double) flags |= SDL_DOUBLEBUF;
    return flags;
}

// One attempt at a video mode; a surface smaller than asked is refused so
// that the picture always lies inside it.
SDL_Surface* TryVideoMode(uint32_t width, uint32_t height, uint32_t bpp, Uint32 flags) {
    SDL_Surface* surface = SDL_SetVideoMode(static_cast<int>(width), static_cast<int>(height),
                                            static_cast<int>(bpp), flags);
    // A larger surface is accepted, and a bpp of 0 accepts whatever depth SDL gives.
    if (surface && (static_cast<uint32_t>(surface->w) < width || static_cast<uint32_t>(surface->h) < height ||
                    (bpp != 0 && surface->format->BitsPerPixel != bpp))) {
        // The refused surface is not freed here: SDL owns the surface that SDL_SetVideoMode
        // returns.
        return nullptr;
    }
    return surface;
}

// Sets the video mode, falling back from full screen to a window of the
// picture's size and then to a plain software window of that size. The
// window fallbacks leave full screen, so the state matches what is shown.
void OpenVideoMode(uint32_t width, uint32_t height, uint32_t bpp, Uint32 flags, uint32_t window_width,
                   uint32_t window_height) {
    HostState& h = HOST_State;
    h.surface = TryVideoMode(width, height, bpp, flags);
    if (h.surface) return;
    if (flags & SDL_FULLSCREEN) {
        LOG_Line("SDL:Can't open a %ux%u fullscreen mode, using a window", width, height);
        // SetOverlayOutput compares this flag with its own copy of the mode flags to notice the
        // fallback. The clip offsets go to 0 because the window has exactly the picture's size and
        // leaves no border to centre in.
        h.fullscreen = false;
        h.clip.x = 0;
        h.clip.y = 0;
        flags = SDL_HWSURFACE;
        width = window_width;
        height = window_height;
        h.surface = TryVideoMode(width, height, bpp, flags);
        if (h.surface) return;
    }
    // Last attempt, reached both by a refused window and by a refused full screen mode whose
    // window failed too; in the second case width and height already hold the window's size.
    h.surface = TryVideoMode(width, height, bpp, SDL_SWSURFACE);
    if (h.surface) return;
    SYSTEM_Fatal("SDL:Can't set video mode %ux%u at %u bpp: %s", width, height, bpp, SDL_GetError());
}

void SetOverlayOutput(uint32_t width, uint32_t height) {
    HostState& h = HOST_State;
    const double pic_w = width * h.scale_x, pic_h = height * h.scale_y;
    uint32_t mode_w, mode_h;
    Uint32 flags;
    if (h.fullscreen) {
        flags = SDL_FULLSCREEN | SDL_HWSURFACE;
        if (h.full_fixed) {
            // The smaller ratio fits the whole picture and keeps its shape. A 640x400 picture in
            // 1024x768 gives rx 1.6 and ry 1.92, so the clip is 1024x640 and starts at y = (768 -
            // 640) / 2 = 64.
            const double rx = h.full_width / pic_w, ry = h.full_height / pic_h;
            if (rx < ry) {
                h.clip.w = ClampSize(h.full_width);
                h.clip.h = ClampSize(pic_h * rx);
            } else {
                h.clip.h = ClampSize(h.full_height);
                h.clip.w = ClampSize(pic_w * ry);
            }
            h.clip.x = ClampOffset((static_cast<int64_t>(h.full_width) - h.clip.w) / 2);
            h.clip.y = ClampOffset((static_cast<int64_t>(h.full_height) - h.clip.h) / 2);
            mode_w = std::max<uint32_t>(h.full_width, h.clip.x + h.clip.w);
            mode_h = std::max<uint32_t>(h.full_height, h.clip.y + h.clip.h);
        } else {
            h.clip.x = h.clip.y = 0;
            h.clip.w = ClampSize(pic_w);
            h.clip.h = ClampSize(pic_h);
            mode_w = h.clip.w;
            mode_h = h.clip.h;
        }
    } else {
        flags = SDL_HWSURFACE;
        h.clip.x = h.clip.y = 0;
        h.clip.w = ClampSize(pic_w * h.hwscale);
        h.clip.h = ClampSize(pic_h * h.hwscale);
        mode_w = h.clip.w;
        mode_h = h.clip.h;
    }
    // Worked out even for full screen, since OpenVideoMode needs a window size to fall back to.
    const Uint16 window_w = ClampSize(pic_w * h.hwscale), window_h = ClampSize(pic_h * h.hwscale);
    // The overlay keeps the display's current depth (0), unless that is a
    // palette depth, which no overlay can be shown on.
    const uint32_t depth = (h.desktop_bpp != 0 && h.desktop_bpp < 16) ? 32 : 0;
    OpenVideoMode(mode_w, mode_h, depth, flags, window_w, window_h);
    // The local flags still ask for full screen while the state no longer does, so the fallback
    // window was opened. The clip was computed for the full screen mode and must shrink or grow to
    // the window.
    if (!h.fullscreen && (flags & SDL_FULLSCREEN)) {
        h.clip.w = window_w;
        h.clip.h = window_h;
    }
    // UYVY packs two pixels into four bytes, and HOST_MapColour returns such a whole group for one
    // colour. Twice the width gives every picture pixel its own group: 320 pixels need an overlay
    // 640 wide, or 1280 bytes a row.
    h.overlay = SDL_CreateYUVOverlay(static_cast<int>(2 * width), static_cast<int>(height), SDL_UYVY_OVERLAY,
                                     h.surface);
    // An overlay without planes has no memory to draw into. It counts as a failure, and the null
    // pointer sends HOST_SetOutputSize to the surface path.
    if (h.overlay && h.overlay->planes < 1) {
        SDL_FreeYUVOverlay(h.overlay);
        h.overlay = nullptr;
    }
}

void SetSurfaceOutput(uint32_t width, uint32_t height, uint32_t bpp) {
    HostState& h = HOST_State;
    // Set here rather than by the caller, so a failed overlay also ends up recorded as a surface.
    h.output_in_use = HOST_OUTPUT_SURFACE;
    h.clip.w = ClampSize(width);
    h.clip.h = ClampSize(height);
    h.clip.x = h.clip.y = 0;
    uint32_t mode_w = width, mode_h = height;
    Uint32 flags = SDL_HWSURFACE;
    if (h.fullscreen) {
        flags = FullscreenFlags();
        if (h.full_fixed) {
            // Centred in the fixed resolution; a picture larger than that in
            // either direction starts at 0 there and the mode grows to hold it.
            h.clip.x = ClampOffset((static_cast<int64_t>(h.full_width) - width) / 2);
            h.clip.y = ClampOffset((static_cast<int64_t>(h.full_height) - height) / 2);
            mode_w = std::max<uint32_t>(h.full_width, h.clip.x + width);
            mode_h = std::max<uint32_t>(h.full_height, h.clip.y + height);
        }
    }
    OpenVideoMode(mode_w, mode_h, bpp, flags, width, height);
}

}  // namespace

uint32_t HOST_BestOutputDepth(uint32_t bpp, uint32_t& flags) {
    HostState& h = HOST_State;
    // Purely an output: whatever the caller passed in is discarded.
    flags = 0;
    if (h.output_wanted == HOST_OUTPUT_OVERLAY) {
        flags = HOST_FLAG_HWSCALE;
        // HOST_SetOutputSize tries an overlay only at 32 bpp, which matches the four-byte groups
        // of HOST_MapColour.
        return 32;
    }
    uint32_t depth;
    if (h.fullscreen) {
        Uint32 mode_flags = FullscreenFlags();
        if (bpp == 8) mode_flags |= SDL_HWPALETTE;
        // SDL answers with the closest depth it supports, or 0 when the mode is not available at
        // any depth. The fixed 640x480 serves only as a probe; the real size is not known here.
        depth = static_cast<uint32_t>(SDL_VideoModeOK(640, 480, static_cast<int>(bpp), mode_flags));
    } else {
        depth = h.desktop_bpp;
    }
    // No depth offered at all: render in the desktop's depth, which SDL can
    // always show (converting when it must).
    if (depth == 0) depth = h.desktop_bpp;
    flags |= HOST_FLAG_SURFACE;
    return depth;
}

void HOST_SetOutputSize(uint32_t width, uint32_t height, uint32_t bpp, HOST_ResetCallback callback,
                        double scale_x, double scale_y) {
    HostState& h = HOST_State;
    // An open frame may hold a lock on the surface or overlay that is about to be replaced, so it
    // is ended while both still exist.
    if (h.updating) HOST_EndFrame();
    h.draw_width = width;
    h.draw_height = height;
    h.draw_bpp = bpp;
    h.reset_callback = callback;
    h.scale_x = SaneScale(scale_x);
    h.scale_y = SaneScale(scale_y);
    // Only the local copies are clamped; the state keeps the size as requested for a later
    // rebuild. The lower bound of 1 keeps the divisions in SetOverlayOutput away from zero.
    width = std::clamp<uint32_t>(width, 1, 32767);
    height = std::clamp<uint32_t>(height, 1, 32767);

    bool done = false;
    if (h.output_wanted == HOST_OUTPUT_OVERLAY) {
        // The old overlay was created for the current surface, so it goes before the video mode
        // changes.
        if (h.overlay) {
            SDL_FreeYUVOverlay(h.overlay);
            h.overlay = nullptr;
        }
        if (bpp == 32) {
            SetOverlayOutput(width, height);
            if (h.overlay) {
                h.output_in_use = HOST_OUTPUT_OVERLAY;
                done = true;
            } else {
                // Tried again at every rebuild, which a program switching
                // modes causes at will: once, counted.
                static LogRepeats failed_overlays("SDL");
                LOG_Repeated(failed_overlays, 0, "SDL:Failed to create overlay, switching back to surface");
            }
        }
    }
    // Reached when a surface is wanted, when the depth is not 32 bpp, and when no overlay could be
    // created.
    if (!done) SetSurfaceOutput(width, height, bpp);
    HOST_StartOutput();
}

// Sets pixels and pitch only when it returns true, and then HOST_EndFrame must follow. It refuses
// while output is stopped, while a frame is already open, or before a surface exists.
bool HOST_BeginFrame(uint8_t*& pixels, uint32_t& pitch) {
    HostState& h = HOST_State;
    if (!h.active || h.updating || !h.surface) return false;
    h.updating = true;
    if (h.output_in_use == HOST_OUTPUT_OVERLAY && h.overlay) {
        if (SDL_LockYUVOverlay(h.overlay) < 0) {
            LOG_Line("SDL Lock failed");
            // Without this reset every later call would be refused as a nested frame.
            h.updating = false;
            return false;
        }
        // UYVY is a packed format, so plane 0 holds all the data.
        pixels = h.overlay->pixels[0];
        pitch = h.overlay->pitches[0];
        return true;
    }
    SDL_Surface* s = h.surface;
    surface_locked = false;
    if (SDL_MUSTLOCK(s)) {
        if (SDL_LockSurface(s) < 0) {
            LOG_Line("SDL Lock failed");
            h.updating = false;
            return false;
        }
        surface_locked = true;
    }
    // Points at the picture's top left corner, not the surface's. With the clip at 192,184, a
    // pitch of 4096 and 4 bytes per pixel, the offset is 184 * 4096 + 192 * 4 = 754432. It is read
    // after locking, since the pixel pointer of a surface that needs a lock is valid only while
    // locked.
    pixels = static_cast<uint8_t*>(s->pixels) + static_cast<size_t>(h.clip.y) * s->pitch +
             static_cast<size_t>(h.clip.x) * s->format->BytesPerPixel;
    pitch = s->pitch;
    return true;
}

void HOST_EndFrame() {
    HostState& h = HOST_State;
    // Without an open frame this does nothing.
    if (!h.updating) return;
    h.updating = false;
    if (h.output_in_use == HOST_OUTPUT_OVERLAY && h.overlay) {
        // The overlay must be unlocked before it is displayed; SDL then stretches it to the clip
        // rectangle.
        SDL_UnlockYUVOverlay(h.overlay);
        SDL_DisplayYUVOverlay(h.overlay, &h.clip);
        return;
    }
    if (surface_locked) {
        SDL_UnlockSurface(h.surface);
        surface_locked = false;
    }
    SDL_Flip(h.surface);
}

void HOST_SetPalette(uint32_t first, uint32_t count, const SDL_Color* entries) {
    HostState& h = HOST_State;
    if (first >= 256 || !h.surface) return;
    // Cuts a run at the end of the palette: first 250 with count 20 sets 6 colours. The entries
    // are numbered from 0, so entries[0] becomes colour 250.
    count = std::min(count, 256 - first);
    SDL_Color colours[256];
    // SDL_SetPalette takes a pointer to non-const colours, hence the copy.
    std::copy(entries, entries + count, colours);
    const int which = (h.surface->flags & SDL_HWPALETTE) ? SDL_PHYSPAL : SDL_LOGPAL;
    if (!SDL_SetPalette(h.surface, which, colours, static_cast<int>(first), static_cast<int>(count))) {
        SYSTEM_Fatal("SDL:Can't set palette");
    }
}

uint32_t HOST_MapColour(uint8_t red, uint8_t green, uint8_t blue) {
    HostState& h = HOST_State;
    if (h.output_in_use == HOST_OUTPUT_OVERLAY) {
        const int r = red, g = green, b = blue;
        // Fixed point with 15 fraction bits. The three weights add up to 32768, so white gives
        // exactly 255. Pure red gives y 76, u 85 and v 255.
        const int y = (9797 * r + 19237 * g + 3734 * b) >> 15;
        const uint32_t u = static_cast<uint32_t>((((b - y) * 18492) >> 15) + 128) & 0xFF;
        const uint32_t v = static_cast<uint32_t>((((r - y) * 23372) >> 15) + 128) & 0xFF;
        const uint32_t yy = static_cast<uint32_t>(y) & 0xFF;
        // The bytes U, Y, V, Y in memory, whatever the host's byte order.
        if constexpr (std::endian::native == std::endian::little) {
            return u | (yy << 8) | (v << 16) | (yy << 24);
        } else {
            return (u << 24) | (yy << 16) | (v << 8) | yy;
        }
    }
    if (!h.surface) return 0;
    return SDL_MapRGB(h.surface->format, red, green, blue);
}

void HOST_FormatTitle(char* buffer, size_t size, int32_t cycles, int32_t frameskip) {
    std::snprintf(buffer, size, "Tarvik %s R2 MorphOS CVS, Cpu Cycles: %8d, Frameskip %2d", kVersion, cycles,
                  frameskip);
}

void HOST_SetTitle(int32_t cycles, int32_t frameskip) {
    HostState& h = HOST_State;
    // A value of -1 keeps the last one shown, so a caller can update one figure without knowing
    // the other.
    if (cycles != -1) h.title_cycles = cycles;
    if (frameskip != -1) h.title_frameskip = frameskip;
    char title[200];
    HOST_FormatTitle(title, sizeof(title), h.title_cycles, h.title_frameskip);
    SDL_WM_SetCaption(title, kVersion);
}

// Only makes HOST_BeginFrame refuse new frames; nothing is freed, and a frame already open can
// still be ended.
void HOST_StopOutput() { HOST_State.active = false; }
void HOST_StartOutput() { HOST_State.active = true; }

void HOST_ResetOutput() {
    HostState& h = HOST_State;
    HOST_StopOutput();
    // The callback is expected to set the output up again by its own means; the flags changed
    // before this call take effect through that rebuild.
    if (h.reset_callback) {
        h.reset_callback();
    } else if (h.surface) {
        // Nobody has claimed the output yet: rebuild it at its last size.
        HOST_SetOutputSize(h.draw_width, h.draw_height, h.draw_bpp, nullptr, h.scale_x, h.scale_y);
    }
    HOST_StartOutput();
}

void HOST_ToggleFullscreen() {
    HostState& h = HOST_State;
    h.fullscreen = !h.fullscreen;
    if (h.fullscreen) {
        // The mouse is captured on entering full screen and released on leaving. The tests matter
        // because the call is a toggle: a mouse already captured by hand would otherwise be
        // released.
        if (!h.mouse_locked) HOST_ToggleMouseCapture();
    } else {
        if (h.mouse_locked) HOST_ToggleMouseCapture();
    }
    // Must come after the flag changes, since the rebuild reads it. If the mode cannot be opened,
    // OpenVideoMode clears the flag again.
    HOST_ResetOutput();
}

void HOST_ToggleMouseCapture() {
    HostState& h = HOST_State;
    h.mouse_locked = !h.mouse_locked;
    // Grabbing the pointer may move it (SDL warps it for its relative mode)
    // and report that move as motion: HOST_MouseMotion drops such a jump.
    h.capture_motion = h.mouse_locked;
    if (h.mouse_locked) {
        SDL_WM_GrabInput(SDL_GRAB_ON);
        SDL_ShowCursor(SDL_DISABLE);
    } else {
        SDL_WM_GrabInput(SDL_GRAB_OFF);
        SDL_ShowCursor(SDL_ENABLE);
    }
}

void HOST_QuitKey() { throw 1; }

void HOST_Init(Section* section) {
    HostState& h = HOST_State;
    Section_prop* sec = static_cast<Section_prop*>(section);
    section->AddDestroyFunction(HOST_Shutdown);
    // Resets all state, so the settings must be read after this line.
    h = HostState{};
    h.active = false;
    h.updating = false;
    surface_locked = false;

    h.fullscreen = sec->GetBool("fullscreen");
    h.wait_on_error = sec->GetBool("waitonerror");
    h.full_fixed = sec->GetBool("fullfixed");
    const int full_width = sec->GetInt("fullwidth"), full_height = sec->GetInt("fullheight");
    h.full_width = full_width > 0 ? static_cast<uint32_t>(std::min(full_width, 16384)) : 1024;
    h.full_height = full_height > 0 ? static_cast<uint32_t>(std::min(full_height, 16384)) : 768;
    h.full_double = sec->GetBool("fulldouble");
    h.hwscale = sec->GetFloat("hwscale");
    // Written as a negated comparison so that NaN is replaced too.
    if (!(h.hwscale >= 0.1)) {
        LOG_Line("SDL:Can't hwscale lower than 0.1");
        h.hwscale = 0.1;
    }
    h.autolock = sec->GetBool("autolock");
    h.mouse_wanted = h.lock_request = h.mouse_locked = false;
    h.sensitivity = sec->GetInt("sensitivity");
    const char* output = sec->GetString("output");
    if (StrEqualNoCase(output, "surface")) {
        h.output_wanted = HOST_OUTPUT_SURFACE;
    } else if (StrEqualNoCase(output, "overlay")) {
        h.output_wanted = HOST_OUTPUT_OVERLAY;
    } else {
        LOG_Line("SDL:Unsupported output device %s, switching back to surface", output);
        h.output_wanted = HOST_OUTPUT_SURFACE;
    }
    h.overlay = nullptr;

    // Probe the desktop's depth.
    h.surface = SDL_SetVideoMode(640, 400, 0, 0);
    if (!h.surface) SYSTEM_Fatal("SDL:Can't open a window: %s", SDL_GetError());
    h.desktop_bpp = h.surface->format->BitsPerPixel;
    if (h.desktop_bpp == 24) LOG_Line("SDL:You are running in 24 bpp mode, this will slow down things!");

    // At 8 bpp this always opens a surface, even when an overlay is wanted. The null callback
    // leaves the output unclaimed, so HOST_ResetOutput rebuilds it itself.
    HOST_SetOutputSize(640, 400, 8, nullptr, 1.0, 1.0);
    SDL_EnableKeyRepeat(250, 40);
    // HOST_KeyEvent reads the character from keysym.unicode, which SDL fills in only when this is
    // on.
    SDL_EnableUNICODE(1);

    KEYBOARD_RegisterHotkey(KBD_f9, KBD_MOD_CTRL, HOST_QuitKey);
    KEYBOARD_RegisterHotkey(KBD_f10, KBD_MOD_CTRL, HOST_ToggleMouseCapture);
    KEYBOARD_RegisterHotkey(KBD_enter, KBD_MOD_ALT, HOST_ToggleFullscreen);
}

void HOST_Shutdown(Section*) {
    HostState& h = HOST_State;
    HOST_StopOutput();
    // Released first, so that HOST_ToggleFullscreen finds nothing left to release.
    if (h.mouse_locked) HOST_ToggleMouseCapture();
    if (h.fullscreen) HOST_ToggleFullscreen();
    if (h.updating) HOST_EndFrame();
    if (h.overlay) {
        SDL_FreeYUVOverlay(h.overlay);
        h.overlay = nullptr;
    }
    h.output_in_use = HOST_OUTPUT_SURFACE;
    // Needed a second time, because leaving full screen goes through HOST_ResetOutput, which
    // starts the output again.
    h.active = false;
    // Dropped without freeing, as the surface belongs to SDL.
    h.surface = nullptr;
    SDL_QuitSubSystem(kSubsystems);
}
