// travik_level_probe: loads the level of a map with the GL-free libraries alone (no window, no
// GL, no sound) and prints its solids, triangles and bytes. Usage: travik_level_probe MAP_NAME,
// run from the repository root, where assets/ lives. Exits with 0, or 1 when the map cannot
// be loaded.

#include "world/level.h"

#include <cstdio>
#include <memory>

namespace {

int probe_usage() {
    std::fprintf(stderr, "usage: travik_level_probe MAP_NAME\n");
    return 2;
}

int probe_triangles(const level& l) {
    int triangles = 0;
    for (int i = 0; i < l.world.count; ++i) {
        triangles += static_cast<int>(l.world.solids[static_cast<std::size_t>(i)].float_count / 9);
    }
    return triangles;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        return probe_usage();
    }
    // The level's world is large for a stack.
    const std::unique_ptr<level> l(new level{});
    if (level_load(argv[1], l.get()) < 0) {
        return 1;
    }
    std::printf("level %s: %d solids, %d triangles, %zu bytes\n", argv[1], l->world.count,
                probe_triangles(*l), level_bytes(l.get()));
    level_free(l.get());
    return 0;
}
