#pragma once

#include <array>
#include <cstdint>

struct texture {
    std::array<char, 128> name;
    uint32_t id;
    std::array<char, 128> path;
    std::array<char, 128> type;
    uint32_t handle; // GL texture name, 0 for none
};

texture* texture_allocate(texture** out);
// Fills name, id, path and type from the textures index row of name; 0, or -1.
int texture_search(const char* name, texture* t);
// Loads the image of t into a GL texture; 0, or -1.
int texture_load(texture* t);
// Uploads a DXT1/DXT3/DXT5 DDS file; the GL texture name, or 0.
uint32_t texture_load_dds(const char* path);
void texture_bind(const texture* t);
void texture_unbind();
// Magnification filter of the bound texture: linear when smooth, else nearest.
void texture_smooth(bool smooth);
void texture_deallocate(texture* t);
