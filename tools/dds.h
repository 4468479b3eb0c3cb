#pragma once

// Block-compressed DDS files for the asset tools: a DXT1 (opaque) or DXT5 (alpha) encoder
// with the whole mipmap chain, written in the subset that the game's texture loader reads.
// Images are square with a power-of-two side of at least 8 texels: the loader halves width
// and height together, and it reads at most twice the level-0 size, which a full chain of
// such an image never exceeds.

#include <cstdint>
#include <string_view>
#include <vector>

constexpr int DDS_HEADER_SIZE = 128;
constexpr int DDS_MIN_SIDE = 8;
constexpr int DDS_MAX_SIDE = 4096;

enum dds_format { DDS_FORMAT_DXT1, DDS_FORMAT_DXT5 };

struct dds_rgba {
    uint8_t r;
    uint8_t g;
    uint8_t b;
    uint8_t a;
};

// RGBA texels, rows from the top of the image down.
struct dds_image {
    int side;
    std::vector<dds_rgba> texels;
};

// A side x side image of opaque black.
dds_image dds_image_new(int side);
dds_rgba dds_image_get(const dds_image& img, int x, int y);
// Writes one texel; coordinates outside the image are ignored.
void dds_image_set(dds_image& img, int x, int y, dds_rgba c);

// The file bytes (header and every mipmap level) of img; empty if the side is not a power of
// two within DDS_MIN_SIDE to DDS_MAX_SIDE.
std::vector<uint8_t> dds_encode(const dds_image& img, dds_format format);

// Encodes img and writes it to path; 0, or -1 after a message on standard error.
int dds_write(std::string_view path, const dds_image& img, dds_format format);
