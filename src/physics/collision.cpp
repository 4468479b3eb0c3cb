#include "physics/collision.h"

#include "resources/model.h"
#include "world/prop.h"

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

struct plane {
    vec3 origin;
    vec3 normal;
};

// Depth of the nested slide responses of the current call; 0 between calls.
int rec = 0;
// Responses handled by the last call that found a contact.
int last_response_count = 0;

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

// The sweep of the unit sphere from base along vel against one scaled triangle; a nearer
// contact than the packet's replaces it.
void check_triangle(collision_packet* packet, vec3 a, vec3 b, vec3 c, vec3 base, vec3 vel) {
    plane pl = plane_from_triangle(a, b, c);
    pl.normal = vec3_normalize(pl.normal);
    // A triangle of zero area has no plane (its normal is NaN): no face contact, but its
    // corners and edges still count.
    const bool has_plane = is_finite(pl.normal);

    bool embedded = false;
    double t0 = 0.0;
    if (has_plane) {
        const double sd = plane_signed_dist(pl, base);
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

void check_prop(collision_packet* packet, const prop* p, vec3 base, vec3 vel) {
    const vec3 r = packet->radius;
    model_for_each_triangle(p->collision_model, [&](vec3 a, vec3 b, vec3 c) {
        check_triangle(packet, vec3_divide(a, r), vec3_divide(b, r), vec3_divide(c, r), base, vel);
    });
}

} // namespace

int collision_check(collision_packet* packet, vec3* position, vec3* velocity, prop* mover) {
    packet->radius = COLLISION_RADIUS;
    const vec3 r = packet->radius;
    const vec3 e_pos = vec3_divide(*position, r);
    const vec3 e_vel = vec3_divide(*velocity, r);
    packet->velocity = *velocity;
    packet->found_collision = false;
    packet->nearest_distance = 0.0f;

    for (uint32_t i = 0; i < packet->prop_count; ++i) {
        const prop* p = packet->props[i];
        if (p == nullptr || p->collision_model == nullptr) {
            continue;
        }
        check_prop(packet, p, e_pos, e_vel);
    }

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
        // Standing on it (or pressed against a ceiling): this frame's gravity is given back.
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

    if (rec == 0) {
        last_response_count = 0;
    }
    ++rec;
    last_response_count = rec;
    if (vec3_length(*velocity) > MIN_SLIDE_LENGTH && rec <= MAX_NESTED_RESPONSES) {
        packet->velocity = *velocity;
        packet->found_collision = false;
        packet->nearest_distance = 0.0f;
        collision_check(packet, position, velocity, mover);
    }
    rec = 0;
    return 1;
}

int collision_get_last_response_count() {
    return last_response_count;
}
