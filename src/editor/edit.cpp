#include "editor/edit.h"

#include "core/etc.h"
#include "core/io.h"
#include "math/vec3.h"
#include "physics/camera.h"
#include "physics/coll.h"
#include "world/loader.h"
#include "world/prop.h"
#include "world/proplist.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

// The nearest the handles stand to the eye when a prop is picked. They reach 12.2 units from
// where they stand (the view ring's radius): nearer, they would stand around the eye and fill
// the view.
constexpr float HANDLE_DISTANCE_MIN = 15.0f;

constexpr std::array<const char*, MEDIT_CONTROL_COUNT> CONTROL_NAMES = {
    "MEDIT_VIEW_TRANSLATE", "MEDIT_VIEW_ROTATE", "MEDIT_X_TRANSLATE", "MEDIT_X_ROTATE",
    "MEDIT_Y_TRANSLATE",    "MEDIT_Y_ROTATE",    "MEDIT_Z_TRANSLATE", "MEDIT_Z_ROTATE",
};

struct medit_state {
    std::array<prop*, MEDIT_CONTROL_COUNT> controls;
    // Where each handle's collision geometry lies. Handles are not solid, so moving them
    // leaves their geometry where they were installed; the view ray is tested there.
    std::array<vec3, MEDIT_CONTROL_COUNT> anchors;
    prop* selected_prop;
    prop* selected_control;
    int32_t selected_control_index;
    coll_info ci;
    bool click; // set until the grab offset of the current drag is recorded
    vec3 click_diff;
    // Where the handles stand from the selected prop's origin: they move together.
    vec3 handle_offset;
};

medit_state MEDIT = [] {
    medit_state s = {};
    s.click = true;
    s.ci.nearest_t = 1.0f;
    return s;
}();

void state_reset() {
    MEDIT.controls.fill(nullptr);
    MEDIT.anchors.fill(vec3{0.0f, 0.0f, 0.0f});
    MEDIT.selected_prop = nullptr;
    MEDIT.selected_control = nullptr;
    MEDIT.selected_control_index = 0;
    MEDIT.ci.hit_prop = nullptr;
    MEDIT.ci.hit_index = 0;
    MEDIT.ci.prop_count = 0;
    MEDIT.ci.nearest_t = 1.0f;
    MEDIT.click = true;
    MEDIT.click_diff = vec3{0.0f, 0.0f, 0.0f};
    MEDIT.handle_offset = vec3{0.0f, 0.0f, 0.0f};
}

// Handles are tools, not world: as props that are not solid, the player, rockets and the
// picking of props pass through them, and the map writer never saves their type.
void install_control(std::size_t index, prop* p) {
    MEDIT.controls[index] = p;
    if (p != nullptr) {
        p->solid = false;
        MEDIT.anchors[index] = p->position;
    }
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

// Where the handles stand for a pick that met the prop at hit: there, in sight, unless that is
// nearer to the eye than HANDLE_DISTANCE_MIN. The prop's origin would not do: the floor's
// is under the player's feet, and the handles would fill the view. A point too near moves
// ahead along the view's horizontal direction, keeping its height, so that handles on a floor
// stay on it rather than sinking below it along a downward line of sight.
vec3 handle_place(vec3 eye, vec3 front, vec3 hit) {
    const vec3 w = vec3_subtract(hit, eye);
    const float least = HANDLE_DISTANCE_MIN;
    if (vec3_len2(w) >= least * least) {
        return hit;
    }
    vec3 ahead = vec3{front.x, 0.0f, front.z};
    // The pitch stops short of straight up or down; a front without a horizontal part moves
    // along itself.
    ahead = vec3_len2(ahead) > 1e-12f ? vec3_normalize(ahead) : vec3_normalize(front);
    // The step s where |w + s ahead| reaches the distance: w lies within it, so s > 0.
    const float b = vec3_dot(w, ahead);
    const float s = -b + std::sqrt(b * b - vec3_len2(w) + least * least);
    return vec3_add(hit, vec3_multiply_float(ahead, s));
}

void snap_to(prop* p, vec3 at) {
    io_out_whole("a collision happened with %s\n", p->name.data());
    MEDIT.handle_offset = vec3_subtract(at, p->position);
    controls_move_to(at);
    for (prop* c : MEDIT.controls) {
        if (c != nullptr) {
            c->visible = true;
        }
    }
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

bool finite(vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Where a drag step from `from` towards `to` has to stop: no farther from the eye than the
// far plane, or than the handles already are. A line of sight nearly parallel to the axis
// puts the axis point thousands of units away, where the prop could never be seen or picked
// again.
vec3 drag_bound(vec3 eye, vec3 from, vec3 to) {
    if (!finite(to)) {
        return from;
    }
    // Doubles: a sight line a hair off the axis makes the step thousands of units long, and
    // the root below would cancel in single precision.
    const double wx = from.x - eye.x, wy = from.y - eye.y, wz = from.z - eye.z;
    const double dx = to.x - from.x, dy = to.y - from.y, dz = to.z - from.z;
    const double far = CAMERA_FAR_PLANE;
    const double limit2 = std::max(far * far, wx * wx + wy * wy + wz * wz);
    const double ex = wx + dx, ey = wy + dy, ez = wz + dz;
    if (ex * ex + ey * ey + ez * ez <= limit2) {
        return to;
    }
    // The step's fraction s where |w + s d| reaches the limit; from lies within it, so the
    // root is in [0, 1).
    const double a = dx * dx + dy * dy + dz * dz;
    const double b = wx * dx + wy * dy + wz * dz;
    const double c = wx * wx + wy * wy + wz * wz - limit2;
    const double s = (-b + std::sqrt(b * b - a * c)) / a;
    return vec3{static_cast<float>(from.x + s * dx), static_cast<float>(from.y + s * dy),
                static_cast<float>(from.z + s * dz)};
}

// One drag step of the grabbed handle.
void update() {
    vec3 h = MEDIT.selected_control->position;
    vec3 c = camera_get_position();
    vec3 a = axis_point(MEDIT.selected_control_index, c, h, camera_get_yaw(), camera_get_pitch());
    if (MEDIT.click) {
        MEDIT.click_diff = vec3_subtract(h, a);
        MEDIT.click = false;
    }
    controls_move_to(drag_bound(c, h, vec3_add(MEDIT.click_diff, a)));
    if (MEDIT.selected_prop != nullptr) {
        prop_reset_pos(MEDIT.selected_prop,
                       vec3_subtract(MEDIT.selected_control->position, MEDIT.handle_offset));
    }
}

// The shown handle that the view ray meets first, or -1; its hit is left in nearest_t of ci.
int nearest_handle() {
    const vec3 eye = MEDIT.ci.origin;
    int nearest = -1;
    for (std::size_t i = 0; i < MEDIT.controls.size(); i++) {
        prop* c = MEDIT.controls[i];
        if (c == nullptr || !c->visible) {
            continue;
        }
        // The ray moved as far from the handle's geometry as the handle is from it.
        MEDIT.ci.origin = vec3_subtract(eye, vec3_subtract(c->position, MEDIT.anchors[i]));
        MEDIT.ci.props[0] = c;
        MEDIT.ci.prop_count = 1;
        const float before = MEDIT.ci.nearest_t;
        coll_point_collide(&MEDIT.ci);
        if (MEDIT.ci.nearest_t < before) {
            nearest = static_cast<int>(i);
        }
    }
    MEDIT.ci.origin = eye;
    return nearest;
}

// True when the view ray meets a solid prop before t, the selected prop aside: a handle
// hidden behind a wall, or inside another prop, is not grabbed through it. The handles
// themselves stand on the selected prop, or in it.
bool world_hides(float t) {
    MEDIT.ci.nearest_t = t;
    if (coll_ray_collide_bbox(&MEDIT.ci) == 0) {
        return false;
    }
    for (uint32_t i = 0; i < MEDIT.ci.prop_count; i++) {
        if (MEDIT.ci.props[i] == MEDIT.selected_prop) {
            MEDIT.ci.props[i] = nullptr;
        }
    }
    coll_point_collide(&MEDIT.ci);
    return MEDIT.ci.nearest_t < t;
}

} // namespace

void medit_initialize() {
    for (std::size_t i = 0; i < CONTROL_NAMES.size(); i++) {
        int index =
            loader_load_asset_new(CONTROL_NAMES[i], vec3{0.0f, 0.0f, 0.0f}, PROP_TYPE_PLAIN);
        // A handle that failed to load stays null and is skipped everywhere.
        prop* c = proplist_get_by_index(index);
        install_control(i, c);
        // Until a prop is picked the handles mark nothing, and at the origin they would
        // stand around the player, who starts above it and lands there: the eye would see
        // nothing but the inside of the y handle.
        if (c != nullptr) {
            c->visible = false;
        }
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
    snap_to(MEDIT.ci.hit_prop,
            handle_place(MEDIT.ci.origin, camera_get_front(), MEDIT.ci.hit_point));
    MEDIT.selected_prop = MEDIT.ci.hit_prop;
}

int medit_drag() {
    if (MEDIT.selected_control != nullptr) {
        update();
        return 1;
    }
    view_ray();
    int handle = nearest_handle();
    if (handle < 0 || world_hides(MEDIT.ci.nearest_t)) {
        return 0;
    }
    MEDIT.selected_control = MEDIT.controls[static_cast<std::size_t>(handle)];
    MEDIT.selected_control_index = handle;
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
    install_control(static_cast<std::size_t>(index), p);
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
