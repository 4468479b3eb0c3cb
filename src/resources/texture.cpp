#include "resources/texture.h"

#include "core/file.h"
#include "data/csv.h"

#include <GL/glew.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace {

// ---- constants ----------------------------------------------------------------------------

constexpr const char* TEXTURES_INDEX_PATH = "assets/textures_index.csv";
constexpr const char* TEXTURES_INDEX_KEY = "texture_name";
// name;id;path;type (to the line end), texts cut to 127 characters.
constexpr const char* TEXTURE_ROW_FORMAT = "%127[^;];%u;%127[^;];%127[^\n]";
constexpr const char* TEXTURE_TYPE_DDS = "dds";

// The signature and the DDS header; the fields used are little-endian 32-bit values.
constexpr std::size_t DDS_HEADER_SIZE = 128;
constexpr std::size_t DDS_HEIGHT = 12;
constexpr std::size_t DDS_WIDTH = 16;
constexpr std::size_t DDS_LINEAR_SIZE = 20;
constexpr std::size_t DDS_MIPMAP_COUNT = 28;
constexpr std::size_t DDS_FOURCC = 84;
constexpr uint64_t DXT1_BLOCK_SIZE = 8;
constexpr uint64_t DXT35_BLOCK_SIZE = 16;

// ---- records ------------------------------------------------------------------------------

struct free_deleter {
    void operator()(unsigned char* p) const { std::free(p); }
};
using byte_buffer = std::unique_ptr<unsigned char, free_deleter>;

struct dds_header {
    uint32_t height;
    uint32_t width;
    uint32_t linear_size;
    uint32_t mipmap_count;
    std::array<char, 4> fourcc;
};

// ---- private helpers ----------------------------------------------------------------------

uint32_t read_u32_le(const std::array<unsigned char, DDS_HEADER_SIZE>& bytes, std::size_t at) {
    return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
           static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// The header bytes that the file does not hold read as zero.
dds_header dds_read_header(std::FILE* f) {
    std::array<unsigned char, DDS_HEADER_SIZE> bytes{};
    std::fread(bytes.data(), 1, bytes.size(), f);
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

// Uploads the levels one after another from the start of the buffer; the chain stops at
// the first level that would reach past the buffer, so nothing beyond it is handed to GL.
// Returns the number of levels uploaded.
uint32_t dds_upload_levels(const dds_header& h, GLenum format, const unsigned char* data,
                           uint64_t data_size) {
    const uint64_t block =
        format == GL_COMPRESSED_RGBA_S3TC_DXT1_EXT ? DXT1_BLOCK_SIZE : DXT35_BLOCK_SIZE;
    uint64_t width = h.width;
    uint64_t height = h.height;
    uint64_t offset = 0;
    uint32_t level = 0;
    for (; level < h.mipmap_count && (width != 0 || height != 0); ++level) {
        const uint64_t size = ((width + 3) / 4) * ((height + 3) / 4) * block;
        if (size > data_size - offset ||
            size > static_cast<uint64_t>(std::numeric_limits<GLsizei>::max())) {
            break;
        }
        glCompressedTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), format,
                               static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0,
                               static_cast<GLsizei>(size), data + offset);
        offset += size;
        // A chain ends at 1 x 1, and the longer side goes on halving down to it while the
        // shorter stays 1: a side of 0 would leave the texture incomplete, and black.
        if (width <= 1 && height <= 1) {
            ++level;
            break;
        }
        width = width > 1 ? width >> 1 : width;
        height = height > 1 ? height >> 1 : height;
    }
    return level;
}

} // namespace

texture* texture_allocate(texture** out) {
    texture* t = new texture{};
    *out = t;
    return t;
}

int texture_search(const char* name, texture* t) {
    std::printf("searching for information on texture %s...\n", name);
    const char* row = csv_parse(TEXTURES_INDEX_PATH, TEXTURES_INDEX_KEY, name);
    if (row == nullptr) {
        std::fputs("Error: could not find the texture in the index\n", stderr);
        return -1;
    }
    unsigned id = 0;
    std::sscanf(row, TEXTURE_ROW_FORMAT, t->name.data(), &id, t->path.data(), t->type.data());
    t->id = id;
    return 0;
}

int texture_load(texture* t) {
    if (std::strcmp(t->type.data(), TEXTURE_TYPE_DDS) != 0) {
        std::fputs("Error: the texture type in unkown\n", stderr);
        return -1;
    }
    t->handle = texture_load_dds(t->path.data());
    if (t->handle == 0) {
        return -1;
    }
    std::printf("%d\n", static_cast<int>(t->handle));
    return 0;
}

uint32_t texture_load_dds(const char* path) {
    file_ptr f(std::fopen(path, "rb"));
    if (!f) {
        std::fputs("Error: could not open the texture file\n", stderr);
        return 0;
    }
    const dds_header h = dds_read_header(f.get());
    const uint64_t data_size = static_cast<uint64_t>(h.linear_size) * (h.mipmap_count > 1 ? 2 : 1);
    // Zeroed, so that bytes a short file does not hold are zeros rather than whatever the
    // allocation held.
    byte_buffer data(static_cast<unsigned char*>(std::calloc(data_size + 1, 1)));
    if (!data) {
        std::fputs("Error: could not open the texture file\n", stderr);
        return 0;
    }
    std::fread(data.get(), 1, data_size, f.get());
    f.reset();

    const GLenum format = dds_format(h.fourcc);
    if (format == 0) {
        std::fputs("Error: could not understand the compression of the texture\n", stderr);
        return 0;
    }
    GLuint name = 0;
    glGenTextures(1, &name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, name);
    const uint32_t levels = dds_upload_levels(h, format, data.get(), data_size);
    data.reset();
    // Sampling stops at the last level uploaded: a file with fewer levels than a full chain
    // (one level, or a chain cut short) is then complete under the mipmapping minification
    // filter and shows its picture instead of black.
    if (levels > 0) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels - 1));
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    return name;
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
