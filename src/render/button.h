/*
 * Declares the overlay button and the panel that holds up to PANEL_CAPACITY button pointers for
 * one screen.
 */
#pragma once

#include "math/vec2.h"
#include "math/vec3.h"

#include <array>
#include <cstdint>

struct prop;

struct button {
    vec3 position;
    vec2 scale;
    std::array<char, 64> text;
    std::array<char, 64> value;
    int32_t anchor;
    int32_t screen_anchor;
    int32_t action;
    struct prop* prop;
};

int button_allocate(button** out);

constexpr int PANEL_CAPACITY = 25;

// The buttons of one screen overlay.
struct panel {
    std::array<button*, PANEL_CAPACITY> items;
    // Entries in use; render_panel clamps it to PANEL_CAPACITY and skips null items.
    int count;
};
