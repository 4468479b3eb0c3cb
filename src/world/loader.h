#pragma once

#include "math/vec3.h"

struct prop;
struct model;
struct bbox;
struct shprogram;
struct texture;

// Creates a prop for the asset name at position with the type's components and flags,
// sharing components with an earlier prop of that name. Its slot index, or -1 when the
// list is full or the prop cannot be built.
int loader_load_asset_new(const char* name, vec3 position, int type);
// Loads model, collision model, box, program and texture of a prop that is not in the list.
// 0, or -1 when its shader program is missing (the prop is then unusable).
int loader_load_components(prop* p, int type);
model* loader_load_model(const char* name);
bbox* loader_load_bbox(const model* m, int type);
// The program named by the model, shared with props of the list; null when missing.
shprogram* loader_load_shprogram(const model* m);
// The model's texture, or null when it names none or it cannot be loaded.
texture* loader_load_texture(const model* m);
// Takes the prop out of the list and frees it with its box and collision model; the last prop
// of a name takes the model, texture and (when no other name uses it) program along.
void loader_unload(prop* p);
