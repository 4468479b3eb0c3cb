#pragma once

#include "core/tick.h"
#include "math/mat4.h"
#include "math/vec3.h"

#include <array>

struct prop;
struct player_state;
struct rules_world;

constexpr int PROJ_KIND_ROCKET = 0;
constexpr int PROJ_KIND_REMOTE_ROCKET = 1;
constexpr int PROJ_KIND_EXPLOSION = 2;
constexpr int PROJ_CAPACITY = 128;

struct proj {
    int index; // slot, -1 when the table was full
    vec3 position;
    vec3 previous_position; // where the last tick found it: drawing blends from here
    vec3 velocity;          // per tick
    float speed;
    int damage;
    bool collides;
    float force;
    float radius;
    prop* definition; // drawn with its model and program; null when its asset did not load
    mat4 matrix;      // translation follows position
    int ttl;          // milliseconds
    int age_ms;       // game time lived, counted by the ticks
    int owner;        // pid of the shooter, -1 for the local player
    int owner_team;   // team of the shooter, -1 when unknown; team-mates' blasts do no harm
};

using proj_table = std::array<proj*, PROJ_CAPACITY>;

// Empties the table and keeps the definition props that rockets and explosions are drawn
// with (null: not drawn).
int proj_initialize(prop* rocket, prop* explosion);
// Where each local rocket goes as it is fired (to the other players in a network role).
using proj_fire_sink = void (*)(const proj* rocket);
void proj_set_fire_sink(proj_fire_sink sink);
// Told of every projectile that comes into the table, of any kind and owner, where it starts
// (the game's sounds: a rocket fired, a blast).
using proj_spawn_sink = void (*)(int kind, vec3 position);
void proj_set_spawn_sink(proj_spawn_sink sink);
// Creates a projectile of the kind; a full table discards it. Always 0.
int proj_load(vec3 start, vec3 direction, float speed, int owner, int kind);
// A rocket fired by another player, whose team is owner_team. Always 0.
int proj_load_remote(vec3 start, vec3 direction, float speed, int owner, int owner_team);
void proj_unload(proj* p);
// One tick: ages, flies and explodes every projectile against the world. Blasts push target,
// the local player (null: nobody), and hurt it too when harms is set (false: a server keeps the
// health); those of rockets fired by other players of local_team spare it.
void proj_update_all(const tick_time& tick, const rules_world& world, int local_team,
                     player_state* target, bool harms);
// First empty slot, or -1 when all are taken.
int proj_add(proj* p);
proj_table* proj_get_ptr();
