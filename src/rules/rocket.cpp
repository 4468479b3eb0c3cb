/*
 * Works out one tick of a rocket's flight and what its blast does to a player. rules_rocket_fly
 * tests the step against every body's box before the world's triangles, so a player standing in
 * front of a wall is hit first. rules_blast_on measures from rules_rocket_start of the target
 * rather than from its position, so a blast is taken at the target's rocket height.
 */
#include "rules/rocket.h"

#include "rules/rules.h"

namespace {

// The inner zone reaches radius / INNER_ZONE_DIVISOR; the push fades to nothing at
// OUTER_ZONE_FACTOR times the radius, so it is a third at the radius itself.
constexpr float INNER_ZONE_DIVISOR = 1.5f;
constexpr double OUTER_ZONE_FACTOR = 1.5;

} // namespace

rules_blast rules_blast_on(vec3 blast_at, vec3 target, int damage, float force, float radius) {
    const vec3 at = rules_rocket_start(target);
    const float d = vec3_distance(blast_at, at);
    // Written as a negated test so that a NaN distance also counts as out of reach.
    if (!(d <= radius)) {
        return rules_blast{false, vec3_zero(), 0};
    }
    // A blast right at the point has no direction to push in.
    const vec3 u = d > 0.0f ? vec3_normalize(vec3_subtract(at, blast_at)) : vec3_zero();
    // With RULES_BLAST_RADIUS 15 the inner zone is any distance below 10: full force and full
    // damage.
    if (d < radius / INNER_ZONE_DIVISOR) {
        return rules_blast{true, vec3_multiply_float(u, force), damage};
    }
    // At radius 15 and distance 12: s = 1 - 12 / 22.5, about 0.467; with force 0.75 the push is
    // about 0.35 long, and damage 49 gives 17 after the cut to int.
    const auto s = static_cast<float>(1.0 - static_cast<double>(d) /
                                                (OUTER_ZONE_FACTOR * static_cast<double>(radius)));
    const vec3 p = vec3_multiply_float(vec3_multiply_float(u, s), force);
    return rules_blast{true, p, static_cast<int>(vec3_length(p) * static_cast<float>(damage))};
}

rules_flight rules_rocket_fly(const rules_world& w, vec3* position, vec3 velocity,
                              const rules_body* bodies, int body_count, int owner, int* body_hit) {
    const vec3 next = vec3_add(*position, velocity);
    for (int i = 0; i < body_count; ++i) {
        const rules_body& b = bodies[i];
        // The shooter's own box never stops its rocket.
        if (b.pid == owner) {
            continue;
        }
        const vec3 lo = vec3_subtract(b.position, RULES_PLAYER_BOX_HALF);
        const vec3 hi = vec3_add(b.position, RULES_PLAYER_BOX_HALF);
        // The whole step from the current position to next is tested, its box grown by
        // RULES_BOX_SLACK; on a hit *position stays where it was.
        if (rules_segment_meets_box(lo, hi, *position, next, RULES_BOX_SLACK)) {
            if (body_hit != nullptr) {
                *body_hit = b.pid;
            }
            return rules_flight::hit_body;
        }
    }
    // Reached only when no body was hit.
    const rules_hit hit = rules_world_segment(w, *position, next);
    if (hit.hit) {
        *position = hit.point;
        return rules_flight::hit_world;
    }
    *position = next;
    return rules_flight::flew;
}
