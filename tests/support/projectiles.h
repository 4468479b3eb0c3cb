#pragma once

// The projectile table as the tests see it.

#include "physics/proj.h"
#include "rules/world.h"
#include "world/prop.h"

#include <vector>

// The projectiles of the table in slot order.
inline std::vector<proj*> live_projectiles() {
    std::vector<proj*> out;
    for (proj* p : *proj_get_ptr()) {
        if (p != nullptr) {
            out.push_back(p);
        }
    }
    return out;
}

// Removes every projectile from the table.
inline void clear_projectiles() {
    for (proj* p : live_projectiles()) {
        proj_unload(p);
    }
}

// The world of the prop list as it stands, as a tick reads it.
inline const rules_world& props_world() {
    static rules_world world{};
    prop_list_solids(&world);
    return world;
}
