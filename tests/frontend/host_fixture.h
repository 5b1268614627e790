// Test support: the front end started on SDL's dummy video driver with a
// section "sdl" of its own.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "config.h"
#include "host.h"

// Tests get a front end configured from a default section, with their own lines applied after the
// defaults so that they override them. The fixture keeps the section alive while the host runs,
// since destroying it is what shuts the host down.
inline std::unique_ptr<Section_prop> TEST_MakeSdlSection(const std::vector<const char*>& lines) {
    auto s = std::make_unique<Section_prop>("sdl");
    s->AddBool("fullscreen", false);
    s->AddBool("fulldouble", false);
    s->AddBool("fullfixed", false);
    s->AddInt("fullwidth", 0);
    s->AddInt("fullheight", 0);
    s->AddString("output", "surface");
    s->AddFloat("hwscale", 1.0f);
    s->AddBool("autolock", true);
    s->AddInt("sensitivity", 100);
    s->AddBool("waitonerror", true);
    for (const char* line : lines) s->TakeLine(line);
    return s;
}

class HostTest : public ::testing::Test {
protected:
    void StartHost(const std::vector<const char*>& lines = {}) {
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        section_ = TEST_MakeSdlSection(lines);
        HOST_Init(section_.get());
    }
    void TearDown() override {
        // The shutdown has to come before SDL_Quit, while SDL is still up. Without a started host
        // the reset does nothing.
        section_.reset();  // runs HOST_Shutdown
        SDL_Quit();
    }
    std::unique_ptr<Section_prop> section_;
};
