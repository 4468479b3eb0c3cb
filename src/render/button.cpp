/*
 * Allocates a button on the heap with neutral defaults and hands it back through out; always
 * returns 0.
 */
#include "render/button.h"

#include "data/conf.h"

#include <cstdio>

int button_allocate(button** out) {
    button* b = new button{};
    b->position = vec3{0.0f, 0.0f, 0.0f};
    b->scale = vec2{1.0f, 1.0f};
    std::snprintf(b->text.data(), b->text.size(), "%s", "DEF");
    std::snprintf(b->value.data(), b->value.size(), "%s", "DEF");
    b->anchor = CONF_ANCHOR_MIDDLE_MIDDLE;
    b->screen_anchor = CONF_ANCHOR_MIDDLE_MIDDLE;
    b->action = 2;
    // With no prop, render_panel skips the button.
    b->prop = nullptr;
    *out = b;
    return 0;
}
