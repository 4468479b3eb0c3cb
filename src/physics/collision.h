#pragma once

#include "math/vec3.h"

#include <cstdint>

struct prop;

// The body's radii: the sweep runs in a space scaled by them, where the body is a unit sphere.
constexpr vec3 COLLISION_RADIUS{2.5f, 2.5f, 2.5f};
// A contact plane steeper than this in |normal.y| is a floor (or a ceiling).
constexpr float COLLISION_FLOOR_NORMAL_Y = 0.7f;

// A request of the swept-sphere collision: the caller fills props and prop_count.
struct collision_packet {
    bool found_collision;
    vec3 velocity;           // movement of the current pass, world units
    vec3 intersection_point; // nearest contact so far, scaled space
    float nearest_distance;  // world units along the movement
    bool airborne;           // false after a floor-like contact, else true
    vec3 radius;
    float gravity_step; // this frame's fall, given back when the sphere stands on a floor
    prop** props;
    uint32_t prop_count;
};

// Moves a sphere of radius 2.5 from position along velocity through the candidates'
// collision triangles, stopping short of the first contact and sliding along it (up to five
// responses). 0 when nothing was touched (position advanced by velocity), 1 otherwise
// (position and velocity hold the slide's result, airborne is valid).
int collision_check(collision_packet* packet, vec3* position, vec3* velocity, prop* mover);

// A sphere that overlaps any candidate triangle is moved out of it, the shallowest way, to
// just short of touching (a few passes, one triangle at a time). 1 when it moved.
int collision_push_out(collision_packet* packet, vec3* position);

// The farthest one collision_check can move the body: a broad phase that covers this much
// around the start misses nothing the sweep and its slides can touch.
float collision_reach(vec3 velocity, float gravity_step);

// Responses (first plus nested) handled by the last call that found a contact.
int collision_get_last_response_count();
