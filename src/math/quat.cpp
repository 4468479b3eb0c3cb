#include "math/quat.h"

#include <cmath>

// A zero axis normalises to NaN, so x, y and z come out NaN whatever the angle.
quat quat_from_axis_angle(float angle, vec3 axis) {
    const vec3 a = vec3_normalize(axis);
    const float half = angle / 2.0f;
    const float s = static_cast<float>(std::sin(static_cast<double>(half)));
    const float c = static_cast<float>(std::cos(static_cast<double>(half)));
    return quat{a.x * s, a.y * s, a.z * s, c};
}
