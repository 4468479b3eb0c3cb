#pragma once

#include "math/vec3.h"

// x, y, z = axis * sin(angle / 2), w = cos(angle / 2).
struct quat {
    float x;
    float y;
    float z;
    float w;
};

// The rotation by angle (radians) about axis; the axis is normalised first.
quat quat_from_axis_angle(float angle, vec3 axis);
