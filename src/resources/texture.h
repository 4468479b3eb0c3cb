#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

struct texture {
    std::array<char, 128> name;
    uint32_t id;
    std::array<char, 128> path;
    std::array<char, 128> type;
    uint32_t handle; // GL texture name, 0 for none
};

// The DDS header: the signature and the 124-byte header that follow it.
constexpr std::size_t TEXTURE_DDS_HEADER_SIZE = 128;
// The widest and tallest image accepted, the usual GL limit; a level chain from there down
// to 1 x 1 has 15 levels.
constexpr uint32_t TEXTURE_DDS_MAX_SIDE = 16384;
constexpr int TEXTURE_DDS_MAX_LEVELS = 15;

// One mipmap level: its size in pixels and where its bytes lie in the data after the header.
struct texture_dds_level {
    uint32_t width;
    uint32_t height;
    uint32_t offset;
    uint32_t size;
};

// What a DDS file asks to upload, before any GL call.
struct texture_dds_layout {
    uint32_t format;    // GL compressed format of DXT1, DXT3 or DXT5
    uint32_t data_size; // bytes to read after the header; every level lies within them
    int level_count;
    std::array<texture_dds_level, TEXTURE_DDS_MAX_LEVELS> levels;
};

texture* texture_allocate(texture** out);
// Fills name, id, path and type from the textures index row of name; 0, or -1.
int texture_search(const char* name, texture* t);
// Loads the image of t into a GL texture; 0, or -1.
int texture_load(texture* t);
// Uploads a DXT1/DXT3/DXT5 DDS file; the GL texture name, or 0.
uint32_t texture_load_dds(const char* path);
// Lays out the levels of a DDS file from its header (bytes it lacks read as zero) and the
// number of bytes the file holds after the header. 0, or -1 (reported) for an unknown
// compression or a width or height over TEXTURE_DDS_MAX_SIDE.
int texture_dds_layout_of(const unsigned char* header, std::size_t header_size,
                          uint64_t data_available, texture_dds_layout* out);
// Decodes one DXT1, DXT3 or DXT5 level (format as in texture_dds_layout) of width x height
// pixels from size bytes of blocks into width * height RGBA bytes, rows top to bottom as the
// blocks hold them. Pixels whose block lies past size stay as out holds them. 0, or -1 for
// another format.
int texture_decode_dxt(uint32_t format, uint32_t width, uint32_t height,
                       const unsigned char* blocks, std::size_t size, unsigned char* out);
// Whether DXT textures loaded from now on are decoded and kept uncompressed (a software GL
// would decode every texel it reads, every frame) or uploaded compressed (the default).
void texture_set_decode_dxt(bool decode);
void texture_bind(const texture* t);
void texture_unbind();
// Magnification filter of the bound texture: linear when smooth, else nearest.
void texture_smooth(bool smooth);
void texture_deallocate(texture* t);
// Deletes the GL texture of t, if any, and frees t (null is ignored).
void texture_delete(texture* t);
