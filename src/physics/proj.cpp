#include "physics/proj.h"

#include "physics/player.h"
#include "rules/rocket.h"
#include "rules/world.h"
#include "world/proplist.h"

namespace {

constexpr int LOCAL_OWNER = -1;
constexpr int NO_TEAM = -1;

struct proj_kind_values {
    int damage;
    bool collides;
    float force;
    float radius;
    int ttl; // milliseconds
};

// Indexed by PROJ_KIND_*: a rocket hurts its own shooter far less than anyone else.
constexpr proj_kind_values KIND_VALUES[] = {
    {RULES_SELF_DAMAGE, true, RULES_BLAST_FORCE, RULES_BLAST_RADIUS,
     RULES_ROCKET_TTL_MS}, // PROJ_KIND_ROCKET
    {RULES_DAMAGE, true, RULES_BLAST_FORCE, RULES_BLAST_RADIUS,
     RULES_ROCKET_TTL_MS},      // PROJ_KIND_REMOTE_ROCKET
    {0, false, 0.0f, 0.0f, 50}, // PROJ_KIND_EXPLOSION
};

struct proj_state {
    proj_table projs;
    int proj_c; // occupied slots
    // Definition props; null when their asset could not be loaded (nothing is drawn then).
    prop* rocket;
    prop* explosion;
    proj_fire_sink fire_sink;   // where local rockets go as they are fired; null when none
    proj_spawn_sink spawn_sink; // told of every projectile that enters the table; null: nobody
};

proj_state state{.projs = {},
                 .proj_c = 0,
                 .rocket = nullptr,
                 .explosion = nullptr,
                 .fire_sink = nullptr,
                 .spawn_sink = nullptr};

int kind_index(int kind) {
    if (kind == PROJ_KIND_REMOTE_ROCKET || kind == PROJ_KIND_EXPLOSION) {
        return kind;
    }
    return PROJ_KIND_ROCKET;
}

// What a tick's blasts may touch: the local player (null: nobody) of its team.
struct proj_target {
    int local_team;
    player_state* player;
    bool harms; // false: blasts push only, someone else keeps the health
};

// Pushes and damages the target when the blast reaches it.
void explode(const proj* r, const proj_target& target) {
    if (target.player == nullptr) {
        return;
    }
    // No harm from team-mates; the local player's own rockets always count.
    if (r->owner != LOCAL_OWNER && r->owner_team == target.local_team) {
        return;
    }
    const rules_blast blast =
        rules_blast_on(r->position, target.player->position, r->damage, r->force, r->radius);
    if (!blast.reached) {
        return;
    }
    player_state_push(target.player, blast.push);
    if (target.harms) {
        player_state_damage(target.player, blast.damage);
    }
}

// Blows the rocket up where it stands: blast, explosion, and the rocket is gone.
void blow_up(proj* r, const proj_target& target) {
    explode(r, target);
    proj_load(r->position, vec3_zero(), 0.0f, LOCAL_OWNER, PROJ_KIND_EXPLOSION);
    proj_unload(r);
}

// One flight step of a rocket: someone else's rocket entering the local player's box blows
// up before it; else the world stops it.
void check_coll(proj* r, const rules_world& world, const proj_target& target) {
    rules_body body{LOCAL_OWNER, vec3_zero()};
    int body_count = 0;
    // Without a map the player has no body that stops rockets.
    if (target.player != nullptr && proplist_get_player() != nullptr) {
        body.position = target.player->position;
        body_count = 1;
    }
    const rules_flight flight =
        rules_rocket_fly(world, &r->position, r->velocity, &body, body_count, r->owner, nullptr);
    mat4_position(&r->matrix, r->position);
    if (flight != rules_flight::flew) {
        blow_up(r, target);
    }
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

void proj_update_all(const tick_time& tick, const rules_world& world, int local_team,
                     player_state* target, bool harms) {
    const proj_target blasts{local_team, target, harms};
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
            check_coll(p, world, blasts);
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
