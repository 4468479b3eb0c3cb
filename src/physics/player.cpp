#include "physics/player.h"

#include "core/etc.h"
#include "core/states.h"
#include "math/quat.h"
#include "physics/camera.h"
#include "physics/collision.h"
#include "resources/bbox.h"
#include "world/prop.h"
#include "world/proplist.h"

#include <algorithm>
#include <cmath>

namespace {

// The lowest vertical velocity: terminal fall speed per frame.
constexpr vec3 PLAYER_MAX_VELOCITY{0.0f, -2.95f, 0.0f};
constexpr float FRICTION_AIR = 1.0f;
constexpr float FRICTION_GROUND = 0.85f;
constexpr float SV_ACCEL_GROUND = 0.004f;
constexpr float SV_ACCEL_AIR = 0.004f;
// Only the velocity's projection onto the wish direction is capped in the air, so turning
// while strafing can still add speed.
constexpr float SV_MAX_AIR_SPEED = 0.15f;
// Vertical speed of the flying mode per millisecond of frame time.
constexpr float NOCLIP_SPEED = 0.02f;
constexpr int MAX_HEALTH = 100;
// The longest frame time the movement takes. Gravity and the accelerations scale with the
// frame time while velocities and friction work per frame, so one long frame (a map loaded from
// the console, a joining player's model, a busy machine) would throw the player: 500 ms left a
// runner at 2 units a frame. 50 ms is three frames at the normal rate, so a player at full rate
// never meets the bound; below 20 frames a second the game slows down instead.
constexpr float MAX_STEP_MS = 50.0f;
// A player who has touched no floor for longer than this counts as airborne: long enough to
// jump at the very edge of a ledge or to run down a ramp without a bounce costing the ground,
// short enough (about six frames, a fall of 0.3) that walking off a ledge does not leave a
// jump and ground control in the air.
constexpr float GROUND_GRACE_MS = 100.0f;
// The eye sits this far above the centre of the body.
constexpr vec3 EYE_OFFSET{0.0f, 3.0f, 0.0f};

struct player_state {
    vec3 position;
    vec3 old_position; // where the player prop's box was last moved to
    vec3 velocity;     // units per frame
    vec3 wishdir;      // sum of this frame's movement keys
    float gravity;
    float current_gravity_vector; // the gravity step of the current frame
    vec3 max_velocity;
    float friction;
    float accel_ground;
    float accel_air;
    float max_air_speed;
    int max_health;
    int health;
    bool airborne;
    bool jumped;
    bool noclip;
    bool ghost;
    float since_floor_ms; // frame time since the last floor contact
    const prop* body;     // the player prop the player last started from
};

// The state of a player that has just spawned.
constexpr player_state PLAYER_DEFAULTS{.position = {},
                                       .old_position = {},
                                       .velocity = {},
                                       .wishdir = {},
                                       .gravity = PLAYER_GRAVITY,
                                       .current_gravity_vector = 0.0f,
                                       .max_velocity = PLAYER_MAX_VELOCITY,
                                       .friction = FRICTION_GROUND,
                                       .accel_ground = SV_ACCEL_GROUND,
                                       .accel_air = SV_ACCEL_AIR,
                                       .max_air_speed = SV_MAX_AIR_SPEED,
                                       .max_health = MAX_HEALTH,
                                       .health = MAX_HEALTH,
                                       .airborne = false,
                                       .jumped = false,
                                       .noclip = false,
                                       .ghost = false,
                                       .since_floor_ms = 0.0f,
                                       .body = nullptr};

player_state player = PLAYER_DEFAULTS;

// Candidates of the broad phase, one per prop-list slot, so nothing is allocated per frame.
prop_table colliding_props{};

// This frame's time as the movement takes it; the real one stays for the measured rate.
float step_ms() {
    return std::clamp(extern_delta_time, 0.0f, MAX_STEP_MS);
}

float yaw_radians() {
    return degrees_to_radians(camera_get_yaw());
}

void air_strafe() {
    if (vec3_length(player.wishdir) == 0.0f) {
        return;
    }
    const vec3 wish = vec3_normalize(player.wishdir);
    if (!player.airborne) {
        // No cap on the ground: friction limits the speed.
        player.velocity =
            vec3_add(player.velocity, vec3_multiply_float(wish, player.accel_ground * step_ms()));
    } else {
        const float current = vec3_dot(player.velocity, wish);
        if (current <= player.max_air_speed) {
            float add = player.accel_air * step_ms();
            if (current + add > player.max_air_speed) {
                add = player.max_air_speed - current;
            }
            player.velocity = vec3_add(player.velocity, vec3_multiply_float(wish, add));
        }
    }
    player.wishdir = vec3_zero();
}

// Places the props and camera, applies friction, and moves through the world; true when the
// body met a floor (or a ceiling) on the way.
bool update() {
    prop* body = proplist_get_player();
    prop* sky = proplist_get_skybox();
    if (sky != nullptr) {
        prop_reset_pos(sky, player.position);
    }
    if (body != nullptr) {
        prop_reset_pos(body, player.position);
    }

    player.velocity.x *= player.friction;
    player.velocity.z *= player.friction;

    int count = 0;
    bool on_floor = false;
    // Without a player prop (no map loaded) there is no box for the broad phase.
    if (!player.ghost && body != nullptr && body->bbox != nullptr) {
        collision_packet packet{};
        packet.gravity_step = player.current_gravity_vector;
        packet.props = colliding_props.data();
        // Every prop this frame's movement and its slides can reach; the box was last moved to
        // old_position, and it holds the sphere, so whatever the sphere overlaps is among them.
        const vec3 box_offset = vec3_subtract(player.position, player.old_position);
        const float reach = collision_reach(player.velocity, player.current_gravity_vector);
        prop_reach_check_colliding_bboxes(body, box_offset, reach, colliding_props.data(), &count);
        // A player never stays inside a prop: out of whatever it overlaps before it moves.
        packet.prop_count = static_cast<uint32_t>(count);
        const vec3 before = player.position;
        if (count > 0 && collision_push_out(&packet, &player.position) == 1) {
            const vec3 pushed = vec3_subtract(player.position, before);
            prop_reach_check_colliding_bboxes(body, vec3_add(box_offset, pushed), reach,
                                              colliding_props.data(), &count);
        }
        if (count > 0) {
            packet.prop_count = static_cast<uint32_t>(count);
            if (collision_check(&packet, &player.position, &player.velocity, body) == 1) {
                player.airborne = packet.airborne;
                on_floor = !packet.airborne;
            }
        }
    }
    if (player.ghost || count == 0) {
        player.position = vec3_add(player.position, player.velocity);
    }

    if (body != nullptr) {
        body->position = player.position;
        body->velocity = player.velocity;
    }
    camera_set_position(vec3_add(player.position, EYE_OFFSET));
    return on_floor;
}

// A newly registered body (the map's player prop) is where the player starts.
void take_new_body() {
    prop* body = proplist_get_player();
    if (body == player.body) {
        return;
    }
    player.body = body;
    if (body != nullptr) {
        player.position = body->position;
    }
}

} // namespace

int player_initialize() {
    player = PLAYER_DEFAULTS;
    colliding_props.fill(nullptr);
    return 0;
}

void player_move_forward() {
    const float yaw = yaw_radians();
    player.wishdir.x += std::cos(yaw);
    player.wishdir.z += std::sin(yaw);
}

void player_move_backward() {
    const float yaw = yaw_radians();
    player.wishdir.x -= std::cos(yaw);
    player.wishdir.z -= std::sin(yaw);
}

void player_move_left() {
    const float yaw = yaw_radians();
    player.wishdir.x += std::sin(yaw);
    player.wishdir.z -= std::cos(yaw);
}

void player_move_right() {
    const float yaw = yaw_radians();
    player.wishdir.x -= std::sin(yaw);
    player.wishdir.z += std::cos(yaw);
}

void player_move_up() {
    if (player.noclip) {
        player.velocity.y = NOCLIP_SPEED * step_ms();
        return;
    }
    if (!player.airborne && !player.jumped) {
        player.airborne = true;
        player.velocity.y = PLAYER_JUMP_SPEED;
    }
    // Held down, the key jumps only once.
    player.jumped = true;
}

void player_move_down() {
    if (player.noclip) {
        player.velocity.y = -NOCLIP_SPEED * step_ms();
    }
}

void player_jump_stop() {
    player.jumped = false;
    if (player.noclip) {
        player.velocity.y = 0.0f;
    }
}

void player_crouch_stop() {
    if (player.noclip) {
        player.velocity.y = 0.0f;
    }
}

void player_toggle_noclip() {
    player.velocity.y = 0.0f;
    player.noclip = !player.noclip;
}

void player_toggle_collisions() {
    player.ghost = !player.ghost;
}

void player_update_position() {
    take_new_body();
    player.friction = player.airborne ? FRICTION_AIR : FRICTION_GROUND;

    if (!player.noclip) {
        player.current_gravity_vector = player.gravity * step_ms();
        player.velocity.y -= player.current_gravity_vector;
        if (player.velocity.y < player.max_velocity.y) {
            player.velocity.y = player.max_velocity.y;
        }
    }

    // The box follows the previous frame's placement.
    prop* body = proplist_get_player();
    if (body != nullptr && body->bbox != nullptr) {
        bbox_move(body->bbox, vec3_subtract(player.position, player.old_position));
        player.old_position = player.position;
    }

    air_strafe();
    const bool on_floor = update();
    // Without gravity (flying) nothing is left to leave the ground by.
    if (!player.noclip) {
        player.since_floor_ms = on_floor ? 0.0f : player.since_floor_ms + step_ms();
        if (player.since_floor_ms > GROUND_GRACE_MS) {
            player.airborne = true;
        }
    }
}

vec3 player_get_position() {
    return player.position;
}

void player_set_position(vec3 position) {
    player.position = position;
    update();
}

quat player_get_heading() {
    return quat_from_axis_angle(degrees_to_radians(camera_get_yaw() - 90.0f),
                                vec3{0.0f, 1.0f, 0.0f});
}

float player_get_current_gravity() {
    return player.current_gravity_vector;
}

void player_push(vec3 impulse) {
    player.velocity = vec3_add(player.velocity, impulse);
    player.airborne = true;
}

void player_damage(int amount) {
    player.health -= amount;
    if (player.health <= 0) {
        player.position = PLAYER_RESPAWN_POSITION;
        player.velocity = vec3_zero();
        player.health = player.max_health;
    }
}

int player_get_hp() {
    return player.health;
}

vec3 player_get_velocity() {
    return player.velocity;
}

void player_set_velocity(vec3 velocity) {
    player.velocity = velocity;
}

bool player_is_airborne() {
    return player.airborne;
}

bool player_is_noclip() {
    return player.noclip;
}

bool player_is_ghost() {
    return player.ghost;
}
