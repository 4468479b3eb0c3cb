#pragma once

#include <cstdint>

int vao_create(uint32_t* out);
int vao_bind(uint32_t name);
int vao_unbind();
