/*
 * Turns a player's position or view angles into the points and directions the rules use, from the
 * height constants in rules.h.
 */
#include "rules/rules.h"

#include "core/etc.h"

#include <cmath>

vec3 rules_eye(vec3 position) {
    return vec3_add(position, vec3{0.0f, RULES_EYE_HEIGHT, 0.0f});
}

vec3 rules_rocket_start(vec3 position) {
    return vec3_add(position, vec3{0.0f, RULES_ROCKET_HEIGHT, 0.0f});
}

vec3 rules_view_direction(float yaw_degrees, float pitch_degrees) {
    // In double precision, rounded once to float.
    const double yaw = etc_radians(yaw_degrees);
    const double pitch = etc_radians(pitch_degrees);
    // Yaw 0 and pitch 0 give (1, 0, 0); yaw -90 gives about (0, 0, -1). The cos(pitch) factor
    // keeps the result of unit length.
    return vec3{static_cast<float>(std::cos(yaw) * std::cos(pitch)),
                static_cast<float>(std::sin(pitch)),
                static_cast<float>(std::sin(yaw) * std::cos(pitch))};
}
