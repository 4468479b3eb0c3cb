/*
 * Tests the DDS texture loader, its header layout function and its DXT decoder against a live GL
 * context. Most tests build DDS files in a fixture directory from a synthetic header followed by
 * counting bytes, load them with texture_load_dds, and read the resulting levels back through
 * glGetTexLevelParameteriv and glGetCompressedTexImage. texture_dds_layout_of and
 * texture_decode_dxt are also run in tests without the fixture, and the decoder is checked against
 * GL's own S3TC decompression. The indexed path runs texture_allocate, texture_search over a
 * semicolon-separated CSV index, texture_load, then binding and filtering calls, checking the text
 * printed to stdout and stderr. draw_sampled builds its shader program and vertex array once,
 * keeps them in function statics and reuses them on later calls.
 */
#include "resources/texture.h"

#include "render/render_assets.h"
#include "support/capture.h"
#include "support/fixture_dir.h"
#include "support/gl_context.h"
#include "support/owned.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

// A DDS file: the 128-byte header with the fields the reader uses, then data_size bytes
// counting up from 1 (so that a level read from the wrong place shows).
std::string dds_file(const char* fourcc, uint32_t width, uint32_t height, uint32_t linear_size,
                     uint32_t mipmap_count, std::size_t data_size) {
    // Byte k of the data is 1 + k % 251, so no data byte is 0. The period of 251 is not a power of
    // two, so offsets one level or block size apart usually differ: offset 0 holds 1 and offset
    // 256 holds 6.
    std::string data;
    for (std::size_t i = 0; i < data_size; ++i) {
        data += static_cast<char>(1 + i % 251);
    }
    return fixture::dds(fourcc, width, height, linear_size, mipmap_count, data);
}

// GL's answer for one mipmap level; a width or height of 0 means GL holds no image at that level.
struct level_info {
    GLint width;
    GLint height;
    GLint compressed_size;
};

// Binds the texture, queries levels 0 to count - 1 in order and returns one entry per level,
// including empty ones, so that index equals level.
std::vector<level_info> levels_of(GLuint name, int count) {
    std::vector<level_info> levels;
    glBindTexture(GL_TEXTURE_2D, name);
    for (int level = 0; level < count; ++level) {
        level_info info{0, 0, 0};
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &info.width);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &info.height);
        // The compressed size is only asked of levels that exist; for empty levels it stays 0.
        if (info.width > 0 && info.height > 0) {
            glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_COMPRESSED_IMAGE_SIZE,
                                     &info.compressed_size);
        }
        levels.push_back(info);
    }
    // Unbinding here matters: the upload test reads GL_TEXTURE_BINDING_2D after calling this, to
    // see what the loader left bound.
    glBindTexture(GL_TEXTURE_2D, 0);
    return levels;
}

// size must be at least the level's GL_TEXTURE_COMPRESSED_IMAGE_SIZE, because GL writes the whole
// level into the buffer.
std::vector<unsigned char> compressed_image(GLuint name, int level, std::size_t size) {
    std::vector<unsigned char> bytes(size);
    glBindTexture(GL_TEXTURE_2D, name);
    glGetCompressedTexImage(GL_TEXTURE_2D, level, bytes.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return bytes;
}

struct TextureTest : testing::Test {
    fixture::dir dir;
    void SetUp() override {
        // Stops the test early when no GL context is available; S3TC must also be present, since
        // every loaded file is DXT1, DXT3 or DXT5.
        REQUIRE_GL();
        ASSERT_TRUE(GLEW_EXT_texture_compression_s3tc) << "no S3TC support in this GL";
        // Drains errors left by earlier work, so any glGetError check in a test sees only what
        // that test caused.
        while (glGetError() != GL_NO_ERROR) {
        }
    }
};

// Each level takes ((w + 3) / 4) * ((h + 3) / 4) blocks; the sizes halve down to 1, and the
// chain ends with the mipmap count or at 1 x 1.
TEST_F(TextureTest, UploadsTheMipmapChainOfTheHeader) {
    struct {
        const char* what;
        const char* fourcc;
        uint32_t width, height, linear_size, mipmap_count;
        // The levels are listed in order from level 0, so the vector's size is the expected chain
        // length.
        std::vector<level_info> levels; // the non-empty levels expected, from level 0
    } const cases[] = {
        {"DXT1 256x128, 9 levels",
         "DXT1",
         256,
         128,
         16384,
         9,
         {{256, 128, 16384},
          {128, 64, 4096},
          {64, 32, 1024},
          {32, 16, 256},
          {16, 8, 64},
          {8, 4, 16},
          {4, 2, 8},
          {2, 1, 8},
          {1, 1, 8}}},
        {"DXT5 64x64, 2 levels", "DXT5", 64, 64, 4096, 2, {{64, 64, 4096}, {32, 32, 1024}}},
        {"DXT3 8x8, 1 level", "DXT3", 8, 8, 64, 1, {{8, 8, 64}}},
        {"DXT1 8x8, no level", "DXT1", 8, 8, 32, 0, {}},
        // Three 8-byte blocks against a buffer of two: the third level is left out.
        {"DXT1 4x4, 3 levels", "DXT1", 4, 4, 8, 3, {{4, 4, 8}, {2, 2, 8}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // With more than one level, the file holds twice the level-0 size; otherwise it holds
        // exactly level 0. For 256x128 DXT1 that is 32768 bytes against 21864 used. For 4x4 with 3
        // levels it is 16 bytes against the 24 the chain would need.
        const std::size_t buffer = c.linear_size * (c.mipmap_count > 1 ? 2u : 1u);
        dir.write("t.dds",
                  dds_file(c.fourcc, c.width, c.height, c.linear_size, c.mipmap_count, buffer));
        const GLuint name = texture_load_dds("t.dds");
        ASSERT_NE(name, 0u);
        // Ten levels is one more than the longest chain here (9), so at least one level past each
        // chain is checked to be empty.
        const std::vector<level_info> levels = levels_of(name, 10);
        std::size_t used = 0;
        for (std::size_t level = 0; level < levels.size(); ++level) {
            SCOPED_TRACE("level " + std::to_string(level));
            if (level < c.levels.size()) {
                EXPECT_EQ(levels[level].width, c.levels[level].width);
                EXPECT_EQ(levels[level].height, c.levels[level].height);
                EXPECT_EQ(levels[level].compressed_size, c.levels[level].compressed_size);
                // Summing the sizes in level order gives where the next level's bytes begin in the
                // data.
                used += static_cast<std::size_t>(levels[level].compressed_size);
            } else {
                EXPECT_EQ(levels[level].width, 0); // nothing past the chain
            }
        }
        EXPECT_LE(used, buffer);
        if (c.levels.size() == 9) {
            // 16384 + 4096 + 1024 + 256 + 64 + 16 + 8 + 8 + 8 = 21864. The 4x2, 2x1 and 1x1 levels
            // each still take one whole 8-byte block.
            EXPECT_EQ(used, 21864u);
        }
        // Each level comes from the buffer right after the one before it.
        if (!c.levels.empty()) {
            // The last level should start at data offset used - last_size. In the 9-level case
            // that is 21856, so its first byte is 1 + 21856 % 251 = 20.
            const std::size_t last = c.levels.size() - 1;
            const std::size_t last_size = static_cast<std::size_t>(c.levels[last].compressed_size);
            const std::vector<unsigned char> bytes =
                compressed_image(name, static_cast<int>(last), last_size);
            for (std::size_t i = 0; i < last_size; ++i) {
                ASSERT_EQ(bytes[i], 1 + (used - last_size + i) % 251) << "byte " << i;
            }
        }
        GLint bound = -1;
        // The loader must leave no texture bound.
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        EXPECT_EQ(bound, 0);
    }
}

// A DXT1 block whose sixteen pixels are all its first colour, RGB 5:6:5.
std::string dxt1_solid_block(uint16_t rgb565) {
    // The second colour and all indices are 0, and index 0 selects the first colour, so every
    // pixel takes rgb565. Bytes are little-endian: 0xf800 is stored as 0x00, 0xf8.
    return std::string{
        static_cast<char>(rgb565 & 0xff), static_cast<char>(rgb565 >> 8), 0, 0, 0, 0, 0, 0};
}

// All five red bits set, with green and blue 0.
constexpr uint16_t RED_565 = 0xf800;

// Draws the bound texture over the whole viewport and over a 2 x 2 pixel square (which
// samples its smallest levels) with the mipmapping minification filter that the loader
// leaves, and reads the middle of each back.
struct sampled {
    render_test::rgba whole;
    render_test::rgba small;
};

// A failed compile is reported through EXPECT, but the shader is still returned and attached.
GLuint compile(GLenum kind, const char* source) {
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    EXPECT_EQ(ok, GL_TRUE);
    return shader;
}

// The first draw scales the quad by 1, covering the viewport. The second scales it by 2 / viewport
// size in each axis, so its corners at ±2/w in normalized coordinates span 4/w, which is 2 pixels.
// Both quads are centred on the viewport's middle.
sampled draw_sampled(GLuint name) {
    static const char* const VERTEX =
        "#version 330 core\n"
        "layout(location = 0) in vec2 corner;\n"
        "uniform vec4 place;\n"
        "out vec2 uv;\n"
        "void main() {\n"
        "    uv = corner * 0.5 + 0.5;\n"
        "    gl_Position = vec4(place.xy + corner * place.zw, 0, 1);\n"
        "}\n";
    static const char* const FRAGMENT = "#version 330 core\n"
                                        "uniform sampler2D picture;\n"
                                        "in vec2 uv;\n"
                                        "out vec4 colour;\n"
                                        "void main() { colour = texture(picture, uv); }\n";
    static GLuint program = 0;
    static GLuint vao = 0;
    // Built only on the first call; later calls reuse the same program and vertex array, which
    // outlive each test.
    if (program == 0) {
        program = glCreateProgram();
        glAttachShader(program, compile(GL_VERTEX_SHADER, VERTEX));
        glAttachShader(program, compile(GL_FRAGMENT_SHADER, FRAGMENT));
        glLinkProgram(program);
        // Two triangles covering -1..1 in both axes; the vertex shader maps them to uv 0..1.
        const float corners[] = {-1, -1, 1, -1, 1, 1, -1, -1, 1, 1, -1, 1};
        GLuint vbo = 0;
        glGenVertexArrays(1, &vao);
        glBindVertexArray(vao);
        glGenBuffers(1, &vbo);
        glBindBuffer(GL_ARRAY_BUFFER, vbo);
        glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
        glEnableVertexAttribArray(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindVertexArray(0);
    }
    // The viewport size converts the 2-pixel square into normalized-device units for the second
    // draw.
    std::array<GLint, 4> viewport{};
    glGetIntegerv(GL_VIEWPORT, viewport.data());
    glDisable(GL_DEPTH_TEST);
    glUseProgram(program);
    // The sampler reads texture unit 0, which the next two lines make active and bind.
    glUniform1i(glGetUniformLocation(program, "picture"), 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, name);
    glBindVertexArray(vao);
    const GLint place = glGetUniformLocation(program, "place");
    sampled out{};
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glUniform4f(place, 0, 0, 1, 1);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    // glFinish makes the draw complete before the pixel is read back.
    glFinish();
    out.whole = render_test::pixel_at(0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glUniform4f(place, 0, 0, 2.0f / static_cast<float>(viewport[2]),
                2.0f / static_cast<float>(viewport[3]));
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glFinish();
    out.small = render_test::pixel_at(0, 0);
    glBindVertexArray(0);
    // Leaves no texture, vertex array or program bound for the caller.
    glBindTexture(GL_TEXTURE_2D, 0);
    glUseProgram(0);
    return out;
}

// A texture shows its picture whatever its shape and however many levels its file holds:
// every level here is solid red, so anything but red is a level GL found missing.
TEST_F(TextureTest, TexturesOfAnyShapeAndLevelCountSampleTheirPicture) {
    struct {
        const char* what;
        uint32_t width, height, mipmap_count;
        // The total over the whole chain. For 8x4 that is 2 blocks for level 0, then one each for
        // 4x2, 2x1 and 1x1.
        int blocks; // the blocks of all the levels the file holds
    } const cases[] = {
        {"8x8, full chain", 8, 8, 4, 4 + 1 + 1 + 1},
        {"8x4, full chain (8x4, 4x2, 2x1, 1x1)", 8, 4, 4, 2 + 1 + 1 + 1},
        {"4x8, full chain", 4, 8, 4, 2 + 1 + 1 + 1},
        {"256x128, full chain", 256, 128, 9, 2048 + 512 + 128 + 32 + 8 + 2 + 1 + 1 + 1},
        {"8x8, one level", 8, 8, 1, 4},
        {"8x8, three levels", 8, 8, 3, 4 + 1 + 1},
        {"16x4, two levels", 16, 4, 2, 4 + 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string data;
        for (int i = 0; i < c.blocks; i++) {
            data += dxt1_solid_block(RED_565);
        }
        // The header announces exactly the level-0 bytes. For example, 256x128 gives 64 * 32
        // blocks * 8 = 16384.
        const uint32_t level0 = ((c.width + 3) / 4) * ((c.height + 3) / 4) * 8;
        dir.write("t.dds", fixture::dds("DXT1", c.width, c.height, level0, c.mipmap_count, data));
        const GLuint name = texture_load_dds("t.dds");
        ASSERT_NE(name, 0u);
        glBindTexture(GL_TEXTURE_2D, name);
        texture_smooth(false); // as the loader leaves every texture
        glBindTexture(GL_TEXTURE_2D, 0);
        const sampled s = draw_sampled(name);
        // Loose limits allow for filtering, while still telling red from the black of a missing
        // level.
        for (const render_test::rgba& p : {s.whole, s.small}) {
            EXPECT_GT(p.r, 200);
            EXPECT_LT(p.g, 30);
            EXPECT_LT(p.b, 30);
        }
        glDeleteTextures(1, &name);
        // Loading, drawing and deleting must leave no GL error behind.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

// Only the levels that the file holds whole are uploaded: the bytes it lacks are never made
// up, so a short file costs no more memory than it has bytes.
TEST_F(TextureTest, ShortFileUploadsTheLevelsItHoldsWhole) {
    // Level 0 of a 16x16 DXT1 texture is 4 * 4 blocks * 8 = 128 bytes and level 1 is 32. Together
    // that is 160, more than the 150 data bytes written.
    dir.write("short.dds", dds_file("DXT1", 16, 16, 128, 3, 150));
    const GLuint name = texture_load_dds("short.dds");
    ASSERT_NE(name, 0u);
    const std::vector<level_info> levels = levels_of(name, 3);
    EXPECT_EQ(levels[0].compressed_size, 128);
    EXPECT_EQ(levels[1].width, 0); // its 32 bytes would reach past the 150 the file holds
    // Level 0 must be exactly the first 128 data bytes.
    const std::vector<unsigned char> level0 = compressed_image(name, 0, 128);
    for (std::size_t i = 0; i < 128; ++i) {
        ASSERT_EQ(level0[i], 1 + i % 251) << "byte " << i;
    }

    // The DDS compression code sits at byte 84, so an 80-byte file stops before it.
    dir.write("header_only.dds", dds_file("DXT5", 4, 4, 16, 1, 0).substr(0, 80));
    fixture::captured_output output;
    // The load must fail and return 0 rather than create a texture.
    EXPECT_EQ(texture_load_dds("header_only.dds"), 0u); // the code lies past the bytes read
    output.finish();
    EXPECT_EQ(output.err, "Error: could not understand the compression of the texture\n");
}

// The header's sizes are claims: what is read is bounded by the bytes after the header, by
// what the announced data size allows and by what the level chain can use.
TEST(TextureDdsLayout, ReadsNoMoreThanTheFileHoldsAndTheLevelsNeed) {
    struct {
        const char* what;
        const char* fourcc;
        uint32_t width, height, linear_size, mipmap_count;
        uint64_t available;
        uint32_t data_size;
        int levels;
    } const cases[] = {
        {"the full chain, its last level 1 x 1", "DXT1", 256, 128, 16384, 9, 32768, 21864, 9},
        {"a 4 GiB level-0 size in a small file", "DXT1", 4, 4, 0xFFFFFFFFu, 2, 24, 16, 2},
        {"a chain longer than the file", "DXT5", 64, 64, 4096, 7, 4096 + 100, 4096, 1},
        {"no mipmap level", "DXT1", 8, 8, 32, 0, 32, 0, 0},
        {"an announced size below level 0", "DXT3", 8, 8, 16, 1, 64, 0, 0},
        {"the largest side", "DXT1", TEXTURE_DDS_MAX_SIDE, 4, 0x100000u, 1, 0x100000u,
         (TEXTURE_DDS_MAX_SIDE / 4) * 8, 1},
        // Zero blocks wide: every level is empty, and the chain ends when the height reaches 0.
        {"a side of 0 and many levels", "DXT5", 0, 16, 1024, 40, 1024, 0, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the 128-byte header is built, with no data. The bytes after the header are
        // described only by c.available, so the layout comes from the header and that count alone.
        const std::string file =
            dds_file(c.fourcc, c.width, c.height, c.linear_size, c.mipmap_count, 0);
        // Zero-initialised, so fields the function leaves unset compare as 0.
        texture_dds_layout layout{};
        ASSERT_EQ(texture_dds_layout_of(reinterpret_cast<const unsigned char*>(file.data()),
                                        file.size(), c.available, &layout),
                  0);
        // Worked cases: for 4x4 DXT1, two 8-byte levels give 16, within 24. For 64x64 DXT5, level
        // 0 is 4096 but level 1 would need 1024 more than the 100 spare, so only one level is
        // kept. For 8x8 DXT3, level 0 needs 64 but the header announces 16, so no level is kept.
        // For 16384x4, 4096 blocks * 8 = 32768.
        EXPECT_EQ(layout.data_size, c.data_size);
        EXPECT_LE(layout.data_size, c.available);
        ASSERT_EQ(layout.level_count, c.levels);
        uint32_t offset = 0;
        // Levels must be laid out back to back from offset 0, with no gaps or overlaps, and must
        // end exactly at data_size.
        for (int i = 0; i < layout.level_count; ++i) {
            const texture_dds_level& l = layout.levels[static_cast<std::size_t>(i)];
            EXPECT_EQ(l.offset, offset) << "level " << i;
            offset += l.size;
        }
        EXPECT_EQ(offset, layout.data_size);
    }
}

// The 32-byte file of the fault report: a level-0 size of 4 GiB - 1, two levels and no
// compression code; and sides near 2^32 whose level sizes wrap in 32 bits.
TEST(TextureDdsLayout, RefusesImpossibleHeadersBeforeReadingData) {
    std::string tiny(32, '\0');
    // In the DDS header, bytes 20 to 23 hold the level-0 size and byte 28 the mipmap count. The
    // compression code at byte 84 lies past this 32-byte buffer.
    tiny[20] = tiny[21] = tiny[22] = tiny[23] = '\xff';
    tiny[28] = 2;
    texture_dds_layout layout{};
    fixture::printed printed = fixture::capture([&] {
        // available is 0 here, so a refusal must come from the header alone.
        EXPECT_EQ(texture_dds_layout_of(reinterpret_cast<const unsigned char*>(tiny.data()),
                                        tiny.size(), 0, &layout),
                  -1);
    });
    EXPECT_EQ(printed.err, "Error: could not understand the compression of the texture\n");
    // On refusal, layout keeps the zero it was given.
    EXPECT_EQ(layout.data_size, 0u);

    struct {
        uint32_t width, height;
        const char* message;
    } const sides[] = {
        {0xFFFFFFFFu, 4,
         "Error: the texture is 4294967295 x 4 pixels, more than 16384 on a side\n"},
        {4, 0xFFFFFFFDu,
         "Error: the texture is 4 x 4294967293 pixels, more than 16384 on a side\n"},
        {TEXTURE_DDS_MAX_SIDE + 1, 1,
         "Error: the texture is 16385 x 1 pixels, more than 16384 on a side\n"},
    };
    for (const auto& s : sides) {
        // A huge level-0 size, three levels and 1 MiB available. The side check must refuse each
        // case, and the message prints the sides as unsigned decimals.
        const std::string file = dds_file("DXT5", s.width, s.height, 0xFFFFFFF0u, 3, 0);
        printed = fixture::capture([&] {
            EXPECT_EQ(texture_dds_layout_of(reinterpret_cast<const unsigned char*>(file.data()),
                                            file.size(), 1 << 20, &layout),
                      -1);
        });
        EXPECT_EQ(printed.err, s.message);
    }
}

TEST_F(TextureTest, TheFaultReportFileIsRefusedAtOnce) {
    std::string tiny(32, '\0');
    tiny[20] = tiny[21] = tiny[22] = tiny[23] = '\xff';
    tiny[28] = 2;
    // The same 32-byte header as the layout test, now loaded through the file path.
    dir.write("tiny.dds", tiny);
    const fixture::printed printed =
        fixture::capture([] { EXPECT_EQ(texture_load_dds("tiny.dds"), 0u); });
    EXPECT_EQ(printed.err, "Error: could not understand the compression of the texture\n");

    // The same claim with a known code: the 4-byte tail of the file is all that is read,
    // too little for any level, so the texture has none.
    tiny.resize(128);
    // Writes the DXT1 code at byte 84, the height at byte 12 and the width at byte 16, keeping the
    // level-0 size of 0xFFFFFFFF and two levels.
    std::memcpy(&tiny[84], "DXT1", 4);
    tiny[12] = 4;
    tiny[16] = 4;
    // Only four data bytes follow the 128-byte header, and a 4x4 DXT1 level needs 8.
    dir.write("claim.dds", tiny + "abcd");
    const GLuint name = texture_load_dds("claim.dds");
    // The load still succeeds and returns a texture, but that texture has no level 0.
    ASSERT_NE(name, 0u);
    EXPECT_EQ(levels_of(name, 1)[0].width, 0);
}

TEST_F(TextureTest, RejectsOtherCompressionsAndMissingFiles) {
    // The lowercase "dxt1" is refused too, so the code comparison is case-sensitive.
    for (const char* fourcc : {"DXT2", "DXT4", "ATI2", "dxt1"}) {
        SCOPED_TRACE(fourcc);
        dir.write("t.dds", dds_file(fourcc, 8, 8, 32, 1, 32));
        fixture::captured_output output;
        EXPECT_EQ(texture_load_dds("t.dds"), 0u);
        output.finish();
        EXPECT_EQ(output.err, "Error: could not understand the compression of the texture\n");
    }
    fixture::captured_output missing_output;
    // The error line ends with the system's text for the failed open.
    EXPECT_EQ(texture_load_dds("none.dds"), 0u);
    missing_output.finish();
    EXPECT_EQ(missing_output.err,
              "Error: could not open the texture file: No such file or directory\n");
}

struct IndexedTextureTest : TextureTest {
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(TextureTest::SetUp());
        dir.write("assets/textures/crate.dds", dds_file("DXT1", 8, 8, 32, 1, 32));
        // Rows hold name;id;path;type after a header row. TEX_CRATE comes first and begins with
        // "TEX_CR", and TEX_GONE names a file that is not written.
        dir.write("assets/textures_index.csv", "texture_name;id;path;type\n"
                                               "TEX_CRATE;12;assets/textures/crate.dds;dds\n"
                                               "TEX_CR;13;assets/textures/crate.dds;dds\r\n"
                                               "TEX_PNG;14;assets/textures/crate.png;png\n"
                                               "TEX_GONE;15;assets/textures/gone.dds;dds\n");
    }
};

TEST_F(IndexedTextureTest, SearchFillsTheRecordAndLoadUploads) {
    texture* t = nullptr;
    // texture_allocate both stores the new record through its argument and returns it.
    EXPECT_EQ(texture_allocate(&t), t);
    ASSERT_NE(t, nullptr);
    // Frees t through texture_deallocate when the scope ends, even when an ASSERT below leaves the
    // test early.
    const fixture::owned<texture, texture_deallocate> release(t);
    // A newly allocated record holds no GL texture.
    EXPECT_EQ(t->handle, 0u);
    fixture::captured_output search_output;
    ASSERT_EQ(texture_search("TEX_CRATE", t), 0);
    search_output.finish();
    EXPECT_EQ(search_output.out, "searching for information on texture TEX_CRATE...\n");
    EXPECT_STREQ(t->name.data(), "TEX_CRATE");
    EXPECT_EQ(t->id, 12u);
    EXPECT_STREQ(t->path.data(), "assets/textures/crate.dds");
    EXPECT_STREQ(t->type.data(), "dds");

    fixture::captured_output load_output;
    ASSERT_EQ(texture_load(t), 0);
    load_output.finish();
    // A successful texture_load prints the new GL handle on its own line to stdout.
    EXPECT_EQ(load_output.out, std::to_string(t->handle) + "\n");
    EXPECT_EQ(glIsTexture(t->handle), GL_TRUE);

    texture_bind(t);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), t->handle);
    GLint filter = 0;
    // texture_smooth sets the filter of whichever texture is bound, so texture_bind must come
    // first: 1 gives GL_LINEAR and 0 gives GL_NEAREST.
    texture_smooth(1);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &filter);
    EXPECT_EQ(filter, GL_LINEAR);
    texture_smooth(0);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &filter);
    EXPECT_EQ(filter, GL_NEAREST);
    // texture_unbind leaves texture 0 bound.
    texture_unbind();
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(IndexedTextureTest, IndexAndTypeErrors) {
    struct {
        const char* name;
        int search_rc;
        int load_rc;
        const char* load_error;
    } const cases[] = {
        {"TEX_NONE", -1, 0, ""},
        // The carriage return stays in the type column, which is then not "dds".
        {"TEX_CR", 0, -1, "Error: the texture type in unkown\n"},
        {"TEX_PNG", 0, -1, "Error: the texture type in unkown\n"},
        {"TEX_GONE", 0, -1, "Error: could not open the texture file: No such file or directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        texture* t = nullptr;
        texture_allocate(&t);
        fixture::captured_output search_output;
        // The search result is checked first; only a found record goes on to texture_load.
        EXPECT_EQ(texture_search(c.name, t), c.search_rc);
        search_output.finish();
        const std::string search_err = search_output.err;
        if (c.search_rc != 0) {
            // The error is searched for within the output, so other text may come before it.
            EXPECT_NE(search_err.find("Error: could not find the texture in the index\n"),
                      std::string::npos);
        } else {
            fixture::captured_output load_output;
            EXPECT_EQ(texture_load(t), c.load_rc);
            load_output.finish();
            EXPECT_EQ(load_output.err, c.load_error);
            // A failed load leaves the record without a GL texture.
            EXPECT_EQ(t->handle, 0u);
        }
        // Freed by hand here, because this loop uses no owned wrapper.
        texture_deallocate(t);
    }
}

// ---- DXT decoding ---------------------------------------------------------------------------

using rgba_bytes = std::array<unsigned char, 4>;

// Pixels are tightly packed RGBA bytes, row by row; (x, y) starts at byte (y * width + x) * 4.
rgba_bytes texel(const std::vector<unsigned char>& pixels, uint32_t width, uint32_t x, uint32_t y) {
    const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 4;
    return rgba_bytes{pixels[at], pixels[at + 1], pixels[at + 2], pixels[at + 3]};
}

// A colour block: two RGB 5:6:5 colours, then a 2-bit index a pixel, row by row.
std::string colour_block(uint16_t c0, uint16_t c1, uint32_t indices) {
    std::string b(8, '\0');
    b[0] = static_cast<char>(c0 & 0xff);
    b[1] = static_cast<char>(c0 >> 8);
    b[2] = static_cast<char>(c1 & 0xff);
    b[3] = static_cast<char>(c1 >> 8);
    for (int i = 0; i < 4; ++i) {
        b[static_cast<std::size_t>(4 + i)] = static_cast<char>(indices >> (8 * i));
    }
    return b;
}

// Pixels 0 to 3 of the first row take indices 0, 1, 2 and 3.
constexpr uint32_t FIRST_ROW_0123 = 0b11100100;
// Only the five blue bits set.
constexpr uint16_t BLUE_565 = 0x001f;

TEST(TextureDxtDecode, PalettesOfEachFormat) {
    // DXT5 alpha: two alphas, then a 3-bit index a pixel; pixels 0 to 7 take indices 0 to 7.
    const auto alpha_block = [](unsigned char a0, unsigned char a1) {
        std::string b{static_cast<char>(a0), static_cast<char>(a1)};
        // Pixel i gets index i at bit 3 * i. That covers the first two rows; pixels 8 to 15 stay
        // at index 0. The 48 bits fill the six bytes.
        const uint64_t bits = 0 | 1 << 3 | 2 << 6 | 3 << 9 | 4 << 12 | 5 << 15 | 6 << 18 | 7 << 21;
        for (int i = 0; i < 6; ++i) {
            b += static_cast<char>(bits >> (8 * i));
        }
        return b;
    };
    // DXT3 alpha: a 4-bit alpha a pixel, low nibble first.
    std::string explicit_alpha(8, '\0');
    explicit_alpha[0] = static_cast<char>(0x8f); // pixel 0: 15, pixel 1: 8
    explicit_alpha[1] = static_cast<char>(0x30); // pixel 2: 0, pixel 3: 3
    // DXT1 uses four colours when c0 > c1: red 0xf800 is above blue 0x001f, so the in-betweens are
    // (2 * 255 + 0) / 3 = 170 and 85. With the colours swapped, c0 <= c1 gives three colours: (255
    // + 0) / 2 rounds down to 127, and index 3 is transparent black. DXT3 always uses four
    // colours, and its 4-bit alpha is multiplied by 17: 8 gives 136 and 3 gives 51.
    struct {
        const char* what;
        uint32_t format;
        std::string block;
        std::array<rgba_bytes, 4> first_row;
        // For DXT5, a0 = 255 above a1 = 0 gives indices 2 to 7 as ((8 - k) * 255) / 7 rounded
        // down: 218, 182, 145, 109, 72 and 36. With a0 = 0 not above a1 = 255, indices 2 to 5 are
        // 51, 102, 153 and 204, index 6 is 0 and index 7 is 255.
        std::array<unsigned char, 4> second_row_alpha; // pixels 4 to 7
    } const cases[] = {
        {"DXT1, four colours: thirds between red and blue",
         GL_COMPRESSED_RGBA_S3TC_DXT1_EXT,
         colour_block(RED_565, BLUE_565, FIRST_ROW_0123),
         {{{255, 0, 0, 255}, {0, 0, 255, 255}, {170, 0, 85, 255}, {85, 0, 170, 255}}},
         {255, 255, 255, 255}},
        {"DXT1, three colours and transparent black",
         GL_COMPRESSED_RGBA_S3TC_DXT1_EXT,
         colour_block(BLUE_565, RED_565, FIRST_ROW_0123),
         {{{0, 0, 255, 255}, {255, 0, 0, 255}, {127, 0, 127, 255}, {0, 0, 0, 0}}},
         {255, 255, 255, 255}},
        {"DXT3: four colours always, explicit alpha",
         GL_COMPRESSED_RGBA_S3TC_DXT3_EXT,
         explicit_alpha + colour_block(BLUE_565, RED_565, FIRST_ROW_0123),
         {{{0, 0, 255, 255}, {255, 0, 0, 136}, {85, 0, 170, 0}, {170, 0, 85, 51}}},
         {0, 0, 0, 0}},
        {"DXT5: eight alphas",
         GL_COMPRESSED_RGBA_S3TC_DXT5_EXT,
         alpha_block(255, 0) + colour_block(RED_565, RED_565, 0),
         {{{255, 0, 0, 255}, {255, 0, 0, 0}, {255, 0, 0, 218}, {255, 0, 0, 182}}},
         {145, 109, 72, 36}},
        {"DXT5: six alphas, 0 and 255",
         GL_COMPRESSED_RGBA_S3TC_DXT5_EXT,
         alpha_block(0, 255) + colour_block(RED_565, RED_565, 0),
         {{{255, 0, 0, 0}, {255, 0, 0, 255}, {255, 0, 0, 51}, {255, 0, 0, 102}}},
         {153, 204, 0, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // One 4x4 block decodes to 16 RGBA pixels of 4 bytes each.
        std::vector<unsigned char> pixels(4 * 4 * 4, 0);
        ASSERT_EQ(texture_decode_dxt(c.format, 4, 4,
                                     reinterpret_cast<const unsigned char*>(c.block.data()),
                                     c.block.size(), pixels.data()),
                  0);
        for (uint32_t x = 0; x < 4; ++x) {
            EXPECT_EQ(texel(pixels, 4, x, 0), c.first_row[x]) << "pixel " << x;
            EXPECT_EQ(texel(pixels, 4, x, 1)[3], c.second_row_alpha[x]) << "pixel " << 4 + x;
        }
    }
}

TEST(TextureDxtDecode, StaysWithinTheLevelAndTheBytesGiven) {
    const std::string red = dxt1_solid_block(RED_565);
    const std::string blue = colour_block(BLUE_565, BLUE_565, 0);
    const std::string two_blocks = red + blue;
    const auto bytes = reinterpret_cast<const unsigned char*>(two_blocks.data());
    constexpr unsigned char UNTOUCHED = 7;

    // A level narrower than a block takes the block's left columns and top rows only.
    std::vector<unsigned char> small(2 * 1 * 4 + 4, UNTOUCHED);
    ASSERT_EQ(texture_decode_dxt(GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 2, 1, bytes, 8, small.data()),
              0);
    EXPECT_EQ(texel(small, 2, 1, 0), (rgba_bytes{255, 0, 0, 255}));
    EXPECT_EQ(small[8], UNTOUCHED) << "wrote past the 2 x 1 level";

    // An 8 x 4 level needs two blocks: with the bytes of one, the second stays as it was.
    std::vector<unsigned char> wide(8 * 4 * 4, UNTOUCHED);
    // Fifteen bytes hold one whole block and seven spare bytes, too few for the second block, so
    // columns 4 to 7 must stay untouched.
    ASSERT_EQ(texture_decode_dxt(GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 8, 4, bytes, 8 + 7, wide.data()),
              0);
    EXPECT_EQ(texel(wide, 8, 3, 3), (rgba_bytes{255, 0, 0, 255}));
    EXPECT_EQ(texel(wide, 8, 4, 0), (rgba_bytes{UNTOUCHED, UNTOUCHED, UNTOUCHED, UNTOUCHED}));
    // The same buffer, now given both blocks: the right half turns blue.
    ASSERT_EQ(texture_decode_dxt(GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 8, 4, bytes, 16, wide.data()),
              0);
    EXPECT_EQ(texel(wide, 8, 7, 3), (rgba_bytes{0, 0, 255, 255}));

    // A format that is not one of the DXT formats is refused with -1.
    EXPECT_EQ(texture_decode_dxt(GL_RGBA8, 4, 4, bytes, 16, wide.data()), -1);
}

// The decoder against GL's own: random blocks of each format, uploaded compressed and read
// back decoded, agree to the rounding of the in-between colours.
TEST_F(TextureTest, DecodingAgreesWithTheGlDecoder) {
    // A fixed seed gives the same random blocks on every run.
    std::mt19937 random(20261216);
    for (const uint32_t format :
         {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT,
          GL_COMPRESSED_RGBA_S3TC_DXT5_EXT}) {
        SCOPED_TRACE(format);
        constexpr uint32_t WIDTH = 32, HEIGHT = 16;
        const std::size_t block = format == GL_COMPRESSED_RGBA_S3TC_DXT1_EXT ? 8 : 16;
        // 32x16 pixels is 8 * 4 = 32 blocks: 256 bytes for DXT1 and 512 for DXT3 and DXT5.
        std::vector<unsigned char> blocks(WIDTH / 4 * HEIGHT / 4 * block);
        for (unsigned char& b : blocks) {
            b = static_cast<unsigned char>(random());
        }
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glCompressedTexImage2D(GL_TEXTURE_2D, 0, format, WIDTH, HEIGHT, 0,
                               static_cast<GLsizei>(blocks.size()), blocks.data());
        std::vector<unsigned char> by_gl(WIDTH * HEIGHT * 4);
        // Pack alignment 1 makes GL write rows with no padding, the same layout the decoder
        // produces.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, by_gl.data());
        glDeleteTextures(1, &name);
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

        std::vector<unsigned char> ours(by_gl.size());
        ASSERT_EQ(
            texture_decode_dxt(format, WIDTH, HEIGHT, blocks.data(), blocks.size(), ours.data()),
            0);
        int worst = 0;
        for (std::size_t i = 0; i < ours.size(); ++i) {
            // Both bytes are promoted to int before subtracting, so negative differences reach
            // std::abs intact.
            worst = std::max(worst, std::abs(ours[i] - by_gl[i]));
        }
        // A difference of one unit allows the two decoders to round the in-between colours
        // differently.
        EXPECT_LE(worst, 1);
    }
}

// With decoding on, a texture holds plain RGBA levels and samples the same picture.
TEST_F(TextureTest, DecodedTexturesSampleAsTheCompressedOnes) {
    // The 8x4 DXT1 chain is 8x4, 4x2, 2x1 and 1x1: 2 + 1 + 1 + 1 = 5 blocks, with a level-0 size
    // of 16 bytes.
    dir.write("red.dds", fixture::dds("DXT1", 8, 4, 16, 4,
                                      dxt1_solid_block(RED_565) + dxt1_solid_block(RED_565) +
                                          dxt1_solid_block(RED_565) + dxt1_solid_block(RED_565) +
                                          dxt1_solid_block(RED_565)));
    std::array<sampled, 2> seen{};
    std::array<GLint, 2> internal_format{};
    for (int decode = 0; decode < 2; ++decode) {
        // The decode switch is global and only affects loads made while it is on. It is turned off
        // again before the ASSERT, so a failed load cannot leave it on for later tests.
        texture_set_decode_dxt(decode == 1);
        const GLuint name = texture_load_dds("red.dds");
        texture_set_decode_dxt(false);
        ASSERT_NE(name, 0u);
        glBindTexture(GL_TEXTURE_2D, name);
        // The internal format shows which kind of upload took place.
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT,
                                 &internal_format[static_cast<std::size_t>(decode)]);
        seen[static_cast<std::size_t>(decode)] = draw_sampled(name);
        glDeleteTextures(1, &name);
    }
    EXPECT_EQ(internal_format[0], GL_COMPRESSED_RGBA_S3TC_DXT1_EXT);
    EXPECT_EQ(internal_format[1], GL_RGBA8);
    // Every texel is pure red in both uploads, so the exact values 255 and 0 hold with or without
    // decoding.
    for (const sampled& s : seen) {
        EXPECT_EQ(s.whole.r, 255);
        EXPECT_EQ(s.small.r, 255);
        EXPECT_EQ(s.whole.g, 0);
    }
}

} // namespace
