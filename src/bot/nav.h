#pragma once

#include "math/vec3.h"
#include "rules/world.h"

#include <array>
#include <cstdint>

// Where a player can go, worked out from a map's own solids when it loads: nobody places
// anything by hand. The map is sampled in columns on a grid; every floor of a column (the
// ground, the top of a prop) with room above it for a body is a node, where the body stands.
// Nodes of neighbouring columns are linked where the player's step can walk from one to the
// other, jump up to it, or drop down to it; the links are one-way where a drop cannot be
// climbed back.

// The grid's spacing: half a body's width, so that a crate top gets a column.
constexpr float NAV_SPACING = 2.5f;
// The most columns a map is sampled in: a larger map gets a wider spacing.
constexpr int NAV_MAX_COLUMNS = 65536;
constexpr int NAV_MAX_NODES = 24576;
// Floors one column keeps at most, and links one node keeps at most.
constexpr int NAV_FLOORS_PER_COLUMN = 6;
constexpr int NAV_MAX_LINKS = 16;
// A floor is walkable when its normal is this close to straight up (about 45 degrees).
constexpr float NAV_WALKABLE_NORMAL_Y = 0.7f;
// The highest step up a jump reaches with some room to spare (a jump lifts the body 4.25).
constexpr float NAV_JUMP_UP = 3.9f;
// The longest route kept; a longer one is followed as far as this and planned again.
constexpr int NAV_ROUTE_MAX = 256;

enum class nav_move : uint8_t { walk, jump, drop };

struct nav_node {
    vec3 position; // where the body's centre stands: the floor plus its radius
    int32_t column;
    uint8_t link_count;
    std::array<int32_t, NAV_MAX_LINKS> links; // nodes reached from here
    std::array<nav_move, NAV_MAX_LINKS> moves;
};

struct nav_mesh {
    int count;
    float spacing;
    vec3 origin; // the corner of column 0 (smallest x and z)
    int columns_x;
    int columns_z;
    int64_t fingerprint; // of the world it was built from (nav_fingerprint)
    vec3 lo;             // the box of every node's position
    vec3 hi;
    // The nodes of column c are [column_start[c], column_start[c + 1]).
    std::array<int32_t, NAV_MAX_COLUMNS + 1> column_start;
    std::array<nav_node, NAV_MAX_NODES> nodes;
};

struct nav_route {
    std::array<int32_t, NAV_ROUTE_MAX> nodes; // from the first step to the goal
    int count;
};

// Builds the navigation of the world into out (a large record: keep it static); the number of
// nodes. A world with nothing walkable gives none.
int nav_build(const rules_world& w, nav_mesh* out);
// A number that changes when a solid of the world moves, comes or goes: a navigation built
// from another fingerprint is out of date.
int64_t nav_fingerprint(const rules_world& w);
// The node nearest to a body at position that it can reach in a straight line, or -1 when
// none stands within two columns.
int nav_nearest(const nav_mesh& m, const rules_world& w, vec3 position);
// The shortest route of links from node from to node to (A*); false (out empty) when there
// is none. The route leaves out from and ends with to.
bool nav_find(const nav_mesh& m, int from, int to, nav_route* out);
// Whether a body at position is off the map: outside the box of the places to stand by more
// than a body's width, or fallen below them (thrown over a wall, fallen through a gap).
bool nav_off_map(const nav_mesh& m, vec3 position);
// The move of the link from a to b (walk when a and b are not linked).
nav_move nav_move_between(const nav_mesh& m, int a, int b);
