#include "editor/edit.h"

#include "core/etc.h"
#include "math/vec3.h"
#include "physics/camera.h"
#include "physics/coll.h"
#include "world/loader.h"
#include "world/prop.h"
#include "world/proplist.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

constexpr std::array<const char*, MEDIT_CONTROL_COUNT> CONTROL_NAMES = {
    "MEDIT_VIEW_TRANSLATE", "MEDIT_VIEW_ROTATE", "MEDIT_X_TRANSLATE", "MEDIT_X_ROTATE",
    "MEDIT_Y_TRANSLATE",    "MEDIT_Y_ROTATE",    "MEDIT_Z_TRANSLATE", "MEDIT_Z_ROTATE",
};

struct medit_state {
    std::array<prop*, MEDIT_CONTROL_COUNT> controls;
    prop* selected_prop;
    prop* selected_control;
    int32_t selected_control_index;
    coll_info ci;
    bool click; // set until the grab offset of the current drag is recorded
    vec3 click_diff;
    // Which handle each narrow-phase candidate is: handles that failed to load are left out
    // of the candidates, so candidate and handle indices can differ.
    std::array<int, MEDIT_CONTROL_COUNT> candidate_control;
};

medit_state MEDIT = [] {
    medit_state s = {};
    s.click = true;
    s.ci.nearest_t = 1.0f;
    return s;
}();

void state_reset() {
    MEDIT.controls.fill(nullptr);
    MEDIT.selected_prop = nullptr;
    MEDIT.selected_control = nullptr;
    MEDIT.selected_control_index = 0;
    MEDIT.ci.hit_prop = nullptr;
    MEDIT.ci.hit_index = 0;
    MEDIT.ci.prop_count = 0;
    MEDIT.ci.nearest_t = 1.0f;
    MEDIT.click = true;
    MEDIT.click_diff = vec3{0.0f, 0.0f, 0.0f};
}

// The ray from the eye through the centre of the screen.
void view_ray() {
    MEDIT.ci.nearest_t = 1.0f;
    MEDIT.ci.origin = camera_get_position();
    MEDIT.ci.direction = vec3_multiply_float(camera_get_front(), MEDIT_RAY_LENGTH);
}

void controls_move_to(vec3 position) {
    for (prop* c : MEDIT.controls) {
        if (c != nullptr) {
            prop_reset_pos(c, position);
        }
    }
}

void snap_to(prop* p) {
    std::printf("a collision happened with %s\n", p->name.data());
    controls_move_to(p->position);
}

float tan_degrees(float deg) {
    return std::tan(degrees_to_radians(deg));
}

// Where the line of sight meets the line through the handle along its axis; the other
// components stay 0.
vec3 axis_point(int index, vec3 c, vec3 h, float yaw, float pitch) {
    vec3 a = {0.0f, 0.0f, 0.0f};
    switch (index) {
    case MEDIT_X_TRANSLATE: {
        float y = yaw < 180.0f ? -yaw : yaw;
        float e = vec3_length(vec3_subtract(vec3{c.x, h.y, c.z}, vec3{c.x, h.y, h.z}));
        a.x = c.x + e * tan_degrees(y + 90.0f);
        break;
    }
    case MEDIT_Y_TRANSLATE: {
        float e = vec3_length(vec3{c.x - h.x, 0.0f, c.z - h.z});
        a.y = c.y + e * tan_degrees(pitch);
        break;
    }
    case MEDIT_Z_TRANSLATE: {
        float y = ((yaw > 90.0f && yaw <= 270.0f) || yaw >= 360.0f) ? -yaw : yaw;
        float e = std::fabs(c.x - h.x);
        a.z = c.z + e * tan_degrees(y);
        break;
    }
    default:
        break;
    }
    return a;
}

// One drag step of the grabbed handle.
void update() {
    vec3 h = MEDIT.selected_control->position;
    vec3 a = axis_point(MEDIT.selected_control_index, camera_get_position(), h, camera_get_yaw(),
                        camera_get_pitch());
    if (MEDIT.click) {
        MEDIT.click_diff = vec3_subtract(h, a);
        MEDIT.click = false;
    }
    controls_move_to(vec3_add(MEDIT.click_diff, a));
    if (MEDIT.selected_prop != nullptr) {
        prop_reset_pos(MEDIT.selected_prop, MEDIT.selected_control->position);
    }
}

} // namespace

void medit_initialize() {
    for (std::size_t i = 0; i < CONTROL_NAMES.size(); i++) {
        int index =
            loader_load_asset_new(CONTROL_NAMES[i], vec3{0.0f, 0.0f, 0.0f}, PROP_TYPE_PLAIN);
        // A handle that failed to load stays null and is skipped everywhere.
        MEDIT.controls[i] = proplist_get_by_index(index);
    }
}

void medit_select(int /*x*/, int /*y*/) {
    if (medit_drag() == 1) {
        return;
    }
    view_ray();
    MEDIT.ci.hit_prop = nullptr;
    if (coll_ray_collide_bbox(&MEDIT.ci) == 0) {
        return;
    }
    if (coll_point_collide(&MEDIT.ci) == 0 || MEDIT.ci.hit_prop == nullptr) {
        return;
    }
    snap_to(MEDIT.ci.hit_prop);
    MEDIT.selected_prop = MEDIT.ci.hit_prop;
}

int medit_drag() {
    if (MEDIT.selected_control != nullptr) {
        update();
        return 1;
    }
    view_ray();
    uint32_t count = 0;
    for (std::size_t i = 0; i < MEDIT.controls.size(); i++) {
        if (MEDIT.controls[i] != nullptr) {
            MEDIT.ci.props[count] = MEDIT.controls[i];
            MEDIT.candidate_control[count] = static_cast<int>(i);
            count++;
        }
    }
    MEDIT.ci.prop_count = count;
    if (count == 0 || coll_point_collide(&MEDIT.ci) == 0) {
        return 0;
    }
    // A crossing that did not beat nearest_t leaves the previous query's hit in place; only
    // a hit on one of this query's candidates grabs a handle.
    int hit = MEDIT.ci.hit_index;
    if (hit < 0 || static_cast<uint32_t>(hit) >= count ||
        MEDIT.ci.props[static_cast<std::size_t>(hit)] != MEDIT.ci.hit_prop) {
        return 0;
    }
    MEDIT.selected_control = MEDIT.ci.hit_prop;
    MEDIT.selected_control_index = MEDIT.candidate_control[static_cast<std::size_t>(hit)];
    update();
    return 1;
}

void medit_clear_controls() {
    MEDIT.selected_control = nullptr;
    MEDIT.click = true;
}

void medit_set_control(int index, prop* p) {
    if (index < 0 || index >= MEDIT_CONTROL_COUNT) {
        return;
    }
    MEDIT.controls[static_cast<std::size_t>(index)] = p;
}

prop* medit_get_control(int index) {
    if (index < 0 || index >= MEDIT_CONTROL_COUNT) {
        return nullptr;
    }
    return MEDIT.controls[static_cast<std::size_t>(index)];
}

prop* medit_get_selected_prop() {
    return MEDIT.selected_prop;
}

void medit_reset() {
    state_reset();
}
