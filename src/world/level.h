#pragma once

// A map's solids as the rules read them, built without GL: what the game's prop list gives
// through prop_list_solids once map2_load has placed the same map, for a program that draws
// nothing (the dedicated server). Only the indexes, the map file and the models' OBJ files are
// read: no texture, shader, font or sound.

#include "rules/world.h"

#include <cstddef>
#include <vector>

// The map the game loads at start-up, and so the one a dedicated server referees on.
constexpr const char* LEVEL_STARTUP_MAP = "MAP_REL";

// The solids of a map and the triangles they point to. A level is never copied: its solids
// point into its own storage.
struct level {
    rules_world world;
    std::vector<float> triangles; // every solid's triangles in world space, solid after solid
};

// Reads the map named in the maps index into out, replacing what it held: one solid per
// placement that the game makes a solid prop of, in the map's order, at most
// RULES_WORLD_CAPACITY (the rest are left out, said once). 0, or -1 when the map cannot be
// found or opened (reported; out is then empty).
int level_load(const char* map_name, level* out);
// Frees the triangles and empties the world.
void level_free(level* l);
// The bytes the level holds: its record and its triangles.
std::size_t level_bytes(const level* l);
