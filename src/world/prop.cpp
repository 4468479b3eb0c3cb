/*
 * Props are created with default values, kept in world space and queried for collisions. Moving,
 * placing and scaling a prop change its transform and, with it, every vertex of its collision
 * model and box, so these copies stay where the prop is drawn. Rotation only sets the rotation
 * matrix. The collision queries and the rules' world read the props through the prop list's table,
 * in slot order. Props named as the sky or the local player are skipped as obstacles.
 */
#include "world/prop.h"

#include "resources/bbox.h"
#include "resources/model.h"
#include "rules/world.h"
#include "world/proplist.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// A box built from a model lies up to BBOX_MARGIN inside the model on the side facing the
// model's origin (its corners grow radially): the rules' queries grow every box by more.
static_assert(RULES_BOX_SLACK > BBOX_MARGIN);

bool name_is(const prop* p, const char* name) {
    return std::strcmp(p->name.data(), name) == 0;
}

// Applies f to every vertex of the prop's collision geometry: the collision model's
// positions, the box's triangle list and its eight corners.
template <typename F> void for_each_collision_vertex(prop* p, F f) {
    // Vertices are stored as consecutive x, y, z floats, and each one is rewritten in place with
    // f's result.
    model* m = p->collision_model;
    if (m != nullptr) {
        const std::size_t count = model_position_floats(m);
        for (std::size_t i = 0; i < count; i += 3) {
            float* v = &m->vertices.positions[i];
            vec3 r = f(vec3{v[0], v[1], v[2]});
            v[0] = r.x;
            v[1] = r.y;
            v[2] = r.z;
        }
    }
    bbox* b = p->bbox;
    if (b != nullptr) {
        // The count is the smaller of the recorded float count and the storage size, rounded down
        // to whole vertices, so a partial vertex is never read. For example, 10 floats become 9,
        // which is three vertices.
        std::size_t count = std::min<std::size_t>(b->vertex_float_count, b->vertices.size());
        count -= count % 3;
        for (std::size_t i = 0; i < count; i += 3) {
            float* v = &b->vertices[i];
            vec3 r = f(vec3{v[0], v[1], v[2]});
            v[0] = r.x;
            v[1] = r.y;
            v[2] = r.z;
        }
        for (vec3& c : b->corners) {
            c = f(c);
        }
    }
}

void offset_collision_geometry(prop* p, vec3 d) {
    for_each_collision_vertex(p, [d](vec3 v) { return vec3_add(v, d); });
}

void scale_collision_geometry(prop* p, vec3 s) {
    for_each_collision_vertex(p, [s](vec3 v) { return vec3_multiply(v, s); });
}

} // namespace

int prop_allocate(prop** out) {
    prop* p = new prop{};
    // -1 means the prop is in no list slot yet.
    p->index = -1;
    p->visible = true;
    p->solid = true;
    p->type = PROP_TYPE_NONE;
    p->name.fill('\0');
    // This is a fresh counter starting at 1, owned by this prop until prop_deallocate deletes it.
    p->instance_count = new uint32_t(1);
    p->model = nullptr;
    p->collision_model = nullptr;
    p->bbox = nullptr;
    p->texture = nullptr;
    p->shprogram = nullptr;
    p->transform = mat4_identity();
    p->rotation = mat4_identity();
    p->color = vec3{-1.0f, -1.0f, -1.0f};
    p->position = vec3{0.0f, 0.0f, 0.0f};
    p->velocity = vec3{0.0f, 0.0f, 0.0f};
    *out = p;
    return 0;
}

void prop_deallocate(prop* p) {
    if (p == nullptr) {
        return;
    }
    // Only the counter and the prop are freed; the model, box, texture and program pointers are
    // left untouched.
    delete p->instance_count;
    delete p;
}

void prop_set_name(prop* p, const char* name) {
    std::snprintf(p->name.data(), p->name.size(), "%s", name);
}

void prop_move(prop* p, vec3 delta) {
    mat4_translate(&p->transform, delta);
    p->position = vec3_add(p->position, delta);
    // The collision copies move only for a solid prop that has a collision model.
    if (p->solid && p->collision_model != nullptr) {
        offset_collision_geometry(p, delta);
    }
}

void prop_reset_pos(prop* p, vec3 position) {
    mat4_position(&p->transform, position);
    // The shift is taken from the stored position. Going from (1,0,0) to (4,2,0) moves every
    // collision vertex by (3,2,0), so this relies on position matching the geometry's current
    // place.
    vec3 d = vec3_subtract(position, p->position);
    p->position = position;
    if (p->solid && p->collision_model != nullptr) {
        offset_collision_geometry(p, d);
    }
}

void prop_scale(prop* p, vec3 scale) {
    // The geometry is in world space, so it scales about the world origin, not the prop. A vertex
    // at (10,0,0) scaled by 2 ends at (20,0,0), while position stays unchanged.
    mat4_scale(&p->transform, scale);
    if (p->collision_model != nullptr) {
        scale_collision_geometry(p, scale);
    }
}

void prop_rotate(prop* p, quat q) {
    // The collision model and box are not rotated.
    mat4_from_quat(&p->rotation, q);
}

int prop_check_colliding_bboxes(const prop* p, prop** out, int* count) {
    int n = 0;
    const prop_table* props = proplist_get_pointer();
    if (p->bbox != nullptr) {
        for (prop* other : *props) {
            if (other == nullptr || !other->solid || other->bbox == nullptr ||
                name_is(other, PROP_SKYBOX_NAME) || name_is(other, PROP_PLAYER_NAME)) {
                continue;
            }
            // p's velocity is passed so that the box test covers where p is heading.
            if (bbox_collide(p->bbox, other->bbox, p->velocity)) {
                out[n++] = other;
            }
        }
    }
    *count = n;
    return n > 0 ? 1 : 0;
}

int prop_point_check_colliding_bboxes(vec3 point, prop** out, int* count) {
    int n = 0;
    for (prop* other : *proplist_get_pointer()) {
        // Unlike prop_check_colliding_bboxes, this does not skip the sky or the player by name.
        if (other == nullptr || !other->solid || other->bbox == nullptr) {
            continue;
        }
        if (bbox_point_collide(other->bbox, point)) {
            out[n++] = other;
        }
    }
    *count = n;
    return n > 0 ? 1 : 0;
}

void prop_list_solids(rules_world* out) {
    rules_world_clear(out);
    for (const prop* p : *proplist_get_pointer()) {
        if (p == nullptr || !p->solid || p->bbox == nullptr || p->collision_model == nullptr ||
            name_is(p, PROP_SKYBOX_NAME) || name_is(p, PROP_PLAYER_NAME)) {
            continue;
        }
        rules_solid s{};
        bbox_bounds(p->bbox, &s.lo, &s.hi);
        // This points into the collision model's position storage; nothing is copied.
        s.triangles = p->collision_model->vertices.positions.data();
        s.float_count = static_cast<uint32_t>(model_position_floats(p->collision_model));
        rules_world_add(out, s);
    }
}
