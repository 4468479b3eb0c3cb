#pragma once

#include "math/vec3.h"
#include "world/proplist.h"

#include <cstdint>

struct prop;

// A segment query against the triangles of candidate props.
struct coll_info {
    vec3 origin;
    vec3 direction; // the segment is origin + t * direction, t in (0, 1]
    vec3 hit_point;
    prop_table props;
    prop* hit_prop;
    int hit_index;
    uint32_t prop_count;
    float nearest_t; // set to 1 before a query
};

// Nearest hit of the segment on the candidates' collision models; 1 if any was crossed.
int coll_point_collide(coll_info* info);
// Every solid prop of the list with a collision model whose box triangles the segment
// crosses goes into props; 1 with prop_count set, or 0.
int coll_ray_collide_bbox(coll_info* info);
// Records t and point when t is below nearest_t; 1 if recorded.
int coll_compare_t(coll_info* info, vec3 point, float t);
