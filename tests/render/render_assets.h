#pragma once

// Shared set-up of the render tests: a private copy of the small asset tree of
// tests/fixtures/render (font, index files, shaders, button model, ui.txt) as the working
// directory, with the font image written here; stream capture; pixel and glyph helpers.

#include "physics/camera.h"
#include "render/text.h"
#include "resources/shprogram.h"

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace render_test {

namespace fs = std::filesystem;

// The fixture font describes the printable characters 32 to 126 in order: glyph line n is
// character 32 + n, whose quad starts at vertex 6 n.
constexpr int FONT_FIRST_CHAR = 32;
constexpr int FONT_LAST_CHAR = 126;

inline void write_file(const fs::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// An 8 by 8 DXT5 image with its full chain of four levels. In level 0 the top-left 4 by 4
// block (u and v from 0 to 0.5) is opaque white and the three others opaque black.
inline void write_font_image(const fs::path& path) {
    std::vector<uint8_t> bytes(128, 0);
    auto put32 = [&bytes](std::size_t at, uint32_t v) {
        for (int i = 0; i < 4; i++) {
            bytes[at + static_cast<std::size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
        }
    };
    bytes[0] = 'D';
    bytes[1] = 'D';
    bytes[2] = 'S';
    bytes[3] = ' ';
    put32(4, 124);
    put32(12, 8);  // height
    put32(16, 8);  // width
    put32(20, 64); // level-0 size: four 16-byte blocks
    put32(28, 4);  // mipmap count: 8x8, 4x4, 2x2, 1x1
    bytes[84] = 'D';
    bytes[85] = 'X';
    bytes[86] = 'T';
    bytes[87] = '5';
    // Alpha 255 everywhere, then two equal 565 colours and zero indices.
    const std::array<uint8_t, 16> white = {255,  255,  0,    0,    0, 0, 0, 0,
                                           0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0};
    const std::array<uint8_t, 16> black = {255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const std::array<const std::array<uint8_t, 16>*, 7> blocks = {
        &white, &black, &black, &black, // level 0, row by row
        &white, &white, &white};        // levels 1 to 3
    for (const auto* block : blocks) {
        bytes.insert(bytes.end(), block->begin(), block->end());
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// A fresh copy of the fixture tree in a temporary directory, made the working directory
// while the object lives; the previous working directory is restored after.
struct asset_tree {
    fs::path previous;
    fs::path root;

    asset_tree() {
        previous = fs::current_path();
        std::string pattern = (fs::temp_directory_path() / "travik_render_XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        const char* made = mkdtemp(buffer.data());
        EXPECT_NE(made, nullptr);
        root = made != nullptr ? fs::path(made) : fs::temp_directory_path();
        fs::copy(fs::path(TRAVIK_SOURCE_DIR) / "tests/fixtures/render", root,
                 fs::copy_options::recursive);
        write_font_image(root / "assets/font.dds");
        fs::current_path(root);
    }
    ~asset_tree() {
        std::error_code ignored;
        fs::current_path(previous, ignored);
        fs::remove_all(root, ignored);
    }
    asset_tree(const asset_tree&) = delete;
    asset_tree& operator=(const asset_tree&) = delete;

    void write(std::string_view relative, std::string_view text) const {
        write_file(root / relative, text);
    }
};

// The camera and the shared program matrices, set up once per process as at start-up.
inline void init_render_state() {
    static bool done = false;
    if (!done) {
        camera_initialize();
        shprogram_initialize();
        done = true;
    }
}

// Captures both standard streams for the life of the object.
struct captured_output {
    std::string out;
    std::string err;
    bool finished = false;

    captured_output() {
        std::fflush(nullptr);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
    }
    void finish() {
        if (!finished) {
            std::fflush(nullptr);
            out = testing::internal::GetCapturedStdout();
            err = testing::internal::GetCapturedStderr();
            finished = true;
        }
    }
    ~captured_output() { finish(); }
    captured_output(const captured_output&) = delete;
    captured_output& operator=(const captured_output&) = delete;
};

// The characters of a text, read back through the fixture font's glyph order ('?' for a
// glyph index that is not the start of a fixture quad).
inline std::string text_string(int slot) {
    const text& t = (*text_get_pointer())[static_cast<std::size_t>(slot)];
    std::string s;
    for (uint32_t j = 0; j < t.length && j < TEXT_MAX_LENGTH; ++j) {
        const int32_t first = t.glyphs[j];
        const int n = first / 6;
        const bool known = first % 6 == 0 && n >= 0 && n <= FONT_LAST_CHAR - FONT_FIRST_CHAR;
        s.push_back(known ? static_cast<char>(FONT_FIRST_CHAR + n) : '?');
    }
    return s;
}

inline const text& text_at(int slot) {
    return (*text_get_pointer())[static_cast<std::size_t>(slot)];
}

struct rgba {
    int r;
    int g;
    int b;
};

// The pixel of the bound read buffer at a point in normalised screen coordinates.
inline rgba pixel_at(float x, float y) {
    std::array<GLint, 4> viewport{};
    glGetIntegerv(GL_VIEWPORT, viewport.data());
    const int px = viewport[0] + static_cast<int>((x + 1.0f) * 0.5f * viewport[2]);
    const int py = viewport[1] + static_cast<int>((y + 1.0f) * 0.5f * viewport[3]);
    std::array<uint8_t, 4> p{};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(px, py, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    return rgba{p[0], p[1], p[2]};
}

} // namespace render_test
