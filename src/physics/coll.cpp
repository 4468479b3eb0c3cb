/*
 * Answers segment queries against props in two phases. coll_ray_collide_bbox gathers into props
 * the solid props whose bounding-box triangles the segment crosses. coll_point_collide then tests
 * those candidates' collision-model triangles and, through coll_compare_t, keeps the nearest hit
 * in hit_point, hit_prop and hit_index. All three share one coll_info, whose nearest_t bounds
 * which hits may replace the recorded one.
 */
#include "physics/coll.h"

#include "resources/bbox.h"
#include "resources/model.h"
#include "rules/ray.h"
#include "world/prop.h"

#include <algorithm>
#include <cstddef>

namespace {

// A triangle is three corners of x, y and z floats in a flat array.
constexpr std::size_t TRIANGLE_FLOATS = 9;

vec3 corner(const float* f, std::size_t i) {
    return vec3{f[i], f[i + 1], f[i + 2]};
}

// 1 when the segment crosses any whole triangle of the flat vertex array.
bool segment_crosses(const coll_info* info, const float* f, std::size_t count) {
    // A trailing partial triangle is dropped: with a count of 20, triangles start at 0 and 9, and
    // the last two floats are ignored.
    for (std::size_t i = 0; i + TRIANGLE_FLOATS <= count; i += TRIANGLE_FLOATS) {
        vec3 hit{};
        float t = 0.0f;
        if (ray_triangle_collision(info->origin, info->direction, corner(f, i), corner(f, i + 3),
                                   corner(f, i + 6), &hit, &t) == 1) {
            return true;
        }
    }
    return false;
}

} // namespace

int coll_point_collide(coll_info* info) {
    int result = 0;
    // Only the first prop_count entries are candidates, and never more than props holds.
    const uint32_t candidates =
        std::min<uint32_t>(info->prop_count, static_cast<uint32_t>(info->props.size()));
    for (uint32_t i = 0; i < candidates; ++i) {
        prop* p = info->props[i];
        if (p == nullptr || p->collision_model == nullptr) {
            continue;
        }
        model_for_each_triangle(p->collision_model, [&](vec3 a, vec3 b, vec3 c) {
            vec3 hit{};
            float t = 0.0f;
            if (ray_triangle_collision(info->origin, info->direction, a, b, c, &hit, &t) == 0) {
                return;
            }
            // Any crossing sets the result, even one not nearer than nearest_t, so 1 can come back
            // with hit_prop unchanged.
            result = 1;
            // Ties keep the earlier hit.
            if (coll_compare_t(info, hit, t) == 1) {
                info->hit_prop = p;
                info->hit_index = static_cast<int>(i);
            }
        });
    }
    return result;
}

int coll_ray_collide_bbox(coll_info* info) {
    const prop_table* list = proplist_get_pointer();
    if (list == nullptr) {
        return 0;
    }
    uint32_t n = 0;
    for (prop* p : *list) {
        if (p == nullptr || !p->solid || p->collision_model == nullptr || p->bbox == nullptr) {
            continue;
        }
        const std::size_t count =
            std::min<std::size_t>(p->bbox->vertex_float_count, p->bbox->vertices.size());
        if (segment_crosses(info, p->bbox->vertices.data(), count)) {
            info->props[n] = p;
            ++n;
        }
    }
    // prop_count then keeps its previous value; only a return of 1 means the candidates were just
    // gathered.
    if (n == 0) {
        return 0;
    }
    info->prop_count = n;
    return 1;
}

int coll_compare_t(coll_info* info, vec3 point, float t) {
    // Strictly below: with nearest_t at 1, a hit at t 0.4 is recorded, and a later one at 0.4 or
    // 0.7 is not.
    if (t < info->nearest_t) {
        info->nearest_t = t;
        info->hit_point = point;
        return 1;
    }
    return 0;
}
