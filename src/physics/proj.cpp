#include "physics/proj.h"

#include "physics/coll.h"
#include "physics/player.h"
#include "rules/rules.h"
#include "world/prop.h"
#include "world/proplist.h"

namespace {

constexpr int LOCAL_OWNER = -1;
constexpr int NO_TEAM = -1;
// The blast's inner zone reaches radius / INNER_ZONE_DIVISOR; the push fades to the edge of
// a zone OUTER_ZONE_FACTOR times the radius, so it is a third at the radius itself.
constexpr float INNER_ZONE_DIVISOR = 1.5f;
constexpr double OUTER_ZONE_FACTOR = 1.5;
// The blast is measured from the eye point, this far above the player's centre.

struct proj_kind_values {
    int damage;
    bool collides;
    float force;
    float radius;
    int ttl; // milliseconds
};

// Indexed by PROJ_KIND_*: a rocket hurts its own shooter far less than anyone else.
constexpr proj_kind_values KIND_VALUES[] = {
    {10, true, 0.75f, 15.0f, 5000}, // PROJ_KIND_ROCKET
    {49, true, 0.75f, 15.0f, 5000}, // PROJ_KIND_REMOTE_ROCKET
    {0, false, 0.0f, 0.0f, 50},     // PROJ_KIND_EXPLOSION
};

// A query with nothing found yet.
coll_info empty_query() {
    coll_info ci{};
    ci.nearest_t = 1.0f;
    return ci;
}

struct proj_state {
    proj_table projs;
    int proj_c; // occupied slots
    // Definition props; null when their asset could not be loaded (nothing is drawn then).
    prop* rocket;
    prop* explosion;
    coll_info ci;               // the rockets' segment query
    proj_fire_sink fire_sink;   // where local rockets go as they are fired; null when none
    proj_spawn_sink spawn_sink; // told of every projectile that enters the table; null: nobody
};

proj_state state{.projs = {},
                 .proj_c = 0,
                 .rocket = nullptr,
                 .explosion = nullptr,
                 .ci = empty_query(),
                 .fire_sink = nullptr,
                 .spawn_sink = nullptr};

int kind_index(int kind) {
    if (kind == PROJ_KIND_REMOTE_ROCKET || kind == PROJ_KIND_EXPLOSION) {
        return kind;
    }
    return PROJ_KIND_ROCKET;
}

// Pushes and damages the target when the blast reaches its eye point.
void explode(const proj* r, int local_team, player_state* target) {
    if (target == nullptr) {
        return;
    }
    const vec3 eye = rules_rocket_start(target->position);
    const float d = vec3_distance(r->position, eye);
    if (d > r->radius) {
        return;
    }
    // No harm from team-mates; the local player's own rockets always count.
    if (r->owner != LOCAL_OWNER && r->owner_team == local_team) {
        return;
    }
    // A blast right at the eye has no direction to push in.
    const vec3 u = d > 0.0f ? vec3_normalize(vec3_subtract(eye, r->position)) : vec3_zero();
    if (d < r->radius / INNER_ZONE_DIVISOR) {
        player_state_push(target, vec3_multiply_float(u, r->force));
        player_state_damage(target, r->damage);
        return;
    }
    const auto s = static_cast<float>(
        1.0 - static_cast<double>(d) / (OUTER_ZONE_FACTOR * static_cast<double>(r->radius)));
    const vec3 p = vec3_multiply_float(vec3_multiply_float(u, s), r->force);
    player_state_push(target, p);
    player_state_damage(target, static_cast<int>(vec3_length(p) * static_cast<float>(r->damage)));
}

// Blows the rocket up where it stands: blast, explosion, and the rocket is gone.
void blow_up(proj* r, int local_team, player_state* target) {
    explode(r, local_team, target);
    proj_load(r->position, vec3_zero(), 0.0f, LOCAL_OWNER, PROJ_KIND_EXPLOSION);
    proj_unload(r);
    state.ci.nearest_t = 1.0f;
}

// One flight step of a rocket, tested against the solid props along the step.
void check_coll(proj* r, int local_team, player_state* target) {
    coll_info& ci = state.ci;
    const vec3 next = vec3_add(r->position, r->velocity);
    int count = 0;
    // Every box the step crosses, not only one holding its end: a step of 1.2 would jump over
    // a wall thinner than that.
    if (prop_segment_check_colliding_bboxes(r->position, next, ci.props.data(), &count) == 1) {
        ci.prop_count = static_cast<uint32_t>(count);
        // Someone else's rocket entering the local player's box blows up before it.
        const prop* body = proplist_get_player();
        if (body != nullptr && r->owner != LOCAL_OWNER) {
            for (uint32_t i = 0; i < ci.prop_count; ++i) {
                if (ci.props[i]->index == body->index) {
                    blow_up(r, local_team, target);
                    return;
                }
            }
        }
        ci.origin = r->position;
        ci.direction = r->velocity;
        // A hit at exactly the end of the segment is not recorded by coll_compare_t; the end is
        // then the hit point.
        ci.hit_point = next;
        if (coll_point_collide(&ci) == 1) {
            r->position = ci.hit_point;
            mat4_position(&r->matrix, r->position);
            blow_up(r, local_team, target);
            return;
        }
    }
    r->position = next;
    mat4_position(&r->matrix, r->position);
}

// True when the projectile outlived its ttl and was removed.
bool check_ttl(proj* p, const tick_time& tick) {
    p->age_ms += static_cast<int>(tick.dt_ms);
    if (p->age_ms > p->ttl) {
        proj_unload(p);
        return true;
    }
    return false;
}

// Creates a projectile of the kind for a shooter of a known team (NO_TEAM when unknown).
int load_owned(vec3 start, vec3 direction, float speed, int owner, int owner_team, int kind) {
    const proj_kind_values& values = KIND_VALUES[kind_index(kind)];
    auto* p = new proj{};
    p->position = start;
    p->previous_position = start;
    p->velocity = vec3_zero();
    if (vec3_len2(direction) > 0.0f) {
        p->velocity = direction;
        vec3_set_length(&p->velocity, speed);
    }
    p->speed = speed;
    p->matrix = mat4_identity();
    p->age_ms = 0;
    p->owner = owner;
    p->owner_team = owner_team;
    p->damage = values.damage;
    p->collides = values.collides;
    p->force = values.force;
    p->radius = values.radius;
    p->ttl = values.ttl;
    p->definition = kind == PROJ_KIND_EXPLOSION ? state.explosion : state.rocket;

    if (kind == PROJ_KIND_ROCKET && state.fire_sink != nullptr) {
        state.fire_sink(p);
    }
    p->index = proj_add(p);
    if (p->index == -1) {
        // The table is full: the shot is lost here (it may already have been sent).
        delete p;
        return 0;
    }
    mat4_position(&p->matrix, p->position);
    if (state.spawn_sink != nullptr) {
        state.spawn_sink(kind, p->position);
    }
    return 0;
}

} // namespace

int proj_initialize(prop* rocket, prop* explosion) {
    state.projs.fill(nullptr);
    state.proj_c = 0;
    state.ci.nearest_t = 1.0f;
    state.rocket = rocket;
    state.explosion = explosion;
    return 0;
}

void proj_set_fire_sink(proj_fire_sink sink) {
    state.fire_sink = sink;
}

void proj_set_spawn_sink(proj_spawn_sink sink) {
    state.spawn_sink = sink;
}

int proj_load(vec3 start, vec3 direction, float speed, int owner, int kind) {
    return load_owned(start, direction, speed, owner, NO_TEAM, kind);
}

int proj_load_remote(vec3 start, vec3 direction, float speed, int owner, int owner_team) {
    return load_owned(start, direction, speed, owner, owner_team, PROJ_KIND_REMOTE_ROCKET);
}

void proj_unload(proj* p) {
    if (p == nullptr) {
        return;
    }
    if (p->index >= 0 && p->index < PROJ_CAPACITY && state.projs[p->index] == p) {
        state.projs[p->index] = nullptr;
        --state.proj_c;
    }
    delete p;
}

void proj_update_all(const tick_time& tick, int local_team, player_state* target) {
    if (state.proj_c == 0) {
        return;
    }
    int moved = 0;
    for (proj* p : state.projs) {
        if (p == nullptr) {
            continue;
        }
        // Every moving projectile has had its step.
        if (moved == state.proj_c) {
            return;
        }
        p->previous_position = p->position;
        if (check_ttl(p, tick)) {
            continue;
        }
        if (p->collides) {
            check_coll(p, local_team, target);
            ++moved;
        }
    }
}

int proj_add(proj* p) {
    for (int i = 0; i < PROJ_CAPACITY; ++i) {
        if (state.projs[i] == nullptr) {
            state.projs[i] = p;
            ++state.proj_c;
            return i;
        }
    }
    return -1;
}

proj_table* proj_get_ptr() {
    return &state.projs;
}
