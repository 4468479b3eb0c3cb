#include "resources/texture.h"

#include "core/file.h"
#include "core/io.h"
#include "data/csv.h"

#include <GL/glew.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// ---- constants ----------------------------------------------------------------------------

constexpr const char* TEXTURES_INDEX_PATH = "assets/textures_index.csv";
constexpr const char* TEXTURES_INDEX_KEY = "texture_name";
// name;id;path;type (to the line end), texts cut to 127 characters.
constexpr const char* TEXTURE_ROW_FORMAT = "%127[^;];%u;%127[^;];%127[^\n]";
constexpr const char* TEXTURE_TYPE_DDS = "dds";

// The fields used of the DDS header are little-endian 32-bit values.
constexpr std::size_t DDS_HEIGHT = 12;
constexpr std::size_t DDS_WIDTH = 16;
constexpr std::size_t DDS_LINEAR_SIZE = 20;
constexpr std::size_t DDS_MIPMAP_COUNT = 28;
constexpr std::size_t DDS_FOURCC = 84;
constexpr uint64_t DXT1_BLOCK_SIZE = 8;
constexpr uint64_t DXT35_BLOCK_SIZE = 16;

// ---- module state -------------------------------------------------------------------------

bool DECODE_DXT = false;

// ---- records ------------------------------------------------------------------------------

struct dds_header {
    uint32_t height;
    uint32_t width;
    uint32_t linear_size;
    uint32_t mipmap_count;
    std::array<char, 4> fourcc;
};

// ---- private helpers ----------------------------------------------------------------------

uint32_t read_u32_le(const std::array<unsigned char, TEXTURE_DDS_HEADER_SIZE>& bytes,
                     std::size_t at) {
    return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
           static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

dds_header dds_parse_header(const std::array<unsigned char, TEXTURE_DDS_HEADER_SIZE>& bytes) {
    dds_header h{};
    h.height = read_u32_le(bytes, DDS_HEIGHT);
    h.width = read_u32_le(bytes, DDS_WIDTH);
    h.linear_size = read_u32_le(bytes, DDS_LINEAR_SIZE);
    h.mipmap_count = read_u32_le(bytes, DDS_MIPMAP_COUNT);
    std::memcpy(h.fourcc.data(), &bytes[DDS_FOURCC], h.fourcc.size());
    return h;
}

// The GL format of a four-character code, or 0 when it is not one of the three DXT kinds.
GLenum dds_format(const std::array<char, 4>& fourcc) {
    if (std::memcmp(fourcc.data(), "DXT1", 4) == 0) {
        return GL_COMPRESSED_RGBA_S3TC_DXT1_EXT;
    }
    if (std::memcmp(fourcc.data(), "DXT3", 4) == 0) {
        return GL_COMPRESSED_RGBA_S3TC_DXT3_EXT;
    }
    if (std::memcmp(fourcc.data(), "DXT5", 4) == 0) {
        return GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
    }
    return 0;
}

// Bytes after the header: what is left from the current position to the end of the file.
uint64_t dds_bytes_left(std::FILE* f) {
    const long here = std::ftell(f);
    if (here < 0 || std::fseek(f, 0, SEEK_END) != 0) {
        return 0;
    }
    const long end = std::ftell(f);
    std::fseek(f, here, SEEK_SET);
    return end > here ? static_cast<uint64_t>(end - here) : 0;
}

// ---- DXT decoding -------------------------------------------------------------------------

struct rgba {
    unsigned char r, g, b, a;
};

uint16_t read_u16_le(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

rgba expand_565(uint16_t c) {
    const int r = (c >> 11) & 31;
    const int g = (c >> 5) & 63;
    const int b = c & 31;
    return rgba{static_cast<unsigned char>(r << 3 | r >> 2),
                static_cast<unsigned char>(g << 2 | g >> 4),
                static_cast<unsigned char>(b << 3 | b >> 2), 255};
}

unsigned char mix(int a, int b, int wa, int wb) {
    return static_cast<unsigned char>((a * wa + b * wb) / (wa + wb));
}

rgba mix_rgb(rgba a, rgba b, int wa, int wb) {
    return rgba{mix(a.r, b.r, wa, wb), mix(a.g, b.g, wa, wb), mix(a.b, b.b, wa, wb), 255};
}

// The four colours of a colour block. DXT1 blocks whose first colour is not above the second
// have three colours and a transparent black; DXT3 and DXT5 blocks always have four.
std::array<rgba, 4> block_palette(const unsigned char* block, bool dxt1) {
    const uint16_t c0 = read_u16_le(block);
    const uint16_t c1 = read_u16_le(block + 2);
    const rgba a = expand_565(c0);
    const rgba b = expand_565(c1);
    if (c0 > c1 || !dxt1) {
        return {a, b, mix_rgb(a, b, 2, 1), mix_rgb(a, b, 1, 2)};
    }
    return {a, b, mix_rgb(a, b, 1, 1), rgba{0, 0, 0, 0}};
}

// The eight alphas of a DXT5 alpha block.
std::array<unsigned char, 8> alpha_palette(const unsigned char* block) {
    const int a0 = block[0];
    const int a1 = block[1];
    std::array<unsigned char, 8> p{static_cast<unsigned char>(a0), static_cast<unsigned char>(a1)};
    if (a0 > a1) {
        for (int i = 1; i <= 6; ++i) {
            p[static_cast<std::size_t>(i + 1)] = mix(a0, a1, 7 - i, i);
        }
    } else {
        for (int i = 1; i <= 4; ++i) {
            p[static_cast<std::size_t>(i + 1)] = mix(a0, a1, 5 - i, i);
        }
        p[6] = 0;
        p[7] = 255;
    }
    return p;
}

// Writes the 4 x 4 texels of one block at (x, y), clipped to the level.
void decode_block(uint32_t format, const unsigned char* block, uint32_t x, uint32_t y,
                  uint32_t width, uint32_t height, unsigned char* out) {
    const bool dxt1 = format == GL_COMPRESSED_RGBA_S3TC_DXT1_EXT;
    const unsigned char* colour = dxt1 ? block : block + 8;
    const std::array<rgba, 4> palette = block_palette(colour, dxt1);
    const uint32_t indices = static_cast<uint32_t>(read_u16_le(colour + 4)) |
                             static_cast<uint32_t>(read_u16_le(colour + 6)) << 16;
    uint64_t alpha_bits = 0;
    std::array<unsigned char, 8> alphas{};
    if (format == GL_COMPRESSED_RGBA_S3TC_DXT5_EXT) {
        alphas = alpha_palette(block);
        for (int i = 0; i < 6; ++i) {
            alpha_bits |= static_cast<uint64_t>(block[2 + i]) << (8 * i);
        }
    }
    for (uint32_t j = 0; j < 4 && y + j < height; ++j) {
        for (uint32_t i = 0; i < 4 && x + i < width; ++i) {
            const uint32_t n = j * 4 + i;
            rgba texel = palette[(indices >> (2 * n)) & 3];
            if (format == GL_COMPRESSED_RGBA_S3TC_DXT3_EXT) {
                const int a = (block[n / 2] >> (4 * (n % 2))) & 15;
                texel.a = static_cast<unsigned char>(a * 17);
            } else if (format == GL_COMPRESSED_RGBA_S3TC_DXT5_EXT) {
                texel.a = alphas[(alpha_bits >> (3 * n)) & 7];
            }
            unsigned char* o = out + (static_cast<std::size_t>(y + j) * width + x + i) * 4;
            o[0] = texel.r;
            o[1] = texel.g;
            o[2] = texel.b;
            o[3] = texel.a;
        }
    }
}

// Uploads the levels one after another as laid out: compressed as they are, or decoded.
void dds_upload_levels(const texture_dds_layout& layout, const unsigned char* data) {
    const bool decode = DECODE_DXT;
    std::vector<unsigned char> pixels;
    for (int level = 0; level < layout.level_count; ++level) {
        const texture_dds_level& l = layout.levels[static_cast<std::size_t>(level)];
        const GLsizei width = static_cast<GLsizei>(l.width);
        const GLsizei height = static_cast<GLsizei>(l.height);
        if (!decode) {
            glCompressedTexImage2D(GL_TEXTURE_2D, level, layout.format, width, height, 0,
                                   static_cast<GLsizei>(l.size), data + l.offset);
            continue;
        }
        pixels.assign(static_cast<std::size_t>(l.width) * l.height * 4, 0);
        texture_decode_dxt(layout.format, l.width, l.height, data + l.offset, l.size,
                           pixels.data());
        glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     pixels.data());
    }
}

} // namespace

texture* texture_allocate(texture** out) {
    texture* t = new texture{};
    *out = t;
    return t;
}

int texture_search(const char* name, texture* t) {
    io_out_whole("searching for information on texture %s...\n", name);
    const char* row = csv_parse(TEXTURES_INDEX_PATH, TEXTURES_INDEX_KEY, name);
    if (row == nullptr) {
        io_err("Error: could not find the texture in the index\n");
        return -1;
    }
    unsigned id = 0;
    std::sscanf(row, TEXTURE_ROW_FORMAT, t->name.data(), &id, t->path.data(), t->type.data());
    t->id = id;
    return 0;
}

int texture_load(texture* t) {
    if (std::strcmp(t->type.data(), TEXTURE_TYPE_DDS) != 0) {
        io_err("Error: the texture type in unkown\n");
        return -1;
    }
    t->handle = texture_load_dds(t->path.data());
    if (t->handle == 0) {
        return -1;
    }
    io_out("%d\n", static_cast<int>(t->handle));
    return 0;
}

int texture_dds_layout_of(const unsigned char* header, std::size_t header_size,
                          uint64_t data_available, texture_dds_layout* out) {
    std::array<unsigned char, TEXTURE_DDS_HEADER_SIZE> bytes{};
    std::memcpy(bytes.data(), header, std::min(header_size, bytes.size()));
    const dds_header h = dds_parse_header(bytes);
    *out = texture_dds_layout{};
    out->format = dds_format(h.fourcc);
    if (out->format == 0) {
        io_err("Error: could not understand the compression of the texture\n");
        return -1;
    }
    // Larger sides are beyond any GL, and near 2^32 their level sizes would wrap.
    if (h.width > TEXTURE_DDS_MAX_SIDE || h.height > TEXTURE_DDS_MAX_SIDE) {
        io_err("Error: the texture is %u x %u pixels, more than %u on a side\n", h.width, h.height,
               TEXTURE_DDS_MAX_SIDE);
        return -1;
    }
    // The header announces twice the level-0 size for a mipmap chain; only what the file
    // holds is read, and only what the levels can use of it. Each level lies whole within
    // what is read: the chain stops at the first one that would reach past it.
    const uint64_t announced = static_cast<uint64_t>(h.linear_size) * (h.mipmap_count > 1 ? 2 : 1);
    const uint64_t readable = std::min(announced, data_available);
    const uint64_t block =
        out->format == GL_COMPRESSED_RGBA_S3TC_DXT1_EXT ? DXT1_BLOCK_SIZE : DXT35_BLOCK_SIZE;
    uint64_t width = h.width;
    uint64_t height = h.height;
    uint64_t offset = 0;
    for (uint32_t level = 0; level < h.mipmap_count && (width != 0 || height != 0) &&
                             level < static_cast<uint32_t>(TEXTURE_DDS_MAX_LEVELS);
         ++level) {
        const uint64_t size = ((width + 3) / 4) * ((height + 3) / 4) * block;
        if (size > readable - offset) {
            break;
        }
        out->levels[level] =
            texture_dds_level{static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                              static_cast<uint32_t>(offset), static_cast<uint32_t>(size)};
        out->level_count += 1;
        offset += size;
        // A chain ends at 1 x 1, and the longer side goes on halving down to it while the
        // shorter stays 1: a side of 0 would leave the texture incomplete, and black.
        if (width <= 1 && height <= 1) {
            break;
        }
        width = width > 1 ? width >> 1 : width;
        height = height > 1 ? height >> 1 : height;
    }
    out->data_size = static_cast<uint32_t>(offset);
    return 0;
}

uint32_t texture_load_dds(const char* path) {
    file_ptr f = file_open_asset(path, "rb");
    if (!f) {
        io_err("Error: could not open the texture file: %s\n", std::strerror(errno));
        return 0;
    }
    std::array<unsigned char, TEXTURE_DDS_HEADER_SIZE> header{};
    const std::size_t header_read = std::fread(header.data(), 1, header.size(), f.get());
    texture_dds_layout layout{};
    if (texture_dds_layout_of(header.data(), header_read, dds_bytes_left(f.get()), &layout) != 0) {
        return 0;
    }
    std::vector<unsigned char> data(layout.data_size);
    if (std::fread(data.data(), 1, data.size(), f.get()) != data.size()) {
        io_err("Error: could not open the texture file\n");
        return 0;
    }
    f.reset();

    GLuint name = 0;
    glGenTextures(1, &name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, name);
    dds_upload_levels(layout, data.data());
    // Sampling stops at the last level uploaded: a file with fewer levels than a full chain
    // (one level, or a chain cut short) is then complete under the mipmapping minification
    // filter and shows its picture instead of black.
    if (layout.level_count > 0) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, layout.level_count - 1);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    return name;
}

int texture_decode_dxt(uint32_t format, uint32_t width, uint32_t height,
                       const unsigned char* blocks, std::size_t size, unsigned char* out) {
    std::size_t block_size = 0;
    if (format == GL_COMPRESSED_RGBA_S3TC_DXT1_EXT) {
        block_size = DXT1_BLOCK_SIZE;
    } else if (format == GL_COMPRESSED_RGBA_S3TC_DXT3_EXT ||
               format == GL_COMPRESSED_RGBA_S3TC_DXT5_EXT) {
        block_size = DXT35_BLOCK_SIZE;
    } else {
        return -1;
    }
    std::size_t at = 0;
    for (uint32_t y = 0; y < height; y += 4) {
        for (uint32_t x = 0; x < width; x += 4) {
            if (size - at < block_size) { // the blocks are read in order, so at <= size
                return 0;
            }
            decode_block(format, blocks + at, x, y, width, height, out);
            at += block_size;
        }
    }
    return 0;
}

void texture_set_decode_dxt(bool decode) {
    DECODE_DXT = decode;
}

void texture_bind(const texture* t) {
    glBindTexture(GL_TEXTURE_2D, t->handle);
}

void texture_unbind() {
    glBindTexture(GL_TEXTURE_2D, 0);
}

void texture_smooth(bool smooth) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, smooth ? GL_LINEAR : GL_NEAREST);
}

void texture_deallocate(texture* t) {
    delete t;
}

void texture_delete(texture* t) {
    if (t == nullptr) {
        return;
    }
    if (t->handle != 0) {
        glDeleteTextures(1, &t->handle);
    }
    texture_deallocate(t);
}
