#include "world/loader.h"

#include "core/io.h"
#include "resources/bbox.h"
#include "resources/model.h"
#include "resources/shprogram.h"
#include "resources/texture.h"
#include "resources/vao.h"
#include "resources/vbo.h"
#include "world/prop.h"
#include "world/proplist.h"

#include <cstdio>

namespace {

// Box sizes: the local player's body, and every later prop of a player or remote-player name.
constexpr vec3 PLAYER_BOX_SIZE{5.0f, 8.0f, 5.0f};
constexpr vec3 DUPLICATE_PLAYER_BOX_SIZE{10.0f, 10.0f, 10.0f};

bool type_has_collision_model(int type) {
    return type == PROP_TYPE_PLAIN || type == PROP_TYPE_BUTTON || type == PROP_TYPE_MAP_PROP;
}

bbox* new_box(const model* m, bool generated, vec3 size) {
    bbox* b = nullptr;
    bbox_allocate(&b);
    vao_create(&b->vao);
    vao_bind(b->vao);
    if (generated) {
        bbox_generate(b, size.x, size.y, size.z);
    } else {
        bbox_get(m, b);
    }
    vao_unbind();
    return b;
}

// The registrations and flags a first instance of a name gets from its type.
void apply_type(prop* p, int type) {
    switch (type) {
    case PROP_TYPE_SKYBOX:
        proplist_set_skybox(p);
        p->solid = false;
        break;
    case PROP_TYPE_PLAYER:
        // The player starts here: its next step takes the newly registered body.
        proplist_set_player(p);
        p->solid = true;
        p->visible = false;
        break;
    case PROP_TYPE_OPLAYER:
        p->solid = false;
        break;
    case PROP_TYPE_PROJ_DEF:
        p->visible = false;
        p->solid = false;
        break;
    default:
        break;
    }
}

// A model that no prop kept, with its GPU buffers.
void release_model(model* m) {
    if (m == nullptr) {
        return;
    }
    vbo_delete(m->vbos.positions);
    vbo_delete(m->vbos.normals);
    vbo_delete(m->vbos.texcoords);
    vao_delete(m->vao);
    model_unload(m);
}

void release_box(bbox* b) {
    if (b == nullptr) {
        return;
    }
    vbo_delete(b->vbo);
    vao_delete(b->vao);
    bbox_deallocate(b);
}

// A program goes with the last prop name that uses it.
void release_program(shprogram* p) {
    if (p == nullptr) {
        return;
    }
    if (p->users > 1) {
        p->users -= 1;
        return;
    }
    shprogram_delete(p);
}

// A later prop of a name already in the list: shares the render components and the counter
// of the earlier prop and keeps its type, but gets its own box and collision model.
int load_duplicate(prop* p, const prop* earlier, vec3 position, int type) {
    p->name = earlier->name;
    p->model = earlier->model;
    p->shprogram = earlier->shprogram;
    p->texture = earlier->texture;
    delete p->instance_count;
    p->instance_count = earlier->instance_count;
    p->solid = earlier->solid;
    p->visible = earlier->visible;
    p->type = earlier->type;

    *p->instance_count += 1;
    io_out("There is now %u instances of this model.\n", *p->instance_count);

    bool player_like = type == PROP_TYPE_PLAYER || type == PROP_TYPE_OPLAYER;
    p->bbox = new_box(earlier->model, player_like, DUPLICATE_PLAYER_BOX_SIZE);
    p->collision_model = loader_load_model(p->name.data());

    prop_move(p, position);
    p->index = proplist_add(p);
    return p->index;
}

// Frees a prop that did not enter the list, with what it was given of its own.
void discard(prop* p) {
    release_box(p->bbox);
    release_model(p->collision_model);
    release_model(p->model);
    prop_deallocate(p);
}

} // namespace

model* loader_load_model(const char* name) {
    model* m = nullptr;
    model_allocate(&m);
    vao_create(&m->vao);
    vao_bind(m->vao);
    model_load_new(name, m);
    vao_unbind();
    return m;
}

bbox* loader_load_bbox(const model* m, int type) {
    return new_box(m, type == PROP_TYPE_PLAYER, PLAYER_BOX_SIZE);
}

shprogram* loader_load_shprogram(const model* m) {
    shprogram* shared = proplist_get_shp(m->shprogram_name.data());
    if (shared != nullptr) {
        shared->users += 1;
        io_out_whole("reusing shader %s, there are now %d sorts of props using it\n",
                     shared->name.data(), shared->users);
        return shared;
    }
    shprogram* p = nullptr;
    // A missing row releases the record; only a successful search hands one back.
    if (shprogram_search(m->shprogram_name.data(), &p) < 0 || p == nullptr) {
        return nullptr;
    }
    shprogram_set_uniforms(p);
    return p;
}

texture* loader_load_texture(const model* m) {
    if (m->texture_name[0] == ' ') {
        return nullptr;
    }
    texture* t = nullptr;
    texture_allocate(&t);
    if (texture_search(m->texture_name.data(), t) < 0 || texture_load(t) < 0) {
        io_err("Error: could not load the texture\n");
        texture_deallocate(t);
        return nullptr;
    }
    texture_bind(t);
    texture_smooth(false);
    texture_unbind();
    return t;
}

int loader_load_components(prop* p, int type) {
    p->model = loader_load_model(p->name.data());
    if (type_has_collision_model(type)) {
        p->collision_model = loader_load_model(p->name.data());
    }
    p->bbox = loader_load_bbox(p->model, type);
    p->shprogram = loader_load_shprogram(p->model);
    if (p->shprogram == nullptr) {
        io_err_whole("Error: the prop %s has no usable shader program\n", p->name.data());
        return -1;
    }
    p->texture = loader_load_texture(p->model);
    return 0;
}

int loader_load_asset_new(const char* name, vec3 position, int type) {
    // A full list is known before anything is built: a prop it cannot hold costs nothing, and
    // its name reaches the console along with the list's own message.
    prop* p = nullptr;
    prop_allocate(&p);
    if (!proplist_has_room()) {
        proplist_add(p);
        prop_deallocate(p);
        prnte("Error: the prop %s was not placed: a map holds at most %d props\n", name,
              PROPLIST_CAPACITY);
        return -1;
    }

    const prop* earlier = proplist_get_prop(name);
    if (earlier != nullptr) {
        return load_duplicate(p, earlier, position, type);
    }

    prop_set_name(p, name);
    if (loader_load_components(p, type) < 0) {
        // Without a program the prop cannot be drawn; it never enters the world, and what
        // was built for it goes with it.
        discard(p);
        return -1;
    }

    int index = proplist_add(p);
    prop_reset_pos(p, position);
    apply_type(p, type);
    p->type = type;
    p->index = index;
    return index;
}

void loader_unload(prop* p) {
    if (p == nullptr) {
        return;
    }
    const bool shared = *p->instance_count > 1;
    if (shared) {
        io_out("unload: prop used multiple times\n");
    }
    proplist_remove(p->index);
    // Remote players come and go all game long: each prop takes what it owns with it, and the
    // last prop of a name the render parts of that name.
    release_box(p->bbox);
    release_model(p->collision_model);
    if (shared) {
        *p->instance_count -= 1;
        p->instance_count = nullptr;
    } else {
        release_model(p->model);
        texture_delete(p->texture);
        release_program(p->shprogram);
    }
    if (proplist_get_skybox() == p) {
        proplist_set_skybox(nullptr);
    }
    if (proplist_get_player() == p) {
        proplist_set_player(nullptr);
    }
    prop_deallocate(p);
}
