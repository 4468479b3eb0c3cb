#include "rules/step.h"

#include "core/etc.h"
#include "rules/collision.h"
#include "rules/rocket.h"
#include "rules/rules.h"

#include <algorithm>
#include <cmath>

namespace {

// The lowest vertical velocity: terminal fall speed per tick.
constexpr vec3 PLAYER_MAX_VELOCITY{0.0f, -2.95f, 0.0f};
constexpr float FRICTION_AIR = 1.0f;
constexpr float FRICTION_GROUND = 0.85f;
constexpr float SV_ACCEL_GROUND = 0.004f;
constexpr float SV_ACCEL_AIR = 0.004f;
// Only the velocity's projection onto the wish direction is capped in the air, so turning
// while strafing can still add speed.
constexpr float SV_MAX_AIR_SPEED = 0.15f;
// Vertical speed of the flying mode per millisecond of tick time.
constexpr float NOCLIP_SPEED = 0.02f;
// The longest step the movement takes. The game's ticks are TICK_MS long; a caller handing a
// longer one (a test, a tool) must not throw the player, since velocities and friction work
// per step while gravity and the accelerations scale with its length.
constexpr float MAX_STEP_MS = 50.0f;
// A player who has touched no floor for longer than this counts as airborne: long enough to
// jump at the very edge of a ledge or to run down a ramp without a bounce costing the ground,
// short enough (about six ticks, a fall of 0.3) that walking off a ledge does not leave a
// jump and ground control in the air.
constexpr float GROUND_GRACE_MS = 100.0f;
// A new player may fire at once.
constexpr int NEVER_FIRED_MS = -RULES_FIRE_INTERVAL_MS;

float step_ms(const tick_time& tick) {
    return std::clamp(tick.dt_ms, 0.0f, MAX_STEP_MS);
}

void apply_toggles(player_state* s, const player_cmd& cmd) {
    if (cmd.toggle_fly % 2 != 0) {
        s->velocity.y = 0.0f;
        s->noclip = !s->noclip;
    }
    if (cmd.toggle_ghost % 2 != 0) {
        s->ghost = !s->ghost;
    }
}

// Releasing the jump key allows the next jump; releasing either key stops a flying player.
void apply_releases(player_state* s, const player_cmd& cmd) {
    if (s->jump_held && !cmd.jump) {
        s->jumped = false;
        if (s->noclip) {
            s->velocity.y = 0.0f;
        }
    }
    if (s->sink_held && !cmd.sink && s->noclip) {
        s->velocity.y = 0.0f;
    }
    s->jump_held = cmd.jump;
    s->sink_held = cmd.sink;
}

void apply_jump(player_state* s, const player_cmd& cmd, float ms) {
    if (cmd.jump) {
        if (s->noclip) {
            s->velocity.y = NOCLIP_SPEED * ms;
        } else {
            if (!s->airborne && !s->jumped) {
                s->airborne = true;
                s->velocity.y = PLAYER_JUMP_SPEED;
            }
            // Held down, the key jumps only once.
            s->jumped = true;
        }
    }
    if (cmd.sink && s->noclip) {
        s->velocity.y = -NOCLIP_SPEED * ms;
    }
}

void apply_gravity(player_state* s, float ms) {
    if (s->noclip) {
        return;
    }
    s->current_gravity_vector = s->gravity * ms;
    s->velocity.y -= s->current_gravity_vector;
    if (s->velocity.y < s->max_velocity.y) {
        s->velocity.y = s->max_velocity.y;
    }
}

void air_strafe(player_state* s, vec3 wishdir, float ms) {
    if (vec3_length(wishdir) == 0.0f) {
        return;
    }
    const vec3 wish = vec3_normalize(wishdir);
    if (!s->airborne) {
        // No cap on the ground: friction limits the speed.
        s->velocity = vec3_add(s->velocity, vec3_multiply_float(wish, s->accel_ground * ms));
    } else {
        const float current = vec3_dot(s->velocity, wish);
        if (current <= s->max_air_speed) {
            float add = s->accel_air * ms;
            if (current + add > s->max_air_speed) {
                add = s->max_air_speed - current;
            }
            s->velocity = vec3_add(s->velocity, vec3_multiply_float(wish, add));
        }
    }
}

// The broad phase: every solid the body at position can touch while it moves at most reach.
// The sphere's box grown by the reach holds all the sweep and its slides pass through, and
// the query's slack covers what a solid's triangles reach outside its box.
int gather_candidates(const rules_world& world, vec3 position, float reach, rules_solid_list* out) {
    const vec3 lo = vec3_subtract(position, COLLISION_RADIUS);
    const vec3 hi = vec3_add(position, COLLISION_RADIUS);
    return rules_world_near(world, lo, hi, reach, out);
}

// Applies friction and moves through the world; true when the body met a floor (or a
// ceiling) on the way.
bool move(player_state* s, const rules_world& world) {
    s->velocity.x *= s->friction;
    s->velocity.z *= s->friction;

    int count = 0;
    bool on_floor = false;
    if (!s->ghost) {
        rules_solid_list candidates{};
        collision_packet packet{};
        packet.gravity_step = s->current_gravity_vector;
        packet.world = &world;
        packet.solids = &candidates;
        const float reach = collision_reach(s->velocity, s->current_gravity_vector);
        count = gather_candidates(world, s->position, reach, &candidates);
        packet.solid_count = count;
        // A player never stays inside a solid: out of whatever it overlaps before it moves.
        if (count > 0 && collision_push_out(&packet, &s->position) == 1) {
            count = gather_candidates(world, s->position, reach, &candidates);
            packet.solid_count = count;
        }
        if (count > 0 && collision_check(&packet, &s->position, &s->velocity) == 1) {
            s->airborne = packet.airborne;
            on_floor = !packet.airborne;
        }
    }
    if (s->ghost || count == 0) {
        s->position = vec3_add(s->position, s->velocity);
    }
    return on_floor;
}

} // namespace

player_state player_step(player_state s, const player_cmd& cmd, const rules_world& world,
                         const tick_time& tick) {
    const float ms = step_ms(tick);
    apply_toggles(&s, cmd);
    apply_releases(&s, cmd);
    apply_jump(&s, cmd, ms);
    s.friction = s.airborne ? FRICTION_AIR : FRICTION_GROUND;
    apply_gravity(&s, ms);
    air_strafe(&s, cmd.wishdir, ms);
    const bool on_floor = move(&s, world);
    // Without gravity (flying) nothing is left to leave the ground by.
    if (!s.noclip) {
        s.since_floor_ms = on_floor ? 0.0f : s.since_floor_ms + ms;
        if (s.since_floor_ms > GROUND_GRACE_MS) {
            s.airborne = true;
        }
    }
    return s;
}

player_state player_spawn_state() {
    return player_state{.position = {},
                        .velocity = {},
                        .gravity = PLAYER_GRAVITY,
                        .current_gravity_vector = 0.0f,
                        .max_velocity = PLAYER_MAX_VELOCITY,
                        .friction = FRICTION_GROUND,
                        .accel_ground = SV_ACCEL_GROUND,
                        .accel_air = SV_ACCEL_AIR,
                        .max_air_speed = SV_MAX_AIR_SPEED,
                        .max_health = RULES_MAX_HEALTH,
                        .health = RULES_MAX_HEALTH,
                        .airborne = false,
                        .jumped = false,
                        .jump_held = false,
                        .sink_held = false,
                        .noclip = false,
                        .ghost = false,
                        .since_floor_ms = 0.0f,
                        .last_fire_ms = NEVER_FIRED_MS};
}

vec3 player_wish(bool forward, bool left, bool backward, bool right, float yaw_degrees) {
    // Opposite keys cancel exactly: summing the directions themselves would leave rounding
    // crumbs that the normalisation blows up to a full push.
    const float ahead = static_cast<float>(forward) - static_cast<float>(backward);
    const float aside = static_cast<float>(right) - static_cast<float>(left);
    const float yaw = degrees_to_radians(yaw_degrees);
    const float c = std::cos(yaw);
    const float s = std::sin(yaw);
    return vec3{ahead * c - aside * s, 0.0f, ahead * s + aside * c};
}

bool player_fire_due(player_state* s, const player_cmd& cmd, const tick_time& tick) {
    if (!cmd.fire || tick.now_ms - s->last_fire_ms < RULES_FIRE_INTERVAL_MS) {
        return false;
    }
    s->last_fire_ms = tick.now_ms;
    return true;
}

vec3 player_rocket_start(const player_state& s) {
    return rules_rocket_start(s.position);
}

void player_state_push(player_state* s, vec3 impulse) {
    s->velocity = vec3_add(s->velocity, impulse);
    s->airborne = true;
}

void player_state_damage(player_state* s, int amount) {
    s->health -= amount;
    if (s->health <= 0) {
        s->position = RULES_RESPAWN_POSITION;
        s->velocity = vec3_zero();
        s->health = s->max_health;
    }
}

quat player_heading(float yaw_degrees) {
    return quat_from_axis_angle(degrees_to_radians(yaw_degrees - 90.0f), vec3{0.0f, 1.0f, 0.0f});
}
