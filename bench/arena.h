#pragma once

// The arena's own level as the server benchmarks load it (run from the repository root, where
// assets/ lies), and the busy scene's spots on it.

#include "core/quiet.h"
#include "math/vec3.h"
#include "world/level.h"

namespace bench_arena {

// The busy scene's spots: two rows of ten ahead of the spawn point, looking towards -z.
inline vec3 spot(int index) {
    return vec3{-36.0f + 8.0f * static_cast<float>(index % 10), 2.52f,
                -30.0f - 15.0f * static_cast<float>(index / 10)};
}

// The level of the start-up map, loaded once with the loaders' lines silenced; null when it
// cannot be read.
inline const level* load() {
    static level arena{};
    static bool loaded = false;
    if (!loaded) {
        quiet_streams quiet = quiet_begin(true, true);
        loaded = level_load(LEVEL_STARTUP_MAP, &arena) == 0;
        quiet_end(&quiet);
    }
    return loaded ? &arena : nullptr;
}

} // namespace bench_arena
