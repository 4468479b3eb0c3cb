#include "world/level.h"

#include "core/io.h"
#include "math/vec3.h"
#include "resources/bbox.h"
#include "resources/model.h"
#include "world/mapfile.h"
#include "world/prop.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The edge of the box the loader gives a "player" statement of a name placed before.
constexpr float REPEATED_PLAYER_BOX_SIZE = 10.0f;
constexpr int LEVEL_CAPACITY = RULES_WORLD_CAPACITY;

// A name the map places, as its first placement set it up. The loader builds the first prop
// of a name from its statement: a "prop" is solid and has a collision model, a "player" is
// solid without one (so it is no solid of the world), a "skybox" is not solid. Every later
// prop of the name is as solid as the first and has a collision model of its own.
struct level_name {
    std::array<char, MAPFILE_WORD_SIZE> text;
    bool solid;
    model* geometry; // read when the first solid of the name needs it
};

struct level_solid {
    int name; // into level_reading::names
    vec3 position;
    // A "player" statement of a name placed before: the loader gives it a box of its own size
    // instead of the model's.
    bool player_box;
};

// What the map file gives, gathered before the level is built.
struct level_reading {
    std::array<level_name, LEVEL_CAPACITY> names;
    int name_count;
    std::array<level_solid, LEVEL_CAPACITY> solids;
    int solid_count;
    int over_capacity; // placements beyond the capacity
};

int level_find_name(const level_reading* r, const char* name) {
    for (int i = 0; i < r->name_count; ++i) {
        if (std::strcmp(r->names[static_cast<std::size_t>(i)].text.data(), name) == 0) {
            return i;
        }
    }
    return -1;
}

bool level_name_never_solid(const char* name) {
    // As prop_list_solids leaves them out.
    return std::strcmp(name, PROP_SKYBOX_NAME) == 0 || std::strcmp(name, PROP_PLAYER_NAME) == 0;
}

// The entry of the placement's name; a first placement of a name enters it (first is then
// set). -1 when the table is full.
int level_enter_name(level_reading* r, const mapfile_placement& placement, bool* first) {
    const int found = level_find_name(r, placement.name.data());
    *first = found < 0;
    if (found >= 0 || r->name_count >= LEVEL_CAPACITY) {
        return found;
    }
    r->names[static_cast<std::size_t>(r->name_count)] =
        level_name{placement.name, placement.type != PROP_TYPE_SKYBOX, nullptr};
    return r->name_count++;
}

void level_place(const mapfile_placement& placement, void* context) {
    level_reading* r = static_cast<level_reading*>(context);
    bool first = false;
    const int name = level_enter_name(r, placement, &first);
    if (name < 0) {
        r->over_capacity += 1;
        return;
    }
    level_name* n = &r->names[static_cast<std::size_t>(name)];
    const bool solid = first ? placement.type == PROP_TYPE_MAP_PROP : n->solid;
    if (!solid || level_name_never_solid(n->text.data())) {
        return;
    }
    if (r->solid_count >= LEVEL_CAPACITY) {
        r->over_capacity += 1;
        return;
    }
    if (n->geometry == nullptr) {
        model_allocate(&n->geometry);
        model_read(n->text.data(), n->geometry);
    }
    r->solids[static_cast<std::size_t>(r->solid_count++)] =
        level_solid{name, placement.position, !first && placement.type == PROP_TYPE_PLAYER};
}

const model* level_solid_model(const level_reading& r, const level_solid& s) {
    return r.names[static_cast<std::size_t>(s.name)].geometry;
}

// Appends the solid: its model's triangles moved to its position, written at triangles, and
// its box, built and moved as the loader builds and places a prop's box.
void level_add_solid(level* l, const level_solid& s, const model* m, float* triangles) {
    const std::size_t count = model_position_floats(m);
    const float* from = m->vertices.positions.data();
    for (std::size_t i = 0; i < count; i += 3) {
        const vec3 moved = vec3_add(vec3{from[i], from[i + 1], from[i + 2]}, s.position);
        triangles[i] = moved.x;
        triangles[i + 1] = moved.y;
        triangles[i + 2] = moved.z;
    }
    bbox box{};
    if (s.player_box) {
        bbox_build_centred(&box, REPEATED_PLAYER_BOX_SIZE, REPEATED_PLAYER_BOX_SIZE,
                           REPEATED_PLAYER_BOX_SIZE);
    } else {
        bbox_build_from_model(&box, m);
    }
    bbox_move(&box, s.position);
    rules_solid solid{};
    bbox_bounds(&box, &solid.lo, &solid.hi);
    // A model without vertices gives a box alone, as an empty collision model does.
    solid.triangles = count > 0 ? triangles : nullptr;
    solid.float_count = static_cast<uint32_t>(count);
    rules_world_add(&l->world, solid);
}

void level_build(level* l, const level_reading& r) {
    std::size_t total = 0;
    for (int i = 0; i < r.solid_count; ++i) {
        total += model_position_floats(level_solid_model(r, r.solids[static_cast<std::size_t>(i)]));
    }
    // Sized once: the solids point into it.
    l->triangles.resize(total);
    std::size_t at = 0;
    for (int i = 0; i < r.solid_count; ++i) {
        const level_solid& s = r.solids[static_cast<std::size_t>(i)];
        const model* m = level_solid_model(r, s);
        level_add_solid(l, s, m, l->triangles.data() + at);
        at += model_position_floats(m);
    }
}

void level_reading_free(level_reading* r) {
    for (int i = 0; i < r->name_count; ++i) {
        model* m = r->names[static_cast<std::size_t>(i)].geometry;
        if (m != nullptr) {
            model_unload(m);
        }
    }
    delete r;
}

} // namespace

int level_load(const char* map_name, level* out) {
    level_free(out);
    mapfile_path path{};
    if (mapfile_find(map_name, &path) < 0) {
        return -1;
    }
    level_reading* r = new level_reading{};
    mapfile_cursor cursor{};
    const int result = mapfile_read(map_name, path.data(), &cursor, level_place, r);
    if (result == 0) {
        level_build(out, *r);
    }
    if (r->over_capacity > 0) {
        prnte("Error: a level holds at most %d solids; %d props of the map %s were left out\n",
              LEVEL_CAPACITY, r->over_capacity, map_name);
    }
    level_reading_free(r);
    return result;
}

void level_free(level* l) {
    rules_world_clear(&l->world);
    std::vector<float>().swap(l->triangles);
}

std::size_t level_bytes(const level* l) {
    return sizeof(level) + l->triangles.capacity() * sizeof(float);
}
