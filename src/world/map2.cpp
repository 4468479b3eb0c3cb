#include "world/map2.h"

#include "world/loader.h"
#include "world/mapfile.h"

#include <cstdio>

namespace {

struct map_state {
    // Shared by every statement, of this map or of any map read before.
    mapfile_cursor cursor{};
    mapfile_path map_path{};
};

map_state MAP;

void place(const mapfile_placement& placement, void*) {
    loader_load_asset_new(placement.name.data(), placement.position, placement.type);
}

} // namespace

int map2_load(const char* name) {
    mapfile_path path{};
    if (mapfile_find(name, &path) < 0) {
        return -1;
    }
    // The path is the map's from now on, even when its file cannot be opened.
    MAP.map_path = path;
    return mapfile_read(name, MAP.map_path.data(), &MAP.cursor, place, nullptr);
}

void map2_tokenize(std::FILE* f, map2_statement_fn on_statement, void* context) {
    mapfile_tokenize(f, on_statement, context);
}

void map_interpret(const char* statement, int line, int column) {
    (void)column;
    mapfile_placement placement{};
    if (mapfile_parse(statement, line, &MAP.cursor, &placement) == MAPFILE_PLACES) {
        place(placement, nullptr);
    }
}

const char* map_get_path() {
    return MAP.map_path.data();
}
