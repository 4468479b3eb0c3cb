#include "rules/collision.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

namespace {

constexpr double UNIT_RADIUS = 1.0;
// The body stops this far (world units) short of the contact.
constexpr float CLOSEST_APPROACH = 0.02f;
// A slide rising faster than this leaves the ground.
constexpr float AIRBORNE_SLIDE_Y = 0.4f;
// A slide no longer than this is not worth another pass.
constexpr float MIN_SLIDE_LENGTH = 0.0005f;
// Responses after the first one within one call.
constexpr int MAX_NESTED_RESPONSES = 4;
// Passes of the push-out; each one frees the sphere from the triangle it overlaps most.
constexpr int PUSH_OUT_PASSES = 4;
// A pushed-out sphere is left this far (scaled space) from the triangle, the margin the sweep
// keeps too. The radii are equal, so one of them scales it.
constexpr double PUSH_OUT_GAP = CLOSEST_APPROACH / COLLISION_RADIUS.x;

struct plane {
    vec3 origin;
    vec3 normal;
};

// The normal is left unnormalised: check_triangle normalises it.
plane plane_from_triangle(vec3 a, vec3 b, vec3 c) {
    return plane{a, vec3_cross(vec3_subtract(b, a), vec3_subtract(c, a))};
}

double plane_signed_dist(const plane& pl, vec3 p) {
    return static_cast<double>(vec3_dot(p, pl.normal)) -
           static_cast<double>(vec3_dot(pl.normal, pl.origin));
}

bool point_in_triangle(vec3 p, vec3 a, vec3 b, vec3 c) {
    const vec3 u = vec3_subtract(b, a);
    const vec3 w = vec3_subtract(c, a);
    const vec3 d = vec3_subtract(p, a);
    const vec3 w_x_d = vec3_cross(w, d);
    const vec3 u_x_d = vec3_cross(u, d);
    if (vec3_dot(w_x_d, vec3_cross(w, u)) < 0.0f) {
        return false;
    }
    const vec3 u_x_w = vec3_cross(u, w);
    if (vec3_dot(u_x_d, u_x_w) < 0.0f) {
        return false;
    }
    const float s = vec3_length(u_x_w);
    // A NaN here (degenerate triangle) compares false and keeps the point outside.
    return vec3_length(w_x_d) / s + vec3_length(u_x_d) / s <= 1.0f;
}

// The lower root of a r^2 + b r + c = 0 that lies strictly between 0 and limit.
bool get_lowest_root(float a, float b, float c, float limit, float* root) {
    const float det = b * b - 4.0f * a * c;
    if (det < 0.0f) {
        return false;
    }
    const float sq = std::sqrt(det);
    float r1 = (-b - sq) / (2.0f * a);
    float r2 = (sq - b) / (2.0f * a);
    if (r1 > r2) {
        std::swap(r1, r2);
    }
    if (r1 > 0.0f && r1 < limit) {
        *root = r1;
        return true;
    }
    if (r2 > 0.0f && r2 < limit) {
        *root = r2;
        return true;
    }
    return false;
}

bool is_finite(vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

vec3 closest_on_segment(vec3 p, vec3 a, vec3 b) {
    const vec3 ab = vec3_subtract(b, a);
    const float len2 = vec3_len2(ab);
    if (!(len2 > 0.0f)) {
        return a;
    }
    const float t = std::clamp(vec3_dot(vec3_subtract(p, a), ab) / len2, 0.0f, 1.0f);
    return vec3_add(a, vec3_multiply_float(ab, t));
}

// The point of the triangle nearest to p, by the region of the triangle's plane p projects
// into (corner, edge or face). A triangle of zero area is only its edges.
vec3 closest_on_triangle(vec3 p, vec3 a, vec3 b, vec3 c, bool has_plane) {
    if (!has_plane) {
        vec3 best = closest_on_segment(p, a, b);
        for (const vec3 q : {closest_on_segment(p, b, c), closest_on_segment(p, c, a)}) {
            if (vec3_len2(vec3_subtract(q, p)) < vec3_len2(vec3_subtract(best, p))) {
                best = q;
            }
        }
        return best;
    }
    const vec3 ab = vec3_subtract(b, a);
    const vec3 ac = vec3_subtract(c, a);
    const vec3 ap = vec3_subtract(p, a);
    const float d1 = vec3_dot(ab, ap);
    const float d2 = vec3_dot(ac, ap);
    if (d1 <= 0.0f && d2 <= 0.0f) {
        return a;
    }
    const vec3 bp = vec3_subtract(p, b);
    const float d3 = vec3_dot(ab, bp);
    const float d4 = vec3_dot(ac, bp);
    if (d3 >= 0.0f && d4 <= d3) {
        return b;
    }
    const vec3 cp = vec3_subtract(p, c);
    const float d5 = vec3_dot(ab, cp);
    const float d6 = vec3_dot(ac, cp);
    if (d6 >= 0.0f && d5 <= d6) {
        return c;
    }
    const float vc = d1 * d4 - d3 * d2;
    if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f) {
        return closest_on_segment(p, a, b);
    }
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f) {
        return closest_on_segment(p, a, c);
    }
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0.0f && d4 - d3 >= 0.0f && d5 - d6 >= 0.0f) {
        return closest_on_segment(p, b, c);
    }
    const float sum = va + vb + vc;
    return vec3_add(a,
                    vec3_add(vec3_multiply_float(ab, vb / sum), vec3_multiply_float(ac, vc / sum)));
}

// A unit sphere at e that overlaps the triangle (scaled space): its nearest point, the
// distance to it and the way out (from the triangle towards e).
struct overlap {
    vec3 point;
    double distance;
    vec3 away;
};

bool find_overlap(vec3 e, vec3 a, vec3 b, vec3 c, const plane& pl, bool has_plane, overlap* out) {
    const vec3 q = closest_on_triangle(e, a, b, c, has_plane);
    const vec3 to_e = vec3_subtract(e, q);
    const double distance = std::sqrt(static_cast<double>(vec3_len2(to_e)));
    if (!(distance < UNIT_RADIUS)) {
        return false;
    }
    out->point = q;
    out->distance = distance;
    if (distance > 0.0) {
        out->away = vec3_multiply_float(to_e, static_cast<float>(1.0 / distance));
    } else {
        // The centre lies on the triangle itself: out through the face it was wound to show.
        out->away = has_plane ? pl.normal : vec3{0.0f, 1.0f, 0.0f};
    }
    return true;
}

// The sweep of the unit sphere from base along vel against one scaled triangle; a nearer
// contact than the packet's replaces it.
void check_triangle(collision_packet* packet, vec3 a, vec3 b, vec3 c, vec3 base, vec3 vel) {
    plane pl = plane_from_triangle(a, b, c);
    pl.normal = vec3_normalize(pl.normal);
    // A triangle of zero area has no plane (its normal is NaN): no face contact, but its
    // corners and edges still count.
    const bool has_plane = is_finite(pl.normal);

    const double sd = has_plane ? plane_signed_dist(pl, base) : 0.0;
    // A sphere that already overlaps the triangle (put there by something else than a sweep,
    // which stops short) may leave it freely; going deeper it is held where it is and slides
    // along the way out. Spheres outside it keep the contact rules below.
    if (!has_plane || std::fabs(sd) < UNIT_RADIUS) {
        overlap o{};
        if (find_overlap(base, a, b, c, pl, has_plane, &o)) {
            if (vec3_dot(vel, o.away) >= 0.0f) {
                return;
            }
            if (!packet->found_collision || 0.0f < packet->nearest_distance) {
                packet->nearest_distance = 0.0f;
                packet->intersection_point = o.point;
                packet->found_collision = true;
            }
            return;
        }
    }

    bool embedded = false;
    double t0 = 0.0;
    if (has_plane) {
        const float ndv = vec3_dot(pl.normal, vel);
        double t1 = 1.0;
        if (ndv == 0.0f) {
            if (std::fabs(sd) >= UNIT_RADIUS) {
                return;
            }
            embedded = true;
        } else {
            t0 = (-UNIT_RADIUS - sd) / ndv;
            t1 = (UNIT_RADIUS - sd) / ndv;
            if (t0 > t1) {
                std::swap(t0, t1);
            }
            if (t0 > 1.0 || t1 < 0.0) {
                return;
            }
            t0 = std::clamp(t0, 0.0, 1.0);
        }
    }

    float t = 1.0f;
    bool found = false;
    vec3 contact{};
    if (has_plane && !embedded) {
        const vec3 q = vec3_add(vec3_subtract(base, pl.normal),
                                vec3_multiply_float(vel, static_cast<float>(t0)));
        if (point_in_triangle(q, a, b, c)) {
            found = true;
            t = static_cast<float>(t0);
            contact = q;
        }
    }

    if (!found) {
        const float vv = vec3_len2(vel);
        for (const vec3 p : {a, b, c}) {
            const float qa = vv;
            const float qb = 2.0f * vec3_dot(vel, vec3_subtract(base, p));
            const float qc = vec3_len2(vec3_subtract(p, base)) - 1.0f;
            float r = 0.0f;
            if (get_lowest_root(qa, qb, qc, t, &r)) {
                t = r;
                found = true;
                contact = p;
                // Even when a later corner is met sooner: bodies rest where they always have.
                break;
            }
        }

        const std::pair<vec3, vec3> edges[] = {{a, b}, {b, c}, {c, a}};
        for (const auto& [p, q] : edges) {
            const vec3 edge = vec3_subtract(q, p);
            const vec3 to_start = vec3_subtract(p, base);
            const float ee = vec3_len2(edge);
            if (ee == 0.0f) {
                continue; // a zero-length edge is only a corner
            }
            const float ev = vec3_dot(edge, vel);
            const float ed = vec3_dot(edge, to_start);
            const float qa = ee * -vv + ev * ev;
            const float qb = ee * 2.0f * vec3_dot(vel, to_start) - 2.0f * ev * ed;
            const float qc = ee * (1.0f - vec3_len2(to_start)) + ed * ed;
            float r = 0.0f;
            if (get_lowest_root(qa, qb, qc, t, &r)) {
                const float f = (ev * r - ed) / ee;
                if (f >= 0.0f && f <= 1.0f) {
                    t = r;
                    found = true;
                    contact = vec3_add(p, vec3_multiply_float(edge, f));
                }
            }
        }
    }

    if (!found) {
        return;
    }
    const float distance = t * vec3_length(packet->velocity);
    if (!packet->found_collision || distance < packet->nearest_distance) {
        packet->nearest_distance = distance;
        packet->intersection_point = contact;
        packet->found_collision = true;
    }
}

// Calls f(a, b, c) with the corners of every triangle of the packet's candidates, in the order
// of the list.
template <typename F> void for_each_candidate_triangle(const collision_packet& packet, F f) {
    for (int i = 0; i < packet.solid_count; ++i) {
        const int index = (*packet.solids)[static_cast<std::size_t>(i)];
        rules_solid_for_each_triangle(packet.world->solids[static_cast<std::size_t>(index)], f);
    }
}

// One response: the sweep of the sphere against the candidates, the stop short of the nearest
// contact and the slide along it, which runs on as the next response while responses remain.
// depth counts the responses before this one.
int respond(collision_packet* packet, vec3* position, vec3* velocity, int depth) {
    packet->radius = COLLISION_RADIUS;
    const vec3 r = packet->radius;
    const vec3 e_pos = vec3_divide(*position, r);
    const vec3 e_vel = vec3_divide(*velocity, r);
    packet->velocity = *velocity;
    packet->found_collision = false;
    packet->nearest_distance = 0.0f;

    for_each_candidate_triangle(*packet, [&](vec3 a, vec3 b, vec3 c) {
        check_triangle(packet, vec3_divide(a, r), vec3_divide(b, r), vec3_divide(c, r), e_pos,
                       e_vel);
    });

    if (!packet->found_collision) {
        *position = vec3_add(*position, *velocity);
        return 0;
    }

    // Stop short of the contact and pull the contact point back by the same margin; a body
    // already closer than the margin stays where it is.
    vec3 base = *position;
    vec3 contact = vec3_multiply(packet->intersection_point, r);
    if (packet->nearest_distance >= CLOSEST_APPROACH) {
        vec3 v = *velocity;
        vec3_set_length(&v, packet->nearest_distance - CLOSEST_APPROACH);
        base = vec3_add(*position, v);
        // At exactly the margin v is zero and has no direction of its own.
        const vec3 back = vec3_len2(v) > 0.0f ? vec3_normalize(v) : vec3_normalize(*velocity);
        contact = vec3_subtract(contact, vec3_multiply_float(back, CLOSEST_APPROACH));
    }

    const plane slide_plane{contact, vec3_normalize(vec3_subtract(base, contact))};
    if (std::fabs(slide_plane.normal.y) > COLLISION_FLOOR_NORMAL_Y) {
        // Standing on it (or pressed against a ceiling): this tick's gravity is given back.
        velocity->y += packet->gravity_step;
        packet->airborne = false;
    } else {
        packet->airborne = true;
    }

    const vec3 destination = vec3_add(base, *velocity);
    const double dist = plane_signed_dist(slide_plane, destination);
    const vec3 projected = vec3_subtract(
        destination, vec3_multiply_float(slide_plane.normal, static_cast<float>(dist)));
    const vec3 slide = vec3_subtract(projected, contact);
    if (slide.y > AIRBORNE_SLIDE_Y) {
        packet->airborne = true;
    }
    *velocity = slide;
    *position = base;

    const int responses = depth + 1;
    packet->response_count = responses;
    if (vec3_length(*velocity) > MIN_SLIDE_LENGTH && responses <= MAX_NESTED_RESPONSES) {
        respond(packet, position, velocity, responses);
    }
    return 1;
}

} // namespace

int collision_push_out(collision_packet* packet, vec3* position) {
    packet->radius = COLLISION_RADIUS;
    const vec3 r = packet->radius;
    bool moved = false;
    for (int pass = 0; pass < PUSH_OUT_PASSES; ++pass) {
        const vec3 e = vec3_divide(*position, r);
        bool found = false;
        overlap deepest{};
        for_each_candidate_triangle(*packet, [&](vec3 a, vec3 b, vec3 c) {
            a = vec3_divide(a, r);
            b = vec3_divide(b, r);
            c = vec3_divide(c, r);
            plane pl = plane_from_triangle(a, b, c);
            pl.normal = vec3_normalize(pl.normal);
            const bool has_plane = is_finite(pl.normal);
            // Farther than the radius from the plane, nothing of the triangle is nearer.
            if (has_plane && std::fabs(plane_signed_dist(pl, e)) >= UNIT_RADIUS) {
                return;
            }
            overlap o{};
            if (find_overlap(e, a, b, c, pl, has_plane, &o) &&
                (!found || o.distance < deepest.distance)) {
                deepest = o;
                found = true;
            }
        });
        if (!found) {
            break;
        }
        const vec3 out = vec3_add(
            deepest.point,
            vec3_multiply_float(deepest.away, static_cast<float>(UNIT_RADIUS + PUSH_OUT_GAP)));
        *position = vec3_multiply(out, r);
        moved = true;
    }
    return moved ? 1 : 0;
}

float collision_reach(vec3 velocity, float gravity_step) {
    // Each response moves the body at most the length of its movement, and hands on a slide
    // no longer than that movement with this tick's gravity given back.
    float step = vec3_length(velocity);
    float reach = 0.0f;
    for (int response = 0; response <= MAX_NESTED_RESPONSES; ++response) {
        reach += step;
        step += std::fabs(gravity_step);
    }
    return reach;
}

int collision_check(collision_packet* packet, vec3* position, vec3* velocity) {
    packet->response_count = 0;
    return respond(packet, position, velocity, 0);
}
