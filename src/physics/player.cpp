#include "physics/player.h"

#include "resources/bbox.h"
#include "rules/world.h"
#include "world/prop.h"
#include "world/proplist.h"

namespace {

struct local_player {
    player_state state;
    const prop* body; // the player prop the player last started from
};

local_player local{};

// A new player prop (the map's) is where the player starts.
void take_new_body() {
    const prop* body = proplist_get_player();
    if (body == local.body) {
        return;
    }
    local.body = body;
    if (body != nullptr) {
        local.state.position = body->position;
    }
}

// Centres the box on position: the box of a player prop without collision geometry stays
// where it was built until the player moves it.
void centre_box(bbox* box, vec3 position) {
    vec3 lo{};
    vec3 hi{};
    bbox_bounds(box, &lo, &hi);
    const vec3 centre = vec3_multiply_float(vec3_add(lo, hi), 0.5f);
    bbox_move(box, vec3_subtract(position, centre));
}

// The player prop, its box and its velocity follow the player.
void place_body() {
    prop* body = proplist_get_player();
    if (body == nullptr) {
        return;
    }
    prop_reset_pos(body, local.state.position);
    if (body->bbox != nullptr) {
        centre_box(body->bbox, local.state.position);
    }
    body->velocity = local.state.velocity;
}

} // namespace

int player_initialize() {
    local = local_player{.state = player_spawn_state(), .body = nullptr};
    return 0;
}

player_state* player_local() {
    return &local.state;
}

void player_update(const player_cmd& cmd, const rules_world& world, const tick_time& tick) {
    take_new_body();
    local.state = player_step(local.state, cmd, world, tick);
    place_body();
}

vec3 player_get_position() {
    return local.state.position;
}

void player_set_position(vec3 position) {
    local.state.position = position;
    place_body();
}

float player_get_current_gravity() {
    return local.state.current_gravity_vector;
}

void player_push(vec3 impulse) {
    player_state_push(&local.state, impulse);
}

void player_damage(int amount) {
    player_state_damage(&local.state, amount);
}

int player_get_hp() {
    return local.state.health;
}

vec3 player_get_velocity() {
    return local.state.velocity;
}

void player_set_velocity(vec3 velocity) {
    local.state.velocity = velocity;
}

bool player_is_airborne() {
    return local.state.airborne;
}

bool player_is_noclip() {
    return local.state.noclip;
}

bool player_is_ghost() {
    return local.state.ghost;
}
