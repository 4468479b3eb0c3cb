#pragma once

#include "math/mat4.h"
#include "math/vec3.h"

#include <array>

struct prop;

constexpr int PROJ_KIND_ROCKET = 0;
constexpr int PROJ_KIND_REMOTE_ROCKET = 1;
constexpr int PROJ_KIND_EXPLOSION = 2;
constexpr int PROJ_CAPACITY = 128;

struct proj {
    int index; // slot, -1 when the table was full
    vec3 position;
    vec3 velocity; // per frame
    float speed;
    int damage;
    int collides;
    float force;
    float radius;
    prop* definition; // drawn with its model and program; null when its asset did not load
    mat4 matrix;      // translation follows position
    int ttl;          // milliseconds
    int birth_time;
    int owner; // pid of the shooter, -1 for the local player
};

using proj_table = std::array<proj*, PROJ_CAPACITY>;

int proj_initialize();
// Creates a projectile of the kind; a full table discards it. Always 0.
int proj_load(vec3 start, vec3 direction, float speed, int owner, int kind);
void proj_unload(proj* p);
// Ages, flies and explodes every projectile; first step of every frame.
void proj_update_all();
// First empty slot, or -1 when all are taken.
int add_proj(proj* p);
proj_table* proj_get_ptr();
