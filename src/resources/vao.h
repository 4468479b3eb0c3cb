#pragma once

#include <cstdint>

int vao_create(uint32_t* out);
int vao_bind(uint32_t name);
int vao_unbind();
// Deletes the vertex array of a component freed before it was ever drawn; 0 is ignored.
void vao_delete(uint32_t name);
