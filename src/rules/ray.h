#pragma once

#include "math/vec3.h"

// Segment origin + t * direction, t in (1e-5, 1], against triangle a, b, c. 1 on a hit, with
// the point and t written; t is written also when the hit is out of range.
int ray_triangle_collision(vec3 origin, vec3 direction, vec3 a, vec3 b, vec3 c, vec3* hit,
                           float* t);
