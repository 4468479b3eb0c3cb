#pragma once

#include "math/mat4.h"
#include "math/quat.h"
#include "math/vec3.h"

#include <array>
#include <cstdint>

struct model;
struct bbox;
struct texture;
struct shprogram;
struct rules_world;

constexpr int PROP_TYPE_PLAIN = 0;
constexpr int PROP_TYPE_SKYBOX = 1;
constexpr int PROP_TYPE_PLAYER = 3;
constexpr int PROP_TYPE_BUTTON = 4;
constexpr int PROP_TYPE_OPLAYER = 5;
constexpr int PROP_TYPE_PROJ_DEF = 6;
constexpr int PROP_TYPE_MAP_PROP = 7;
constexpr int PROP_TYPE_NONE = 8;

constexpr int PROP_NAME_SIZE = 128;
// The sky and the local player's body: props of these names are never obstacles.
constexpr const char* PROP_SKYBOX_NAME = "ENV_SKYBOX";
constexpr const char* PROP_PLAYER_NAME = "ENT_PLAYER";

// One placed entity. Render components (model, texture, shprogram, instance counter) are
// shared by all props of one name; the box and collision model are the prop's own and are
// kept in world space.
struct prop {
    int32_t index; // slot in the prop list, -1 while in none
    bool visible;  // drawn when set
    bool solid;    // takes part in collision when set
    int32_t type;  // PROP_TYPE_*
    std::array<char, PROP_NAME_SIZE> name;
    uint32_t* instance_count; // shared by all props of one name
    struct model* model;
    struct model* collision_model; // world-space copy, or null
    struct bbox* bbox;
    struct texture* texture;
    struct shprogram* shprogram;
    mat4 transform; // translation and scale
    mat4 rotation;
    vec3 color; // override; x == -1 means the model's colour
    vec3 position;
    vec3 velocity; // used by the swept box test (player only)
};

// Allocates a prop with the default values and stores it through out. Always 0.
int prop_allocate(prop** out);
// Frees a prop that never entered the list, with its own counter (not its components).
void prop_deallocate(prop* p);
// Copies name into the prop's name (cut to 127 characters).
void prop_set_name(prop* p, const char* name);
void prop_move(prop* p, vec3 delta);
void prop_reset_pos(prop* p, vec3 position);
// Sets the scale entries of the transform and scales the collision geometry about the origin.
void prop_scale(prop* p, vec3 scale);
void prop_rotate(prop* p, quat q);
// Solid props (other than "ENV_SKYBOX" and "ENT_PLAYER") whose box meets p's box moved by
// p's velocity; out holds PROPLIST_CAPACITY pointers. 1 when any, else 0.
int prop_check_colliding_bboxes(const prop* p, prop** out, int* count);
// Solid props whose box contains point. 1 when any, else 0.
int prop_point_check_colliding_bboxes(vec3 point, prop** out, int* count);
// The solid props of the list with collision geometry (other than "ENV_SKYBOX" and
// "ENT_PLAYER"), in slot order, as the rules read the world. The world points into the props:
// it holds while they neither move nor leave.
void prop_list_solids(rules_world* out);
