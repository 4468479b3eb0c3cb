#pragma once

#include "math/vec3.h"
#include "rules/world.h"

// The swept-sphere collision of a player's body against the world's triangles. It reads the
// world and writes nothing but the packet and the position and velocity it is handed.

// The body's radii: the sweep runs in a space scaled by them, where the body is a unit sphere.
constexpr vec3 COLLISION_RADIUS{2.5f, 2.5f, 2.5f};
// A contact plane steeper than this in |normal.y| is a floor (or a ceiling).
constexpr float COLLISION_FLOOR_NORMAL_Y = 0.7f;

// A request of the swept-sphere collision: the caller fills world, solids and solid_count
// (the candidates of its broad phase, in the world's order) and gravity_step.
struct collision_packet {
    bool found_collision;
    vec3 velocity;           // movement of the current pass, world units
    vec3 intersection_point; // nearest contact so far, scaled space
    float nearest_distance;  // world units along the movement
    bool airborne;           // false after a floor-like contact, else true
    vec3 radius;
    float gravity_step; // this tick's fall, given back when the sphere stands on a floor
    const rules_world* world;
    const rules_solid_list* solids; // indices into the world's solids
    int solid_count;
    int response_count; // responses (first plus nested) of the last collision_check
};

// Moves a sphere of radius 2.5 from position along velocity through the candidates'
// triangles, stopping short of the first contact and sliding along it (up to five
// responses). 0 when nothing was touched (position advanced by velocity), 1 otherwise
// (position and velocity hold the slide's result, airborne is valid).
int collision_check(collision_packet* packet, vec3* position, vec3* velocity);

// A sphere that overlaps any candidate triangle is moved out of it, the shallowest way, to
// just short of touching (a few passes, one triangle at a time). 1 when it moved.
int collision_push_out(collision_packet* packet, vec3* position);

// The farthest one collision_check can move the body: a broad phase that covers this much
// around the body's start misses nothing the sweep and its slides can touch.
float collision_reach(vec3 velocity, float gravity_step);
