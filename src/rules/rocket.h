#pragma once

#include "math/vec3.h"
#include "rules/world.h"

// A rocket's flight and its blast, the same in the game and on the server.

// A rocket lives this long (milliseconds of game time) unless it hits something first; at an
// age of exactly this long it still flies.
constexpr int RULES_ROCKET_TTL_MS = 5000;
// The blast: it reaches this far from where the rocket stopped, pushes this hard at its inner
// zone, and costs its shooter at most RULES_SELF_DAMAGE, anyone else at most RULES_DAMAGE.
constexpr float RULES_BLAST_RADIUS = 15.0f;
constexpr float RULES_BLAST_FORCE = 0.75f;
constexpr int RULES_DAMAGE = 49;
constexpr int RULES_SELF_DAMAGE = 10;
// A player's box, which stops other players' rockets: 5 by 8 by 5 around its position.
constexpr vec3 RULES_PLAYER_BOX_HALF{2.5f, 4.0f, 2.5f};
// A player's health after spawning.
constexpr int RULES_MAX_HEALTH = 100;
// Where a player comes back after dying.
constexpr vec3 RULES_RESPAWN_POSITION{0.0f, 50.0f, 0.0f};

// What a blast does to a player: a push (added to the velocity) and damage. Out of reach,
// both are zero.
struct rules_blast {
    bool reached;
    vec3 push;
    int damage;
};

// The blast of a rocket stopped at blast_at on a player at target: measured from the player's
// rocket height (rules_rocket_start). Within two thirds of the radius the whole force and
// damage; farther out both fall with the distance, and damage is the push's length times the
// damage, cut to a whole number.
rules_blast rules_blast_on(vec3 blast_at, vec3 target, int damage, float force, float radius);

// A player as a rocket's flight sees it: its box around its position.
struct rules_body {
    int pid;
    vec3 position;
};

// How one tick of a rocket's flight ended.
enum class rules_flight {
    flew,      // no hit: the rocket moved by its velocity
    hit_body,  // it entered a player's box: it blows up where it was
    hit_world, // it crossed a triangle: it blows up at the crossing
};

// One tick of a rocket at *position with its velocity: the box of any of the bodies but the
// shooter's (owner) that the step meets stops it where it is (the earliest body listed wins,
// and *body_hit names it); else the nearest triangle of the world that the step crosses moves
// it there; else it moves by the whole velocity.
rules_flight rules_rocket_fly(const rules_world& w, vec3* position, vec3 velocity,
                              const rules_body* bodies, int body_count, int owner, int* body_hit);
